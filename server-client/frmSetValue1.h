// The register value window: one register of the main window's tables, its
// value as a number and as 16 bits, and the register with the next one read
// as a 32-bit unsigned and a floating-point number in four byte orders.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class TChatForm;
class TRadioGroup;

class TfrmSetVal : public QWidget {
    Q_OBJECT
public:
    // A modeless tool window of `owner`, which must outlive it (the main
    // window closes its value windows first when it is destroyed).
    explicit TfrmSetVal(TChatForm* owner);
    ~TfrmSetVal() override;

    QLineEdit* Edit2 = nullptr; // the register
    TRadioGroup* RG1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label1 = nullptr; // the current value
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr; // the value to set
    QGroupBox* GroupBox4 = nullptr;
    // CheckBox[k] is bit k, named CheckBox1 to CheckBox16.
    std::array<QCheckBox*, 16> CheckBox{};
    QPushButton* BtnSet = nullptr;
    QPushButton* BtnClose = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label2 = nullptr; // unsigned
    QLabel* Label3 = nullptr; // float
    QMenuBar* MainMenu1 = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* ByteOrderMenu = nullptr;
    QAction *BO_0123 = nullptr, *BO_1032 = nullptr, *BO_2301 = nullptr, *BO_3210 = nullptr;
    QTimer* Timer1 = nullptr; // refresh
    QTimer* Timer2 = nullptr; // byte-order marks and flash request

public slots:
    void Timer1Timer();
    void Timer2Timer();
    void Edit2Change();
    // Sender: the value box, or the bit box that was clicked.
    void Edit1Change(QObject* Sender);
    void BtnSetClick();
    void BtnCloseClick();
    void Label1DblClick();
    void BO_0123Click();
    void BO_1032Click();
    void BO_2301Click();
    void BO_3210Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    // Set writes only while both boxes hold a number it can write.
    void UpdateSetButton();

    TChatForm* const owner_;
    bool ValueFromCreation = false;
    // The "0" a range warning left in the register box is to be typed over.
    bool RegisterBoxResetByWarning = false;
    bool PrevRegsathex = false;
    bool PrevHex = false;
    int32_t CurrentRegisterValue = 0;
    int32_t ByteOrderUsed = -1;
};
