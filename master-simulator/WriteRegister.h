// The write-register dialog: turns the typed value into one, two or four
// registers by the display format of the data window it was opened from, and
// queues them there (function code 6 or 16).
#pragma once

#include "WriteDialog.h"

class TWriteRegisterForm : public TWriteDialog {
    Q_OBJECT
public:
    explicit TWriteRegisterForm(QWidget* mainWindow);

    // The display format checked in the data window of the given slot.
    std::function<TDisplayFormat(int32_t windowIndex)> FormatOfWindow;

    QLineEdit* Edit3;

public slots:
    void Button1Click() override;

protected:
    void FormShow() override;
    void showEvent(QShowEvent* event) override;
};

extern TWriteRegisterForm* WriteRegisterForm;
