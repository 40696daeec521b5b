// Where the master simulator's dialogs open.
#pragma once

#include "formposition.h"

#include <QDialog>
#include <QPointer>

// A fixed dialog border with the system menu.
constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint;

// A dialog created once at start-up that centres itself on the main window
// at its creation and again at every showing, on the main window as it
// stands then: the user or the window manager may have moved it meanwhile.
class TCentredDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCentredDialog(QWidget* mainWindow);

protected:
    void CentreAtCreation();
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
};
