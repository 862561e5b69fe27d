/*
 * Checks how a day's plan is resolved from the weekly settings and the timetable rows, and how it
 * is stored and reconciled afterwards. Each test seeds tables with exec and add, then calls
 * resolveAt, which opens new stores on the fixture's connection and resolves for 14 March 2024 at
 * a chosen time. Entries come back sorted by start time, numbered from 1, keyed from firstIid
 * upward, and pre-marked over once their end time has passed. Results then go to
 * PlanStore::replace, whose failure must keep the previous rows and date, or to carryMarks, which
 * reconciles a fresh plan with the day's earlier one.
 */
#include "db/dbhouse.h"
#include "db/plan_store.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "scheduler/today_plan.h"
#include "support/program_test.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Thursday 14 March 2024; Thursday's timetable is "T1".
class ResolutionTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The update touches whatever weekly rows exist; with none, every day would resolve like
        // the "no weekly row" case below.
        exec(QStringLiteral("update x_sjbsz set xq4='T1', xq5='无'"));
    }

    // Only sjmc, jmmc, the times and over vary; wjpath is built from jmmc, so "early" gets
    // /m/early.mp3, as the first test checks, and over defaults to "N".
    void add(const char *sjmc, const char *jmmc, const char *start, const char *end, const char *over = "N")
    {
        exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz,over) "
                            "values('%1','%2','%3','%4','/m/%2.mp3','00:01:00',75.5,'随机播放','未播放','1','%5')")
                 .arg(QString::fromUtf8(sjmc), QString::fromUtf8(jmmc), QString::fromLatin1(start),
                      QString::fromLatin1(end), QString::fromLatin1(over)));
    }

    // "ixh jmmc over" of every entry in plan order.
    static QStringList rows(const TodayPlan &plan)
    {
        QStringList out;
        // ixh is the plan's running number, not the key, so with firstIid 40 the first row still
        // reads "1 early Y".
        for (const TodayEntry &e : plan.entries)
            out.append(QStringLiteral("%1 %2 %3").arg(e.ixh).arg(e.jmmc, e.over));
        return out;
    }

    // The stores are built on each call, so a second call sees any rows changed since the first.
    TodayPlan resolveAt(const QTime &time, int firstIid = 1)
    {
        LocalSource source(dbhouse().connectionName());
        WeekStore week(source);
        TimetableStore timetables(source);
        return resolvePlan(week, timetables, QDateTime(QDate(2024, 3, 14), time), firstIid);
    }
};

// Rows are added out of start order and a T2 row is mixed in; the plan keeps only T1 and sorts by
// start time: 07:55, 11:30, 12:15.
TEST_F(ResolutionTest, NumbersAndPreMarksAtNoonAndStoresTheDay)
{
    add("T1", "late", "12:15:00", "12:30:00");
    add("T1", "early", "07:55:00", "08:00:00");
    add("T1", "ends now", "11:30:00", "12:00:00");
    add("T2", "other timetable", "09:00:00", "09:30:00");
    // This leftover row must be gone after replace, since the stored rows below equal the plan and
    // nothing else.
    exec(QStringLiteral("insert into b_sjbjr(sjmc,jmmc) values('T9','yesterday')"));

    // 900 ms past noon, so "ends now" (ending 12:00:00) is already past and marked Y while "late"
    // is not; keys run 40, 41, 42.
    const TodayPlan plan = resolveAt(QTime(12, 0, 0, 900), 40);
    EXPECT_FALSE(plan.holiday);
    EXPECT_EQ(plan.date, QDate(2024, 3, 14));
    EXPECT_EQ(plan.weekday, QStringLiteral("星期四"));
    EXPECT_EQ(plan.timetableName, QStringLiteral("T1"));
    EXPECT_EQ(rows(plan),
              (QStringList{QStringLiteral("1 early Y"), QStringLiteral("2 ends now Y"), QStringLiteral("3 late N")}));
    EXPECT_EQ(plan.entries.at(0).iid, 40);
    EXPECT_EQ(plan.entries.at(2).iid, 42);

    // Every other column is copied unchanged; bfzt is not touched by the pre-marking.
    const TodayEntry &early = plan.entries.at(0);
    EXPECT_EQ(early.sjmc, QStringLiteral("T1"));
    EXPECT_EQ(early.kssj, QStringLiteral("07:55:00"));
    EXPECT_EQ(early.jssj, QStringLiteral("08:00:00"));
    EXPECT_EQ(early.wjpath, QStringLiteral("/m/early.mp3"));
    EXPECT_EQ(early.bfsc, QStringLiteral("00:01:00"));
    EXPECT_EQ(early.yldx, 75.5);
    EXPECT_EQ(early.bffs, QStringLiteral("随机播放"));
    EXPECT_EQ(early.bfzt, QStringLiteral("未播放"));
    EXPECT_EQ(early.wjbz, QStringLiteral("1"));

    // The database keeps the plan with its keys and the day it belongs to.
    PlanStore store(dbhouse().connectionName());
    store.replace(plan.date, plan.timetableName, plan.entries);
    QList<TodayEntry> stored = store.rows();
    // Rows read back carry no timetable key, so sourceIid is cleared on both sides; every other
    // field, iid and ixh included, must survive the round trip.
    for (TodayEntry &e : stored)
        e.sourceIid = 0;
    QList<TodayEntry> expected = plan.entries;
    for (TodayEntry &e : expected)
        e.sourceIid = 0;
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(store.state().date, QDate(2024, 3, 14));
    EXPECT_EQ(store.state().sjmc, QStringLiteral("T1"));
}

TEST_F(ResolutionTest, EntriesAlreadyDoneStayDoneAndTiesGetDistinctNumbers)
{
    // Resolving at 06:00 nothing has ended yet, so this row's Y comes from its stored over, not
    // from the time.
    add("T1", "never", "09:00:00", "09:10:00", "Y");
    add("T1", "tie a", "10:00:00", "10:10:00");
    add("T1", "tie b", "10:00:00", "10:20:00");
    const QStringList r = rows(resolveAt(QTime(6, 0)));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], QStringLiteral("1 never Y"));
    // The tie order is not fixed, so only the numbers before the first space are compared, after
    // sorting.
    QStringList tieNumbers = {r[1].section(QLatin1Char(' '), 0, 0), r[2].section(QLatin1Char(' '), 0, 0)};
    tieNumbers.sort();
    EXPECT_EQ(tieNumbers, (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(ResolutionTest, HolidaysNoTimetableAndNoWeeklyRowGiveAnEmptyPlan)
{
    add("T1", "bell", "09:00:00", "09:10:00");
    struct Case
    {
        const char *name;
        const char *setup;
        bool holiday;
        const char *timetable;
        int rows;
    };
    // A holiday row with a time part does not match the date, so that day stays a working day;
    // with the weekly row deleted the timetable name comes back empty.
    const Case cases[] = {
        {"working day", "", false, "T1", 1},
        {"holiday", "insert into x_jrb(rq) values('2024-03-14')", true, "T1", 0},
        {"holiday with a time part", "insert into x_jrb(rq) values('2024-03-14 09:30:00')", false, "T1", 1},
        {"no timetable", "update x_sjbsz set xq4='无'", false, "无", 0},
        {"no weekly row", "delete from x_sjbsz", false, "", 0},
    };
    // Both tables are reset and one weekly row with only xq4 set is reinserted on every pass, so
    // one case's setup cannot leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from x_jrb"));
        exec(QStringLiteral("delete from x_sjbsz"));
        exec(QStringLiteral(
            "insert into x_sjbsz(xq1,xq2,xq3,xq4,xq5,xq6,xq7) values('无','无','无','T1','无','无','无')"));
        // An empty setup string has a zero first character and is skipped.
        if (*c.setup)
            exec(QString::fromUtf8(c.setup));
        const TodayPlan plan = resolveAt(QTime(8, 0));
        EXPECT_EQ(plan.holiday, c.holiday);
        // A holiday still names the weekday's timetable, as the header shows it.
        EXPECT_EQ(plan.timetableName, QString::fromUtf8(c.timetable));
        EXPECT_EQ(plan.entries.size(), c.rows);
    }
}

TEST_F(ResolutionTest, FailureHalfWayLeavesThePreviousTableAndDate)
{
    add("T1", "first", "08:00:00", "08:10:00");
    add("T1", "second", "09:00:00", "09:10:00");
    add("T1", "third", "10:00:00", "10:10:00");
    PlanStore store(dbhouse().connectionName());
    const TodayPlan before = resolveAt(QTime(8, 30));
    store.replace(before.date, before.timetableName, before.entries);
    ASSERT_EQ(store.rows().size(), 3);

    // Renaming "second" lets the trigger below refuse just that row, so the replace fails after
    // the row before it was accepted.
    exec(QStringLiteral("update b_sjb set jmmc='second!' where jmmc='second'"));
    // raise(abort, ...) makes SQLite fail the insert with the given message, which DbError must
    // carry.
    exec(QStringLiteral("create trigger refuse before insert on b_sjbjr when new.jmmc='second!' "
                        "begin select raise(abort, 'disk full'); end"));
    const TodayPlan after = resolveAt(QTime(9, 30));
    try {
        store.replace(QDate(2024, 3, 15), after.timetableName, after.entries);
        // Reached only if replace returns normally instead of throwing.
        ADD_FAILURE() << "the failing insert must be reported";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("disk full"))) << qPrintable(e.text());
    }
    // The old three rows and the 14 March date remain, so the delete, the earlier inserts and the
    // date change are all undone together.
    EXPECT_EQ(store.rows().size(), 3);
    EXPECT_EQ(store.state().date, QDate(2024, 3, 14));
}

// Resolving again the same day keeps what the day did: entries that ran keep their marks and
// keys, an edited entry keeps its key, new entries get new keys, and the changes are counted.
TEST_F(ResolutionTest, ResolvingAgainCarriesTheDaysMarksOver)
{
    add("T1", "ran", "08:00:00", "08:10:00");
    add("T1", "failed", "09:00:00", "09:10:00");
    add("T1", "edited", "11:00:00", "11:10:00");
    add("T1", "removed", "12:00:00", "12:10:00");
    // Keys 1 to 4 go to ran, failed, edited, removed; the first two are then marked by hand as the
    // day would have done.
    TodayPlan old = resolveAt(QTime(10, 0), 1);
    old.entries[0].over = QStringLiteral("Y");
    old.entries[0].bfzt = QStringLiteral("已播放");
    old.entries[1].over = QStringLiteral("Y");
    old.entries[1].bfzt = QStringLiteral("未能播放");

    // "edited" changes name and end but keeps its timetable row, so it keeps key 3; "ran" only
    // changes end and still keeps its marks.
    exec(QStringLiteral("update b_sjb set jssj='11:20:00', jmmc='edited later' where jmmc='edited'"));
    exec(QStringLiteral("update b_sjb set jssj='08:20:00' where jmmc='ran'"));
    exec(QStringLiteral("delete from b_sjb where jmmc='removed'"));
    add("T1", "added", "13:00:00", "13:10:00");
    add("T1", "added past", "07:00:00", "07:10:00");

    TodayPlan fresh = resolveAt(QTime(10, 30), 1);
    // Two added, two changed (ran and edited), one removed; planChangesText prints the counts in
    // that order.
    const PlanChanges changes = carryMarks(old, fresh);
    EXPECT_EQ(changes.added, 2);
    EXPECT_EQ(changes.changed, 2);
    EXPECT_EQ(changes.removed, 1);
    EXPECT_EQ(planChangesText(changes), QStringLiteral("新增2个，修改2个，删除1个"));

    QStringList got;
    for (const TodayEntry &e : fresh.entries)
        got.append(QStringLiteral("%1 %2 %3/%4").arg(e.iid).arg(e.jmmc, e.over, e.bfzt));
    // New rows get keys after the old highest, 4, in plan order: "added past" 5, "added" 6; "added
    // past" ended by 10:30, so its Y is the pre-mark, not a carried one.
    EXPECT_EQ(got, (QStringList{QStringLiteral("5 added past Y/未播放"), QStringLiteral("1 ran Y/已播放"),
                                QStringLiteral("2 failed Y/未能播放"), QStringLiteral("3 edited later N/未播放"),
                                QStringLiteral("6 added N/未播放")}));

    // A plan read back from the database (no timetable keys) matches by name and start time.
    for (TodayEntry &e : old.entries)
        e.sourceIid = 0;
    // Without sourceIid the old entries can only match by jmmc and kssj; "ran" kept both, so key 1
    // recovers its bfzt.
    TodayPlan again = resolveAt(QTime(10, 30), 1);
    carryMarks(old, again);
    // find may return null; the ternary then yields an empty string, failing the comparison
    // instead of crashing.
    EXPECT_EQ(again.find(1) ? again.find(1)->bfzt : QString(), QStringLiteral("已播放"));
}

} // namespace
