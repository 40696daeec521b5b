#include "dde.h"
#include "ddewire.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Every test gets a runtime directory of its own, so tests running side by
// side never meet each other's endpoints; the client programs inherit it.
class Dde : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        if (old) oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        if (hadRuntime_)
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    QString Folder() const { return runtime_.path() + "/dde-services"; }

    QTemporaryDir runtime_;
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};

using ClientRun = ProcessRun;

// Runs the command-line client to its end while this process serves events.
ClientRun Client(const QStringList& args) {
    return RunProcess(QStringLiteral(DDECLIENT_PATH), args);
}

QByteArray Message(ddewire::Msg type, std::initializer_list<QByteArrayView> fields) {
    QByteArray m;
    ddewire::Append(m, type, fields);
    return m;
}

QByteArray ErrorMessage(ddewire::Fault fault) {
    QByteArray m;
    ddewire::AppendError(m, fault);
    return m;
}

// Plain system calls only: forked children use it too.
int ConnectTo(const char* path, bool nonblocking) {
    const int fd =
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client speaking raw bytes from this process, served by the event loop
// while it waits.
class RawPeer {
public:
    explicit RawPeer(const QByteArray& path) : fd_(ConnectTo(path.constData(), true)) {}
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    // Sends what the socket takes now; returns the bytes taken.
    size_t SendSome(const QByteArray& bytes) {
        const ssize_t n = ::send(fd_, bytes.constData(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        return WaitUntil([&] {
            sent += static_cast<qsizetype>(SendSome(bytes.mid(sent)));
            return sent == bytes.size();
        });
    }
    // What arrives until `size` bytes have come, the peer closes or the time
    // is up.
    QByteArray Read(qsizetype size, int ms = 5000) {
        WaitUntil([&] { return Pull() || got_.size() >= size; }, ms);
        return got_.left(size);
    }
    // True once the server has closed the connection.
    bool Closed(int ms = 5000) {
        return WaitUntil([&] { return Pull(); }, ms);
    }
    void Clear() { got_.clear(); }

private:
    bool Pull() {
        if (closed_) return true;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got_.append(buf, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
            closed_ = true;
            return true;
        }
    }
    int fd_;
    QByteArray got_;
    bool closed_ = false;
};

// A topic "holding" with items r0 to r(n-1), each holding its number.
DdeTopic* Holding(DdeServer& server, int n) {
    DdeTopic* topic = server.CreateTopic("holding");
    for (int i = 0; i < n; ++i)
        topic->CreateItem(QString("r%1").arg(i), QString::number(i));
    return topic;
}

} // namespace

TEST_F(Dde, NamesCompareWithoutRegardToCase) {
    DdeServer server("Svc");
    DdeTopic* topic = server.CreateTopic("Holding");
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(server.FindTopic("hOLDING"), topic);
    EXPECT_EQ(server.CreateTopic("HOLDING"), nullptr);
    DdeServerItem* item = topic->CreateItem("R7", "7");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(topic->FindItem("r7"), item);
    EXPECT_EQ(topic->CreateItem("r7"), nullptr);
    EXPECT_EQ(item->Name(), "R7");
    DdeServerItem* umlaut = topic->CreateItem(QString::fromUtf8("Ärger"));
    EXPECT_EQ(topic->FindItem(QString::fromUtf8("äRGER")), umlaut);
    EXPECT_EQ(topic->CreateItem(""), nullptr);
    EXPECT_EQ(topic->CreateItem(QString(256, 'x')), nullptr);
    topic->DeleteItem(item);
    EXPECT_EQ(topic->FindItem("r7"), nullptr);
    EXPECT_EQ(topic->ItemCount(), 1u);
}

// Request, poke and advise from the command-line client, a process of its
// own, naming service, topic and items in any case.
TEST_F(Dde, ClientRequestsPokesAndAdvises) {
    DdeServer server("TestSvc");
    ASSERT_TRUE(server.Open()) << server.LastError().toStdString();
    DdeTopic* topic = Holding(server, 10);
    std::vector<QString> poked;
    topic->OnPoke = [&](DdeServerItem& item) { poked.push_back(item.Name() + "=" + item.Text()); };

    ClientRun r = Client({"request", "testsvc", "HOLDING", "R5"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "5\n");
    r = Client({"request", "TestSvc|holding!r6"});
    EXPECT_EQ(r.out, "6\n");

    r = Client({"poke", "TESTSVC", "Holding", "r3", "-1"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    DdeServerItem* r3 = topic->FindItem("r3");
    EXPECT_EQ(r3->Text(), "-1");
    EXPECT_TRUE(r3->Poked());
    EXPECT_EQ(poked, std::vector<QString>{"r3=-1"});
    r3->SetText("65535");
    EXPECT_FALSE(r3->Poked());

    QProcess advise;
    advise.start(DDECLIENT_PATH, {"--count", "3", "advise", "testsvc", "holding", "r1", "R2"});
    ASSERT_TRUE(
        WaitUntil([&] { return advise.canReadLine() && advise.peek(100).count('\n') == 2; }));
    topic->FindItem("r1")->SetText("1"); // no change, no notice
    QCoreApplication::processEvents();
    topic->FindItem("r1")->SetText("11");
    topic->FindItem("r2")->SetText("22");
    topic->DeleteItem(topic->FindItem("r2")); // its last change still comes first
    topic->FindItem("r4")->SetText("44");     // not advised
    ASSERT_TRUE(WaitUntil([&] { return advise.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(advise.exitCode(), 0);
    EXPECT_EQ(QString(advise.readAllStandardOutput()),
              "r1: 1\nR2: 2\nr1: 11\nr2: 22\nr2 removed\n");

    // A link ends, and the client with it, when the whole topic goes.
    advise.start(DDECLIENT_PATH, {"advise", "TestSvc|holding!r7"});
    ASSERT_TRUE(WaitUntil([&] { return advise.canReadLine(); }));
    server.DeleteTopic(topic);
    ASSERT_TRUE(WaitUntil([&] { return advise.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(advise.exitCode(), 0);
    EXPECT_EQ(QString(advise.readAllStandardOutput()), "r7: 7\nr7 removed\n");
}

TEST_F(Dde, ClientReportsRefusalsAndUsage) {
    DdeServer server("TestSvc");
    ASSERT_TRUE(server.Open());
    Holding(server, 2);
    struct Case {
        QStringList args;
        int code;
        QString err; // part of the message on standard error
    } cases[] = {
        {{"request", "Nobody", "holding", "r1"}, 1, "no DDE server \"Nobody\" is running"},
        {{"request", "TestSvc", "input", "r1"}, 1, "no such topic"},
        {{"request", "TestSvc", "holding", "r2"}, 1, "no such item"},
        {{"poke", "TestSvc", "holding", "r99", "1"}, 1, "no such item"},
        {{"request", "TestSvc", "holding", QString(300, 'r')}, 1, "name too long"},
        {{"advise", "TestSvc", "holding", "r1", "r9"}, 1, "r9: no such item"},
        {{"request", QString(65, 's'), "holding", "r1"}, 1, "service name is empty or too long"},
        {{"request", "TestSvc", "holding"}, 2, "wrong number of arguments"},
        {{"fetch", "TestSvc", "holding", "r1"}, 2, "unknown command"},
        {{"--count", "x", "advise", "TestSvc", "holding", "r1"}, 2, "not a whole number"},
        {{}, 2, "no command given"},
    };
    for (const Case& c : cases) {
        const ClientRun r = Client(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
    const ClientRun help = Client({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: ddeclient")) << help.out.toStdString();
}

// The first instance registered keeps its clients however many follow, a
// later one takes over only when the first has gone, and an endpoint left
// behind by an instance that died is passed over and cleared away.
TEST_F(Dde, SecondInstanceNeverTakesOver) {
    auto first = std::make_unique<DdeServer>("Twin");
    ASSERT_TRUE(first->Open());
    first->CreateTopic("t")->CreateItem("who", "first");
    auto second = std::make_unique<DdeServer>("TWIN");
    ASSERT_TRUE(second->Open());
    second->CreateTopic("t")->CreateItem("who", "second");
    EXPECT_NE(first->EndpointPath(), second->EndpointPath());
    EXPECT_TRUE(QFile::exists(first->EndpointPath()));

    // A dead endpoint ahead of both.
    const QByteArray stale = QFile::encodeName(Folder()) + "/twin.0";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, stale.constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    EXPECT_EQ(Client({"request", "twin", "t", "who"}).out, "first\n");

    DdeServer third("twin");
    ASSERT_TRUE(third.Open());
    EXPECT_FALSE(QFile::exists(stale));
    third.Close();
    second->Close();
    EXPECT_TRUE(QFile::exists(first->EndpointPath()));
    EXPECT_EQ(Client({"request", "twin", "t", "who"}).out, "first\n");

    ASSERT_TRUE(second->Open());
    first.reset();
    EXPECT_EQ(Client({"request", "twin", "t", "who"}).out, "second\n");
    second.reset();
    EXPECT_EQ(Client({"request", "twin", "t", "who"}).code, 1);
    EXPECT_TRUE(QDir(Folder()).entryList({"twin.*"}, QDir::System).isEmpty());
}

// The private folder, and what happens when the runtime directory or the
// folder in it is not what it should be.
TEST_F(Dde, EndpointsLiveInAPrivateFolder) {
    const QString base = runtime_.path();
    const QString fallback = QString("/tmp/dde-services-%1").arg(geteuid());
    const auto dir = [](const QString& path, mode_t mode) {
        QDir().mkpath(path);
        chmod(QFile::encodeName(path), mode);
    };
    struct Case {
        const char* name;
        std::function<QString()> setUp; // returns the runtime directory to use, empty: unset
        QString folder;                 // where the endpoint must be; empty: refused
        bool needsRoot = false;
    } cases[] = {
        {"own runtime directory", [&] { return base; }, base + "/dde-services"},
        {"runtime directory open to others",
         [&] {
             dir(base + "/open", 0755);
             return base + "/open";
         },
         fallback},
        {"no runtime directory", [] { return QString(); }, fallback},
        {"relative runtime directory", [] { return QString("run"); }, fallback},
        {"runtime directory of a long path",
         [&] {
             const QString deep = base + "/" + QString(60, 'd') + "/" + QString(60, 'e');
             dir(deep, 0700);
             return deep;
         },
         base + "/" + QString(60, 'd') + "/" + QString(60, 'e') + "/dde-services"},
        {"folder open to others",
         [&] {
             dir(base + "/loose", 0700);
             dir(base + "/loose/dde-services", 0755);
             return base + "/loose";
         },
         QString()},
        {"folder is a symbolic link",
         [&] {
             dir(base + "/link", 0700);
             dir(base + "/link/real", 0700);
             QFile::link(base + "/link/real", base + "/link/dde-services");
             return base + "/link";
         },
         QString()},
        {"folder of another user",
         [&] {
             dir(base + "/foreign", 0700);
             dir(base + "/foreign/dde-services", 0700);
             if (chown(QFile::encodeName(base + "/foreign/dde-services"), 65534, 65534) != 0)
                 return QString();
             return base + "/foreign";
         },
         QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        const QString dir = c.setUp();
        if (dir.isEmpty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir).constData(), 1);
        DdeServer server(QString("Fold%1").arg(getpid()));
        Holding(server, 1);
        if (c.folder.isEmpty()) {
            EXPECT_FALSE(server.Open());
            EXPECT_TRUE(server.LastError().contains("not a folder of this user closed to others"))
                << server.LastError().toStdString();
            EXPECT_EQ(Client({"request", server.Service(), "holding", "r0"}).code, 1);
            continue;
        }
        ASSERT_TRUE(server.Open()) << server.LastError().toStdString();
        EXPECT_EQ(QFileInfo(server.EndpointPath()).path(), c.folder);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.folder), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(Client({"request", server.Service(), "holding", "r0"}).out, "0\n");
    }
}

// Another user's process never gets an answer: the folder keeps it from the
// endpoint, and were it reachable the server hangs up on it unanswered.
TEST_F(Dde, ConnectionOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "there is no user nobody to run a client as";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    DdeServer server("Guarded");
    ASSERT_TRUE(server.Open());
    Holding(server, 1);
    const QByteArray path = server.EndpointPath();
    const QByteArray request = Message(ddewire::Msg::Request, {"holding", "r0"});

    // Exit status: 0 connection refused by the file system, 1 connected and
    // hung up on without a byte, 2 answered, 3 could not become the user.
    const auto asNobody = [&] {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
            const int fd = ConnectTo(path.constData(), false);
            if (fd < 0) _exit(errno == EACCES ? 0 : 4);
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            [[maybe_unused]] ssize_t sent =
                send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
            char c;
            const ssize_t n = recv(fd, &c, 1, 0);
            _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 2);
        }
        int status = -1;
        WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(asNobody(), 0);
    // Opened up as a careless hand might.
    const QByteArray runtime = QFile::encodeName(runtime_.path());
    ASSERT_EQ(chmod(runtime, 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Folder()), 0711), 0);
    ASSERT_EQ(chmod(path, 0666), 0);
    EXPECT_EQ(asNobody(), 1);
    EXPECT_EQ(server.ClientCount(), 0u);
    chmod(runtime, 0700);
    chmod(QFile::encodeName(Folder()), 0700);
    EXPECT_EQ(Client({"request", "Guarded", "holding", "r0"}).out, "0\n");
}

// Messages that break the rules: a message that cannot be told from the next
// is answered "malformed" and the connection closed; a well-formed request
// that cannot be served gets its refusal and the connection serves on.
TEST_F(Dde, BadMessagesAreRefused) {
    using ddewire::Fault;
    using ddewire::Msg;
    DdeServer server("Strict");
    ASSERT_TRUE(server.Open());
    DdeTopic* topic = Holding(server, 2);
    const auto header = [](uint32_t n) { return QByteArray(reinterpret_cast<const char*>(&n), 4); };
    const QByteArray malformed = ErrorMessage(Fault::Malformed);
    QByteArray trailing = Message(Msg::Request, {"holding", "r1"}) + 'x';
    trailing[0] = static_cast<char>(trailing[0] + 1);
    QByteArray shortField = Message(Msg::Request, {"holding", "r1"});
    shortField[shortField.size() - 3] = 9; // the item's length runs past the end
    struct Case {
        const char* name;
        QByteArray send;
        QByteArray reply;
        bool closes;
    } cases[] = {
        {"empty message", header(0), malformed, true},
        {"message too long", header(ddewire::MaxPayload + 1), malformed, true},
        {"unknown type", header(1) + '\x42', malformed, true},
        {"server's own type", Message(Msg::Data, {"holding", "r1", "5"}), malformed, true},
        {"field past the end", shortField, malformed, true},
        {"bytes after the fields", trailing, malformed, true},
        {"missing fields", Message(Msg::Request, {"holding"}), malformed, true},
        {"item name too long", Message(Msg::Request, {"holding", QByteArray(300, 'r')}),
         ErrorMessage(Fault::NameTooLong), false},
        {"topic name too long", Message(Msg::Request, {QByteArray(256, 'h'), "r1"}),
         ErrorMessage(Fault::NameTooLong), false},
        {"topic of bytes that are no text", Message(Msg::Request, {QByteArray("\xff\0h", 3), "r1"}),
         ErrorMessage(Fault::NoTopic), false},
        {"unadvise without a link", Message(Msg::Unadvise, {"holding", "r1"}),
         ErrorMessage(Fault::NotAdvised), false},
        {"longest text", Message(Msg::Poke, {"holding", "r0", QByteArray(65535, 'x')}),
         Message(Msg::Ack, {}), false},
    };
    const QByteArray check = Message(Msg::Request, {"holding", "r1"});
    const QByteArray answer = Message(Msg::Data, {"holding", "r1", "1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(server.EndpointPath());
        ASSERT_TRUE(peer.Connected());
        ASSERT_TRUE(peer.Send(c.send));
        EXPECT_EQ(peer.Read(c.reply.size()), c.reply);
        if (c.closes) {
            EXPECT_TRUE(peer.Closed());
        } else {
            peer.Clear();
            ASSERT_TRUE(peer.Send(check));
            EXPECT_EQ(peer.Read(answer.size()), answer);
        }
    }
    EXPECT_EQ(topic->FindItem("r0")->Text(), QString(65535, 'x'));

    // Cut short, byte by byte, then gone.
    {
        RawPeer peer(server.EndpointPath());
        for (const char b : check.left(check.size() - 1))
            ASSERT_TRUE(peer.Send(QByteArray(1, b)));
        EXPECT_EQ(peer.Read(1, 200), QByteArray());
    }
    EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }));
}

// Past its limit of clients the server refuses the next one plainly.
TEST_F(Dde, ClientsBeyondTheLimitAreRefused) {
    DdeServer server("Crowd");
    ASSERT_TRUE(server.Open());
    Holding(server, 1);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (size_t i = 0; i < DdeServer::MaxClients; ++i)
        peers.push_back(std::make_unique<RawPeer>(server.EndpointPath()));
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == DdeServer::MaxClients; }));
    RawPeer extra(server.EndpointPath());
    const QByteArray refusal = ErrorMessage(ddewire::Fault::TooManyClients);
    EXPECT_EQ(extra.Read(refusal.size()), refusal);
    EXPECT_TRUE(extra.Closed());
    peers.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == DdeServer::MaxClients - 1; }));
    EXPECT_EQ(Client({"request", "crowd", "holding", "r0"}).out, "0\n");
}

// A client that asks and never reads costs the server a bounded amount of
// output, is dropped once it has taken nothing for a while, and keeps no one
// else waiting meanwhile.
TEST_F(Dde, ClientThatNeverReadsIsBoundedAndDropped) {
    constexpr int items = 60000;
    DdeServer server("Slow");
    server.SetStallTimeout(1500);
    ASSERT_TRUE(server.Open());
    DdeTopic* topic = Holding(server, items);
    RawPeer slow(server.EndpointPath());
    QByteArray asks;
    for (int i = 0; i < items; ++i)
        asks += Message(ddewire::Msg::Advise, {"holding", QString("r%1").arg(i).toUtf8()});
    // It sends until the server stops taking its requests.
    qsizetype sent = 0;
    for (int idle = 0; idle < 50 && sent < asks.size();) {
        const size_t n = slow.SendSome(asks.mid(sent, 65536));
        sent += static_cast<qsizetype>(n);
        idle = n ? 0 : idle + 1;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_LT(sent, asks.size());
    const size_t bound = DdeServer::OutputLimit + ddewire::MaxPayload;
    EXPECT_LE(server.PendingOutput(), bound);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < items; ++i)
            topic->FindItem(QString("r%1").arg(i))->SetText(QString("%1-%2").arg(round).arg(i));
        QCoreApplication::processEvents();
        EXPECT_LE(server.PendingOutput(), bound);
    }
    EXPECT_EQ(Client({"request", "slow", "holding", "r5"}).out, "2-5\n");
    EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }, 10000));
    EXPECT_TRUE(slow.Closed());
}

// Other processes send whatever they like for a few seconds: valid and
// broken messages, cut-off ones, floods, advise links never read, abrupt
// hang-ups, while the program changes, removes and re-creates items. The
// server stays whole and serves correctly afterwards.
TEST_F(Dde, FuzzedClientsLeaveTheServerServing) {
    constexpr int children = 6;
    constexpr int itemCount = 40;
    constexpr int seconds = 3;
    DdeServer server("Fuzz");
    server.SetStallTimeout(500);
    ASSERT_TRUE(server.Open());
    DdeTopic* topic = Holding(server, itemCount);
    topic->OnPoke = [&](DdeServerItem& item) {
        if (item.Text().startsWith('d')) topic->DeleteItem(&item);
    };
    const std::string path = server.EndpointPath().toStdString();

    std::vector<pid_t> pids;
    for (int k = 0; k < children; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            pids.push_back(pid);
            continue;
        }
        // Only plain system calls from here on: this is a copy of a threaded
        // process.
        unsigned seed = static_cast<unsigned>(getpid());
        const time_t end = time(nullptr) + seconds;
        static char buf[70000];
        static const char* const names[] = {"holding", "HOLDING", "r1", "R2",    "r3",
                                            "r39",     "r40",     "",   "input", "r0"};
        const auto putField = [&](size_t& at, const char* s, size_t n) {
            buf[at++] = static_cast<char>(n & 0xFF);
            buf[at++] = static_cast<char>(n >> 8);
            memcpy(buf + at, s, n);
            at += n;
        };
        while (time(nullptr) < end) {
            const int fd = ConnectTo(path.c_str(), false);
            if (fd < 0) continue;
            timeval tv{0, 200000};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const int messages = 1 + static_cast<int>(rand_r(&seed) % 200);
            const bool reads = rand_r(&seed) % 4 != 0;
            const bool valid = rand_r(&seed) % 3 == 0; // sends only what may be sent
            for (int m = 0; m < messages; ++m) {
                size_t at = 4;
                const unsigned kind = rand_r(&seed) % (valid ? 6 : 10);
                if (kind < 6) { // a client's message, names from a small set
                    const int type = 1 + static_cast<int>(rand_r(&seed) % 5);
                    buf[at++] = static_cast<char>(type);
                    const int fields = type == 1 ? 1 : type == 3 ? 3 : 2;
                    for (int f = 0; f < fields; ++f) {
                        if (f == 2) {
                            const char* s = rand_r(&seed) % 3 == 0 ? "d" : "123";
                            putField(at, s, strlen(s));
                        } else {
                            const char* s = names[rand_r(&seed) % 10];
                            putField(at, s, strlen(s));
                        }
                    }
                } else if (kind == 6) { // fields that do not fit the type
                    buf[at++] = static_cast<char>(rand_r(&seed) % 256);
                    const int fields = static_cast<int>(rand_r(&seed) % 4);
                    for (int f = 0; f < fields; ++f)
                        putField(at, "r1", 2);
                } else if (kind == 7) { // random bytes
                    const size_t n = rand_r(&seed) % 300;
                    for (size_t i = 0; i < n; ++i)
                        buf[at++] = static_cast<char>(rand_r(&seed));
                } else if (kind == 8) { // a long text
                    buf[at++] = 3;
                    putField(at, "holding", 7);
                    putField(at, "r1", 2);
                    const size_t n = rand_r(&seed) % 65536;
                    buf[at++] = static_cast<char>(n & 0xFF);
                    buf[at++] = static_cast<char>(n >> 8);
                    memset(buf + at, 'x', n);
                    at += n;
                } else { // a length that lies
                    buf[at++] = 2;
                }
                uint32_t len = static_cast<uint32_t>(at - 4);
                if (kind == 9) len = rand_r(&seed) % 100000;
                memcpy(buf, &len, 4);
                size_t n = at;
                if (!valid && rand_r(&seed) % 50 == 0) n = rand_r(&seed) % at; // cut short
                if (send(fd, buf, n, MSG_NOSIGNAL) < 0) break;
                if (reads) {
                    char sink[4096];
                    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
                    }
                }
            }
            if (!reads && rand_r(&seed) % 4 == 0) {
                timespec pause{0, 100000000};
                nanosleep(&pause, nullptr); // holds its links unread a while
            }
            close(fd);
        }
        _exit(0);
    }

    // Meanwhile the program changes texts, removes items and makes them anew.
    unsigned seed = 1;
    QElapsedTimer timer;
    timer.start();
    int running = children;
    while (running > 0 && timer.elapsed() < (seconds + 20) * 1000) {
        for (int i = 0; i < 10; ++i) {
            const QString name = QString("r%1").arg(rand_r(&seed) % itemCount);
            DdeServerItem* item = topic->FindItem(name);
            if (!item)
                topic->CreateItem(name, "new");
            else if (rand_r(&seed) % 4 == 0)
                topic->DeleteItem(item);
            else
                item->SetText(QString::number(rand_r(&seed) % 65536));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (pid_t& pid : pids) {
            int status;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                pid = 0;
                --running;
            }
        }
    }
    EXPECT_EQ(running, 0);
    EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }, 10000));
    if (!topic->FindItem("r1")) topic->CreateItem("r1");
    topic->FindItem("r1")->SetText("fine");
    EXPECT_EQ(Client({"request", "fuzz", "holding", "r1"}).out, "fine\n");
}
