// The bell rings whatever fails around it: a settings file lost or garbled, a full disk, a
// read-only database, a lock held by another program, a clock stepped either way, a crash in
// the middle of a programme, and edits made while the day runs. Each case runs through the
// real core and its real stores over the program's schema.

#include "bell_core_fixture.h"

#include "db/local_connection.h"
#include "db/sql_catalogue.h"
#include "scheduler/dispatch_rules.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>
#include <sys/resource.h>

namespace {

// Every write to a file fails while one lives, as on a full disk (reads still work).
class FullDisk
{
public:
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Another program holding the database locked.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
    {
        connection_.open(path, 0);
        QSqlQuery q(QSqlDatabase::database(connection_.name()));
        locked_ = q.exec(QStringLiteral("begin exclusive"));
    }
    ~HeldLock() { release(); }
    bool locked() const { return locked_; }
    void release()
    {
        if (!locked_)
            return;
        QSqlQuery q(QSqlDatabase::database(connection_.name()));
        q.exec(QStringLiteral("rollback"));
        locked_ = false;
    }

private:
    LocalConnection connection_{QStringLiteral("test-lock")};
    bool locked_ = false;
};

class BellCoreFaultsTest : public BellCoreFixture
{
protected:
    void SetUp() override
    {
        a = t.file(QStringLiteral("a.mp3"));
        b = t.file(QStringLiteral("b.mp3"));
    }

    // Thursday's timetable "时间表1" with two bells, for the cases that resolve the day.
    void timetableOfTwoBells()
    {
        setWeeklyTimetables(QStringList(7, t.sjmc));
        addBell(QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), a);
        addBell(QStringLiteral("午铃"), QStringLiteral("12:00:00"), QStringLiteral("12:01:00"), b);
    }

    // A programme of "时间表1" playing `path`.
    void addBell(const QString &name, const QString &start, const QString &end, const QString &path)
    {
        TimetableRow row;
        row.sjmc = t.sjmc;
        row.jmmc = name;
        row.kssj = start;
        row.jssj = end;
        row.wjpath = path;
        insertTimetableRow(row);
    }

    QStringList noticesOf(QSignalSpy &spy, const QString &key)
    {
        QStringList out;
        for (const QList<QVariant> &n : spy)
            if (n.at(0).toString() == key)
                out.append(n.at(1).toString());
        return out;
    }

    QString a;
    QString b;
};

} // namespace

// Yesterday's rows are still in the table: a settings file that is missing, garbage, empty or
// names another day never lets them be taken for today's. The day is resolved again with a
// notice; yesterday's "已播放" never shows, and today's bell rings.
TEST_F(BellCoreFaultsTest, SettingsThatCannotBeTrustedLeadToAFreshResolution)
{
    struct Case
    {
        const char *name;
        BellCoreConfig::SettingsFile file;
        const char *date;
        const char *notice;
    };
    const Case cases[] = {
        {"missing", BellCoreConfig::SettingsFile::missing, "", "设置文件不存在"},
        {"unreadable", BellCoreConfig::SettingsFile::unreadable, "", "设置文件无法读取"},
        {"garbage date", BellCoreConfig::SettingsFile::read, "§§§", "无法识别"},
        {"no date", BellCoreConfig::SettingsFile::read, "", "没有导入日期"},
        {"today, but the database says yesterday", BellCoreConfig::SettingsFile::read, "2026-12-10", "不一致"},
    };
    timetableOfTwoBells();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        t.clear();
        t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), QStringLiteral("1"), a,
               QStringLiteral("顺序播放"), 100, QStringLiteral("Y")});
        t.belongTo(day.addDays(-1));
        {
            QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
            q.exec(QStringLiteral("update b_sjbjr set bfzt='已播放'"));
        }
        rowsAreToday = false;
        settingsFile = c.file;
        settingsDate = QString::fromUtf8(c.date);
        setTime(7, 59, 59);
        player.reset();
        startCore(false);
        QSignalSpy notices(core.get(), &BellCore::notice);
        core->start();
        const QStringList told = noticesOf(notices, QStringLiteral("plan"));
        ASSERT_FALSE(told.isEmpty());
        EXPECT_TRUE(told.first().contains(QString::fromUtf8(c.notice))) << qPrintable(told.first());
        const QStringList plan = [&] {
            QStringList out;
            for (const TodayEntry &e : core->plan().entries)
                out.append(e.jmmc + QLatin1Char(' ') + e.over + QLatin1Char('/') + e.bfzt);
            return out;
        }();
        EXPECT_EQ(core->plan().date, day);
        EXPECT_EQ(plan, (QStringList{QStringLiteral("早铃 N/未播放"), QStringLiteral("午铃 N/未播放")}));
        runUntil(QTime(8, 0, 0));
        EXPECT_EQ(player.current(), a) << "today's bell rings";
        core->stop();
        core.reset();
    }
}

// The disk fills while a programme plays: its mark cannot be written, the next programme
// still starts on time, nothing is called written that is not, and when space returns the
// waiting rows are written in order; nothing is then told as missed.
TEST_F(BellCoreFaultsTest, AFullDiskWhilePlayingStopsNoBellAndLosesNoRow)
{
    const int one =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    const int two =
        t.add({QStringLiteral("二"), QStringLiteral("08:20:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), b});
    setTime(8, 0, 0);
    startCore();
    ASSERT_EQ(core->runningIid(), one);
    QSignalSpy notices(core.get(), &BellCore::notice);
    {
        FullDisk full;
        runUntil(QTime(8, 20, 1));
        EXPECT_EQ(core->runningIid(), two) << "the next bell starts on time";
        EXPECT_EQ(player.current(), b);
        EXPECT_TRUE(core->writesFailing());
        EXPECT_GT(core->pendingWrites(), 0);
    }
    EXPECT_EQ(t.state(one), waitingState()) << "nothing is written while the disk is full";
    const QStringList told = noticesOf(notices, QStringLiteral("database"));
    ASSERT_EQ(told.size(), 1) << "told once";
    EXPECT_TRUE(told[0].contains(QStringLiteral("数据库无法写入"))) << qPrintable(told[0]);

    // Space returns: the next look at the clock writes everything, in order, and says so.
    runUntil(QTime(8, 30, 0));
    EXPECT_FALSE(core->writesFailing());
    EXPECT_EQ(core->pendingWrites(), 0);
    EXPECT_EQ(noticesOf(notices, QStringLiteral("database")).last(), QString());
    EXPECT_EQ(t.state(one), playedState());
    EXPECT_EQ(t.state(two), playedState());
    EXPECT_EQ(logOf(QStringLiteral("一")), (QStringList{row(AsRunEvent::started), row(AsRunEvent::stopped)}));
    EXPECT_EQ(logOf(QStringLiteral("二")), (QStringList{row(AsRunEvent::started), row(AsRunEvent::stopped)}));

    // A restart finds today's rows as they were played.
    core->stop();
    startCore();
    EXPECT_TRUE(logOf(QStringLiteral("一")).filter(AsRunEvent::missed).isEmpty());
}

// The disk is full at the day change: the new day is resolved in memory and its bells ring;
// its table and its as-run rows are written when space returns. No box, no lost row.
TEST_F(BellCoreFaultsTest, AFullDiskAtTheDayChangeKeepsTheNewDaysBells)
{
    timetableOfTwoBells();
    t.belongTo(day.addDays(-1));
    rowsAreToday = false;
    settingsDate = QStringLiteral("2026-12-09");
    setTime(7, 0, 0);
    {
        FullDisk full;
        startCore();
        EXPECT_EQ(core->plan().date, day);
        EXPECT_EQ(core->plan().entries.size(), 2);
        runUntil(QTime(8, 0, 0));
        EXPECT_EQ(player.current(), a);
        runUntil(QTime(8, 1, 0));
        EXPECT_TRUE(core->writesFailing());
    }
    runUntil(QTime(8, 2, 0));
    EXPECT_EQ(core->pendingWrites(), 0);
    EXPECT_EQ(todayRowsByStart(), (QStringList{QStringLiteral("1 早铃 Y"), QStringLiteral("2 午铃 N")}));
    QStringList events;
    for (const AsRunRecord &r : asRunLog().day(day))
        events.append(r.event + QLatin1Char(' ') + r.jmmc);
    EXPECT_EQ(events, (QStringList{AsRunEvent::resolution + QLatin1Char(' '), AsRunEvent::started + QStringLiteral(" 早铃"),
                                   AsRunEvent::stopped + QStringLiteral(" 早铃")}));
}

// A read-only database (a disk remounted read-only, a file made read-only): bells ring, the
// rows wait, and are written when it may be written again.
TEST_F(BellCoreFaultsTest, AReadOnlyDatabaseStopsNoBell)
{
    const int one =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    ownConnection = false;
    setTime(7, 59, 59);
    startCore();
    QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
    ASSERT_TRUE(q.exec(QStringLiteral("pragma query_only = 1")));
    runUntil(QTime(8, 10, 0));
    EXPECT_EQ(player.starts().size(), 1);
    EXPECT_EQ(core->plan().find(one)->bfzt, QStringLiteral("已播放"));
    EXPECT_TRUE(core->writesFailing());
    ASSERT_TRUE(q.exec(QStringLiteral("pragma query_only = 0")));
    runUntil(QTime(8, 10, 2));
    EXPECT_EQ(t.state(one), playedState());
}

// Another program holds the database locked across a start: the bell starts in its second,
// the core waits on the lock no longer than its busy timeout, and the rows follow the lock.
TEST_F(BellCoreFaultsTest, ALockHeldAcrossAStartDelaysNoBell)
{
    const int one =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    setTime(7, 59, 50);
    startCore();
    HeldLock lock(dbhouse().path());
    ASSERT_TRUE(lock.locked());
    setTime(8, 0, 0);
    QElapsedTimer took;
    took.start();
    core->tick();
    // Not a speed figure: a core that waited for the lock would hang here for the whole hold.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(core->runningIid(), one);
    EXPECT_EQ(player.current(), a);
    runUntil(QTime(8, 0, 2));
    EXPECT_EQ(player.starts().size(), 1);
    EXPECT_TRUE(core->writesFailing());
    lock.release();
    runUntil(QTime(8, 10, 0), 60000);
    EXPECT_EQ(t.state(one), playedState());
    EXPECT_EQ(logOf(QStringLiteral("一")), (QStringList{row(AsRunEvent::started), row(AsRunEvent::stopped)}));
}

// The clock is stepped back an hour while a programme runs: it ends at its planned length
// (measured on the steady clock), is not started again, and the next one plays on the new
// clock.
TEST_F(BellCoreFaultsTest, AClockSteppedBackEndsTheProgrammeAtItsPlannedLength)
{
    const int one =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    setTime(8, 0, 0);
    startCore();
    ASSERT_EQ(core->runningIid(), one);
    runUntil(QTime(8, 2, 0));
    setTime(7, 2, 0); // stepped back an hour; the steady clock goes on
    core->tick();
    EXPECT_EQ(core->runningIid(), one);
    // 09:56 of steady time after its start: its stop time 08:09:56 would be 07:09:56 now.
    runUntil(QTime(7, 9, 55, 500));
    EXPECT_EQ(core->runningIid(), one);
    runUntil(QTime(7, 9, 56));
    EXPECT_EQ(core->runningIid(), 0);
    EXPECT_EQ(t.state(one), playedState());
    runUntil(QTime(8, 5, 0));
    EXPECT_EQ(player.starts().size(), 1) << "not replayed when the clock passes its window again";
    EXPECT_EQ(eventsOf(AsRunEvent::clockChanged).size(), 1);
}

// The program ends while a programme plays (killed, crashed, power lost, or hung and
// restarted by systemd's watchdog): the next start tells it as interrupted, for that reason,
// then restarts it from the beginning while its window is open, or marks it past, never
// "missed because asleep".
TEST_F(BellCoreFaultsTest, AProgrammeCutShortByACrashIsToldAsInterrupted)
{
    const struct
    {
        bool windowStillOpen;
        bool watchdog;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const auto &c : cases) {
        const bool windowStillOpen = c.windowStillOpen;
        SCOPED_TRACE(testing::Message() << "window open " << windowStillOpen << ", watchdog " << c.watchdog);
        restartedByWatchdog = false;
        t.clear();
        {
            QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
            q.exec(QStringLiteral("delete from b_bfrz"));
            q.exec(QStringLiteral("update b_jrzt set bfiid=0"));
        }
        const int one = t.add(
            {QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), a});
        setTime(8, 0, 0);
        startCore();
        ASSERT_EQ(core->runningIid(), one);
        core.reset(); // no stop(): the process is gone

        setTime(windowStillOpen ? 8 : 9, 10, 0);
        player.reset(); // the program starts again
        restartedByWatchdog = c.watchdog;
        startCore();
        EXPECT_EQ(logOf(QStringLiteral("一")).value(1),
                  row(AsRunEvent::interrupted, c.watchdog ? AsRunReason::hung : AsRunReason::crashed));
        EXPECT_EQ(eventsOf(AsRunEvent::restarted).size(), c.watchdog ? 1 : 0);
        if (windowStillOpen) {
            EXPECT_EQ(core->runningIid(), one) << "started again from the beginning";
            EXPECT_EQ(player.current(), a);
        } else {
            EXPECT_EQ(core->runningIid(), 0);
            EXPECT_EQ(t.state(one), pastState());
            EXPECT_TRUE(logOf(QStringLiteral("一")).filter(AsRunEvent::missed).isEmpty());
        }
        core->stop();
        core.reset();
    }
}

// With a timetable server an edit goes to the server: today's plan takes it once the server's
// copy is in the mirror the core reads, and says so.
TEST_F(BellCoreFaultsTest, AnEditWithAServerReachesTodayOnceTheCopyIsIn)
{
    timetableOfTwoBells();
    usesServer = true;
    rowsAreToday = false;
    settingsDate = QStringLiteral("2026-12-09");
    setTime(7, 0, 0);
    startCore();
    core->mirrorRefreshed(true, QString()); // the copy asked for at start
    ASSERT_EQ(core->plan().entries.size(), 2);
    QSignalSpy asked(core.get(), &BellCore::mirrorRefreshRequested);
    QSignalSpy notices(core.get(), &BellCore::notice);

    // The copy brings the added programme into the mirror.
    addBell(QStringLiteral("加铃"), QStringLiteral("09:00:00"), QStringLiteral("09:01:00"), b);
    core->timetablesChanged();
    EXPECT_EQ(asked.count(), 1) << "the edit asks for the server's copy";
    core->mirrorRefreshed(true, QString());
    ASSERT_EQ(core->plan().entries.size(), 3);
    EXPECT_TRUE(noticesOf(notices, QStringLiteral("plan")).last().contains(QStringLiteral("新增1个")));
}

// A programme added to today's timetable rings the same day without a re-import; a change
// of the playing one applies from its next start; the manual re-import keeps the day's marks.
TEST_F(BellCoreFaultsTest, EditsReachTodaysPlanAtOnceAndKeepTheDaysMarks)
{
    timetableOfTwoBells();
    rowsAreToday = false;
    settingsDate = QStringLiteral("2026-12-09");
    setTime(7, 0, 0);
    startCore();
    runUntil(QTime(8, 1, 0)); // the morning bell played
    ASSERT_EQ(t.state(core->plan().entries.at(0).iid), playedState());

    addBell(QStringLiteral("加铃"), QStringLiteral("09:00:00"), QStringLiteral("09:01:00"), b);
    QSignalSpy notices(core.get(), &BellCore::notice);
    core->timetablesChanged();
    ASSERT_EQ(core->plan().entries.size(), 3);
    EXPECT_EQ(core->plan().entries.at(0).bfzt, QStringLiteral("已播放")) << "what ran keeps its mark";
    EXPECT_TRUE(noticesOf(notices, QStringLiteral("plan")).last().contains(QStringLiteral("新增1个")));
    runUntil(QTime(9, 0, 0));
    EXPECT_EQ(player.current(), b) << "the added bell rings";

    // Changed while it plays: it keeps its stop time; the change counts from its next start.
    QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
    ASSERT_TRUE(q.exec(QStringLiteral("update b_sjb set jssj='09:30:00' where jmmc='加铃'")));
    core->timetablesChanged();
    EXPECT_EQ(core->stopTime(), QStringLiteral("9:00:56"));
    runUntil(QTime(9, 1, 0));
    EXPECT_EQ(core->runningIid(), 0);

    // The manual re-import changes nothing that already ran and says what changed.
    QSignalSpy reimported(core.get(), &BellCore::reimported);
    core->reimport();
    ASSERT_EQ(reimported.size(), 1);
    EXPECT_EQ(reimported[0][0].toInt(), 0);
    EXPECT_EQ(todayRowsByStart(),
              (QStringList{QStringLiteral("1 早铃 Y"), QStringLiteral("2 加铃 Y"), QStringLiteral("3 午铃 N")}));
}
