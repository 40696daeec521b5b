// Where the master simulator's dialogs open.
#pragma once

#include <QDialog>
#include <QPointer>

// A fixed dialog border with the system menu.
constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                             Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowCloseButtonHint;

// Centres `form` on `mainWindow` as it stands now: Top := main Top + main
// Height div 2 - own Height div 2, Left likewise with the widths.
void CentreOnMainWindow(QWidget* form, const QWidget* mainWindow);

// A dialog created once at start-up that centres itself on the main window
// once. The main window's place is only known once it is on screen, so a
// dialog created before that centres itself at its first showing instead.
class TCentredDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCentredDialog(QWidget* mainWindow);

protected:
    void CentreOnMainWindowOnce();
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
    bool centrePending_ = false;
};
