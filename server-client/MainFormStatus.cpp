// Server status display: the connection labels, the option labels and the tray.
#include "MainForm.h"

#include "ServerStatusText.h"
#include "sysutils.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <array>

uint64_t PrevSentTotal = 0;
bool ErrorSinceLastTick = false;

namespace {

// The header bytes of a connection's last query and the address offset then
// in force: their texts are made only when the labels are set, not once per
// request. All zero is the start state.
struct HeaderSource {
    std::array<uint8_t, 12> Bytes{};
    bool AddressOffset = false;
};

HeaderSource Header1;
HeaderSource Header2;

ConnectionPanelState PendingPanels[2];
HeaderSource PendingHeaders[2];

ConnectionPanelState& PendingPanel(int n) {
    return PendingPanels[n - 1];
}

// The state of server connection 1 or 2 that the display shows or resets.
struct ConnectionState {
    QString& RemoteIP;
    int32_t& PacketSize;
    bool& HeaderError;
    QString& PacketStatus;
    uint32_t& PollInterval;
    uint32_t& LastRequestTick;
    bool& NagleOff;
    uint64_t& BytesReceived;
    uint64_t& BytesSent;
    HeaderSource& Header;
};

ConnectionState Connection(int n) {
    if (n == 1)
        return {RemoteIP1,        PacketSize1, HeaderError1,   PacketStatus1, PollInterval1,
                LastRequestTick1, NagleOff1,   BytesReceived1, BytesSent1,    Header1};
    return {RemoteIP2,        PacketSize2, HeaderError2,   PacketStatus2, PollInterval2,
            LastRequestTick2, NagleOff2,   BytesReceived2, BytesSent2,    Header2};
}

void ResetConnection(const ConnectionState& c) {
    PacketStatusText(psNone, c.PacketStatus);
    c.RemoteIP = QStringLiteral("--");
    c.BytesSent = 0;
    c.BytesReceived = 0;
    c.LastRequestTick = GetTickCount();
    c.Header = HeaderSource{};
    c.PollInterval = 0;
    c.PacketSize = 0;
}

} // namespace

void TChatForm::FormatHeaderFields(int Which) {
    int n = 0;
    if (Which == 1 || Which == 11)
        n = 1;
    else if (Which == 2 || Which == 22)
        n = 2;
    else
        return;
    HeaderSource& h = Connection(n).Header;
    std::copy_n(RequestBuffer.begin(), h.Bytes.size(), h.Bytes.begin());
    h.AddressOffset = CheckBoxOffset->isChecked();
}

void TChatForm::ResetConnectionStats(int Which) {
    if (Which == 1 || Which == 3) ResetConnection(Connection(1));
    if (Which == 2 || Which == 3) ResetConnection(Connection(2));
    if (Which == 3) {
        ErrorSinceLastTick = false;
        LoggingActive = false;
        StatusBar->Panels[1]->clear();
    }
}

void TChatForm::ShowConnection(int n) {
    const ConnectionState c = Connection(n);
    const bool open = (n == 1 ? CommSocket1 : CommSocket2) != -1;
    // The state as of now, so what is painted later is what showing it now
    // would have shown.
    ConnectionPanelState& p = PendingPanel(n);
    p.RemoteIP = c.RemoteIP;
    p.PacketSize = static_cast<uint32_t>(c.PacketSize);
    p.HeaderError = c.HeaderError;
    p.PacketStatus = c.PacketStatus;
    p.PollInterval = c.PollInterval;
    p.SocketOpen = open;
    p.NagleOff = c.NagleOff;
    p.BytesReceived = c.BytesReceived;
    p.BytesSent = c.BytesSent;
    PendingHeaders[n - 1] = c.Header;
    ConnectionPending[n - 1] = true;
    if (!isVisible() || isMinimized())
        SetConnectionLabels(n);
    else
        StartLabelTimer();
    if (c.HeaderError)
        StatusBar->Panels[1]->setText(
            FailedQueryPanelText(TimeToStr(QDateTime::currentDateTime()), n, c.PacketStatus));
}

void TChatForm::StartLabelTimer() {
    if (!LabelTimer) {
        LabelTimer = new QTimer(this);
        LabelTimer->setSingleShot(true);
        LabelTimer->setInterval(LabelMs);
        connect(LabelTimer, &QTimer::timeout, this, &TChatForm::FlushServerPanel);
    }
    if (!LabelTimer->isActive()) LabelTimer->start();
}

void TChatForm::SetConnectionLabels(int n) {
    if (!ConnectionPending[n - 1]) return;
    ConnectionPending[n - 1] = false;
    const HeaderSource& h = PendingHeaders[n - 1];
    PendingPanel(n).Fields =
        HeaderFieldTextsOf(FrameView{h.Bytes.data(), h.Bytes.size()}, h.AddressOffset);
    const ConnectionPanelTexts t = ConnectionPanelTextsOf(PendingPanel(n));
    const std::pair<QLabel*, const QString*> labels[] = {
        {n == 1 ? lblIP1 : lblIP2, &t.IP},
        {n == 1 ? lblPacketSize1 : lblPacketSize2, &t.PacketSize},
        {n == 1 ? lblHeaderCheck1 : lblHeaderCheck2, &t.HeaderCheck},
        {n == 1 ? lblPoll1 : lblPoll2, &t.Poll},
        {n == 1 ? lblTI1 : lblTI2, &t.TI},
        {n == 1 ? lblPID1 : lblPID2, &t.PID},
        {n == 1 ? lblMsgLen1 : lblMsgLen2, &t.MsgLen},
        {n == 1 ? lblUID1 : lblUID2, &t.UID},
        {n == 1 ? lblFC1 : lblFC2, &t.FC},
        {n == 1 ? lblStartAdd1 : lblStartAdd2, &t.StartAdd},
        {n == 1 ? lblWordCount1 : lblWordCount2, &t.WordCount},
        {n == 1 ? lblNagle1 : lblNagle2, &t.Nagle},
    };
    for (const auto& label : labels)
        label.first->setText(*label.second);
    (n == 1 ? lblDataRecv1 : lblDataRecv2)->setText(t.DataRecv);
    (n == 1 ? lblDataSent1 : lblDataSent2)->setText(t.DataSent);
}

void TChatForm::FlushServerPanel() {
    SetConnectionLabels(1);
    SetConnectionLabels(2);
    if (OptionsPending) SetOptionLabels();
}

bool TChatForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        FlushServerPanel();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void TChatForm::UpdateServerPanel(int Which) {
    if (Which == 0 || Which == 1) {
        const FaultMenuEnabling menu = FaultMenuEnablingOf(ForceException, UsewrongTI1->isChecked(),
                                                           ReturnIncorrectProtocolID1->isChecked(),
                                                           ReturnIncorrectLengthHB1->isChecked());
        UsewrongTI1->setEnabled(menu.HeaderFaults);
        ReturnIncorrectProtocolID1->setEnabled(menu.HeaderFaults);
        ReturnIncorrectLengthHB1->setEnabled(menu.HeaderFaults);
        ReturnException1->menuAction()->setEnabled(menu.ReturnException);
        ShowConnection(1);
    }
    if (Which == 0 || Which == 2) ShowConnection(2);
    // A record written changes only the record count, which waits like the
    // connection labels; starting or stopping the log and a change of option
    // show at once.
    if (Which == 4 && LoggingActive && LoggedPackets > 0 && isVisible() && !isMinimized()) {
        OptionsPending = true;
        StartLabelTimer();
    } else if (Which == 0 || Which == 4) {
        SetOptionLabels();
    }
}

void TChatForm::SetOptionLabels() {
    OptionsPending = false;
    const OptionPanelTexts t = OptionPanelTextsOf(
        {ForceException, ForcedExceptionCode, UsewrongTI1->isChecked(), IncorrectPID,
         IncorrectLengthHB, PostponeReply, Useaddressoffset1->isChecked(), LoggingActive,
         LoggedPackets, ServerPort, Listen->isChecked()});
    lblRetExc->setText(t.RetExc);
    lblIncorrTI->setText(t.IncorrTI);
    lblIncorrPID->setText(t.IncorrPID);
    lblIncorrLength->setText(t.IncorrLength);
    lblOutOfSynchStatus->setText(t.OutOfSynch);
    lblAddrOffset->setText(t.AddrOffset);
    lblRecords->setText(t.Records);
    lblPort->setText(t.Port);
}

void TChatForm::Timer1Timer() {
    TrayTickInput in;
    in.Caption = windowTitle();
    in.PictureIndex = TrayPictureIndex;
    in.RemoteIP1 = RemoteIP1;
    in.RemoteIP2 = RemoteIP2;
    in.PacketStatus1 = PacketStatus1;
    in.PacketStatus2 = PacketStatus2;
    in.BytesSent1 = BytesSent1;
    in.BytesSent2 = BytesSent2;
    in.BytesReceived1 = BytesReceived1;
    in.BytesReceived2 = BytesReceived2;
    in.PrevSentTotal = PrevSentTotal;
    in.ErrorSinceLastTick = ErrorSinceLastTick;
    in.DDEInputPerCent = DDEJobInputDonePerCent;
    in.DDEHoldPerCent = DDEJobHoldDonePerCent;
    const TrayTickResult r = TrayTick(in);

    Timer1->setInterval(r.Interval);
    if (r.RefreshRequested) RefreshRequested = true;
    if (r.Caption != in.Caption) setWindowTitle(r.Caption);
    TrayPictureIndex = r.PictureIndex;
    TrayHint = r.Hint;
    PrevSentTotal = r.PrevSentTotal;
    ErrorSinceLastTick = false;
    if (TrayIcon1) {
        TrayIcon1->setIcon(ImageList.value(TrayPictureIndex));
        TrayIcon1->setToolTip(TrayHint);
    }
}
