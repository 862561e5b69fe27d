/*
 * Tests ScheduledShutdown and ShutdownSequence. On each tick of its QTimer, ScheduledShutdown
 * reads the clock and both settings afresh, and starts the sequence only when the time is from one
 * to fifteen seconds past the set time, at most once a day. When it fires it stops the watched
 * timer. The sequence halts its registered timers and runs its hooks, lets the event loop run for
 * its wait, then asks a PowerOff to switch off and emits finished. With a countdown it first shows
 * and logs the count, and it can be cancelled. The last test checks how the power-off mode is
 * chosen from the environment.
 */
#include "db/as_run_log.h"
#include "platform/power_off.h"
#include "scheduler/scheduled_shutdown.h"
#include "support/program_test.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ScheduledShutdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No pause before the power-off, so firing tests end at once; the event-loop test raises
        // it to 300 ms.
        sequence.setWaitMs(0);
        // The lambdas read the fixture's fields at every call, so a test moves time or changes a
        // setting just by assigning clock, stroff or strofftime.
        watcher = std::make_unique<ScheduledShutdown>(
            &tgj, [this] { return clock; },
            ScheduledShutdown::Settings{[this] { return stroff; }, [this] { return strofftime; }}, sequence);
        // The timer must be running, because the tests check that the watcher stops it when it
        // fires and leaves it running otherwise.
        tgj.start();
    }
    // One tgj tick at a time of day.
    void tickAt(int h, int m, int s)
    {
        // Keeps the day and replaces only the time of day; UTC keeps the wall time independent of
        // the machine's zone.
        clock = QDateTime(clock.date(), QTime(h, m, s), Qt::UTC);
        // Calls the tick handler directly instead of waiting for tgj to fire.
        watcher->tgjTimer();
    }

    QTimer tgj;
    QDateTime clock{QDate(2026, 12, 10), QTime(19, 0), Qt::UTC};
    QString stroff = QStringLiteral("1");
    QString strofftime = QStringLiteral("20:00:00");
    DryRunPowerOff power;
    int trayHidden = 0;
    int windowsClosed = 0;
    // The hooks are positional: the first hides the tray, the second closes windows, and the third
    // is empty here; ShutdownCountdownTest uses it for the wake alarm.
    ShutdownSequence sequence{power, {[this] { ++trayHidden; }, [this] { ++windowsClosed; }, {}}};
    std::unique_ptr<ScheduledShutdown> watcher;
};

} // namespace

TEST_F(ScheduledShutdownTest, ShutsDownOnlyInTheFifteenSecondsAfterTheSetTime)
{
    // With a set time of 20:00:00, the set second itself does not fire, 20:00:01 through 20:00:15
    // do, and 20:00:16 onwards does not.
    const std::pair<QTime, bool> ticks[] = {
        {QTime(19, 59, 59), false}, {QTime(20, 0, 0), false},  {QTime(20, 0, 1), true},
        {QTime(20, 0, 15), true},   {QTime(20, 0, 16), false}, {QTime(20, 0, 30), false},
    };
    for (const auto &[time, shuts] : ticks) {
        SCOPED_TRACE(time.toString().toStdString());
        // Each row builds its own power-off, sequence, timer and watcher, so a row that fires
        // leaves no started state for the next.
        DryRunPowerOff p;
        ShutdownSequence s{p, {}};
        QTimer timer;
        ScheduledShutdown w(
            &timer, [&] { return QDateTime(clock.date(), time, Qt::UTC); },
            {[] { return QStringLiteral("1"); }, [] { return QStringLiteral("20:00:00"); }}, s);
        timer.start();
        w.tgjTimer();
        EXPECT_EQ(s.isStarted(), shuts);
        // The timer is stopped exactly when the sequence starts, and never before.
        EXPECT_EQ(timer.isActive(), !shuts); // keeps watching until it fires
    }
}

TEST_F(ScheduledShutdownTest, StartedAfterTheWindowWaitsForTheNextDay)
{
    // 20:00:30 is already past the window, so nothing fires that day. The next day, 20:00:00 is
    // still one second early and 20:00:05 fires.
    tickAt(20, 0, 30);
    tickAt(23, 59, 59);
    EXPECT_FALSE(sequence.isStarted());
    clock = clock.addDays(1);
    tickAt(20, 0, 0);
    EXPECT_FALSE(sequence.isStarted());
    tickAt(20, 0, 5);
    EXPECT_TRUE(sequence.isStarted());
}

TEST_F(ScheduledShutdownTest, SettingsAreReadAtEveryTick)
{
    // "0" turns the shutdown off while the watcher goes on ticking.
    stroff = QStringLiteral("0");
    tickAt(20, 0, 3);
    EXPECT_FALSE(sequence.isStarted());
    EXPECT_TRUE(tgj.isActive());

    // A shutdown time that is not a time never shuts down and keeps the watcher alive,
    // so a corrected value works without a restart.
    stroff = QStringLiteral("1");
    // The text cannot be read as a time.
    strofftime = QStringLiteral("eight pm");
    tickAt(20, 0, 4);
    EXPECT_FALSE(sequence.isStarted());
    EXPECT_TRUE(tgj.isActive());

    strofftime = QStringLiteral("20:00:00");
    tickAt(20, 0, 9);
    EXPECT_TRUE(sequence.isStarted());
}

TEST_F(ScheduledShutdownTest, SequenceKeepsTheEventLoopRunningThenPowersOffAndCloses)
{
    QTimer other;
    // A long-running timer that the sequence must stop as soon as it starts.
    other.start(60000);
    sequence.addTimerToHalt(&other);
    sequence.setWaitMs(300);
    QSignalSpy done(&sequence, &ShutdownSequence::finished);

    bool paintedDuringWait = false;
    tickAt(20, 0, 2);
    EXPECT_TRUE(sequence.isStarted());
    EXPECT_EQ(trayHidden, 1);
    EXPECT_FALSE(other.isActive());
    EXPECT_FALSE(tgj.isActive());
    EXPECT_EQ(power.requests(), 0);
    // The zero-delay shot runs only when the event loop spins during done.wait. If it still sees
    // no power-off request, the wait let events through before the power-off.
    QTimer::singleShot(0, [&] { paintedDuringWait = power.requests() == 0; });

    // trayHidden and the request count both staying at 1 show this repeated start was ignored.
    sequence.start(); // a second request while it runs changes nothing
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(paintedDuringWait);
    EXPECT_EQ(power.requests(), 1);
    EXPECT_EQ(power.lastMessage(), QStringLiteral("系统正在关机！"));
    EXPECT_EQ(windowsClosed, 1);
    EXPECT_EQ(trayHidden, 1);
}

// The warning before the power-off: a notice counting down (a desktop), the count in the
// program's log (always, and all a headless box has), "取消关机" keeping the computer on.
class ShutdownCountdownTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        scalar(QStringLiteral("select 1")); // the program folder's database, for the as-run log
        clock.set(QDateTime(QDate(2024, 3, 14), QTime(19, 0)));
        sequence.setWaitMs(0);
        // Each countdown step lasts 5 ms instead of a second, so with seconds = 3 the notice shows
        // 3, 2, 1 within about 15 ms.
        sequence.setCountdownTickMs(5);
        ShutdownSequence::Countdown countdown;
        countdown.seconds = 3;
        countdown.show = [this](int left) { shown.append(left); };
        countdown.close = [this] { ++closed; };
        sequence.setCountdown(countdown);
        // During a countdown this timer keeps running; it is halted only once the power-off goes
        // ahead, and stays on after a cancel.
        sequence.addTimerToHalt(&schedule);
        schedule.start(60000);
        watcher = std::make_unique<ScheduledShutdown>(
            &tgj, [this] { return clock.now(); },
            ScheduledShutdown::Settings{[] { return QStringLiteral("1"); }, [] { return QStringLiteral("20:00:00"); }},
            sequence);
        tgj.start();
        // The handler is a plain function pointer with no context, so messages go into a static
        // list. TearDown puts the old handler back.
        previousHandler = qInstallMessageHandler(&ShutdownCountdownTest::keepMessage);
        messages().clear();
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        watcher.reset();
        ProgramTest::TearDown();
    }
    void tickAt(const QDate &day, int h, int m, int s)
    {
        clock.set(QDateTime(day, QTime(h, m, s)));
        watcher->tgjTimer();
    }
    QStringList eventsOfToday(const QString &event)
    {
        QStringList found;
        // Reads the as-run rows for the clock's current day only.
        for (const AsRunRecord &r : asRunLog().day(clock.now().date()))
            if (r.event == event)
                found.append(r.content);
        return found;
    }
    static QStringList &messages()
    {
        static QStringList kept;
        return kept;
    }
    static void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) { messages().append(text); }

    DryRunPowerOff power;
    int windowsClosed = 0;
    // The wake alarm is set once the power-off is decided, before the computer is asked to go.
    int wakeAlarmsSet = 0;
    // Stays -1 until the alarm hook runs. It records the power-off request count at that moment,
    // so 0 proves the alarm came before the request.
    int powerOffsBeforeTheAlarm = -1;
    ShutdownSequence sequence{power,
                              {{},
                               [this] { ++windowsClosed; },
                               [this] {
                                   ++wakeAlarmsSet;
                                   powerOffsBeforeTheAlarm = power.requests();
                               }}};
    QTimer schedule; // a timer of the scheduler
    QTimer tgj;
    std::unique_ptr<ScheduledShutdown> watcher;
    QList<int> shown;
    int closed = 0;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(ShutdownCountdownTest, TheNoticeCountsDownWhileTheScheduleGoesOnThenTheComputerGoesOff)
{
    QSignalSpy done(&sequence, &ShutdownSequence::finished);
    tickAt(clock.now().date(), 20, 0, 2);
    // On the first tick the countdown begins and 3 is shown, but the sequence does not count as
    // started until the count ends.
    EXPECT_TRUE(sequence.isCountingDown());
    EXPECT_FALSE(sequence.isStarted());
    EXPECT_TRUE(schedule.isActive()) << "programmes still start during the countdown";
    EXPECT_EQ(shown, QList<int>{3});
    sequence.start(); // the day-end shutdown asking as well changes nothing
    ASSERT_TRUE(done.wait(5000));
    // Each remaining count is shown once, and the notice is then closed once.
    EXPECT_EQ(shown, (QList<int>{3, 2, 1}));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(power.requests(), 1);
    EXPECT_EQ(windowsClosed, 1);
    EXPECT_EQ(wakeAlarmsSet, 1);
    EXPECT_EQ(powerOffsBeforeTheAlarm, 0);
    EXPECT_FALSE(schedule.isActive());
    EXPECT_EQ(eventsOfToday(AsRunEvent::shutdown).size(), 1);
    const QString log = messages().join(QLatin1Char('\n'));
    // The first line is worded differently from the later ones.
    for (const char *line : {"switched off in 3 s", "power-off in 2 s", "power-off in 1 s"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << qPrintable(log);
}

TEST_F(ShutdownCountdownTest, CancellingKeepsTheComputerOnSaysWhoAndWaitsForTheNextDay)
{
    QSignalSpy cancelled(&sequence, &ShutdownSequence::cancelled);
    const QDate today = clock.now().date();
    tickAt(today, 20, 0, 2);
    ASSERT_TRUE(sequence.isCountingDown());
    // The watcher stops its timer while counting down, and it is running again after the cancel.
    EXPECT_FALSE(tgj.isActive());
    sequence.cancel(QStringLiteral("桌面用户“office”"));
    EXPECT_FALSE(sequence.isCountingDown());
    EXPECT_FALSE(sequence.isStarted());
    // Cancelling closes the notice once.
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled.at(0).at(0).toString(), QStringLiteral("桌面用户“office”"));
    EXPECT_EQ(eventsOfToday(AsRunEvent::shutdownCancelled), QStringList{QStringLiteral("取消人：桌面用户“office”")});
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(QStringLiteral("cancelled by 桌面用户“office”")));
    EXPECT_TRUE(schedule.isActive());
    EXPECT_TRUE(tgj.isActive()) << "the watcher goes on";
    EXPECT_EQ(power.requests(), 0);
    EXPECT_EQ(wakeAlarmsSet, 0) << "a computer that stays on sets no alarm";

    // The same window of the same day does not ask again; the next day does.
    tickAt(today, 20, 0, 9);
    EXPECT_FALSE(sequence.isCountingDown());
    EXPECT_TRUE(tgj.isActive());
    // A new day is allowed to ask again, at 20:00:05.
    tickAt(today.addDays(1), 20, 0, 5);
    EXPECT_TRUE(sequence.isCountingDown());
    sequence.cancel(QStringLiteral("test"));
}

TEST(PowerOffChoice, RealPowerOffOnlyOutsideTestsAndWhenNotDryRun)
{
    // One environment and the mode it must give; `what` names the case in failure messages.
    struct Case
    {
        const char *what;
        QList<std::pair<QString, QString>> vars;
        PowerOffMode mode;
    };
    const QString p = QStringLiteral("CHIMECAST_POWEROFF");
    // Logind only when the variable is unset or "logind" and no test marker is set. Any other
    // value, the harness marker, or the CTest variable gives DryRun.
    const Case cases[] = {
        {"unset", {}, PowerOffMode::Logind},
        {"logind", {{p, QStringLiteral("logind")}}, PowerOffMode::Logind},
        {"dry run", {{p, QStringLiteral("dry-run")}}, PowerOffMode::DryRun},
        {"unknown value", {{p, QStringLiteral("maybe")}}, PowerOffMode::DryRun},
        {"test harness", {{QStringLiteral("CHIMECAST_TEST_HARNESS"), QStringLiteral("1")}}, PowerOffMode::DryRun},
        {"under ctest asking for logind",
         {{p, QStringLiteral("logind")}, {QStringLiteral("DASHBOARD_TEST_FROM_CTEST"), QStringLiteral("3.25")}},
         PowerOffMode::DryRun},
    };
    for (const Case &c : cases) {
        // An empty environment plus the case's pairs, independent of the real process environment.
        QProcessEnvironment env;
        for (const auto &[k, v] : c.vars)
            env.insert(k, v);
        EXPECT_EQ(choosePowerOffMode(env), c.mode) << c.what;
    }
    // This process is a test: the factory must refuse the real call whatever else is set.
    const QByteArray saved = qgetenv("CHIMECAST_POWEROFF");
    qputenv("CHIMECAST_POWEROFF", "logind");
    const std::unique_ptr<PowerOff> made = createPowerOff();
    qputenv("CHIMECAST_POWEROFF", saved);
    EXPECT_TRUE(made->isDryRun());
}
