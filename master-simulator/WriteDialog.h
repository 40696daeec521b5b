// What the write-coil and the write-register dialogs share: the target the
// double click gives them, the hand-over of the finished write, the "Update"
// and "Cancel" buttons and the placement.
#pragma once

#include "RegisterWrite.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;

class TWriteDialog : public QDialog {
    Q_OBJECT
public:
    TWriteDialog(QWidget* mainWindow, const QString& objectName, const QString& caption);

    uint16_t Device = 0;
    uint16_t Address = 0;
    uint16_t Value = 0;
    int32_t WindowIndex = 0;

    // Queues the write in the data window of the given slot, as one request.
    std::function<void(int32_t windowIndex, uint8_t device, uint16_t address, const RegisterWords&)>
        QueueWrite;

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    virtual void Button1Click() = 0;
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    // Fills the controls from the fields; runs before the dialog is placed.
    virtual void FormShow() = 0;
    void Queue(const RegisterWords& words);
    QLineEdit* NewEdit(QWidget* parent, const char* name);

private:
    QWidget* mainWindow_;
};
