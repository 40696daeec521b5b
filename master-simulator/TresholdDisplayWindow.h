// The threshold dialog: edits whether and how one grid cell of one data window
// is coloured by its value.
#pragma once

#include "DataGrid.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TColorBox;

class TThresholdWindow : public QDialog {
    Q_OBJECT
public:
    explicit TThresholdWindow(QWidget* mainWindow);

    int32_t WindowIndex = 0;
    int32_t CellCol = 0;
    int32_t CellRow = 0;

    // The record edited: the threshold of cell [CellCol][CellRow] of the data
    // window in slot WindowIndex.
    std::function<TCellThreshold(int32_t windowIndex, int32_t col, int32_t row)> ReadThreshold;
    std::function<void(int32_t windowIndex, int32_t col, int32_t row, const TCellThreshold&)>
        StoreThreshold;

    // Always the checked mode (1 simple, 2 range) and the check box.
    int32_t DialogThresholdType = 1;
    uint8_t DialogThresholdEnabled = 0;

    QCheckBox* CheckBox1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QLabel* LParam1;
    QLineEdit* EParam1;
    QLabel* LParam2;
    QLineEdit* EParam2;
    QLabel* LColor1;
    TColorBox* Threshold1CB;
    QLabel* LColor2;
    TColorBox* Threshold2CB;
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    void CheckBox1Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void EnableParameters(bool on);
    void ShowMode();
    QWidget* mainWindow_;
};

extern TThresholdWindow* ThresholdWindow;
