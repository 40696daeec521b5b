// The window that shows the program's licence text.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TLicense : public QDialog {
    Q_OBJECT
public:
    explicit TLicense(QWidget* mainWindow);

    QPlainTextEdit* Memo1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* mainWindow_;
};

extern TLicense* License;
