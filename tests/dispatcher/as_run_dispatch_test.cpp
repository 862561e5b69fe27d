// What the bell core tells the as-run log: each reason a programme did not sound reaches it
// once, played programmes give a started/stopped pair, a suspend across a window is one
// "missed", and a log that cannot be written stops nothing.

#include "bell_core_fixture.h"

#include "core/clock.h"
#include "db/as_run_log.h"
#include "scheduler/sleep_watch.h"
#include "scheduler/today_plan_model.h"

#include <QColor>
#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

class AsRunDispatchTest : public BellCoreFixture
{
protected:
    static QString failed(const QString &reason) { return AsRunEvent::failed + QLatin1Char('|') + reason; }
};

TEST_F(AsRunDispatchTest, EachReasonReachesTheLogOncePerProgramme)
{
    const QString good = t.file(QStringLiteral("good.mp3"));
    const QString broken = t.file(QStringLiteral("broken.mp3"));
    player.refuse({broken});
    const QString gone = t.dir.filePath(QStringLiteral("gone.mp3"));
    const QString emptyFolder = t.dir.filePath(QStringLiteral("empty"));
    QDir().mkpath(emptyFolder);
    t.addSong(QStringLiteral("晨曲"), t.dir.filePath(QStringLiteral("lost.mp3")));

    using R = TodayTable::Row;
    const int played = t.add(
        R{QStringLiteral("好"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), QStringLiteral("1"), good});
    const int missing = t.add(
        R{QStringLiteral("缺文件"), QStringLiteral("08:10:00"), QStringLiteral("08:15:00"), QStringLiteral("1"), gone});
    const int folder = t.add(R{QStringLiteral("空文件夹"), QStringLiteral("08:20:00"), QStringLiteral("08:25:00"),
                               QStringLiteral("3"), emptyFolder});
    const int list = t.add(R{QStringLiteral("空列表"), QStringLiteral("08:30:00"), QStringLiteral("08:35:00"),
                             QStringLiteral("2"), QStringLiteral("晨曲")});
    const QString deadUrl = QStringLiteral("http://127.0.0.1:9/live");
    const int stream =
        t.add(R{QStringLiteral("广播"), QStringLiteral("08:40:00"), QStringLiteral("08:45:00"), QStringLiteral("4"), deadUrl});
    // The address refuses the connection: the stream fails before it sounds.
    player.streamDevice->failAfterStart[deadUrl] = PlaybackFault::Source;
    const int undecodable = t.add(R{QStringLiteral("坏文件"), QStringLiteral("08:50:00"), QStringLiteral("08:55:00"),
                                    QStringLiteral("1"), broken});
    setTime(7, 59, 0);
    startCore();

    runUntil(QTime(8, 40, 2));
    ASSERT_EQ(core->runningIid(), stream);
    EXPECT_FALSE(player.streaming()) << "the dead stream stopped by itself";
    runUntil(QTime(8, 59, 0));

    EXPECT_EQ(logOf(QStringLiteral("好")),
              (QStringList{AsRunEvent::started + QLatin1Char('|'), AsRunEvent::stopped + QLatin1Char('|')}));
    EXPECT_EQ(logOf(QStringLiteral("缺文件")), QStringList{failed(AsRunReason::fileMissing(gone))});
    EXPECT_EQ(logOf(QStringLiteral("空文件夹")), QStringList{failed(AsRunReason::folderEmpty)});
    const QStringList listLog = logOf(QStringLiteral("空列表"));
    ASSERT_EQ(listLog.size(), 1);
    EXPECT_TRUE(listLog[0].startsWith(failed(AsRunReason::listEmpty))) << qPrintable(listLog[0]);
    // The reason in Chinese only; the media layer's English words stay in the program's log.
    EXPECT_EQ(logOf(QStringLiteral("广播")), QStringList{failed(AsRunReason::streamDead)});
    EXPECT_EQ(logOf(QStringLiteral("坏文件")), QStringList{failed(QStringLiteral("文件已损坏或不是音频文件：") + broken)});

    EXPECT_EQ(t.state(played), playedState());
    for (int iid : {missing, folder, list, stream, undecodable})
        EXPECT_EQ(t.state(iid), failedState()) << iid;
}

// A file the player took and that then turns out to hold no sound is told like one refused at
// once; in a folder the next file plays, and the programme has sounded.
TEST_F(AsRunDispatchTest, AFileThatFailsOnceTakenIsToldAndTheFolderGoesOn)
{
    const QString bad = t.file(QStringLiteral("folder/a-bad.mp3"));
    const QString good = t.file(QStringLiteral("folder/b-good.wav"));
    const QString single = t.file(QStringLiteral("single.mp3"));
    player.library.failAfterStart[bad] = PlaybackFault::Format;
    player.library.failAfterStart[single] = PlaybackFault::Format;
    const int folder = t.add({QStringLiteral("文件夹"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"),
                              QStringLiteral("3"), t.dir.filePath(QStringLiteral("folder"))});
    const int one = t.add(
        {QStringLiteral("单曲"), QStringLiteral("08:10:00"), QStringLiteral("08:15:00"), QStringLiteral("1"), single});
    setTime(7, 59, 59);
    startCore();
    runUntil(QTime(8, 0, 2));
    EXPECT_EQ(player.current(), good);
    EXPECT_EQ(player.list(), QStringList{good}) << "the bad file left the list";
    runUntil(QTime(8, 20, 0));

    EXPECT_EQ(logOf(QStringLiteral("文件夹")),
              (QStringList{AsRunEvent::started + QLatin1Char('|'), AsRunEvent::stopped + QLatin1Char('|')}));
    EXPECT_EQ(t.state(folder), playedState());
    EXPECT_EQ(logOf(QStringLiteral("单曲")), QStringList{failed(QStringLiteral("文件已损坏或不是音频文件：") + single)});
    EXPECT_EQ(t.state(one), failedState());
}

TEST_F(AsRunDispatchTest, NoSoundDeviceIsTheReason)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    player.noSoundDevice();
    const int iid =
        t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), QStringLiteral("1"), a});
    setTime(7, 59, 59);
    startCore();
    runUntil(QTime(8, 2, 0));
    EXPECT_EQ(logOf(QStringLiteral("早铃")), QStringList{failed(AsRunReason::noSoundDevice)});
    EXPECT_EQ(t.state(iid), failedState());
}

TEST_F(AsRunDispatchTest, ASuspendMissesAndAClockStepMissesForItsOwnReason)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int slept =
        t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), QStringLiteral("1"), a});
    const int jumped =
        t.add({QStringLiteral("午铃"), QStringLiteral("12:00:00"), QStringLiteral("12:05:00"), QStringLiteral("1"), a});
    setTime(7, 59, 0);
    startCore();
    // A suspend: the wall clock and the steady clock (which counts the sleep) both move on
    // ten minutes. Not a change of the clock.
    clock = clock.addSecs(600);
    steady += 600 * 1000;
    core->tick();
    EXPECT_EQ(logOf(QStringLiteral("早铃")), (QStringList{row(AsRunEvent::missed, AsRunReason::asleep)}));
    EXPECT_TRUE(eventsOf(AsRunEvent::clockChanged).isEmpty());

    // The clock is set forward four hours: the noon bell is jumped over, for that reason.
    steady += clock.msecsTo(QDateTime(day, QTime(10, 0), Qt::UTC));
    setTime(10, 0, 0);
    core->tick();
    clock = clock.addSecs(4 * 3600);
    steady += 1500;
    core->tick();
    EXPECT_EQ(logOf(QStringLiteral("午铃")), (QStringList{row(AsRunEvent::missed, AsRunReason::clockAdjusted)}));
    EXPECT_EQ(eventsOf(AsRunEvent::clockChanged),
              QStringList{QStringLiteral("|时钟从2026-12-10 10:00:01变为2026-12-10 14:00:00")});
    EXPECT_EQ(t.state(slept), pastState());
    EXPECT_EQ(t.state(jumped), pastState());
    EXPECT_TRUE(player.starts().isEmpty());
}

TEST_F(AsRunDispatchTest, ProgrammesMissedBeforeTheStartAreToldOnceAcrossRestarts)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    // Resolved at 09:00: the morning bell was marked past, the noon one waits.
    t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:05:00"), QStringLiteral("1"), a,
           QStringLiteral("顺序播放"), 100, QStringLiteral("Y")});
    t.add({QStringLiteral("午铃"), QStringLiteral("12:00:00"), QStringLiteral("12:05:00"), QStringLiteral("1"), a});
    setTime(9, 0, 0);
    startCore();
    core->tick();
    // The program is started again the same day.
    core->stop();
    startCore();
    core->tick();

    EXPECT_EQ(logOf(QStringLiteral("早铃")), (QStringList{row(AsRunEvent::missed, AsRunReason::asleep)}));
    EXPECT_TRUE(logOf(QStringLiteral("午铃")).isEmpty());
}

TEST_F(AsRunDispatchTest, AWindowPassingWhileAnotherProgrammeRunsIsSkipped)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    t.add({QStringLiteral("长"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), a});
    const int inside =
        t.add({QStringLiteral("短"), QStringLiteral("08:10:00"), QStringLiteral("08:20:00"), QStringLiteral("1"), a});
    setTime(7, 59, 59);
    startCore();
    runUntil(QTime(8, 31, 0));
    EXPECT_EQ(logOf(QStringLiteral("短")),
              (QStringList{AsRunEvent::skipped + QLatin1Char('|') + AsRunReason::earlierRunning}));
    EXPECT_EQ(t.state(inside), pastState());
}

TEST_F(AsRunDispatchTest, ALogThatCannotBeWrittenStopsNothing)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int iid =
        t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), QStringLiteral("1"), a});
    {
        QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
        ASSERT_TRUE(q.exec(QStringLiteral("drop table b_bfrz")));
    }
    setTime(7, 59, 59);
    startCore();
    runUntil(QTime(8, 0, 10));
    EXPECT_EQ(player.current(), a);
    runUntil(QTime(8, 2, 0));
    // A row the database can never take is dropped; the marks behind it are written.
    EXPECT_EQ(t.state(iid), playedState());
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(core->pendingWrites(), 0);
}

TEST_F(AsRunDispatchTest, SleepAndWakeFromLogindAreLogged)
{
    FixedClock fixed(QDateTime(day, QTime(12, 0)));
    setAppClock(&fixed);
    SleepWatch watch;
    watch.prepareForSleep(true);
    fixed.advanceSecs(600);
    watch.prepareForSleep(false);
    setAppClock(nullptr);
    EXPECT_EQ(eventsOf(AsRunEvent::asleep).size(), 1);
    EXPECT_EQ(eventsOf(AsRunEvent::awake).size(), 1);
}

} // namespace

namespace {

// A song list with songs missing plays the others and says which are missing, as a partial
// failure: a problem row, and the state in orange in today's grid (also after a restart).
TEST_F(AsRunDispatchTest, AListWithMissingSongsIsAPartialFailure)
{
    const QString here = t.file(QStringLiteral("songs/here.mp3"));
    t.addSong(QStringLiteral("课间"), t.dir.filePath(QStringLiteral("songs/gone1.mp3")));
    t.addSong(QStringLiteral("课间"), here);
    t.addSong(QStringLiteral("课间"), t.dir.filePath(QStringLiteral("songs/gone2.mp3")));
    const int iid = t.add({QStringLiteral("课间音乐"), QStringLiteral("10:00:00"), QStringLiteral("10:10:00"),
                           QStringLiteral("2"), QStringLiteral("课间")});
    setTime(9, 59, 59);
    startCore();
    runUntil(QTime(10, 10, 0));

    EXPECT_EQ(player.list(), QStringList{here});
    // The missing songs are noted as the programme starts; that it sounded comes back from
    // the player a moment later (in the program, from the window's thread).
    EXPECT_EQ(logOf(QStringLiteral("课间音乐")),
              (QStringList{row(AsRunEvent::partial, QStringLiteral("歌曲列表中有2首歌曲找不到：gone1.mp3、gone2.mp3")),
                           row(AsRunEvent::started), row(AsRunEvent::stopped)}));
    EXPECT_EQ(t.state(iid), playedState());
    const QList<AsRunRecord> problems = asRunLog().day(day, true);
    ASSERT_EQ(problems.size(), 1) << "shown with 只看问题";

    TodayPlanModel model;
    model.setPlan(core->plan());
    const QModelIndex state = model.index(0, 6);
    EXPECT_EQ(state.data().toString(), QStringLiteral("已播放"));
    EXPECT_EQ(state.data(Qt::ForegroundRole).value<QColor>(), QColor(0xd0, 0x70, 0x00));
    EXPECT_TRUE(state.data(Qt::ToolTipRole).toString().contains(QStringLiteral("gone1.mp3")));

    // The orange is there again after a restart.
    core->stop();
    startCore();
    model.setPlan(core->plan());
    EXPECT_EQ(model.index(0, 6).data(Qt::ForegroundRole).value<QColor>(), QColor(0xd0, 0x70, 0x00));
}

} // namespace
