// The scan-rate dialog.
#pragma once

#include "FormPosition.h"

#include <atomic>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TSetupForm : public TCentredDialog {
    Q_OBJECT
public:
    // Created once at start-up, after the main window it centres on; OK sets
    // *scanRateMs, which the polling thread reads before its next slot.
    TSetupForm(QWidget* mainWindow, std::atomic<int32_t>* scanRateMs);
    ~TSetupForm() override;

    QLabel* Label1 = nullptr;
    QLineEdit* EScanRate = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    std::atomic<int32_t>* scanRateMs_;
};

extern TSetupForm* SetupForm;
