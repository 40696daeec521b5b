// The server connection dialog: the IPv4 address, port and keep-alive choice
// of the connection the client window or the register scanner opens. It works
// on the fields of the window that opened it, as that window hands them over.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

// The fields and operations of the window the dialog serves.
struct TConnectionCaller {
    QString* ServerIP = nullptr;
    int32_t* RemotePort = nullptr;
    // PrevA -1: no address entered yet.
    int32_t *PrevA = nullptr, *PrevB = nullptr, *PrevC = nullptr, *PrevD = nullptr;
    int32_t* PrevPort = nullptr; // 0: none yet
    bool* Use_keepalive = nullptr;
    QLabel* Label3 = nullptr;
    bool IsClient = false;
    std::function<bool()> CreateConnection;
    // The caller's steps after a connection has been made, with the address
    // and the port box's text; they set the connection label.
    std::function<void(const QString& address, const QString& portText)> Connected;
};

// The register scanner's fields, for a dialog that the scanner opens
// (calledFromScanner); empty while there is none.
extern std::function<TConnectionCaller()> ScannerConnectionCaller;

class TSetServerIP : public QDialog {
    Q_OBJECT
public:
    explicit TSetServerIP(QWidget* owner = nullptr);

    // The window whose fields this dialog works on, as calledFromScanner says.
    static TConnectionCaller Caller();

    void FormActivate();

public slots:
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();
    void CBoxKAClick();
    void Button3Click();
    void Button2Click();
    void Timer1Timer();

public:
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr,
              *Edit5 = nullptr;
    QPushButton *Button3 = nullptr, *Button2 = nullptr;
    QCheckBox* CBoxKA = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CheckBox(QLineEdit* box, int32_t low, int32_t high);
};
