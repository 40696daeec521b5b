// Traffic log: recording on and off, and one record per query and reply.
#include "MainForm.h"

#include "TrafficLog.h"
#include "logfile.h"
#include "sysutils.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

QString TrafficLogName;
LogFile TrafficLogFile;
// Counts queries only, not replies. Zero also tells LogPacket to take a new start tick.
uint32_t LoggedPackets = 0;
uint32_t TrafficLogStartTick = 0;

namespace {

// One record at a time; its room stays from record to record.
TrafficLog::RecordText RecordBytes;

void CloseFailedBox(QWidget* parent) {
    MessageBox(parent, QStringLiteral("Closing of log file failed"), QStringLiteral("File Error"),
               MB_ICONWARNING);
}

} // namespace

void TChatForm::RecBitBtnClick() {
    if (LoggingActive) {
        StopTrafficLog(false);
        return;
    }
    const QDateTime clicked = QDateTime::currentDateTime();
    LoggedPackets = 0;
    LoggingActive = true;
    TrafficLogName = TrafficLog::FileName(ExeDir(), RemoteIP1, RemoteIP2, clicked);
    bool ok = TrafficLogFile.Create(TrafficLogName);
    if (ok) {
        RecBitBtn->setText(QStringLiteral("Stop"));
        QString hostName, localIP, errorText;
        if (!GetLocalIP(hostName, localIP, errorText)) {
            hostName.clear();
            localIP.clear();
        }
        ok = TrafficLogFile.Write(TrafficLog::Joined(TrafficLog::HeaderLines(
            QDateTime::currentDateTime(), localIP, hostName, RemoteIP1, RemoteIP2, ServerPort)));
    }
    if (!ok) {
        TrafficLogFile.Close();
        RecBitBtn->setText(QStringLiteral("Start"));
        LoggingActive = false;
        MessageBox(this,
                   QStringLiteral("Log file creation or writing to log file failed. Check user "
                                  "privileges."),
                   QStringLiteral("File Error"), MB_ICONWARNING);
    }
    UpdateServerPanel(PanelOptions);
}

// A failure met while a request is being handled is reported once that
// request is done: a box waits in an event loop, which would hand the server
// the next frame in the middle of this one.
void TChatForm::StopTrafficLog(bool deferBoxes) {
    LoggedPackets = 0;
    LoggingActive = false;
    const bool closed = TrafficLogFile.Close();
    RecBitBtn->setText(QStringLiteral("Start"));
    UpdateServerPanel(PanelOptions);
    if (!deferBoxes) {
        if (!closed) CloseFailedBox(this);
        return;
    }
    QTimer::singleShot(0, this, [this, closed] {
        if (!closed) CloseFailedBox(this);
        MessageBox(this, QStringLiteral("Log -file writing error"), QStringLiteral("Log error"),
                   MB_ICONWARNING);
    });
}

void TChatForm::LogInterpretation(TrafficLog::RecordText& out, bool IsQuery,
                                  const TExchange& Frames) const {
    if (IsQuery)
        TrafficLog::AppendQueryInterpretation(out, Frames.Request, Frames.Request.size,
                                              ServerOptions.AddressOffset);
    else
        TrafficLog::AppendReplyInterpretation(out, Frames.Reply, Frames.Reply.size, Frames.Request,
                                              ServerOptions.AddressOffset,
                                              {HoldReg.data(), InputReg.data()});
}

void TChatForm::LogPacket(bool IsQuery, const TExchange& Frames, int Connection, bool HeaderError) {
    if (!LoggingActive) return;
    const bool interpretive = CheckBoxInterp->isChecked();
    const uint32_t now = GetTickCount();
    if (LoggedPackets == 0) TrafficLogStartTick = now;
    const auto reading = [this, IsQuery, &Frames](TrafficLog::RecordText& out) {
        LogInterpretation(out, IsQuery, Frames);
    };
    RecordBytes.Clear();
    if (IsQuery) {
        TrafficLog::QueryRecordInput in;
        in.Connection = Connection;
        in.HeaderError = HeaderError;
        if (HeaderError) in.PacketStatus = ServerConnection(Connection).PacketStatus;
        in.Number = ++LoggedPackets;
        in.ElapsedMs = now - TrafficLogStartTick;
        in.Request = Frames.Request;
        in.Length = Frames.Request.size;
        in.Interpretive = interpretive;
        TrafficLog::AppendQueryRecord(RecordBytes, in, reading);
    } else {
        TrafficLog::ReplyRecordInput in;
        in.Reply = Frames.Reply;
        in.Length = Frames.Reply.size;
        in.Interpretive = interpretive;
        TrafficLog::AppendReplyRecord(RecordBytes, in, reading);
    }
    if (!TrafficLogFile.Write(RecordBytes.Data(), RecordBytes.Size())) {
        StopTrafficLog(true);
        return;
    }
    UpdateServerPanel(PanelOptions);
}
