#include "app/main_window.h"
#include "player/player_control.h"
#include "core/program_folder.h"
#include "app/tray_notify_icon.h"
#include "core/settings.h"
#include "core/time_helpers.h"
#include "db/dbhouse.h"
#include "scheduler/bell_core.h"
#include "scheduler/today_plan_model.h"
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
#include <QTest>
#include <QTimer>

namespace {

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
        setPlayerControl(&player);
        const QString none = QStringLiteral("无");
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
        writeFile(QStringLiteral("chimecast.ini"), "[Judge]\n" + judgeLines);
    }

    // Programme names of the working table in start order, with their over flag.
    QStringList today() { return todayRowsByStart(); }

    QStringList gridNames(TForm1 &form)
    {
        QStringList names;
        EXPECT_EQ(form.DBGrid4->model(), form.todayModel);
        for (const TodayEntry &e : form.todayModel->plan().entries)
            names.append(e.jmmc);
        return names;
    }

    QString savedDate() { return TGlobal(settingsFilePath()).strrqr; }

    // Lets the window's bell core begin and waits until the plan of `date` reached the grid
    // and the window has taken the day (header, settings).
    bool waitForPlan(TForm1 &form, const QDate &date)
    {
        return QTest::qWaitFor(
            [&] { return form.todayModel->plan().date == date && appSettings().strrqr == settingsDateText(date); },
            5000);
    }
    bool startCore(TForm1 &form, const QDate &date = QDate(2024, 3, 14))
    {
        form.startBellCore();
        return waitForPlan(form, date);
    }

    RecordingPlayer player;
};

TEST_F(MainWindowTest, FirstRunWithoutSettingsResolvesTodayInsteadOfTakingTheOldRows)
{
    // Rows of an earlier day, and no settings file (lost, or not copied with the database):
    // they are never taken for today's.
    TodayRow old;
    old.sjmc = QStringLiteral("T-Wed");
    old.jmmc = QStringLiteral("old row");
    old.kssj = QStringLiteral("10:00:00");
    old.jssj = QStringLiteral("10:01:00");
    old.bfzt = QStringLiteral("已播放");
    old.over = QStringLiteral("Y");
    old.ixh = 1;
    insertTodayRow(old);
    dbhouse().close();

    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bellwright"));
    ASSERT_EQ(form.pg1->count(), 7);
    const char *const tabs[] = {"TabSheet1", "TabSheet7", "TabSheet2", "TabSheet3",
                                "TabSheet4", "TabSheet5", "TabSheet6"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(form.pg1->widget(i)->objectName(), QString::fromLatin1(tabs[i]));
    EXPECT_FALSE(form.tsj->isActive());

    form.show();
    EXPECT_TRUE(form.firstShowDone());
    ASSERT_TRUE(form.bellCore());
    ASSERT_TRUE(startCore(form));
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(QLatin1Char('\n')));
    EXPECT_EQ(form.lrq->text(), QStringLiteral("2024年03月14日  星期四"));
    EXPECT_EQ(form.lsj->text(), QStringLiteral("08:00:00"));
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Thu"));
    EXPECT_EQ(form.ljrts->text(), QString());
    EXPECT_TRUE(form.coreNotices->text().contains(QStringLiteral("设置文件不存在")))
        << qPrintable(form.coreNotices->text());

    EXPECT_EQ(gridNames(form), (QStringList{QStringLiteral("morning bell"), QStringLiteral("noon music"),
                                            QStringLiteral("afternoon bell")}));
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 morning bell Y"), QStringLiteral("2 noon music N"),
                                    QStringLiteral("3 afternoon bell N")}));
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-14"));
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("clear"), QStringLiteral("volume 85")}));

    for (QTimer *t : {form.tsj, form.tdr, form.tsys, form.tgj, form.Timer6})
        EXPECT_TRUE(t->isActive()) << qPrintable(t->objectName());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.tdr->interval(), 6000);
}

TEST_F(MainWindowTest, StartOnANewDayResolvesSavesTheDateAndShowsTodaysRows)
{
    writeSettings("strrqr=2024-03-13\n");
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(12, 10)));
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.bellCore());
    QSignalSpy stops(form.bellCore(), &BellCore::stopAllRequested);
    ASSERT_TRUE(startCore(form));
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-14")) << "saved at once, not at exit";
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 morning bell Y"), QStringLiteral("2 noon music N"),
                                    QStringLiteral("3 afternoon bell N")}));
    EXPECT_EQ(gridNames(form), (QStringList{QStringLiteral("morning bell"), QStringLiteral("noon music"),
                                            QStringLiteral("afternoon bell")}));
    ASSERT_GE(stops.size(), 1) << "a working day's resolution stops what plays";
    EXPECT_TRUE(stops.first().at(0).toBool());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(form.coreNotices->text().isEmpty()) << "an ordinary new day is not a problem";
}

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
        exec(QStringLiteral("update b_jrzt set rq='2024-03-01' where iid=1"));
        if (c.holiday)
            insertHoliday(QString::fromLatin1(c.holiday));
        destroyAppSettings();
        writeSettings("strrqr=2024-03-01\n");
        player.calls.clear();
        clock.set(QDateTime(c.day, QTime(6, 0)));

        TForm1 form;
        form.show();
        ASSERT_TRUE(form.bellCore());
        QSignalSpy stops(form.bellCore(), &BellCore::stopAllRequested);
        ASSERT_TRUE(startCore(form, c.day));
        EXPECT_EQ(form.ljrts->text(), c.isHoliday ? QStringLiteral("提示:今天设置了是节假日！") : QString());
        EXPECT_EQ(form.lsjb->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(today().size(), c.rows);
        ASSERT_EQ(stops.size(), 1);
        EXPECT_EQ(stops[0][0].toBool(), !c.isHoliday) << "a holiday stops nothing";
    }
}

TEST_F(MainWindowTest, UnreadableSavedDateIsToldAndTodayIsResolved)
{
    writeSettings("strrqr=31/10/2013\n");
    TForm1 form;
    form.show();
    ASSERT_TRUE(startCore(form));
    EXPECT_TRUE(form.coreNotices->text().contains(QStringLiteral("31/10/2013")))
        << qPrintable(form.coreNotices->text());
    EXPECT_TRUE(form.coreNotices->isVisibleTo(&form));
    EXPECT_EQ(today().size(), 3);
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-14"));
    EXPECT_TRUE(form.tsj->isActive());
}

TEST_F(MainWindowTest, NonNumericStartVolumeFallsBackToTheDefault)
{
    writeSettings("strrqr=2024-03-14\nstrposr=loud\nstrposr2=abc\n");
    TForm1 form;
    form.show();
    EXPECT_TRUE(player.calls.contains(QStringLiteral("volume 85")));
    EXPECT_EQ(appSettings().strposr, QStringLiteral("85"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("abc")));
}

TEST_F(MainWindowTest, MidnightRollOverResolvesTheNewDay)
{
    writeSettings("strrqr=2024-03-14\n");
    exec(QStringLiteral("update b_jrzt set rq='2024-03-14',sjmc='T-Thu' where iid=1"));
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(23, 59, 58)));
    TForm1 form;
    form.show();
    ASSERT_TRUE(startCore(form));
    EXPECT_TRUE(today().isEmpty());

    // The core sees the new day by itself, at its next look at the clock.
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 4)));
    ASSERT_TRUE(waitForPlan(form, QDate(2024, 3, 15)));
    EXPECT_EQ(form.lrq->text(), QStringLiteral("2024年03月15日  星期五"));
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Fri"));
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-15"));
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 midnight chime Y"), QStringLiteral("2 friday bell N")}));
    form.tdrTimer();
    EXPECT_TRUE(form.tdr->isActive());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(MainWindowTest, ClockSetBackADayResolvesThatDay)
{
    writeSettings("strrqr=2024-03-14\n");
    TForm1 form;
    form.show();
    ASSERT_TRUE(startCore(form));
    clock.set(QDateTime(QDate(2024, 3, 13), QTime(8, 0)));
    ASSERT_TRUE(waitForPlan(form, QDate(2024, 3, 13)));
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("T-Wed"));
    EXPECT_EQ(today(), QStringList{QStringLiteral("1 wednesday bell N")});
    EXPECT_EQ(savedDate(), QStringLiteral("2024-03-13"));
}

TEST_F(MainWindowTest, ALockedDatabaseAtMidnightIsRetriedAndNeverShowsYesterday)
{
    writeSettings("strrqr=2024-03-14\n");
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(13, 0)));
    TForm1 form;
    form.show();
    ASSERT_TRUE(startCore(form));
    ASSERT_EQ(gridNames(form).size(), 3);

    // Another program holds the database locked across midnight.
    exec(QStringLiteral("begin exclusive"));
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.todayModel->plan().date == QDate(2024, 3, 15); }, 5000));
    EXPECT_TRUE(gridNames(form).isEmpty()) << "Thursday's programmes are not Friday's";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.coreNotices->text().contains(QStringLiteral("时间表无法读取")); },
                                5000));
    EXPECT_TRUE(boxes.shown.isEmpty()) << "the core tells it on the first tab, no box";

    exec(QStringLiteral("rollback"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gridNames(form).size() == 2; }, 5000));
    EXPECT_EQ(gridNames(form), (QStringList{QStringLiteral("midnight chime"), QStringLiteral("friday bell")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedDate() == QStringLiteral("2024-03-15"); }, 5000));
    EXPECT_EQ(today(), (QStringList{QStringLiteral("1 midnight chime Y"), QStringLiteral("2 friday bell N")}));
}

TEST_F(MainWindowTest, ManualReimportAsksFirstAndSaysWhatChanged)
{
    writeSettings("strrqr=2024-03-14\n");
    exec(QStringLiteral("update b_jrzt set rq='2024-03-14',sjmc='T-Thu' where iid=1"));
    TForm1 form;
    form.show();
    ASSERT_TRUE(startCore(form));
    ASSERT_TRUE(today().isEmpty());

    boxes.answers = {false, true};
    form.BitBtn31Click(); // "No": nothing is asked of the core
    form.BitBtn31->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gridNames(form).size() == 3; }, 5000));
    EXPECT_EQ(today().size(), 3);
    EXPECT_EQ(boxes.questions, QStringList(2, QStringLiteral("询问|您确定要重新导入播放时间表吗？")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 5000));
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("时间表已重新导入，3个节目有变化！")});
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysReachable)
{
    writeSettings("strrqr=2024-03-14\nstrmin=1\n");
    TForm1 form;
    form.show();
    form.lsjb->setText(QStringLiteral("changed"));

    form.tsysTimer();
    form.N5Click();
    form.MenuItem1Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(boxes.shown.size(), 1) << "the reason is given once";
    EXPECT_FALSE(form.tsys->isActive()) << "one shot";

    form.hide();
    form.N2Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.lsjb->text(), QStringLiteral("changed")) << "the first-show sequence runs once";
}

TEST_F(MainWindowTest, UnusableDatabaseEndsStartUpWithoutTouchingTheFile)
{
    dbhouse().close();
    const QByteArray garbage = QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4000, 'z');
    writeFile(QStringLiteral("dat/qvrDemo.db"), garbage);
    TForm1 form;
    form.show();
    EXPECT_TRUE(form.databaseFailed());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("data error")});
    EXPECT_EQ(readFile(QStringLiteral("dat/qvrDemo.db")), garbage);
    EXPECT_TRUE(form.tsj->isActive());
    EXPECT_EQ(form.bellCore(), nullptr);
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
    form.N7->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.TrayNotifyIcon1->iconVisible());
    EXPECT_FALSE(form.tdr->isActive());
}

} // namespace
