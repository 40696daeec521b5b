// Running instances: port and flash atoms, the port dialog, process priority.
#include "MainForm.h"

#include "atoms.h"
#include "frmSetPort1.h"
#include "priority.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

bool OwnsPortAtom = false;

namespace {

constexpr int DefaultPort = 502;
constexpr int LastSparePort = 1501;
const QString PrimaryFlashAtom = QStringLiteral("PRIMARY_FLASH_ATOM");
const QString SecondaryFlashAtom = QStringLiteral("SECONDARY_FLASH_ATOM");

// One reference of `name`, when there is one; true when it went.
bool DeleteOneReference(const QString& name) {
    const ATOM atom = GlobalFindAtom(name);
    return atom && GlobalDeleteAtom(atom) == 0;
}

// Every reference of `name`; a delete that fails would fail again, so the
// count stops there.
int DeleteEveryReference(const QString& name) {
    int deleted = 0;
    while (DeleteOneReference(name))
        ++deleted;
    return deleted;
}

// Shows the hourglass over the window for as long as it lives.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* window)
        : window_(window), had_(window->testAttribute(Qt::WA_SetCursor)) {
        if (had_) previous_ = window->cursor();
        window->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (had_)
            window_->setCursor(previous_);
        else
            window_->unsetCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget* window_;
    bool had_;
    QCursor previous_;
};

} // namespace

QString PortAtomName(int64_t port) {
    return QStringLiteral("OSTREL_PORT_") + QString::number(port);
}

void TChatForm::ChooseServerPort() {
    ServerPort = DefaultPort;
    // 502 first, then the spare ports in order: looked up and taken in one
    // step, so that instances started together never choose the same one.
    QStringList names;
    for (int port = DefaultPort; port <= LastSparePort; ++port)
        names << PortAtomName(port);
    int index = -1;
    OwnsPortAtom = GlobalAddFirstFreeAtom(names, index) != 0;
    // index 0 is 502 itself; -1 leaves the instance on 502 with no mark of
    // its own, since every spare port is taken.
    if (index <= 0) return;
    ServerPort = DefaultPort + index;
    Listen->setText(QStringLiteral("&Monitor port ") + QString::number(ServerPort));
    ShowMessage(
        QStringLiteral("Port changed to ") + QString::number(ServerPort) +
        QStringLiteral(". Default port 502 is currently used by other instance of Ostrel."));
}

bool TChatForm::PortAtomExist(int Port) const {
    return GlobalFindAtom(PortAtomName(Port)) != 0;
}

void TChatForm::MovePortAtom(int port) {
    if (OwnsPortAtom) DeleteOneReference(PortAtomName(ServerPort));
    ServerPort = port;
    OwnsPortAtom = GlobalAddAtom(PortAtomName(port)) != 0;
}

void TChatForm::ClearFlashAtoms() {
    const int primary = DeleteEveryReference(PrimaryFlashAtom);
    const int secondary = DeleteEveryReference(SecondaryFlashAtom);
    StatusBar->Panels[1]->setText(
        QStringLiteral("Primary Atoms deleted: ") + QString::number(primary) +
        QStringLiteral(" Secondary Atoms deleted: ") + QString::number(secondary));
}

void TChatForm::ReleaseInstanceAtoms() {
    // Only references this instance holds: a port it never marked, or whose
    // mark a purge took, may be another instance's by now.
    if (OwnsPortAtom) DeleteOneReference(PortAtomName(ServerPort));
    if (OwnsPrimaryFlashAtom) DeleteOneReference(PrimaryFlashAtom);
    if (OwnsSecondaryFlashAtom) DeleteOneReference(SecondaryFlashAtom);
    OwnsPortAtom = OwnsPrimaryFlashAtom = OwnsSecondaryFlashAtom = false;
}

void TChatForm::FlashtmrTimer() {
    // Added only where it is missing, in one step, so that two instances
    // ticking together never both become primary.
    int index = -1;
    if (GlobalAddFirstFreeAtom({PrimaryFlashAtom}, index)) OwnsPrimaryFlashAtom = true;
    if (!OwnsPrimaryFlashAtom && !OwnsSecondaryFlashAtom) {
        OwnsSecondaryFlashAtom = GlobalAddAtom(SecondaryFlashAtom) != 0;
    } else if (OwnsPrimaryFlashAtom && OwnsSecondaryFlashAtom) {
        // Gone already when another instance cleared the flash atoms.
        if (DeleteOneReference(SecondaryFlashAtom) || !GlobalFindAtom(SecondaryFlashAtom))
            OwnsSecondaryFlashAtom = false;
    }
    SetFlashing(GlobalFindAtom(SecondaryFlashAtom) != 0);
}

void TChatForm::SetFlashing(bool on) {
    flashing_ = on;
    if (!on) flash_main_window = false;
    if (!ClientFlashTimer) return;
    if (!on)
        ClientFlashTimer->stop();
    else if (!ClientFlashTimer->isActive())
        ClientFlashTimer->start();
}

void TChatForm::Releaseportblocking1Click() {
    if (MessageBox(this, QStringLiteral("Are you sure you want to remove all port blockings?"),
                   QStringLiteral("Port control"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    size_t found = 0;
    size_t removed = 0;
    {
        WaitCursor hourglass(this);
        QStringList names;
        names.reserve(65536);
        for (int port = 0; port <= 65535; ++port)
            names << PortAtomName(port);
        std::vector<ATOM> existing;
        std::vector<int> ports;
        const std::vector<ATOM> atoms = GlobalFindAtoms(names);
        for (int port = 0; port <= 65535; ++port)
            if (atoms[static_cast<size_t>(port)]) {
                existing.push_back(atoms[static_cast<size_t>(port)]);
                ports.push_back(port);
            }
        const std::vector<ATOM> results = GlobalDeleteAtoms(existing);
        found = existing.size();
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i]) continue;
            ++removed;
            // The purge took this instance's own reference too.
            if (ports[i] == ServerPort) OwnsPortAtom = false;
        }
    }
    ShowMessage(QString::number(found) + QStringLiteral(" ports used by Ostrel found. ") +
                QString::number(removed) + QStringLiteral(" blocking(s) succesfully removed"));
}

void TChatForm::Changeport1Click() {
    TfrmSetPort dialog(*this);
    frmSetPort = &dialog;
    // The frame's corner goes 30 pixels off the main window's. Before its
    // first showing the dialog's frame is not known, and the window manager
    // takes the position asked for as that of the inside: it is framed as the
    // main window is.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    dialog.move(frameGeometry().topLeft() + QPoint(30, 30) + frameOffset);
    dialog.PortNumber->setText(QString::number(ServerPort));
    dialog.PortNumber->selectAll();
    dialog.Label1->setText(QStringLiteral("Port currently used: ") + QString::number(ServerPort));
    dialog.exec();
    frmSetPort = nullptr;
}

void TChatForm::SetMyPriority() {
    // The fields read here belong to the user-interface thread; a worker's
    // call is carried out there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { SetMyPriority(); }, Qt::QueuedConnection);
        return;
    }
    uint32_t priorityClass = NORMAL_PRIORITY_CLASS;
    if (CommSocket1 == -1 && CommSocket2 == -1 && ClientSocket == -1 && !InputDDEThreadRunning &&
        !HoldDDEThreadRunning && !scannerConnected)
        priorityClass = BELOW_NORMAL_PRIORITY_CLASS;
    else if (CommSocket1 != -1 && CommSocket2 != -1)
        priorityClass = ABOVE_NORMAL_PRIORITY_CLASS;
    SetPriorityClass(priorityClass);
}
