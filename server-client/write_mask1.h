// The write, mask and exception-status window: one extra request to the
// client's server, handed to the client window, which frames and sends it.
#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TfrmClient;

class TfrmWriteMask : public QWidget {
    Q_OBJECT
public:
    // Owned by the client window, which it asks for every request.
    explicit TfrmWriteMask(TfrmClient* owner);
    ~TfrmWriteMask() override;

    // The window's slot in the client's table of its windows; -1 for none.
    int Tag = -1;

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    QCheckBox *CB_FC16 = nullptr, *CheckBox1 = nullptr, *CheckBoxExp = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr;

public slots:
    void CheckBox1Click();
    void CheckBoxExpClick();
    void CB_FC16Click();
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit1KeyDown(int Key);
    void Button2Click();
    void Button1Click();
    void FormDestroy();
    void Timer1Timer();
    void Timer2Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ExceptionStatusWindow() const;
    // The client, while it lives.
    TfrmClient* Client() const;
    void Apply();

    TfrmClient* client_;
    bool valueLimited_ = false;
};
