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

// Total carried from one tray tick to the next: Timer1Timer hands it to TrayTick and stores the
// returned value here.
uint64_t PrevSentTotal = 0;
// Covers the time between two tray ticks. Timer1Timer clears it after copying it into the tick's
// input, so an error counts for one tick.
bool ErrorSinceLastTick = false;

void TChatForm::FormatHeaderFields(int Which, modbus::FrameReader request) {
    int n = 0;
    if (Which == HeaderFields1 || Which == InitialHeaderFields1)
        n = 1;
    else if (Which == HeaderFields2 || Which == InitialHeaderFields2)
        n = 2;
    else
        return;
    TServerConnection& c = ServerConnection(n);
    for (size_t i = 0; i < c.ShownHeader.size(); ++i)
        c.ShownHeader[i] = request[i];
    c.ShownAddressOffset = ServerOptions.AddressOffset;
}

void TChatForm::ResetConnectionStats(int Which) {
    if (Which == ResetConnection1 || Which == ResetAll)
        ServerConnection(1).ResetStats(GetTickCount());
    if (Which == ResetConnection2 || Which == ResetAll)
        ServerConnection(2).ResetStats(GetTickCount());
    if (Which == ResetAll) {
        ErrorSinceLastTick = false;
        LoggingActive = false;
        StatusBar->Panels[1]->clear();
    }
}

void TChatForm::ShowConnection(int n) {
    // The state as of now, so what is painted later is what showing it now
    // would have shown.
    const TServerConnection& c = ServerConnection(n);
    ShownConnections[static_cast<size_t>(n - 1)] = c;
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
        LabelTimer->setObjectName(QStringLiteral("LabelTimer"));
        LabelTimer->setSingleShot(true);
        LabelTimer->setInterval(LabelMs);
        connect(LabelTimer, &QTimer::timeout, this, &TChatForm::FlushServerPanel);
    }
    if (!LabelTimer->isActive()) LabelTimer->start();
}

void TChatForm::SetConnectionLabels(int n) {
    if (!ConnectionPending[n - 1]) return;
    ConnectionPending[n - 1] = false;
    const ConnectionPanelTexts t =
        ConnectionPanelTextsOf(ShownConnections[static_cast<size_t>(n - 1)]);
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

// Brings all waiting labels up to date, for the timer as well as for window events. Each part
// clears its own pending flag, so a second flush finds nothing to do.
void TChatForm::FlushServerPanel() {
    SetConnectionLabels(1);
    SetConnectionLabels(2);
    if (OptionsPending) SetOptionLabels();
}

// Flushes before the base class handles a repaint, a hide or a change of window state, so the
// window is never painted with texts older than the pending ones. Setting labels can ask for
// another repaint, but by then the flags are clear and the chain ends.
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
    if (Which == PanelAll || Which == PanelConnection1) {
        const FaultMenuEnabling menu = FaultMenuEnablingOf(ServerOptions);
        UsewrongTI1->setEnabled(menu.HeaderFaults);
        ReturnIncorrectProtocolID1->setEnabled(menu.HeaderFaults);
        ReturnIncorrectLengthHB1->setEnabled(menu.HeaderFaults);
        ReturnException1->menuAction()->setEnabled(menu.ReturnException);
        ShowConnection(1);
    }
    if (Which == PanelAll || Which == PanelConnection2) ShowConnection(2);
    // A record written changes only the record count, which waits like the
    // connection labels; starting or stopping the log and a change of option
    // show at once.
    if (Which == PanelOptions && LoggingActive && LoggedPackets > 0 && isVisible() &&
        !isMinimized()) {
        OptionsPending = true;
        StartLabelTimer();
    } else if (Which == PanelAll || Which == PanelOptions) {
        SetOptionLabels();
    }
}

void TChatForm::SetOptionLabels() {
    OptionsPending = false;
    const OptionPanelTexts t =
        OptionPanelTextsOf(ServerOptions, {LoggingActive, LoggedPackets, ServerPort});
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
    in.Connections = ServerConnections;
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
