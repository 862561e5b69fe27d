// The wake alarm a shutdown sets, with a fixed clock and a dry-run alarm file in place of the
// RTC's (CHIMECAST_WAKEALARM): the value written for a school day, a Friday before a weekend
// with nothing, a holiday range and 30 days with nothing; an RTC that keeps local time; and
// what the next start makes of the alarm. The tests run in Asia/Shanghai (UTC+8, set by the
// fixture), so a local RTC differs from UTC.

#include "db/dbhouse.h"
#include "db/store_source.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "platform/rtc_wake_alarm.h"
#include "scheduler/wake_alarm.h"
#include "support/program_test.h"
#include "support/today_rows.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <ctime>

namespace {

class WakeAlarmTest : public ProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }
    void SetUp() override
    {
        ProgramTest::SetUp();
        alarmFile = path(QStringLiteral("wakealarm"));
        env.insert(QStringLiteral("CHIMECAST_WAKEALARM"), alarmFile);
        // A school week: 时间表1 Monday to Friday, its first bell 07:30, nothing at weekends.
        const QString none = QStringLiteral("无"), school = QStringLiteral("时间表1");
        setWeeklyTimetables({school, school, school, school, school, none, none});
        bell(QStringLiteral("上课铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"));
        bell(QStringLiteral("早操"), QStringLiteral("07:30:00"), QStringLiteral("07:50:00"));
        bell(QStringLiteral("放学"), QStringLiteral("17:00:00"), QStringLiteral("17:05:00"));
    }

    void bell(const QString &jmmc, const QString &start, const QString &end)
    {
        TimetableRow row;
        row.sjmc = QStringLiteral("时间表1");
        row.jmmc = jmmc;
        row.kssj = start;
        row.jssj = end;
        row.wjpath = path(QStringLiteral("bell.mp3"));
        insertTimetableRow(row);
    }

    // The shutdown at `now`: the row it logs; the file holds what it wrote.
    AsRunRecord shutDownAt(const QDateTime &now, bool rtcLocal = false, int lead = 30)
    {
        LocalSource local(dbhouse().connectionName());
        TimetableStore timetables(local);
        WeekStore week(local);
        return setWakeAlarm([&](const QDate &d) { return programmesOfDay(week, timetables, d); }, now, lead,
                            RtcWakeAlarm::fromEnvironment(env, true), rtcLocal, path(kWakeRecordFile));
    }
    QByteArray written() { return readFile(QStringLiteral("wakealarm")).trimmed(); }
    static QByteArray epoch(const QDateTime &t) { return QByteArray::number(t.toSecsSinceEpoch()); }

    QString alarmFile;
    QProcessEnvironment env;
};

TEST_F(WakeAlarmTest, TheNextDayThatPlaysLessTheLead)
{
    const QDate tuesday(2024, 3, 12), friday(2024, 3, 15);
    insertHoliday(QStringLiteral("2024-03-25"));
    insertHoliday(QStringLiteral("2024-03-26"));
    insertHoliday(QStringLiteral("2024-03-27"));
    struct Case
    {
        const char *what;
        QDateTime off;
        QDateTime alarm;
    } cases[] = {
        {"a school day", QDateTime(tuesday, QTime(17, 30)), QDateTime(tuesday.addDays(1), QTime(7, 0))},
        {"a Friday before a weekend with nothing", QDateTime(friday, QTime(17, 30)),
         QDateTime(friday.addDays(3), QTime(7, 0))},
        {"before a holiday from Monday to Wednesday", QDateTime(QDate(2024, 3, 22), QTime(17, 30)),
         QDateTime(QDate(2024, 3, 28), QTime(7, 0))},
        {"early in the morning: today's first bell", QDateTime(tuesday, QTime(1, 0)), QDateTime(tuesday, QTime(7, 0))},
        {"after the morning bells: tomorrow", QDateTime(tuesday, QTime(16, 59)),
         QDateTime(tuesday.addDays(1), QTime(7, 0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AsRunRecord row = shutDownAt(c.off);
        EXPECT_EQ(written(), epoch(c.alarm));
        EXPECT_EQ(row.event, AsRunEvent::wakeAlarm);
        EXPECT_TRUE(row.content.startsWith(QStringLiteral("已设置开机唤醒：%1（")
                                               .arg(c.alarm.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))))
            << qPrintable(row.content);
        EXPECT_TRUE(row.content.endsWith(QStringLiteral("7:30:00“早操”前30分钟）"))) << qPrintable(row.content);
        EXPECT_FALSE(row.isProblem());
        EXPECT_EQ(readFile(kWakeRecordFile).trimmed(), c.alarm.toString(Qt::ISODateWithMs).toUtf8());
    }
    // A lead of 45 minutes, and a clock that keeps local time (eight hours ahead of UTC here).
    shutDownAt(QDateTime(tuesday, QTime(17, 30)), true, 45);
    EXPECT_EQ(written(), QByteArray::number(QDateTime(tuesday.addDays(1), QTime(6, 45)).toSecsSinceEpoch() + 8 * 3600));
}

// The calendar decides the next day that plays as it decides today's plan: a holiday range
// is skipped, a special day with nothing is skipped, a make-up Saturday with a timetable wakes.
TEST_F(WakeAlarmTest, CalendarRangesAndSpecialDaysDecideTheNextDay)
{
    QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
    for (const QString &row : {QStringLiteral("'2024-04-01','2024-04-05','节假日','','春假'"),
                               QStringLiteral("'2024-04-09','2024-04-09','特殊日','无','运动会'"),
                               QStringLiteral("'2024-04-13','2024-04-13','特殊日','时间表1','调休上班'")})
        ASSERT_TRUE(q.exec(QStringLiteral("insert into x_rlb(ksrq,jsrq,lx,sjmc,bz) values(%1)").arg(row)))
            << qPrintable(q.lastError().text());
    struct Case
    {
        const char *what;
        QDateTime off;
        QDateTime alarm;
    } cases[] = {
        {"before a holiday range", QDateTime(QDate(2024, 3, 29), QTime(17, 30)), QDateTime(QDate(2024, 4, 8), QTime(7, 0))},
        {"before a special day with nothing", QDateTime(QDate(2024, 4, 8), QTime(17, 30)),
         QDateTime(QDate(2024, 4, 10), QTime(7, 0))},
        {"before a make-up Saturday", QDateTime(QDate(2024, 4, 12), QTime(17, 30)),
         QDateTime(QDate(2024, 4, 13), QTime(7, 0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shutDownAt(c.off);
        EXPECT_EQ(written(), epoch(c.alarm));
    }
}

TEST_F(WakeAlarmTest, NothingForThirtyDaysSetsNoAlarmAndSaysSo)
{
    const QString none = QStringLiteral("无");
    setWeeklyTimetables({none, none, none, none, none, none, none});
    writeFile(kWakeRecordFile, "2024-03-01T07:00:00.000\n");
    const AsRunRecord row = shutDownAt(QDateTime(QDate(2024, 3, 15), QTime(17, 30)));
    EXPECT_FALSE(QFile::exists(alarmFile));
    EXPECT_FALSE(QFile::exists(path(kWakeRecordFile))) << "no alarm kept for the next start";
    EXPECT_EQ(row.content, QStringLiteral("未来30天没有要播放的节目，没有设置开机唤醒"));
    EXPECT_FALSE(row.isProblem());
}

TEST_F(WakeAlarmTest, AFileThatRefusesIsAProblemAndTheKernelsFileIsNeverUsedByATest)
{
    env.insert(QStringLiteral("CHIMECAST_WAKEALARM"), path(QStringLiteral("no/such/folder/wakealarm")));
    const AsRunRecord row = shutDownAt(QDateTime(QDate(2024, 3, 12), QTime(17, 30)));
    EXPECT_TRUE(row.reason.startsWith(QStringLiteral("开机唤醒时间无法写入实时时钟，明天需要手动开机"))) << qPrintable(row.reason);

    QProcessEnvironment plain;
    EXPECT_EQ(RtcWakeAlarm::fromEnvironment(plain, false).path(), QStringLiteral("/sys/class/rtc/rtc0/wakealarm"));
    EXPECT_FALSE(RtcWakeAlarm::fromEnvironment(plain, true).enabled()) << "a dry-run power-off";
    plain.insert(QStringLiteral("DASHBOARD_TEST_FROM_CTEST"), QStringLiteral("1"));
    EXPECT_FALSE(RtcWakeAlarm::fromEnvironment(plain, false).enabled()) << "under ctest";
    const AsRunRecord notWritten = setWakeAlarm(
        [](const QDate &d) {
            DayProgrammes day;
            day.date = d;
            day.programmes.append(TodayEntry{});
            day.programmes.last().kssj = QStringLiteral("07:30:00");
            day.programmes.last().jssj = QStringLiteral("07:50:00");
            return day;
        },
        QDateTime(QDate(2024, 3, 12), QTime(17, 30)), 30, RtcWakeAlarm::fromEnvironment(plain, false), false,
        path(kWakeRecordFile));
    EXPECT_TRUE(notWritten.content.contains(QStringLiteral("没有写入实时时钟"))) << qPrintable(notWritten.content);
    EXPECT_EQ(wakeLeadMinutes(QStringLiteral("45")), 45);
    EXPECT_EQ(wakeLeadMinutes(QStringLiteral("half an hour")), 30);
    EXPECT_EQ(wakeLeadMinutes(QStringLiteral("-5")), 30);
}

// The next start: came up at the alarm, well after it (the firmware did not wake it: a
// problem), or before it (switched on by hand).
TEST_F(WakeAlarmTest, TheNextStartSaysWhetherTheComputerCameUpAtTheAlarm)
{
    const QDateTime alarm(QDate(2024, 3, 13), QTime(7, 0));
    struct Case
    {
        const char *what;
        qint64 bootedAfter; // seconds after the alarm
        bool byAlarm, missed;
        QString starts;
    } cases[] = {
        {"at the alarm", 25, true, false, QStringLiteral("电脑按唤醒时间开机")},
        {"two hours late", 2 * 3600, false, true, QStringLiteral("电脑没有在唤醒时间开机")},
        {"by hand before it", -3600, false, false, QStringLiteral("电脑在唤醒时间之前开机")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(kWakeRecordFile, alarm.toString(Qt::ISODateWithMs).toUtf8() + '\n');
        const QDateTime booted = alarm.addSecs(c.bootedAfter);
        const std::optional<WakeAtStart> w = checkWakeAtStart(path(kWakeRecordFile), booted.addSecs(40), booted);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->byAlarm, c.byAlarm);
        EXPECT_EQ(w->missed, c.missed);
        EXPECT_EQ(w->record.isProblem(), c.missed);
        EXPECT_TRUE((c.missed ? w->record.reason : w->record.content).startsWith(c.starts));
        EXPECT_FALSE(QFile::exists(path(kWakeRecordFile))) << "read once";
    }
    EXPECT_FALSE(checkWakeAtStart(path(kWakeRecordFile), alarm, alarm)) << "no alarm kept";
}

} // namespace
