// The calendar: which day plays what (special day over holiday over weekday, ranges, "无",
// a make-up Saturday) in the calendar, today's resolution and the check; cutting ranges when
// days are set or cleared; reading .ics files (each construct, and broken files refused with
// the line); the import's preview that never writes; the terminal's --import-calendar; the
// warning of a school day left without a timetable.

#include "db/calendar_store.h"
#include "db/dbhouse.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "scheduler/calendar_import.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/terminal_modes.h"
#include "scheduler/today_plan.h"
#include "scheduler/tomorrow_check.h"
#include "support/program_test.h"
#include "support/today_rows.h"

#include <QFile>

#include <ctime>

namespace {

const QString kFixtures = QStringLiteral(CALENDAR_FIXTURES);

QString fixture(const char *name)
{
    return kFixtures + QLatin1Char('/') + QString::fromLatin1(name);
}

QDate day(int y, int m, int d)
{
    return QDate(y, m, d);
}

// Builds a range with every field set; the holiday ranges here pass an empty sjmc.
CalendarRange range(DayKind kind, QDate first, QDate last, const QString &sjmc, const QString &note)
{
    CalendarRange r;
    r.kind = kind;
    r.first = first;
    r.last = last;
    r.sjmc = sjmc;
    r.note = note;
    return r;
}

// Sunday 13 December 2026, in Shanghai (timed events are placed on Shanghai's dates).
class CalendarTest : public ProgramTest
{
protected:
    static void SetUpTestSuite()
    {
        // The time zone is set once for the whole suite, and tzset makes the C library take it up.
        // Timed events are then placed on Shanghai dates, so 20:00 UTC falls on the next day.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        // The fixed clock makes 2026-12-13 "today", and every import window in these tests starts
        // on that day.
        clock.set(QDateTime(day(2026, 12, 13), QTime(9, 0)));
        openProgramDatabase();
        const QString normal = QStringLiteral("正常");
        const QString none = QStringLiteral("无");
        // Five "正常" followed by two "无"; the cases read these as Monday to Friday and the weekend,
        // since 2027-01-16, a Saturday, resolves to "无".
        setWeeklyTimetables({normal, normal, normal, normal, normal, none, none});
        // Each timetable gets a single 08:00 bell named after it, so a resolved plan can be
        // identified by its one entry's jmmc.
        for (const char *sjmc : {"正常", "考试"}) {
            TimetableRow row;
            row.sjmc = QString::fromUtf8(sjmc);
            row.jmmc = row.sjmc + QStringLiteral("上课铃");
            row.kssj = QStringLiteral("08:00:00");
            row.jssj = QStringLiteral("08:00:30");
            row.wjbz = QStringLiteral("1");
            row.wjpath = path(QStringLiteral("bell.wav"));
            insertTimetableRow(row);
        }
    }

    CalendarStore &calendar()
    {
        // The store is created on first use, after SetUp has opened the database.
        if (!store_)
            store_ = std::make_unique<CalendarStore>(dbhouse());
        return *store_;
    }

    int terminal(const QStringList &args, QString *out = nullptr)
    {
        QString o, e;
        // Standard output and error are joined into `out`, so each check searches both.
        const int rc = runTerminalMode(args, o, e);
        if (out)
            *out = o + e;
        return rc;
    }

    // Counts the rows of x_rlb; the holidays added with insertHoliday go to x_jrb and are not
    // counted here.
    int calendarRows() { return scalar(QStringLiteral("select count(*) from x_rlb")).toInt(); }

    // "first..last kind sjmc note" of every range, by first day.
    QStringList ranges()
    {
        QStringList out;
        for (const CalendarRange &r : calendar().ranges())
            out.append(QStringLiteral("%1..%2 %3 %4 %5")
                           .arg(r.first.toString(Qt::ISODate), r.last.toString(Qt::ISODate), dayKindText(r.kind),
                                r.sjmc, r.note));
        return out;
    }

    // The school year of the tests: a single holiday the old way, the winter holidays, an exam
    // week's first two days, a special day inside the holidays, a day with nothing, a make-up
    // Saturday.
    void schoolYear()
    {
        // A single holiday entered the old way, outside the range table.
        insertHoliday(QStringLiteral("2027-01-01"));
        calendar().setRange(range(DayKind::holiday, day(2027, 1, 20), day(2027, 2, 20), {}, QStringLiteral("寒假")));
        calendar().setRange(
            range(DayKind::special, day(2027, 1, 18), day(2027, 1, 19), QStringLiteral("考试"), QStringLiteral("期末考试")));
        // A special day inside the holiday range, so the cases can show that a special day wins
        // over a holiday.
        calendar().setRange(
            range(DayKind::special, day(2027, 1, 25), day(2027, 1, 25), QStringLiteral("考试"), QStringLiteral("补考")));
        calendar().setRange(range(DayKind::special, day(2027, 1, 14), day(2027, 1, 14), QStringLiteral("无"),
                                  QStringLiteral("停电")));
        // A special day on a Saturday that names a timetable, so a weekend day plays.
        calendar().setRange(range(DayKind::special, day(2027, 2, 27), day(2027, 2, 27), QStringLiteral("正常"),
                                  QStringLiteral("调休上班，按星期一")));
    }

    std::unique_ptr<CalendarStore> store_;
    MediaFolderScanner scanner;
};

TEST_F(CalendarTest, SpecialDayBeforeHolidayBeforeWeekdayInTheCalendarTheResolutionAndTheCheck)
{
    schoolYear();
    struct Case
    {
        QDate date;
        DayKind kind;
        const char *timetable;
        bool plays;
    };
    // On holidays the timetable is still the weekday's: "正常" on Wednesday 2027-01-20 and "无" on
    // Saturday 2027-02-20. plays() is false on both.
    const Case cases[] = {
        {day(2027, 1, 13), DayKind::weekday, "正常", true},  // a plain Wednesday
        {day(2027, 1, 16), DayKind::weekday, "无", false},   // a plain Saturday
        {day(2027, 1, 1), DayKind::holiday, "正常", false},  // a single holiday entered the old way
        {day(2027, 1, 14), DayKind::special, "无", false},   // a special day with nothing
        {day(2027, 1, 18), DayKind::special, "考试", true},  // first day of a special range
        {day(2027, 1, 19), DayKind::special, "考试", true},  // its last day
        {day(2027, 1, 20), DayKind::holiday, "正常", false}, // first day of the holidays
        {day(2027, 1, 25), DayKind::special, "考试", true},  // a special day inside the holidays
        {day(2027, 2, 20), DayKind::holiday, "无", false},   // their last day (a Saturday)
        {day(2027, 2, 22), DayKind::weekday, "正常", true},  // the Monday after
        {day(2027, 2, 27), DayKind::special, "正常", true},  // a make-up Saturday
    };
    for (const Case &c : cases) {
        const DayAssignment d = calendar().dayOf(c.date);
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.timetable, QString::fromUtf8(c.timetable));
        EXPECT_EQ(d.plays(), c.plays);
    }

    // Today's resolution plays the exam timetable on an exam day and nothing in the holidays.
    LocalSource source(dbhouse().connectionName());
    WeekStore week(source);
    TimetableStore timetables(source);
    const TodayPlan exam = resolvePlan(week, timetables, QDateTime(day(2027, 1, 19), QTime(7, 0)), 1);
    EXPECT_TRUE(exam.special);
    EXPECT_EQ(exam.timetableName, QStringLiteral("考试"));
    EXPECT_EQ(exam.note, QStringLiteral("期末考试"));
    ASSERT_EQ(exam.entries.size(), 1);
    EXPECT_EQ(exam.entries.first().jmmc, QStringLiteral("考试上课铃"));
    const TodayPlan holiday = resolvePlan(week, timetables, QDateTime(day(2027, 2, 1), QTime(7, 0)), 1);
    EXPECT_TRUE(holiday.holiday);
    EXPECT_TRUE(holiday.entries.isEmpty());
    const TodayPlan makeUp = resolvePlan(week, timetables, QDateTime(day(2027, 2, 27), QTime(7, 0)), 1);
    ASSERT_EQ(makeUp.entries.size(), 1);
    EXPECT_EQ(makeUp.entries.first().jmmc, QStringLiteral("正常上课铃"));

    // The terminal's check names the reason and the note.
    QString out;
    terminal({QStringLiteral("--check"), QStringLiteral("2027-02-01")}, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("2027-02-01 星期一 节假日（寒假），不播放"))) << qPrintable(out);
    terminal({QStringLiteral("--check"), QStringLiteral("2027-01-18")}, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("特殊日（期末考试），时间表：考试，1个节目"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("考试上课铃"))) << "the exam timetable's programmes are checked";
    terminal({QStringLiteral("--check"), QStringLiteral("2027-01-14")}, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("特殊日（停电），不播放"))) << qPrintable(out);
    // A special day naming a timetable deleted since is silent, and the check says so.
    exec(QStringLiteral("delete from b_sjb where sjmc='考试'"));
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2027-01-18")}, &out), kCheckFoundProblems);
    EXPECT_TRUE(out.contains(QStringLiteral("时间表“考试”不存在或没有节目"))) << qPrintable(out);
}

TEST_F(CalendarTest, SettingAndClearingDaysCutsTheRangesAroundThem)
{
    // Setting a special range inside a holiday cuts the holiday into the parts before and after
    // it.
    calendar().setRange(range(DayKind::holiday, day(2027, 1, 20), day(2027, 2, 20), {}, QStringLiteral("寒假")));
    calendar().setRange(
        range(DayKind::special, day(2027, 2, 1), day(2027, 2, 5), QStringLiteral("考试"), QStringLiteral("补课")));
    EXPECT_EQ(ranges(), (QStringList{QStringLiteral("2027-01-20..2027-01-31 节假日  寒假"),
                                     QStringLiteral("2027-02-01..2027-02-05 特殊日 考试 补课"),
                                     QStringLiteral("2027-02-06..2027-02-20 节假日  寒假")}));

    insertHoliday(QStringLiteral("2027-02-03"));
    // The same date entered with a time is a second row in x_jrb, and clearing the range removes
    // it too.
    insertHoliday(QStringLiteral("2027-02-03 08:00:00"));
    insertHoliday(QStringLiteral("2027-03-01"));
    // Clearing 01-30..02-10 trims both holiday parts, drops the special range, and removes both
    // 02-03 holiday rows. The 03-01 row lies outside and stays, so one row remains.
    calendar().clearRange(day(2027, 1, 30), day(2027, 2, 10));
    EXPECT_EQ(ranges(), (QStringList{QStringLiteral("2027-01-20..2027-01-29 节假日  寒假"),
                                     QStringLiteral("2027-02-11..2027-02-20 节假日  寒假")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from x_jrb")).toInt(), 1) << "single holidays in the range go too";
    EXPECT_EQ(calendar().dayOf(day(2027, 2, 3)).kind, DayKind::weekday);
    EXPECT_EQ(calendar().dayOf(day(2027, 3, 1)).kind, DayKind::holiday);
}

TEST_F(CalendarTest, ReadsEveryConstructOfACalendarFile)
{
    auto lines = [](const CalendarFile &f) {
        QStringList out;
        for (const CalendarEvent &e : f.events)
            out.append(QStringLiteral("%1..%2 %3").arg(e.first.toString(Qt::ISODate), e.last.toString(Qt::ISODate),
                                                      e.summary));
        return out;
    };
    // Occurrences before the window are left out and counted. In the COUNT=2 event the first falls
    // before 2026-12-13, so pastLeftOut is 1.
    const CalendarFile holidays = readCalendarFile(fixture("holidays.ics"), day(2026, 12, 13), day(2028, 12, 13));
    ASSERT_TRUE(holidays.ok) << qPrintable(holidays.errorText());
    EXPECT_EQ(lines(holidays), (QStringList{
                                   QStringLiteral("2027-01-01..2027-01-01 元旦"),
                                   QStringLiteral("2027-01-20..2027-02-20 寒假"), // DTEND is the day after
                                   QStringLiteral("2027-04-05..2027-04-05 清明节放假，请各班做好 安全教育"), // folded
                                   QStringLiteral("2027-10-01..2027-10-03 国庆节"), // COUNT=2, the first is past
                               }));
    EXPECT_EQ(holidays.pastLeftOut, 1);

    const CalendarFile timed = readCalendarFile(fixture("timed.ics"), day(2026, 12, 13), day(2028, 12, 13));
    ASSERT_TRUE(timed.ok) << qPrintable(timed.errorText());
    EXPECT_EQ(lines(timed), (QStringList{
                                QStringLiteral("2027-01-05..2027-01-05 运动会"),   // 20:00 UTC is the next day here
                                QStringLiteral("2027-01-06..2027-01-07 期末考试"), // a zone's times over midnight
                                QStringLiteral("2027-01-08..2027-01-08 半天"),     // weekly until the 29th ...
                                QStringLiteral("2027-01-22..2027-01-22 半天"),     // ... but the EXDATE 15th
                                QStringLiteral("2027-01-29..2027-01-29 半天"),     // UNTIL is included
                            }))
        << "a cancelled event is left out";

    // A yearly repeat without an end is followed as far as asked.
    const QByteArray forever = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270101\r\n"
                               "RRULE:FREQ=YEARLY\r\nSUMMARY:元旦\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Yearly from 2027-01-01 up to 2029-06-01 gives 2027, 2028 and 2029: three events.
    EXPECT_EQ(parseCalendar(forever, day(2026, 12, 13), day(2029, 6, 1)).events.size(), 3);
    // A daily repeat begun decades ago (more occurrences than are ever followed) still
    // reaches the coming days.
    const QByteArray old = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:19900105\r\n"
                           "RRULE:FREQ=DAILY\r\nSUMMARY:值班\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // A daily rule begun in 1990 must still produce the three days of a three-day window.
    const CalendarFile daily = parseCalendar(old, day(2026, 12, 13), day(2026, 12, 15));
    ASSERT_TRUE(daily.ok) << qPrintable(daily.errorText());
    EXPECT_EQ(lines(daily), (QStringList{QStringLiteral("2026-12-13..2026-12-13 值班"),
                                         QStringLiteral("2026-12-14..2026-12-14 值班"),
                                         QStringLiteral("2026-12-15..2026-12-15 值班")}));
}

TEST_F(CalendarTest, BrokenFilesAreRefusedWithTheReasonAndTheLine)
{
    struct Case
    {
        const char *file;
        const char *reason;
        int line;
    };
    const Case cases[] = {
        {"not_calendar.ics", "不是日历文件", 1},
        {"unclosed_event.ics", "END:VCALENDAR 与 BEGIN:VEVENT 不配对", 6},
        {"bad_date.ics", "开始日期无效", 8},
        {"bad_rrule.ics", "RRULE", 5},
        {"no_start.ics", "DTSTART", 3},
        {"garbage_line.ics", "THIS IS NOT A PROPERTY", 5},
        {"missing.ics", "文件无法读取", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const CalendarFile f = readCalendarFile(fixture(c.file), day(2026, 12, 13), day(2028, 12, 13));
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.error.contains(QString::fromUtf8(c.reason))) << qPrintable(f.error);
        EXPECT_EQ(f.line, c.line);
        // A refused file returns no events at all, not the ones read before the bad line.
        EXPECT_TRUE(f.events.isEmpty());
    }
}

TEST_F(CalendarTest, ThePreviewNeverWritesAndTheImportWritesOnce)
{
    // A holiday on 01-05 already exists, so the preview changes only its note.
    insertHoliday(QStringLiteral("2027-01-05")); // a holiday already: only its note changes
    // This row is the only one in x_rlb before the import, which is why calendarRows is 1 after
    // the preview.
    calendar().setRange( // what the file says already: not a change, not added again
        range(DayKind::special, day(2027, 1, 22), day(2027, 1, 22), QStringLiteral("无"), QStringLiteral("半天")));
    const CalendarFile file = readCalendarFile(fixture("timed.ics"), day(2026, 12, 13), day(2028, 12, 13));
    ASSERT_TRUE(file.ok);
    // Each rule maps a summary to a timetable: exams play the exam timetable, and half days play
    // "无".
    const QList<MappingRule> rules = {{QStringLiteral("考试"), QStringLiteral("考试")},
                                      {QStringLiteral("半天"), QStringLiteral("无")}};
    const CalendarImport import = previewImport(calendar(), file.events, rules);
    EXPECT_EQ(calendarRows(), 1);
    // Six dates are covered (01-05, 01-06, 01-07, 01-08, 01-22 and 01-29), but 01-22 already
    // matches the file, so five changes are listed.
    EXPECT_EQ(import.dates, 6);
    QStringList changes;
    for (const PreviewDay &d : import.changes)
        changes.append(d.date.toString(Qt::ISODate) + QLatin1Char(' ') + d.now.describe() + QStringLiteral(" → ")
                       + d.after.describe());
    EXPECT_EQ(changes, (QStringList{
                           QStringLiteral("2027-01-05 节假日 → 节假日：运动会"),
                           QStringLiteral("2027-01-06 正常（星期三） → 特殊日：考试（期末考试）"),
                           QStringLiteral("2027-01-07 正常（星期四） → 特殊日：考试（期末考试）"),
                           QStringLiteral("2027-01-08 正常（星期五） → 特殊日：无（半天）"),
                           QStringLiteral("2027-01-29 正常（星期五） → 特殊日：无（半天）"),
                       }));

    // The apply reports 4 writes for the five listed changes, and x_rlb goes from 1 row to 5.
    EXPECT_EQ(applyImport(calendar(), import), 4);
    EXPECT_EQ(calendar().dayOf(day(2027, 1, 7)).timetable, QStringLiteral("考试"));
    EXPECT_EQ(calendar().dayOf(day(2027, 1, 5)).kind, DayKind::holiday);
    // The same import applied again finds every day already as the file says it should be.
    EXPECT_EQ(applyImport(calendar(), import), 0) << "the same file imported again adds nothing";
    EXPECT_EQ(calendarRows(), 5);
}

TEST_F(CalendarTest, TerminalImportPreviewsAndWritesOnlyWithApply)
{
    QString out;
    // Without --apply the command prints the preview and a note that nothing was written, exits 0
    // and leaves the table empty.
    EXPECT_EQ(terminal({QStringLiteral("--import-calendar"), fixture("holidays.ics")}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("2027-01-20 星期三  正常（星期三） → 节假日：寒假"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("没有写入"))) << qPrintable(out);
    EXPECT_EQ(calendarRows(), 0);

    EXPECT_EQ(terminal({QStringLiteral("--import-calendar"), fixture("bad_date.ics"), QStringLiteral("--apply")}, &out),
              kTerminalUsageOrDatabaseError);
    EXPECT_TRUE(out.contains(QStringLiteral("第8行"))) << qPrintable(out);
    EXPECT_EQ(terminal({QStringLiteral("--import-calendar"), fixture("missing.ics"), QStringLiteral("--apply")}, &out),
              kTerminalUsageOrDatabaseError);
    // A --rule without "=" is refused with the same code before anything is written.
    EXPECT_EQ(terminal({QStringLiteral("--import-calendar"), fixture("holidays.ics"), QStringLiteral("--rule"),
                        QStringLiteral("考试")},
                       &out),
              kTerminalUsageOrDatabaseError);
    EXPECT_EQ(calendarRows(), 0);

    // With --apply the five changes of timed.ics are written. The half day, which has no rule this
    // time, becomes a holiday.
    EXPECT_EQ(terminal({QStringLiteral("--import-calendar"), fixture("timed.ics"), QStringLiteral("--rule"),
                        QStringLiteral("考试=考试"), QStringLiteral("--apply")},
                       &out),
              0);
    EXPECT_TRUE(out.contains(QStringLiteral("已导入：写入5条"))) << qPrintable(out);
    EXPECT_EQ(calendar().dayOf(day(2027, 1, 6)).timetable, QStringLiteral("考试"));
    EXPECT_EQ(calendar().dayOf(day(2027, 1, 8)).kind, DayKind::holiday) << "no rule: a holiday";
}

TEST_F(CalendarTest, WarnsOfASchoolDayLeftWithoutATimetableThatPlayedAWeekBefore)
{
    // A play log row shows that "正常" played on Monday 2027-01-04. The new weekly plan then leaves
    // Mondays with "无".
    exec(QStringLiteral("insert into b_bfrz(rq,sj,sjmc,jmmc,kssj,sjlx,bfnr,xms,yy) "
                        "values('2027-01-04','08:00:00','正常','上课铃','08:00:00','开始播放','',0,'')"));
    setWeeklyTimetables({QStringLiteral("无"), QStringLiteral("正常"), QStringLiteral("正常"), QStringLiteral("正常"),
                         QStringLiteral("正常"), QStringLiteral("无"), QStringLiteral("无")});
    CheckProbes probes;
    probes.scanner = &scanner;
    // The file and output probes report no problem, so the only one found is the missing Monday.
    probes.fileProblem = [](const QString &) { return QString(); };
    probes.outputProblem = [] { return QString(); };
    // Checking Friday 2027-01-08 looks ahead to Monday 2027-01-11. That Monday has no timetable,
    // while the previous Monday played "正常", so one warning is expected.
    const DayCheck friday = checkDay(dbhouse(), day(2027, 1, 8), probes);
    ASSERT_EQ(friday.problems.size(), 1);
    EXPECT_EQ(friday.problems.first().reason,
              QStringLiteral("星期一（2027-01-11）没有安排时间表，上一个星期一播放了“正常”！"));

    // A holiday on that Monday is meant: no warning; a week further on there is no history.
    calendar().setRange(range(DayKind::holiday, day(2027, 1, 11), day(2027, 1, 11), {}, QStringLiteral("校庆")));
    // Once 01-11 is a holiday the empty Monday is intended, so no warning is given. From 01-15,
    // the next Monday's previous Monday (01-11) has no play log, so nothing is reported.
    EXPECT_TRUE(checkDay(dbhouse(), day(2027, 1, 8), probes).ok());
    EXPECT_TRUE(missingAssignments(dbhouse(), day(2027, 1, 15)).isEmpty());
}

} // namespace
