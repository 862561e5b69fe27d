// Two players sharing one timetable server (a private PostgreSQL of the test's own), each
// with its own program folder: an edit on one is resolved by the other; the server stopped
// mid-day leaves both with today's table and resolving tomorrow from their mirrors; the
// server back brings the next resolution back to it. And the main window started with the
// server down and no mirror: it says so, the clock runs, and the minute retry (off the
// clock's thread) brings today's timetable once the server answers, and tells of a server
// lost while running.

#include "app/main_window.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "db/sql_catalogue.h"
#include "scheduler/shared_timetable.h"
#include "scheduler/today_plan.h"
#include "scheduler/today_plan_model.h"
#include "support/hanging_proxy.h"
#include "support/private_pg.h"
#include "support/program_test.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace {

class TwoPlayersTest : public ProgramTest
{
protected:
    static void SetUpTestSuite() { pg = std::make_unique<PrivatePg>(); }
    static void TearDownTestSuite() { pg.reset(); }

    void SetUp() override
    {
        ProgramTest::SetUp();
        CHIMECAST_REQUIRE_PG(*pg);
        QString why;
        config = pg->newDatabase(QStringLiteral("players_%1").arg(++counter), &why);
        ASSERT_FALSE(config.database.isEmpty()) << qPrintable(why);
    }

    void TearDown() override
    {
        QString why;
        if (!pg->running())
            pg->restart(&why); // the next test starts from a running server
        ProgramTest::TearDown();
    }

    void openPlayer(Tdbhouse &db, const QString &folder)
    {
        QString why;
        ASSERT_TRUE(db.open(path(folder + QStringLiteral("/dat/qvrDemo.db")), &why)) << qPrintable(why);
        db.attachServer(std::make_unique<SharedServer>(config));
        ASSERT_TRUE(db.server()->connect(&why)) << qPrintable(why);
    }

    // What the timetable editor and the weekly assignment write, through their stores.
    static void editTimetable(Tdbhouse &db, const QString &sjmc, const QStringList &startsAndNames)
    {
        TimetableStore timetables(db);
        db.inTransaction([&] {
            timetables.deleteTimetable(sjmc);
            for (qsizetype i = 0; i + 1 < startsAndNames.size(); i += 2) {
                const QTime start = QTime::fromString(startsAndNames[i], QStringLiteral("HH:mm:ss"));
                TodayEntry p;
                p.sjmc = sjmc;
                p.jmmc = startsAndNames[i + 1];
                p.kssj = start.toString(QStringLiteral("HH:mm:ss"));
                p.jssj = start.addSecs(60).toString(QStringLiteral("HH:mm:ss"));
                p.wjpath = QStringLiteral("/bells/bell.wav");
                p.bfsc = QStringLiteral("00:01:00");
                p.yldx = 80;
                p.bffs = QStringLiteral("顺序播放");
                p.wjbz = QStringLiteral("1");
                timetables.saveProgramme(p, 0);
            }
        });
    }

    static void assignEveryDay(Tdbhouse &db, const QString &sjmc) { WeekStore(db).saveWeekly(QStringList(7, sjmc)); }

    // "jmmc over" of today's table of a player, by start time.
    static QStringList today(Tdbhouse &db)
    {
        QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
        QStringList rows;
        if (q.exec(QStringLiteral("select jmmc, over from b_sjbjr order by kssj")))
            while (q.next())
                rows.append(q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString());
        return rows;
    }

    static TimetableSource::Kind resolve(Tdbhouse &db, const QDateTime &at)
    {
        const TimetableSource source = refreshSharedTables(db, at);
        resolveIntoDatabase(db.connectionName(), at);
        return source.kind;
    }

    static inline std::unique_ptr<PrivatePg> pg;
    static inline int counter = 0;
    ServerConfig config;
};

TEST_F(TwoPlayersTest, AnEditOnOneIsResolvedByBothAndTheMirrorCarriesThemThroughAnOutage)
{
    Tdbhouse hall;
    Tdbhouse office;
    openPlayer(hall, QStringLiteral("hall"));
    openPlayer(office, QStringLiteral("office"));

    editTimetable(
        hall, QStringLiteral("冬季"),
        {QStringLiteral("08:00:00"), QStringLiteral("上课铃"), QStringLiteral("12:00:00"), QStringLiteral("午休铃")});
    assignEveryDay(hall, QStringLiteral("冬季"));

    const QDateTime morning(QDate(2024, 3, 14), QTime(7, 0));
    EXPECT_EQ(resolve(hall, morning), TimetableSource::Kind::server);
    EXPECT_EQ(resolve(office, morning), TimetableSource::Kind::server);
    const QStringList expected{QStringLiteral("上课铃 N"), QStringLiteral("午休铃 N")};
    EXPECT_EQ(today(office), expected) << "the office resolves the hall's edit";
    EXPECT_EQ(today(hall), expected);

    // Each player marks its own programmes.
    QSqlQuery mark(QSqlDatabase::database(hall.connectionName(), false));
    ASSERT_TRUE(mark.exec(QStringLiteral("update b_sjbjr set over='Y' where jmmc='上课铃'")));
    EXPECT_EQ(today(office), expected);

    // The server stops mid-day: today's tables stay, tomorrow comes from the mirrors.
    ASSERT_TRUE(pg->stop());
    EXPECT_EQ(today(hall), (QStringList{QStringLiteral("上课铃 Y"), QStringLiteral("午休铃 N")}));
    const QDateTime tomorrow(QDate(2024, 3, 15), QTime(0, 0, 6));
    for (Tdbhouse *db : {&hall, &office}) {
        const TimetableSource source = refreshSharedTables(*db, tomorrow);
        EXPECT_EQ(source.kind, TimetableSource::Kind::mirror);
        EXPECT_TRUE(source.notice.startsWith(QStringLiteral("使用本地备份的时间表（服务器无法连接）")))
            << qPrintable(source.notice);
        EXPECT_TRUE(source.notice.contains(QStringLiteral("17小时0分钟前"))) << qPrintable(source.notice);
        resolveIntoDatabase(db->connectionName(), tomorrow);
        EXPECT_EQ(today(*db), expected);
    }
    QString why;
    try {
        editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("09:00:00"), QStringLiteral("迟到铃")});
        ADD_FAILURE() << "an edit was accepted with the server gone";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().startsWith(Tdbhouse::kCannotSaveText)) << qPrintable(e.text());
    }

    // The server back: the next resolution uses it again (after the reconnect the minute
    // retry does in the program).
    ASSERT_TRUE(pg->restart(&why)) << qPrintable(why);
    ASSERT_TRUE(office.server()->connect(&why)) << qPrintable(why);
    editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("09:00:00"), QStringLiteral("迟到铃")});
    EXPECT_EQ(resolve(office, tomorrow), TimetableSource::Kind::server);
    EXPECT_EQ(today(office), QStringList{QStringLiteral("迟到铃 N")});
}

TEST_F(TwoPlayersTest, StartedWithTheServerDownAndNoMirrorItSaysSoAndTheRetryBringsTheDay)
{
    // Another server's folder, not running yet: the main window starts against it.
    writeFile(QStringLiteral("chimecast.ini"),
              QStringLiteral("[Judge]\nstrrqr=2024-03-13\nstrdbtype=pgsql\nstrdbhost=127.0.0.1\nstrdbport=%1\n"
                             "strdbname=%2\nstrdbuser=%3\nstrdbpassfile=%4\n")
                  .arg(config.port)
                  .arg(config.database, config.user, config.passwordFile)
                  .toUtf8());
    {
        Tdbhouse hall;
        openPlayer(hall, QStringLiteral("hall"));
        editTimetable(hall, QStringLiteral("冬季"), {QStringLiteral("09:00:00"), QStringLiteral("上课铃")});
        assignEveryDay(hall, QStringLiteral("冬季"));
    }
    ASSERT_TRUE(pg->stop());

    TForm1 form;
    form.show();
    ASSERT_TRUE(form.firstShowDone());
    form.startBellCore();
    auto *notice = form.findChild<QLabel *>(QStringLiteral("lfwqts"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(&form));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("没有时间表的备份"))) << qPrintable(notice->text());
    EXPECT_TRUE(form.tsj->isActive()) << "the clock runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.todayModel->plan().isValid(); }, 5000)) << "the bell core runs";
    EXPECT_TRUE(form.tfwq->isActive()) << "the server is retried";
    EXPECT_EQ(form.todayModel->rowCount(), 0);

    // A retry while the server is still down changes nothing and is armed again.
    QMetaObject::invokeMethod(form.tfwq, "timeout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.tfwq->isActive(); }, 10000));
    EXPECT_TRUE(notice->isVisibleTo(&form));

    QString why;
    ASSERT_TRUE(pg->restart(&why)) << qPrintable(why);
    QMetaObject::invokeMethod(form.tfwq, "timeout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisibleTo(&form); }, 10000)) << qPrintable(notice->text());
    EXPECT_TRUE(form.tfwq->isActive()) << "the server is still watched";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.todayModel->rowCount() == 1 && form.lsjb->text() == QStringLiteral("冬季"); }, 5000));
    EXPECT_EQ(form.todayModel->entryAt(0)->jmmc, QStringLiteral("上课铃"));

    // Lost again while running: the next minute says so, today's table stays.
    ASSERT_TRUE(pg->stop());
    QMetaObject::invokeMethod(form.tfwq, "timeout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(&form); }, 10000));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("使用本地备份的时间表（服务器无法连接）")))
        << qPrintable(notice->text());
    EXPECT_FALSE(dbhouse().server()->isUp());
    EXPECT_EQ(form.todayModel->rowCount(), 1);
}

} // namespace

namespace {

// A timetable server that stops answering while its connections stay open (a proxy between
// player and server stops forwarding): every wait on it ends within the bound, the window's
// event loop keeps turning meanwhile, and the server is taken as lost.
TEST_F(TwoPlayersTest, AHungServerIsGivenUpWithinTheBoundAndNothingWaitsLonger)
{
    HangingProxy proxy(config.port);
    ASSERT_NE(proxy.port(), 0);
    config.port = proxy.port();
    Tdbhouse office;
    openPlayer(office, QStringLiteral("office"));
    editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("08:00:00"), QStringLiteral("上课铃")});

    proxy.hang();
    int ticks = 0;
    QTimer clockLike;
    QObject::connect(&clockLike, &QTimer::timeout, [&] { ++ticks; });
    clockLike.start(100);
    QElapsedTimer waited;
    waited.start();
    try {
        editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("09:00:00"), QStringLiteral("迟到铃")});
        ADD_FAILURE() << "a change was taken by a server that does not answer";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().startsWith(Tdbhouse::kCannotSaveText)) << qPrintable(e.text());
    }
    EXPECT_LT(waited.elapsed(), 10000) << "given up within ten seconds";
    EXPECT_GT(ticks, 10) << "the window's timers ran while it waited";
    EXPECT_FALSE(office.server()->isUp());
    // Lost: reads come from the mirror, changes are refused at once.
    waited.restart();
    EXPECT_THROW(editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("10:00:00"), QStringLiteral("铃")}),
                 DbError);
    EXPECT_LT(waited.elapsed(), 1000);

    // Answering again: the next connect (the minute retry's) brings it back.
    proxy.resume();
    QString why;
    ASSERT_TRUE(office.server()->connect(&why)) << qPrintable(why);
    editTimetable(office, QStringLiteral("冬季"), {QStringLiteral("09:00:00"), QStringLiteral("迟到铃")});
}

// The server hangs shortly before midnight: the window's clock keeps going, the bell core
// resolves the new day from the mirror at once, and the copy that was not answered ends in the
// backup notice.
TEST_F(TwoPlayersTest, AServerHungAtTheDayChangeDelaysNoResolution)
{
    HangingProxy proxy(config.port);
    ASSERT_NE(proxy.port(), 0);
    {
        Tdbhouse hall;
        openPlayer(hall, QStringLiteral("hall"));
        editTimetable(hall, QStringLiteral("冬季"), {QStringLiteral("00:00:30"), QStringLiteral("早铃")});
        assignEveryDay(hall, QStringLiteral("冬季"));
    }
    writeFile(QStringLiteral("chimecast.ini"),
              QStringLiteral("[Judge]\nstrrqr=2024-03-14\nstrdbtype=pgsql\nstrdbhost=127.0.0.1\nstrdbport=%1\n"
                             "strdbname=%2\nstrdbuser=%3\nstrdbpassfile=%4\n")
                  .arg(proxy.port())
                  .arg(config.database, config.user, config.passwordFile)
                  .toUtf8());
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(23, 59, 50)));
    TForm1 form;
    form.show();
    form.startBellCore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.todayModel->plan().isValid(); }, 5000));
    // The first copy from the server is in before the hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.todayModel->rowCount() == 1; }, 10000));

    proxy.hang();
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(0, 0, 5)));
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.todayModel->plan().date == QDate(2024, 3, 15); }, 5000));
    EXPECT_LT(waited.elapsed(), 3000) << "resolved from the mirror without waiting for the server";
    EXPECT_EQ(form.todayModel->rowCount(), 1);
    form.tsjTimer();
    EXPECT_EQ(form.lsj->text(), QStringLiteral("00:00:05")) << "the clock is served";
    auto *notice = form.findChild<QLabel *>(QStringLiteral("lfwqts"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(&form); }, 12000));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("使用本地备份的时间表（服务器无法连接）")))
        << qPrintable(notice->text());
    EXPECT_FALSE(dbhouse().server()->isUp());
}

} // namespace
