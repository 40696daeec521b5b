// The write-coil dialog: queues one coil write (function code 5) for the data
// window it was opened from.
#pragma once

#include "WriteDialog.h"

class QRadioButton;

class TWriteCoilForm : public TWriteDialog {
    Q_OBJECT
public:
    explicit TWriteCoilForm(QWidget* mainWindow);

    QRadioButton* RBOff;
    QRadioButton* RBOn;

public slots:
    void Button1Click() override;

protected:
    void FormShow() override;
};

extern TWriteCoilForm* WriteCoilForm;
