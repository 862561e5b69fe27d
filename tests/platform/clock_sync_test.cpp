// Whether the clock is synchronised, from a timedated of the test's own on a private D-Bus
// daemon (the program asks the system bus's), from the kernel where timedated does not
// answer, and the watch's notice when the answer changes.
#include "platform/clock_sync.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// org.freedesktop.timedate1 as far as the program reads it: GetAll of its properties.
class FakeTimedated : public QDBusVirtualObject
{
public:
    std::atomic<bool> synchronised{true};
    std::atomic<bool> ntp{true};
    std::atomic<bool> localRtc{false};

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.DBus.Properties")
            || message.member() != QStringLiteral("GetAll"))
            return false;
        QVariantMap p;
        p.insert(QStringLiteral("NTPSynchronized"), bool(synchronised));
        p.insert(QStringLiteral("NTP"), bool(ntp));
        p.insert(QStringLiteral("LocalRTC"), bool(localRtc));
        p.insert(QStringLiteral("Timezone"), QStringLiteral("Asia/Shanghai"));
        connection.send(message.createReply(QVariant::fromValue(p)));
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
};

class ClockSyncTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        daemon_ = new QProcess;
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_->waitForReadyRead(10000))
            return;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    }
    static void TearDownTestSuite()
    {
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished();
            delete daemon_;
            daemon_ = nullptr;
        }
    }
    void SetUp() override
    {
        if (address_.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        serviceThread.quit();
        serviceThread.wait();
    }

    // A connection that offers the fake timedated, and one for the program to ask with. The
    // service answers on a thread of its own, as another process would, so that the
    // blocking questions of readClockState() get their answer.
    QDBusConnection offerTimedated()
    {
        timedated.moveToThread(&serviceThread);
        serviceThread.start();
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
        EXPECT_TRUE(service.registerService(QStringLiteral("org.freedesktop.timedate1")));
        EXPECT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/timedate1"), &timedated));
        return client();
    }
    QDBusConnection client() { return QDBusConnection::connectToBus(address_, QStringLiteral("client")); }

    QThread serviceThread;
    FakeTimedated timedated;
    static inline QProcess *daemon_ = nullptr;
    static inline QString address_;
};

TEST_F(ClockSyncTest, TimedatedSaysWhetherTheClockIsSynchronised)
{
    const QDBusConnection bus = offerTimedated();
    ClockState s = readClockState(bus);
    EXPECT_EQ(s.sync, ClockState::Sync::yes);
    EXPECT_EQ(s.source, QStringLiteral("systemd-timedated"));
    EXPECT_EQ(s.text(), QStringLiteral("时钟已与网络时间同步（systemd-timedated）"));
    timedated.synchronised = false;
    s = readClockState(bus);
    EXPECT_EQ(s.sync, ClockState::Sync::no);
    EXPECT_TRUE(s.text().startsWith(QStringLiteral("时钟没有与网络时间同步"))) << qPrintable(s.text());
    EXPECT_FALSE(rtcKeepsLocalTime(bus));
    timedated.localRtc = true;
    EXPECT_TRUE(rtcKeepsLocalTime(bus));
}

TEST_F(ClockSyncTest, WithoutTimedatedTheKernelAnswers)
{
    const ClockState s = readClockState(client(), 1000);
    EXPECT_EQ(s, kernelClockState());
    EXPECT_NE(s.source, QStringLiteral("systemd-timedated"));
    // /etc/adjtime's third line says where the RTC keeps its time.
    QTemporaryDir dir;
    const QString adjtime = dir.filePath(QStringLiteral("adjtime"));
    QFile f(adjtime);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0.0 0 0.0\n0\nLOCAL\n");
    f.close();
    EXPECT_TRUE(rtcKeepsLocalTime(client(), 1000, adjtime));
    EXPECT_FALSE(rtcKeepsLocalTime(client(), 1000, dir.filePath(QStringLiteral("none"))));
}

// The watch asks without blocking, says its first answer and every change, nothing else.
TEST_F(ClockSyncTest, TheWatchSaysWhenTheAnswerChanges)
{
    ClockSyncWatch watch(offerTimedated());
    QList<ClockState> told;
    QObject::connect(&watch, &ClockSyncWatch::changed, [&told](const ClockState &s) { told.append(s); });
    auto askAndWait = [&watch, &told](int expected) {
        watch.check();
        QElapsedTimer t;
        t.start();
        while (told.size() < expected && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    askAndWait(1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].synchronised());
    timedated.synchronised = false;
    askAndWait(2);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1].sync, ClockState::Sync::no);
    // The same answer again is not news; the test waits for the answer itself.
    timedated.synchronised = true;
    askAndWait(3);
    ASSERT_EQ(told.size(), 3);
    timedated.synchronised = true;
    watch.check();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(told.size(), 3);
    EXPECT_TRUE(watch.state().synchronised());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
