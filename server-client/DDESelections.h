// The dialog that starts the DDE publication: which registers to publish,
// the whole of a table or a range of addresses, and a help box that tells a
// DDE client how to name them.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TChatForm;
class TRadioGroup;

class TfrmDDESelections : public QDialog {
    Q_OBJECT
public:
    // The choices of RadioGroup1.
    enum : int {
        AllRegisters = 0,
        InputRegisters = 1,
        InputRange = 2,
        HoldingRegisters = 3,
        HoldingRange = 4,
        InputAndHoldingRange = 5,
    };

    explicit TfrmDDESelections(TChatForm& owner);

    TRadioGroup* RadioGroup1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLineEdit* EditLow = nullptr;
    QLabel* StaticText2 = nullptr;
    QLineEdit* Edithigh = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void FormCreate();

public slots:
    void RadioGroup1Click();
    void Button1Click();
    void Button2Click();
    void BitBtn1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TChatForm& owner_;
};

// The help box's text: the topics, the item names and two examples that name
// this build's service.
QString DDEHelpText();
