/*
 * Tests of the bell core built through BellCoreFixture, each following the same pattern: fill
 * today's table with entries, set the wall clock, start the core, then move time with runUntil or
 * call tick directly. Each test then checks the player, the rows' state pairs (over flag and bfzt)
 * and the core's signals. The checks show the stop time falling four seconds before an entry's end
 * and a row being marked only when its programme stops or its time passes. They also show that a
 * later or overlapping entry waits for the running one, and that sleep, midnight, a lost database
 * and a server re-import still leave the day resolved.
 */
#include "bell_core_fixture.h"

#include <QSignalSpy>

TEST_F(BellCoreFixture, LateStartPlaysFromTheFirstItemAndStopsFourSecondsEarly)
{
    const QString a = t.file(QStringLiteral("music/a.mp3"));
    // The fourth field is the entry's kind (the log shows it as "kind 1"); the volume of 50 shows
    // as 84 on the player.
    const int iid = t.add({QStringLiteral("早操"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"),
                           QStringLiteral("1"), a, QStringLiteral("顺序播放"), 50});

    setTime(8, 10, 0);
    // The core starts at 08:10, ten minutes late but inside the entry's window, so it still plays
    // from the first item.
    startCore();
    EXPECT_EQ(player.current(), a);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.volume(), 84);
    EXPECT_EQ(player.caption(), QStringLiteral("播放列表 正在播放:早操"));
    EXPECT_EQ(core->runningIid(), iid);
    // The stop time is four seconds before the 08:30:00 end.
    EXPECT_EQ(core->stopTime(), QStringLiteral("8:29:56"));

    runUntil(QTime(8, 29, 55, 500));
    EXPECT_TRUE(player.playing());
    // Half a second before the stop time the row is still waiting: it is marked only when the
    // programme stops.
    EXPECT_EQ(t.state(iid), waitingState());

    runUntil(QTime(8, 29, 56));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(core->runningIid(), 0);
    EXPECT_EQ(player.caption(), QStringLiteral("播放列表"));
    EXPECT_EQ(t.state(iid), playedState());
    // The play list stays as the programme left it.
    EXPECT_EQ(player.list(), QStringList{a});
}

// The tracks of a folder programme follow each other as each one ends at the sound device,
// in the folder's order, and the list runs out before the stop time without a sound.
TEST_F(BellCoreFixture, AFolderProgrammesTracksFollowEachOtherAsEachEnds)
{
    const QString one = t.file(QStringLiteral("songs/1.mp3"));
    const QString two = t.file(QStringLiteral("songs/2.wav"));
    const QString three = t.file(QStringLiteral("songs/3.mid"));
    t.add({QStringLiteral("三首歌"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("3"),
           t.dir.filePath(QStringLiteral("songs"))});
    setTime(8, 0, 0);
    startCore();
    EXPECT_EQ(player.current(), one);
    // The library reporting the end of a track makes the player move to the next file in the list.
    player.library.finish();
    EXPECT_EQ(player.current(), two);
    player.library.finish();
    EXPECT_EQ(player.current(), three);
    // The .mid file plays through the media device rather than the library, so its end is reported
    // by the media side.
    EXPECT_TRUE(player.media.playing());
    player.media.finish();
    EXPECT_EQ(player.starts(), (QStringList{one, two, three}));
    EXPECT_TRUE(player.current().isEmpty()) << "the list has run out";
    EXPECT_FALSE(player.sounding());
    // The row added first has id 1; running out of tracks does not end it early.
    EXPECT_EQ(core->runningIid(), 1) << "the programme runs to its stop time";
}

TEST_F(BellCoreFixture, EntriesOutsideAStartableWindowNeverStart)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int shortOne =
        t.add({QStringLiteral("铃"), QStringLiteral("08:00:00"), QStringLiteral("08:00:04"), QStringLiteral("1"), a});
    const int done = t.add({QStringLiteral("已完成"), QStringLiteral("09:00:00"), QStringLiteral("09:30:00"),
                            QStringLiteral("1"), a, QStringLiteral("顺序播放"), 100, QStringLiteral("Y")});
    const int night =
        t.add({QStringLiteral("夜间"), QStringLiteral("23:00:00"), QStringLiteral("01:00:00"), QStringLiteral("1"), a});
    setTime(7, 59, 50);
    startCore();

    for (const auto &[from, to] :
         {std::pair{QTime(7, 59, 50), QTime(8, 0, 10)}, std::pair{QTime(8, 59, 50), QTime(9, 30, 10)},
          std::pair{QTime(22, 59, 50), QTime(23, 59, 59)}}) {
        // Each loop jumps the wall clock to ten seconds before an entry and ticks past it; the
        // last range stops at 23:59:59 because runUntil only moves within `day`.
        clock = QDateTime(day, from, Qt::UTC);
        runUntil(to);
    }
    EXPECT_TRUE(player.starts().isEmpty());
    EXPECT_EQ(core->runningIid(), 0);
    // Passed entries are marked past, as the daily resolution would have marked them.
    EXPECT_EQ(t.state(shortOne), pastState());
    EXPECT_EQ(t.state(night), pastState());
    // The entry added as already over is still marked past, though it never played.
    EXPECT_EQ(t.state(done), pastState());
}

TEST_F(BellCoreFixture, OverlappingEntryStartsAfterTheFirstEnds)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const QString b = t.file(QStringLiteral("b.mp3"));
    const int first =
        t.add({QStringLiteral("甲"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), a});
    const int second =
        t.add({QStringLiteral("乙"), QStringLiteral("08:20:00"), QStringLiteral("08:40:00"), QStringLiteral("1"), b});
    setTime(7, 59, 59);
    startCore();
    QSignalSpy started(core.get(), &BellCore::programmeStarted);
    std::pair<QString, QString> secondWhenFirstEnded;
    // Reads the second row's state at the moment the first ends, to show that ending the first
    // does not mark the overlapping one.
    QObject::connect(core.get(), &BellCore::programmeEnded, [&](int iid) {
        if (iid == first)
            secondWhenFirstEnded = t.state(second);
    });

    runUntil(QTime(8, 29, 55, 500));
    EXPECT_EQ(started.count(), 1);
    runUntil(QTime(8, 29, 56));
    EXPECT_EQ(t.state(first), playedState());
    // It starts after the first, so the first one's end does not mark it.
    EXPECT_EQ(secondWhenFirstEnded, waitingState());
    // The second starts in the same second as the first stops, from its first item.
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(1).at(0).value<TodayEntry>().iid, second);
    EXPECT_EQ(player.current(), b);
    // The second starts at 08:29:56 and stops four seconds before its 08:40:00 end.
    EXPECT_EQ(core->stopTime(), QStringLiteral("8:39:56"));

    runUntil(QTime(8, 39, 56));
    EXPECT_EQ(t.state(second), playedState());
    EXPECT_FALSE(player.playing());
}

TEST_F(BellCoreFixture, EndOfAProgrammeLeavesEarlierEntriesThatNeverRanUnplayed)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int skipped =
        t.add({QStringLiteral("早"), QStringLiteral("07:00:00"), QStringLiteral("07:30:00"), QStringLiteral("1"), a});
    const int played =
        t.add({QStringLiteral("中"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    const int after =
        t.add({QStringLiteral("后"), QStringLiteral("10:00:00"), QStringLiteral("10:10:00"), QStringLiteral("1"), a});
    // The program starts at 08:00: the 07:00 entry never ran.
    setTime(8, 0, 0);
    startCore();
    EXPECT_EQ(core->runningIid(), played);
    // At the 08:00 start the 07:00 entry is already marked past, and the end of the 08:00
    // programme leaves it that way.
    EXPECT_EQ(t.state(skipped), pastState());
    runUntil(QTime(8, 9, 56));
    EXPECT_EQ(t.state(skipped), pastState());
    EXPECT_EQ(t.state(played), playedState());
    EXPECT_EQ(t.state(after), waitingState());
}

TEST_F(BellCoreFixture, VolumeAndPlayModesComeFromTheProgrammeItself)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int silent = t.add({QStringLiteral("静"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"),
                              QStringLiteral("1"), a, QStringLiteral("随机播放"), 0});
    t.add({QStringLiteral("响"), QStringLiteral("08:20:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), a,
           QStringLiteral("顺序播放"), 100});
    t.add({QStringLiteral("循环"), QStringLiteral("08:40:00"), QStringLiteral("08:50:00"), QStringLiteral("1"), a,
           QStringLiteral("顺序循环"), 50});
    setTime(7, 59, 59);
    startCore();

    runUntil(QTime(8, 0, 0));
    EXPECT_EQ(core->runningIid(), silent);
    // Volume 0 gives 0 on the player, 100 gives 169 and 50 gives 84.
    EXPECT_EQ(player.volume(), 0);
    // The first mode turns on both random and loop; the second turns on neither and the third
    // turns on loop only.
    EXPECT_TRUE(player.randomMode());
    EXPECT_TRUE(player.loopMode());

    runUntil(QTime(8, 20, 0));
    EXPECT_EQ(player.volume(), 169);
    EXPECT_FALSE(player.randomMode());
    EXPECT_FALSE(player.loopMode());

    runUntil(QTime(8, 40, 0));
    EXPECT_EQ(player.volume(), 84);
    EXPECT_FALSE(player.randomMode());
    EXPECT_TRUE(player.loopMode());
}

TEST_F(BellCoreFixture, APausedTrackGivesWayToTheProgramme)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    t.add({QStringLiteral("节目"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    // The second argument leaves the hand-played track paused, as the assertion checks.
    player.playByHand(t.file(QStringLiteral("earlier.mp3")), true);
    ASSERT_TRUE(player.paused());

    setTime(8, 0, 0);
    startCore();
    // The bell goes out alone: the paused track is stopped, the programme's first item plays.
    EXPECT_EQ(player.current(), a);
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.paused());
    EXPECT_TRUE(player.library.sounding()) << "the programme sounds";
    EXPECT_EQ(player.list(), QStringList{a});
}

TEST_F(BellCoreFixture, NetworkProgrammePlaysTheStreamWithoutPressingPlay)
{
    const QString url = QStringLiteral("http://127.0.0.1:8000/live");
    const int iid = t.add(
        {QStringLiteral("广播"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("4"), url});

    setTime(8, 0, 0);
    startCore();
    // Kind 4 plays the address as a stream: nothing goes through the play list and the stream
    // panel is shown.
    EXPECT_TRUE(player.starts().isEmpty());
    EXPECT_TRUE(player.streaming());
    EXPECT_EQ(player.streamUrl(), url);
    EXPECT_TRUE(player.streamPanelShown());
    EXPECT_TRUE(player.list().isEmpty());

    runUntil(QTime(8, 9, 56));
    EXPECT_FALSE(player.streaming());
    EXPECT_FALSE(player.streamPanelShown());
    EXPECT_EQ(t.state(iid), playedState());
}

TEST_F(BellCoreFixture, TheDayEndMomentComesAfterTheLastWaitingEntryOnly)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    t.add({QStringLiteral("一"), QStringLiteral("17:00:00"), QStringLiteral("17:10:00"), QStringLiteral("1"), a});
    t.add({QStringLiteral("二"), QStringLiteral("17:20:00"), QStringLiteral("17:30:00"), QStringLiteral("1"), a});
    setTime(16, 59, 0);
    startCore();
    QSignalSpy last(core.get(), &BellCore::lastProgrammeEnded);
    runUntil(QTime(17, 9, 57));
    // The first entry ended at 17:09:56, but the signal waits while the second is still waiting.
    EXPECT_EQ(last.count(), 0); // one entry still waits
    runUntil(QTime(17, 29, 56));
    EXPECT_EQ(last.count(), 1);
}

TEST_F(BellCoreFixture, MissedStopSecondStillEndsTheProgramme)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const int first =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), a});
    const int slept =
        t.add({QStringLiteral("二"), QStringLiteral("08:40:00"), QStringLiteral("08:50:00"), QStringLiteral("1"), a});
    const int next =
        t.add({QStringLiteral("三"), QStringLiteral("09:00:00"), QStringLiteral("09:30:00"), QStringLiteral("1"), a});
    setTime(8, 0, 0);
    startCore();
    ASSERT_EQ(core->runningIid(), first);

    // The machine sleeps from 08:20 to 09:05 (the steady clock counts the sleep): no tick
    // came in the stop second.
    setTime(8, 20, 0);
    core->tick();
    setTime(9, 5, 0, 200);
    // The steady clock is moved by the same 45 minutes and 200 ms as the wall clock, so the gap
    // reads as time that passed.
    steady += 45 * 60 * 1000 + 200;
    core->tick();
    EXPECT_EQ(t.state(first), playedState());
    // 08:40–08:50 passed while asleep, so it is marked past; 09:00–09:30 is still open at 09:05
    // and starts.
    EXPECT_EQ(t.state(slept), pastState()); // not started late
    EXPECT_EQ(core->runningIid(), next);

    // Asleep over midnight: the programme ends at the first look the next morning, which
    // also resolves the new day.
    clock = QDateTime(day.addDays(1), QTime(6, 0, 0), Qt::UTC);
    steady += 21 * 3600 * 1000;
    core->tick();
    EXPECT_EQ(core->runningIid(), 0);
    // The row of the old day is gone, so its state comes back empty.
    EXPECT_EQ(t.state(next).first, QString()) << "the new day's table replaced the old one";
    EXPECT_EQ(core->plan().date, day.addDays(1));
}

TEST_F(BellCoreFixture, ADatabaseThatGoesAwayDoesNotStopTheSchedule)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    const QString b = t.file(QStringLiteral("b.mp3"));
    const int one =
        t.add({QStringLiteral("一"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    const int two =
        t.add({QStringLiteral("二"), QStringLiteral("08:20:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), b});
    // The core uses the test's connection, so closing it below takes the database away from the
    // core.
    ownConnection = false;
    setTime(8, 0, 0);
    startCore();
    ASSERT_EQ(core->runningIid(), one);

    // The database is gone (closed under the core): the plan in memory keeps deciding.
    dbhouse().close();
    runUntil(QTime(8, 20, 1));
    EXPECT_EQ(core->runningIid(), two);
    EXPECT_EQ(player.current(), b);
    EXPECT_TRUE(core->writesFailing());
    // Writes that fail are kept as pending while the in-memory plan records the first programme as
    // played.
    EXPECT_GT(core->pendingWrites(), 0);
    EXPECT_EQ(core->plan().find(one)->bfzt, QStringLiteral("已播放"));
}

namespace {

// A global list, because the message handler is a plain function with no captured state.
QStringList schedulerLog;

void captureSchedulerLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Keeps only the scheduler's category, so other messages do not change the expected list.
    if (QLatin1String(context.category) == QLatin1String("chimecast.scheduler"))
        schedulerLog.append(message);
}

} // namespace

TEST_F(BellCoreFixture, StartedStoppedAndSkippedProgrammesAreLogged)
{
    const QString a = t.file(QStringLiteral("a.mp3"));
    t.add({QStringLiteral("早读"), QStringLiteral("07:00:00"), QStringLiteral("07:20:00"), QStringLiteral("1"), a});
    const int bell =
        t.add({QStringLiteral("上课"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    schedulerLog.clear();
    // The handler is installed before the core starts and restored before the check, so only this
    // run's messages are compared.
    const QtMessageHandler previous = qInstallMessageHandler(captureSchedulerLog);
    setTime(8, 0, 0);
    startCore();
    runUntil(QTime(8, 9, 56));
    qInstallMessageHandler(previous);

    // Four lines in order: the plan taken, the 07:00 entry skipped at start, the 08:00 entry
    // started with its kind and file, and the same entry stopped.
    EXPECT_EQ(schedulerLog,
              (QStringList{QStringLiteral("today's plan taken from the database: 时间表1, 2 programmes"),
                           QStringLiteral("programme skipped, its time passed: 早读 07:00:00-07:20:00"),
                           QStringLiteral("programme started: 上课 08:00:00-08:10:00 (kind 1) ") + a,
                           QStringLiteral("programme stopped, played: 上课 (entry %1)").arg(bell)}));
}

// With a timetable server, a re-import waits for the server's copy before it resolves and says
// what changed; a copy that cannot be made leaves it to the mirror.
TEST_F(BellCoreFixture, AReimportWithAServerWaitsForTheServersCopy)
{
    usesServer = true;
    setTime(8, 0, 0);
    startCore();
    QSignalSpy asked(core.get(), &BellCore::mirrorRefreshRequested);
    QSignalSpy reimported(core.get(), &BellCore::reimported);
    // With a server in use, the re-import first asks for the mirror to be refreshed.
    core->reimport();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(reimported.count(), 0) << "not before the copy is in";
    // The refresh reports failure with a message, and the re-import still resolves once it is
    // told.
    core->mirrorRefreshed(false, QStringLiteral("使用本地备份的时间表（服务器无法连接）"));
    EXPECT_EQ(reimported.count(), 1);
}

