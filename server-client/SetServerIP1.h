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

// The fields and operations of the window the dialog serves. Every handler
// of the dialog asks for them afresh (Caller), so they are read and written
// in place, never copied.
//
// A window plugs itself in with:
// - ServerIP, RemotePort: where its CreateConnection connects to; OK writes
//   them.
// - PrevA to PrevD, PrevPort: the address and port entered last; PrevA -1
//   means none yet, and the boxes then offer the local address; PrevPort 0
//   offers 502.
// - Use_keepalive: the check box writes it at once, also when the dialog is
//   then cancelled.
// - Label3: the window's connection label; a failed connection resets it.
// - IsClient: only the client opens the picture window for its fixed pair.
// - CreateConnection: connects; false when that failed (the window's own
//   failure handling has run by then).
// - Connected: what the window does after a connection has been made, given
//   the address and the port box's text; it sets Label3 ("IP: " + address +
//   "  Port: " + port text). The dialog closes afterwards.
struct TConnectionCaller {
    QString* ServerIP = nullptr;
    int32_t* RemotePort = nullptr;
    int32_t *PrevA = nullptr, *PrevB = nullptr, *PrevC = nullptr, *PrevD = nullptr;
    int32_t* PrevPort = nullptr;
    bool* Use_keepalive = nullptr;
    QLabel* Label3 = nullptr;
    bool IsClient = false;
    std::function<bool()> CreateConnection;
    std::function<void(const QString& address, const QString& portText)> Connected;
};

// The fields that every caller names alike (PrevA to PrevD, PrevPort,
// Use_keepalive, Label3 as a QLabel*), with its own address and port.
template <typename Window>
TConnectionCaller CallerFields(Window& window, QString& serverIP, int32_t& remotePort) {
    TConnectionCaller c;
    c.ServerIP = &serverIP;
    c.RemotePort = &remotePort;
    c.PrevA = &window.PrevA;
    c.PrevB = &window.PrevB;
    c.PrevC = &window.PrevC;
    c.PrevD = &window.PrevD;
    c.PrevPort = &window.PrevPort;
    c.Use_keepalive = &window.Use_keepalive;
    c.Label3 = window.Label3;
    return c;
}

// The register scanner's fields: its unit sets this once at start-up. A
// dialog serves the scanner while the main window's calledFromScanner is set
// (the scanner's Connect button sets it, the client's clears it), and the
// client otherwise.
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
