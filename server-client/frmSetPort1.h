// The server port dialog: the user moves the server to another TCP port, one
// that no running instance marks as taken.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TChatForm;

class TfrmSetPort : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetPort(TChatForm& owner);

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* PortNumber = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label1 = nullptr;

public slots:
    void Button1Click();
    void Button2Click();
    void PortNumberChange();

public:
    void PortNumberKeyDown(int Key);
    void FormCreate() {}
    void FormShow() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TChatForm& owner_;
};

// The dialog while it is open.
extern TfrmSetPort* frmSetPort;
