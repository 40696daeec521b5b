// Server connections and request processing: start-up needs only the host
// lookup and the listening call from here.
#include "MainForm.h"

#include <QHostInfo>

bool GetLocalIP(QString& HostName, QString& IPText, QString& ErrorText) {
    HostName = QHostInfo::localHostName();
    IPText.clear();
    ErrorText.clear();
    const QHostInfo info = QHostInfo::fromName(HostName);
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            IPText = address.toString();
            return true;
        }
    }
    ErrorText = QStringLiteral("No IPv4 address for host ") + HostName;
    return false;
}

bool TChatForm::InitServerSocket() { return false; }
void TChatForm::CloseSocketLayer() {}
void TChatForm::DisconnectSock(int) {}

void TChatForm::ListenClick() {}
void TChatForm::mConnection1Click() {}
void TChatForm::mConnection2Click() {}
void TChatForm::menuFreeSocketClick() {}
void TChatForm::tmrMonitorSock1Timer() {}
void TChatForm::tmrMonitorSock2Timer() {}

void TChatForm::FC31Click() {}
void TChatForm::FC41Click() {}
void TChatForm::FC61Click() {}
void TChatForm::FC71Click() {}
void TChatForm::FC81Click() {}
void TChatForm::FC161Click() {}
void TChatForm::FC221Click() {}
void TChatForm::FC231Click() {}
void TChatForm::UsewrongTI1Click() {}
void TChatForm::ReturnIncorrectProtocolID1Click() {}
void TChatForm::ReturnIncorrectLengthHB1Click() {}
void TChatForm::exp1Click() {}
void TChatForm::exp2Click() {}
void TChatForm::exp3Click() {}
void TChatForm::exp4Click() {}
void TChatForm::exp5Click() {}
void TChatForm::exp6Click() {}
void TChatForm::exp7Click() {}
void TChatForm::exp8Click() {}
void TChatForm::exp10Click() {}
void TChatForm::exp11Click() {}
void TChatForm::Useaddressoffset1Click() {}
void TChatForm::PostponeReply1Click() {}
