// Several instances of the real program side by side, as separate processes
// sharing one atom table, beside a main window of this test's own process.
//
// The program's own port 502 and the ports after it are taken for real, so
// the whole test program runs in a network of its own, which it enters
// before anything else starts: as root by itself, otherwise inside a user
// namespace of its own where the system allows one.
#include "ClientTestSupport.h"
#include "MainForm.h"
#include "RegisterList.h"
#include "atoms.h"
#include "digitedit.h"
#include "frmClient1.h"
#include "listbox.h"
#include "scanner1.h"
#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

bool WriteTo(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        WriteTo("/proc/self/setgroups", "deny");
        if (!WriteTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // A new network has its loopback down.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return up;
}

// Before main, while the process has its one thread, as unshare requires.
const bool privateNetwork = EnterPrivateNetwork();

// Whether something listens on the TCP port, as the system reports it.
bool Listening(int port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A") return true;
    }
    return false;
}

const QString Moved =
    QStringLiteral(". Default port 502 is currently used by other instance of Ostrel.");
const QString Caption = QStringLiteral("Ostrel Modbus/TCP server - client\t");

// One instance of the program, its message boxes recorded.
class Instance {
public:
    Instance(const QString& folder, int number, const QStringList& arguments = {})
        : boxes_(QStringLiteral("%1/boxes-%2").arg(folder).arg(number)),
          errors_(QStringLiteral("%1/stderr-%2").arg(folder).arg(number)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(BOX_RECORDER));
        env.insert(QStringLiteral("BOX_RECORD"), boxes_);
        // The sanitizer wants its runtime first; the recorder comes before it.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + ":verify_asan_link_order=0");
        process_.setProcessEnvironment(env);
        process_.setStandardErrorFile(errors_);
        process_.start(QStringLiteral(OSTREL_EXE), arguments);
    }
    ~Instance() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // The boxes shown so far, "caption<TAB>text" each.
    QStringList Boxes() const {
        QFile f(boxes_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Asked to end, it ends as its menu's "Exit" would.
    void End() {
        ASSERT_EQ(::kill(static_cast<pid_t>(process_.processId()), SIGTERM), 0);
        ASSERT_TRUE(process_.waitForFinished(30000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << Errors().toStdString();
    }
    QString Errors() const {
        QFile f(errors_);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString boxes_, errors_;
    QProcess process_;
};

class OstrelProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!privateNetwork) GTEST_SKIP() << "no network of its own can be made here";
        ASSERT_TRUE(dir.isValid());
        previousTable = qgetenv(AtomTableVariable);
        qputenv(AtomTableVariable, QFile::encodeName(dir.filePath(QStringLiteral("atoms"))));
        ASSERT_FALSE(Listening(502));
        TakeRecordedBoxes();
    }
    void TearDown() override {
        window.reset();
        instances.clear();
        if (privateNetwork) qputenv(AtomTableVariable, previousTable);
    }
    Instance& Start(const QStringList& arguments = {}) {
        instances.push_back(
            std::make_unique<Instance>(dir.path(), int(instances.size()), arguments));
        return *instances.back();
    }
    // A main window of this process, started as the program starts it.
    void StartWindow() {
        StartupDone = false;
        ServerPort = 502;
        window = std::make_unique<TChatForm>();
    }
    // Nothing of any instance is left in the table.
    static void ExpectEmptyTable() {
        EXPECT_EQ(GlobalFindAtoms({PortAtomName(502), PortAtomName(503), "PRIMARY_FLASH_ATOM",
                                   "SECONDARY_FLASH_ATOM"}),
                  (std::vector<ATOM>{0, 0, 0, 0}));
    }
    static bool WaitListening(int port) {
        return WaitUntil([port] { return Listening(port); }, 30000);
    }

    QTemporaryDir dir;
    QByteArray previousTable;
    std::vector<std::unique_ptr<Instance>> instances;
    std::unique_ptr<TChatForm> window;
};

TEST_F(OstrelProcessTest, SecondInstanceTakesTheNextPortAndTheFirstPortIsFreedAtExit) {
    Instance& first = Start();
    ASSERT_TRUE(WaitListening(502)) << first.Errors().toStdString();
    Instance& second = Start();
    ASSERT_TRUE(WaitListening(503)) << second.Errors().toStdString();
    EXPECT_EQ(second.Boxes(), QStringList{Caption + "Port changed to 503" + Moved});

    first.End();
    EXPECT_FALSE(Listening(502));
    EXPECT_EQ(GlobalFindAtom(PortAtomName(502)), 0);
    Instance& third = Start();
    ASSERT_TRUE(WaitListening(502)) << third.Errors().toStdString();

    second.End();
    third.End();
    EXPECT_EQ(first.Boxes(), QStringList{});
    EXPECT_EQ(third.Boxes(), QStringList{});
    ExpectEmptyTable();
}

// After the purge a new instance takes 502 again, though the first still
// listens there, and the first's exit leaves the new one's mark alone.
TEST_F(OstrelProcessTest, PurgeWithOneInstanceRunning) {
    StartWindow();
    ASSERT_TRUE(Listening(502));
    EXPECT_TRUE(TakeRecordedBoxes().empty());
    window->Releaseportblocking1->trigger();
    const std::vector<MessageBoxRequest> boxes = TakeRecordedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("1 ports used by Ostrel found. 1 blocking(s) succesfully removed"));
    EXPECT_EQ(GlobalFindAtom(PortAtomName(502)), 0);

    Instance& next = Start();
    const QString refused = Caption +
                            "Socket initialisation failed. Possible reason: Port 502 already used "
                            "by other application. Errorcode: 10048";
    EXPECT_TRUE(WaitUntil([&] { return next.Boxes().contains(refused); }, 30000))
        << next.Boxes().join('|').toStdString() << next.Errors().toStdString();
    EXPECT_NE(GlobalFindAtom(PortAtomName(502)), 0);
    window.reset();
    EXPECT_NE(GlobalFindAtom(PortAtomName(502)), 0);
    next.End();
    ExpectEmptyTable();
}

// Flashing is on in an instance while another one runs: it goes on within
// two ticks of the flash timer after the second instance has started, and
// off at the first tick after the other has ended, whichever was primary.
TEST_F(OstrelProcessTest, FlashingWhileAnotherInstanceRuns) {
    const int tick = 3210, slack = 1500;
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst ? "this window first" : "the process first");
        Instance* other = nullptr;
        if (windowFirst) {
            StartWindow();
            other = &Start();
            ASSERT_TRUE(WaitListening(503)) << other->Errors().toStdString();
        } else {
            other = &Start();
            ASSERT_TRUE(WaitListening(502)) << other->Errors().toStdString();
            StartWindow();
        }
        EXPECT_TRUE(WaitUntil([&] { return window->Flashing(); }, 2 * tick + slack));
        // What the other instance's own timer reads is the same.
        EXPECT_NE(GlobalFindAtom("PRIMARY_FLASH_ATOM"), 0);
        EXPECT_NE(GlobalFindAtom("SECONDARY_FLASH_ATOM"), 0);
        EXPECT_NE(OwnsPrimaryFlashAtom, OwnsSecondaryFlashAtom);

        other->End();
        EXPECT_TRUE(WaitUntil([&] { return !window->Flashing(); }, tick + slack));
        EXPECT_TRUE(OwnsPrimaryFlashAtom);
        EXPECT_FALSE(OwnsSecondaryFlashAtom);
        EXPECT_EQ(GlobalFindAtom("SECONDARY_FLASH_ATOM"), 0);
        window.reset();
        instances.clear();
        ExpectEmptyTable();
    }
}

// Each instance registers the program's DDE service with its two topics as
// it starts; a client reaches the instance that registered first, and the
// next one once the first has ended.
TEST_F(OstrelProcessTest, EveryInstancePublishesItsTopics) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    struct RuntimeGuard {
        QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        ~RuntimeGuard() { qputenv("XDG_RUNTIME_DIR", previous); }
    } guard;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString service = QFileInfo(QStringLiteral(OSTREL_EXE)).completeBaseName();
    const auto request = [&](const QString& topic) {
        return RunProcess(QStringLiteral(DDECLIENT_PATH), {"request", service, topic, "r0"});
    };
    const QString folder = runtime.filePath(QStringLiteral("dde-services"));
    const auto endpoints = [&] { return QDir(folder).entryList(QDir::System).size(); };

    Instance& first = Start();
    ASSERT_TRUE(WaitListening(502)) << first.Errors().toStdString();
    Instance& second = Start();
    ASSERT_TRUE(WaitListening(503)) << second.Errors().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return endpoints() == 2; }, 30000));
    for (const char* topic : {"input", "HOLDING"}) {
        const ProcessRun run = request(QLatin1String(topic));
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains("no such item")) << topic << run.err.toStdString();
    }
    EXPECT_TRUE(request(QStringLiteral("coils")).err.contains("no such topic"));

    first.End();
    EXPECT_EQ(endpoints(), 1);
    EXPECT_TRUE(request(QStringLiteral("holding")).err.contains("no such item"));
    second.End();
    EXPECT_EQ(endpoints(), 0);
    EXPECT_TRUE(request(QStringLiteral("holding")).err.contains("no DDE server"));
}

// The scanner of this process reads the registers of the program's own
// server in another process, one query each, and copies them.
TEST_F(OstrelProcessTest, ScannerReadsAnotherInstancesServer) {
    std::vector<uint16_t> input(65536, 0), holding(65536, 0);
    for (int a = 100; a <= 104; ++a) {
        holding[a] = static_cast<uint16_t>(1000 + a);
        input[a] = static_cast<uint16_t>(2000 + a);
    }
    std::array<int32_t, RegisterListKeys> keys{};
    const QString list = dir.filePath(QStringLiteral("registers.ostrel"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WriteRegisterList(input.data(), holding.data(), keys, keys,
                                  QDateTime::currentDateTime()));
    }
    Instance& other = Start({list});
    ASSERT_TRUE(WaitListening(502)) << other.Errors().toStdString();
    StartWindow();
    TfrmClient client(window.get());
    Tscanner scan(window.get());
    LocalIP = QStringLiteral("127.0.0.1");
    QString status;
    ConnectThroughDialog(scan.btnConn, 502, QStringLiteral("127.0.0.1"), false, &status);
    ASSERT_TRUE(scan.btnDisco->isEnabled()) << status.toStdString();
    Click(scan.CopyValuesCBox);
    // A process just started under the sanitizers may answer its first
    // query slowly.
    Enter(scan.Edit3, QStringLiteral("5000"));
    auto scanRange = [&](int from, int to) {
        TypeInto(scan.Edit1, QString::number(from));
        TypeInto(scan.Edit2, QString::number(to));
        QTest::mouseClick(scan.btnStart, Qt::LeftButton);
        return WaitUntil([] { return !ScanRunning; }, 10000);
    };
    ASSERT_TRUE(scanRange(99, 104));
    QStringList lines{QStringLiteral("Register 99, value: 0, Poll: OK")};
    for (int a = 100; a <= 104; ++a) {
        lines << QStringLiteral("Register %1, value: %2, Poll: OK").arg(a).arg(1000 + a);
        EXPECT_EQ(window->HoldReg[a], 1000 + a);
    }
    EXPECT_EQ(scan.scanList->Lines(), lines);
    EXPECT_TRUE(scan.StatusBar->currentMessage().startsWith(
        QStringLiteral("6 registers scanned, total duration ")));
    EXPECT_TRUE(scan.StatusBar->currentMessage().endsWith(
        QStringLiteral("6 times succeeded, 0 times failed.")));

    // Input registers with the offset: register a is read at a - 1.
    Click(scan.RBInput);
    Click(scan.OffsetCBox);
    ASSERT_TRUE(scanRange(101, 105));
    lines.clear();
    for (int a = 101; a <= 105; ++a) {
        lines << QStringLiteral("Register %1, value: %2, Poll: OK").arg(a).arg(2000 + a - 1);
        EXPECT_EQ(window->InputReg[a], 2000 + a - 1);
    }
    EXPECT_EQ(scan.scanList->Lines(), lines);
    EXPECT_EQ(window->InputReg[100], 0);

    QTest::mouseClick(scan.btnDisco, Qt::LeftButton);
    other.End();
}

// The client window of this process polls the server of another instance,
// which has loaded its registers from a file: every frame on the wire is
// the one expected, and what was read is served by this instance's own server.
TEST_F(OstrelProcessTest, ClientWindowPollsAnotherInstance) {
    std::vector<uint16_t> input(65536), holding(65536);
    for (int a = PollRound::HoldFirst; a < PollRound::HoldFirst + PollRound::HoldCount; ++a)
        holding[a] = PollRound::ServerHolding(a);
    for (int a = PollRound::InputFirst; a < PollRound::InputFirst + PollRound::InputCount; ++a)
        input[a] = PollRound::ServerInput(a);
    std::array<int32_t, RegisterListKeys> keys{};
    for (int i = 0; i < RegisterListKeys; ++i)
        keys[i] = i;
    QFile list(dir.filePath(QStringLiteral("registers.ostrel")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        WriteRegisterList(input.data(), holding.data(), keys, keys, QDateTime::currentDateTime()));
    list.close();

    Instance& other = Start({list.fileName()});
    ASSERT_TRUE(WaitListening(502)) << other.Errors().toStdString();
    StartWindow();
    ASSERT_TRUE(WaitListening(503));
    TakeRecordedBoxes();
    TfrmClient client(window.get());
    Relay relay(502);
    PollRound::FillLists(client, window->HoldReg.data());
    PollRoundsThrough(client, relay, 3);
    ExpectRoundReadBack(503);

    std::vector<uint16_t> written(PollRound::WriteCount);
    WithModbusClient(502, [&](modbus_t* ctx) {
        EXPECT_EQ(modbus_read_registers(ctx, PollRound::WriteFirst, PollRound::WriteCount,
                                        written.data()),
                  PollRound::WriteCount);
    });
    for (int i = 0; i < PollRound::WriteCount; ++i)
        EXPECT_EQ(written[i], PollRound::Written(PollRound::WriteFirst + i)) << i;
    EXPECT_EQ(other.Boxes(), QStringList{});
}

} // namespace
