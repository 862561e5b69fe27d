/*
 * Tests the main window's start-up and day handling with a recording player, a settable clock and
 * message boxes that are recorded instead of shown. The fixture gives the week in Monday-first
 * order: Wednesday to Friday have T-Wed, T-Thu and T-Fri, and the other days have "无". The T-Thu
 * entries are added out of start order, so the order of today() shows the working table was sorted
 * by start time. Each test builds a TForm1, shows it and checks its outputs: captions, the working
 * table, the DBGrid4 rows, the settings file on disk, the player calls and the boxes. Tests call
 * tdrTimer directly to stand in for the day watcher's ticks.
 */
#include "app/main_window.h"
#include "player/player_control.h"
#include "core/program_folder.h"
#include "app/tray_notify_icon.h"
#include "core/settings.h"
#include "db/db_grid.h"
#include "db/dbhouse.h"
#include "support/program_test.h"
#include "support/today_rows.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

// Records each player call as text instead of acting on it, so tests can compare order and
// arguments, e.g. "clear" then "volume 85".
class RecordingPlayer : public PlayerControl
{
public:
    void stopPlayback() override { calls.append(QStringLiteral("stop")); }
    void clearPlayList() override { calls.append(QStringLiteral("clear")); }
    void applyStartVolume(int position) override { calls.append(QStringLiteral("volume %1").arg(position)); }
    QStringList calls;
};

// Thursday 14 March 2024 is the fixture's default day.
class MainWindowTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Installed before any TForm1 is built, so the form's start-up calls land in this
        // recorder.
        setPlayerControl(&player);
        const QString none = QStringLiteral("无");
        // Index 2 is Wednesday: the clock-set-back test expects T-Wed on 13 March 2024, a
        // Wednesday.
        setWeeklyTimetables(
            {none, none, QStringLiteral("T-Wed"), QStringLiteral("T-Thu"), QStringLiteral("T-Fri"), none, none});
        addEntry(QStringLiteral("T-Thu"), QStringLiteral("afternoon bell"), QStringLiteral("14:00:00"),
                 QStringLiteral("14:05:00"));
        addEntry(QStringLiteral("T-Thu"), QStringLiteral("morning bell"), QStringLiteral("07:30:00"),
                 QStringLiteral("07:35:00"));
        addEntry(QStringLiteral("T-Thu"), QStringLiteral("noon music"), QStringLiteral("12:00:00"),
                 QStringLiteral("12:30:00"));
        addEntry(QStringLiteral("T-Fri"), QStringLiteral("midnight chime"), QStringLiteral("00:00:00"),
                 QStringLiteral("00:00:03"));
        addEntry(QStringLiteral("T-Fri"), QStringLiteral("friday bell"), QStringLiteral("08:00:00"),
                 QStringLiteral("08:10:00"));
        addEntry(QStringLiteral("T-Wed"), QStringLiteral("wednesday bell"), QStringLiteral("09:00:00"),
                 QStringLiteral("09:10:00"));
    }

    // Only the names and the start and end times vary; path, length 00:05:00 and volume 80 are
    // fixed.
    void addEntry(const QString &sjmc, const QString &jmmc, const QString &start, const QString &end)
    {
        TimetableRow row;
        row.sjmc = sjmc;
        row.jmmc = jmmc;
        row.kssj = start;
        row.jssj = end;
        row.wjpath = QStringLiteral("/music/a.mp3");
        row.bfsc = QStringLiteral("00:05:00");
        row.yldx = 80;
        insertTimetableRow(row);
    }

    void writeSettings(const QByteArray &judgeLines)
    {
        // Prefixes the [Judge] section, so callers pass only key=value lines, each ending in a
        // newline.
        writeFile(QStringLiteral("chimecast.ini"), "[Judge]\n" + judgeLines);
    }

    // Programme names of the working table in start order, with their over flag.
    QStringList today() { return todayRowsByStart(); }

    // Checks that DBGrid4 is bound to dbhouse().qjrjm, then reads jmmc from every record in order.
    // EXPECT rather than ASSERT lets the names still be returned on a mismatch.
    QStringList gridNames(TForm1 &form)
    {
        QStringList names;
        TQuery *q = dbhouse().qjrjm;
        EXPECT_EQ(boundQuery(form.DBGrid4), q);
        for (int r = 0; r < q->recordCount(); ++r)
            names.append(q->value(r, QStringLiteral("jmmc")).toString());
        return names;
    }

    // Reads a fresh TGlobal from the file, not appSettings(), so it shows what is on disk rather
    // than in memory.
    QString savedDate() { return TGlobal(settingsFilePath()).strrqr; }

    // Declared in the fixture and installed in SetUp, so it already exists when each test's local
    // form is built.
    RecordingPlayer player;
};

TEST_F(MainWindowTest, FirstRunWithoutSettingsShowsTodayAndKeepsTheWorkingTable)
{
    TodayRow kept;
    kept.sjmc = QStringLiteral("T-Thu");
    kept.jmmc = QStringLiteral("kept row");
    kept.kssj = QStringLiteral("10:00:00");
    kept.jssj = QStringLiteral("10:01:00");
    // The working table holds one row before start-up, and the settings file does not exist yet.
    kept.ixh = 1;
    insertTodayRow(kept);
    // Closes the fixture's connection before the form is built, so the form's own start-up opens
    // the database.
    dbhouse().close();

    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bellwright"));
    ASSERT_EQ(form.pg1->count(), 7);
    const char *const tabs[] = {"TabSheet1", "TabSheet7", "TabSheet2", "TabSheet3",
                                "TabSheet4", "TabSheet5", "TabSheet6"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(form.pg1->widget(i)->objectName(), QString::fromLatin1(tabs[i]));
    // The timers are built but idle until the window is shown.
    EXPECT_FALSE(form.tsj->isActive());

    form.show();
    // The start-up sequence runs on show, and with no settings file it shows no box.
    EXPECT_TRUE(form.firstShowDone());
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(QLatin1Char('\n')));
    EXPECT_EQ(form.lrq->text(), QStringLiteral("2024年03月14日  星期四"));
    // The clock's default time is 08:00 on the fixture's Thursday.
    EXPECT_EQ(form.lsj->text(), QStringLiteral("08:00:00"));
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Thu"));
    EXPECT_EQ(form.ljrts->text(), QString());
    EXPECT_EQ(dbhouse().todayWeekday, QStringLiteral("星期四"));

    // Same day as far as the program knows: not rebuilt, shown as stored, date in memory only.
    EXPECT_EQ(gridNames(form), QStringList{QStringLiteral("kept row")});
    // The day is taken as known: the working table keeps "kept row", and strrqr holds the date in
    // memory while no ini file is written. The player is cleared and gets the default start volume
    // 85, but is not stopped.
    EXPECT_EQ(appSettings().strrqr, QStringLiteral("2024-03-14"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("chimecast.ini"))));
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("clear"), QStringLiteral("volume 85")}));

    for (QTimer *t : {form.tsj, form.tbf, form.tdr, form.tsys, form.tgj, form.Timer6})
        EXPECT_TRUE(t->isActive()) << qPrintable(t->objectName());
    for (QTimer *t : {form.tjs, form.Timer1})
        EXPECT_FALSE(t->isActive()) << qPrintable(t->objectName());
    // The intervals are 1500 ms for tbf and 6000 ms for tdr; later tests rely on the 6 s tdr step.
    EXPECT_EQ(form.tbf->interval(), 1500);
    EXPECT_EQ(form.tdr->interval(), 6000);
}

// The saved date is the day before, so start-up rebuilds the table and writes the date at once. At
// 12:10, morning bell (ended 07:35) is Y, while noon music (12:00–12:30, still running) and
// afternoon bell (14:00) are N. This matches the flag being set once a row's end has passed.
TEST_F(MainWindowTest, StartOnANewDayResolvesSavesTheDateAndShowsTodaysRows)
{
    writeSettings("strrqr=2024-03-13\n");
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(12, 10)));
    TForm1 form;
    form.show();
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-14")) << "saved at once, not at exit";
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 morning bell Y"), QStringLiteral("2 noon music N"),
                                    QStringLiteral("3 afternoon bell N")}));
    EXPECT_EQ(gridNames(form), (QStringList{QStringLiteral("morning bell"), QStringLiteral("noon music"),
                                            QStringLiteral("afternoon bell")}));
    EXPECT_EQ(player.calls.first(), QStringLiteral("stop"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// Each case starts clean: holidays cleared, a stale "yesterday row" put in the working table, and
// an old saved date (1 March) so every case is a new day. Only a holiday row with no time, or with
// a midnight time, marks the day. A holiday empties the table, including the stale row, without
// stopping the player. Saturday 16 March has "无", so it gets that caption and no rows.
TEST_F(MainWindowTest, HolidayAndNoTimetableDays)
{
    struct Case
    {
        const char *name;
        QDate day;
        const char *holiday; // rq of x_jrb, or null
        bool isHoliday;
        const char *caption;
        int rows;
    };
    const Case cases[] = {
        {"holiday", QDate(2024, 3, 14), "2024-03-14", true, "T-Thu", 0},
        {"holiday at midnight", QDate(2024, 3, 14), "2024-03-14 00:00:00", true, "T-Thu", 0},
        {"holiday with a time part", QDate(2024, 3, 14), "2024-03-14 10:00:00", false, "T-Thu", 3},
        {"other day's holiday", QDate(2024, 3, 14), "2024-03-15", false, "T-Thu", 3},
        {"no timetable", QDate(2024, 3, 16), nullptr, false, "无", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearHolidays();
        TodayRow old;
        old.sjmc = QStringLiteral("old");
        old.jmmc = QStringLiteral("yesterday row");
        insertTodayRow(old);
        if (c.holiday)
            insertHoliday(QString::fromLatin1(c.holiday));
        destroyAppSettings();
        writeSettings("strrqr=2024-03-01\n");
        player.calls.clear();
        clock.set(QDateTime(c.day, QTime(6, 0)));

        TForm1 form;
        form.show();
        EXPECT_EQ(form.ljrts->text(), c.isHoliday ? QStringLiteral("提示:今天设置了是节假日！") : QString());
        EXPECT_EQ(form.lsjb->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(today().size(), c.rows);
        EXPECT_EQ(player.calls.contains(QStringLiteral("stop")), !c.isHoliday) << "a holiday stops nothing";
    }
}

// A saved date that cannot be parsed gives exactly one box naming it. The day is then treated as
// new: 3 rows, today's date saved, and both timers started.
TEST_F(MainWindowTest, UnreadableSavedDateIsReportedOnceAndTodayIsResolved)
{
    writeSettings("strrqr=31/10/2013\n");
    TForm1 form;
    form.show();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("31/10/2013")));
    EXPECT_EQ(today().size(), 3);
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-14"));
    EXPECT_TRUE(form.tbf->isActive());
    EXPECT_TRUE(form.tsj->isActive());
}

// strposr "loud" falls back to 85, both in the player call and in the settings. Exactly one box is
// shown, and it names the bad strposr2 value "abc".
TEST_F(MainWindowTest, NonNumericStartVolumeFallsBackToTheDefault)
{
    writeSettings("strrqr=2024-03-14\nstrposr=loud\nstrposr2=abc\n");
    TForm1 form;
    form.show();
    EXPECT_TRUE(player.calls.contains(QStringLiteral("volume 85")));
    EXPECT_EQ(appSettings().strposr, QStringLiteral("85"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("abc")));
    EXPECT_TRUE(form.tbf->isActive());
}

// Same saved date at 23:59:58, so nothing is built at start. A tick on the same day changes
// nothing. At 00:00:04 Friday, midnight chime (00:00:00–00:00:03) is already Y and friday bell is
// N. The new date is saved, and the watcher keeps running.
TEST_F(MainWindowTest, MidnightRollOverResolvesTheNewDay)
{
    writeSettings("strrqr=2024-03-14\n");
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(23, 59, 58)));
    TForm1 form;
    form.show();
    EXPECT_TRUE(today().isEmpty());

    form.tdrTimer();
    EXPECT_TRUE(today().isEmpty()) << "same day: nothing to do";
    EXPECT_TRUE(form.tdr->isActive());

    clock.set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 4)));
    form.tdrTimer();
    EXPECT_EQ(form.lrq->text(), QStringLiteral("2024年03月15日  星期五"));
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Fri"));
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-15"));
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 midnight chime Y"), QStringLiteral("2 friday bell N")}));
    EXPECT_TRUE(form.tdr->isActive());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// Any date that differs from the saved one is resolved, an earlier one included, and the earlier
// date is saved.
TEST_F(MainWindowTest, ClockSetBackADayResolvesThatDay)
{
    writeSettings("strrqr=2024-03-14\n");
    TForm1 form;
    form.show();
    clock.set(QDateTime(QDate(2024, 3, 13), QTime(8, 0)));
    form.tdrTimer();
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Wed"));
    EXPECT_EQ(today(), QStringList{QStringLiteral("1 wednesday bell N")});
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-13"));
}

TEST_F(MainWindowTest, FailedResolutionAtMidnightKeepsTheOldTableAndIsRetried)
{
    writeSettings("strrqr=2024-03-14\n");
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(13, 0)));
    TForm1 form;
    form.show();
    // BitBtn27Click fills the working table with the three Thursday rows, which serve as the
    // baseline.
    form.BitBtn27Click();
    const QStringList thursday = today();
    ASSERT_EQ(thursday.size(), 3);

    // The trigger makes inserting friday bell fail part way through the Friday rebuild.
    exec(QStringLiteral("create trigger refuse before insert on b_sjbjr "
                        "when new.jmmc = 'friday bell' begin select raise(abort, 'disk full'); end"));
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 5)));
    form.tdrTimer();
    // The whole rebuild is undone, no box is shown and the watcher stays active. After the trigger
    // is dropped and 6 s pass (the tdr interval), the next tick resolves Friday.
    EXPECT_EQ(today(), thursday) << "the failed rebuild is rolled back";
    EXPECT_TRUE(boxes.shown.isEmpty()) << "the watcher reports nothing";
    EXPECT_TRUE(form.tdr->isActive());

    exec(QStringLiteral("drop trigger refuse"));
    clock.advanceSecs(6);
    form.tdrTimer();
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 midnight chime Y"), QStringLiteral("2 friday bell N")}));
}

TEST_F(MainWindowTest, ManualReimportAsksFirst)
{
    writeSettings("strrqr=2024-03-14\n");
    TForm1 form;
    form.show();
    ASSERT_TRUE(today().isEmpty());

    // Answers are used in order: the direct call is declined and leaves the table empty, then the
    // button click is confirmed. The same question is asked both times.
    boxes.answers = {false, true};
    form.BitBtn31Click();
    EXPECT_TRUE(today().isEmpty());
    form.BitBtn31->click();
    EXPECT_EQ(today().size(), 3);
    EXPECT_EQ(boxes.questions, QStringList(2, QStringLiteral("询问|您确定要重新导入播放时间表吗？")));
    EXPECT_EQ(gridNames(form).size(), 3);
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysReachable)
{
    // strmin=1 is set, and the test expects the window to stay visible.
    writeSettings("strrqr=2024-03-14\nstrmin=1\n");
    TForm1 form;
    form.show();
    form.lsjb->setText(QStringLiteral("changed"));

    // With no tray available, tsysTimer, N5 and MenuItem1 all leave the window visible. A single
    // box gives the reason, and tsys does not fire again.
    form.tsysTimer();
    form.N5Click();
    form.MenuItem1Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(boxes.shown.size(), 1) << "the reason is given once";
    EXPECT_FALSE(form.tsys->isActive()) << "one shot";

    form.hide();
    // N2 shows the hidden window again without rerunning the first-show sequence, so the changed
    // caption survives.
    form.N2Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("changed")) << "the first-show sequence runs once";
}

TEST_F(MainWindowTest, UnusableDatabaseEndsStartUpWithoutTouchingTheFile)
{
    dbhouse().close();
    // Starts with the SQLite header text and a zero byte, then filler, so the file cannot be used
    // as a database.
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4000, 'z');
    writeFile(QStringLiteral("dat/qvrDemo.db"), garbage);
    TForm1 form;
    form.show();
    // Start-up ends with a single "data error" box and the file byte-for-byte unchanged. tsj still
    // runs, but tbf and tdr never start.
    EXPECT_TRUE(form.databaseFailed());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("data error")});
    EXPECT_EQ(readFile(QStringLiteral("dat/qvrDemo.db")), garbage);
    EXPECT_TRUE(form.tsj->isActive());
    EXPECT_FALSE(form.tbf->isActive());
    EXPECT_FALSE(form.tdr->isActive());
}

TEST_F(MainWindowTest, ExitClosesTheWindowAndRemovesTheIcon)
{
    TForm1 form;
    QSignalSpy closed(&form, &TForm1::closed);
    form.show();
    EXPECT_TRUE(form.TrayNotifyIcon1->iconVisible());
    EXPECT_EQ(form.TrayNotifyIcon1->hint(), QStringLiteral("Bellwright"));
    EXPECT_EQ(form.TrayNotifyIcon1->popupMenu(), form.PopupMenu2);
    // Before exiting, the tray icon is visible with the window title as hint and PopupMenu2 as
    // menu. N7 emits closed once, hides the window, removes the icon and stops tbf.
    form.N7->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.TrayNotifyIcon1->iconVisible());
    EXPECT_FALSE(form.tbf->isActive());
}

} // namespace
