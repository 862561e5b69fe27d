// The bell core under systemd's watchdog, with the test in systemd's place: a datagram
// socket of its own as NOTIFY_SOCKET, a watchdog time in WATCHDOG_USEC. The core runs on its
// own thread with its real timers. READY comes once the plan is loaded, WATCHDOG pings come
// at half the watchdog time, none while the core is held, and after a hold none until a
// timer of the core fires on time again.

#include "fakes.h"

#include "platform/service_notify.h"
#include "scheduler/bell_core.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// systemd's end of the notify socket.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }

    // The next datagram within `ms`; empty when none came.
    QByteArray next(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return {};
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class WatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        socketPath = dir.filePath(QStringLiteral("notify"));
        qputenv("NOTIFY_SOCKET", QFile::encodeName(socketPath));
        qputenv("WATCHDOG_USEC", "600000"); // pings every 300 ms
        qputenv("WATCHDOG_PID", QByteArray::number(qint64(::getpid())));
    }
    void TearDown() override
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }

    QTemporaryDir dir;
    QString socketPath;
    TodayTable t;
};

TEST_F(WatchdogTest, ReadyThenPingsAtTheIntervalAndNoneWhileTheCoreIsHeld)
{
    NotifySocket systemd(socketPath);
    ASSERT_TRUE(systemd.bound());
    std::unique_ptr<ServiceNotifier> service = createServiceNotifier();
    ASSERT_EQ(service->watchdogIntervalMs(), 300);

    BellCoreConfig c;
    c.databasePath = dbhouse().path();
    c.service = service.get();
    auto thread = std::make_unique<BellCoreThread>(c);
    thread->start();

    const QByteArray ready = systemd.next(10000);
    EXPECT_TRUE(ready.startsWith("READY=1\nSTATUS=")) << ready.constData();

    QElapsedTimer clock;
    clock.start();
    QList<qint64> pings;
    while (pings.size() < 6) {
        const QByteArray m = systemd.next(5000);
        ASSERT_EQ(m, QByteArray("WATCHDOG=1"));
        pings.append(clock.elapsed());
    }
    QList<qint64> gaps;
    for (int i = 1; i < pings.size(); ++i)
        gaps.append(pings[i] - pings[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 200) << "median gap between pings";
    EXPECT_LE(gaps[gaps.size() / 2], 600) << "median gap between pings";

    // The core's thread hangs for 4 s: no ping while it is held, and none right after it,
    // until a timer of the core is on time again (its safety tick, 1.5 s on).
    const int holdMs = 4000;
    BellCore *core = thread->core();
    QMetaObject::invokeMethod(core, [core, holdMs] { core->hold(holdMs); }, Qt::QueuedConnection);
    const qint64 heldAt = clock.elapsed();
    QByteArray m;
    qint64 after = -1;
    while ((m = systemd.next(15000)) == "WATCHDOG=1") {
        after = clock.elapsed();
        if (after > heldAt + 300) // a ping sent before the hold began may still arrive
            break;
    }
    ASSERT_EQ(m, QByteArray("WATCHDOG=1")) << "pings resume after the hold";
    EXPECT_GE(after - heldAt, holdMs + 1000) << "first ping after the hold";
    // And go on at the interval.
    EXPECT_EQ(systemd.next(2000), QByteArray("WATCHDOG=1"));

    thread.reset();
    EXPECT_EQ(systemd.next(2000), QByteArray("STOPPING=1"));
}

// Outside systemd nothing is asked of it: no interval, and sending is harmless.
TEST_F(WatchdogTest, OutsideSystemdNothingIsSent)
{
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    std::unique_ptr<ServiceNotifier> service = createServiceNotifier();
    EXPECT_EQ(service->watchdogIntervalMs(), 0);
    service->ready(QStringLiteral("x"));
    service->watchdog();
}

// How the last run ended, as the unit's ExecStopPost wrote it, is read once.
TEST_F(WatchdogTest, PreviousEndIsReadOnce)
{
    const QString path = dir.filePath(QStringLiteral("service-result"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("watchdog killed ABRT\n");
    f.close();
    const PreviousServiceEnd end = takePreviousServiceEnd(path);
    EXPECT_TRUE(end.byWatchdog());
    EXPECT_EQ(end.code, QStringLiteral("killed"));
    EXPECT_EQ(end.status, QStringLiteral("ABRT"));
    EXPECT_FALSE(takePreviousServiceEnd(path).found());
}

} // namespace
