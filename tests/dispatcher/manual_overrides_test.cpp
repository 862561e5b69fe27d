/*
 * Tests the operator's menu actions on today's grid: playing the highlighted entry now, stopping
 * it, inserting music, pausing automatic play and opening an entry's location. Each test fills
 * today's table, sets the fixture clock, then calls start(), which starts the core, binds the grid
 * model to the core's plan and builds ManualOverrides over the four actions, the view and
 * recording callbacks. Actions go through trigger(), so the calls the overrides queue to the core
 * are delivered before the checks. Results are read from the fake player, the actions' enabled and
 * checked states, the core's running iid, row states and the as-run log.
 */
#include "bell_core_fixture.h"

#include "db/as_run_log.h"
#include "scheduler/manual_overrides.h"
#include "scheduler/today_plan_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QTableView>

namespace {

class ManualOverridesTest : public BellCoreFixture
{
protected:
    // Starts the core at the clock's time and puts the overrides on today's grid.
    void start()
    {
        startCore();
        // Keeps the grid following every later plan change, while the setPlan call after it loads
        // the plan already there, so the grid is filled before the overrides see it.
        QObject::connect(core.get(), &BellCore::planChanged, &model, &TodayPlanModel::setPlan);
        model.setPlan(core->plan());
        view.setModel(&model);
        // On an empty grid no row is made current, which is the case the empty-grid test relies
        // on.
        if (model.rowCount() > 0)
            view.setCurrentIndex(model.index(0, 0));
        ManualOverridesContext c;
        c.N3 = &N3;
        c.N21 = &N21;
        c.N23 = &N23;
        c.N25 = &N25;
        c.DBGrid4 = &view;
        c.model = &model;
        c.core = core.get();
        c.stopAllPlayback = [this] { programmePlayer->stopAll(true, true); };
        // Records how often the manual player was asked for and whether the core was still
        // automatic at that moment, so a test can show the timers keep running.
        c.openManualPlayer = [this](QWidget *) {
            ++manualPlayerOpened;
            automaticWhileManualPlayerOpen = core->automatic();
        };
        c.openUrl = [this](const QUrl &url) { opened.append(url); };
        overrides = std::make_unique<ManualOverrides>(c);
    }
    // Delivers what the overrides asked of the core (queued, as across the threads).
    void trigger(QAction &action)
    {
        action.trigger();
        // Without this the overrides' queued requests would stay in the event queue, and the
        // checks would see the core before it acted on them.
        QCoreApplication::sendPostedEvents();
    }
    void highlight(int row) { view.setCurrentIndex(model.index(row, 0)); }

    void SetUp() override
    {
        a = t.file(QStringLiteral("a.mp3"));
        b = t.file(QStringLiteral("b.mp3"));
    }

    TodayPlanModel model;
    QTableView view;
    QAction N3{QStringLiteral("手动播放此节目")};
    QAction N21{QStringLiteral("停止手动播放节目")};
    QAction N23{QStringLiteral("人工插播音乐")};
    QAction N25{QStringLiteral("停止自动播放")};
    std::unique_ptr<ManualOverrides> overrides;
    int manualPlayerOpened = 0;
    bool automaticWhileManualPlayerOpen = false;
    QList<QUrl> opened;
    QString a;
    QString b;
};

} // namespace

TEST_F(ManualOverridesTest, PlayNowAndStopWithoutTouchingTheSchedule)
{
    const QString url = QStringLiteral("http://127.0.0.1:8000/live");
    const int fileEntry =
        t.add({QStringLiteral("升旗"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    t.add({QStringLiteral("广播"), QStringLiteral("09:00:00"), QStringLiteral("09:10:00"), QStringLiteral("4"), url});
    setTime(7, 0, 0);
    start();

    // Row 0 is current from start(), so the 08:00 entry plays at 07:00; the running iid stays 0
    // and the row keeps its waiting state.
    trigger(N3);
    EXPECT_EQ(player.current(), a);
    EXPECT_FALSE(N23.isEnabled());
    EXPECT_FALSE(N25.isEnabled());
    EXPECT_EQ(player.caption(), QStringLiteral("播放列表 正在播放：升旗"));
    EXPECT_EQ(core->runningIid(), 0);
    EXPECT_EQ(t.state(fileEntry), waitingState());

    // A network entry next: the stream panel covers the list; a file entry brings it back.
    highlight(1);
    trigger(N3);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(player.streaming());
    EXPECT_TRUE(player.streamPanelShown());
    highlight(0);
    trigger(N3);
    EXPECT_FALSE(player.streaming());
    EXPECT_FALSE(player.streamPanelShown());
    EXPECT_TRUE(player.playing());

    // Stopping by hand empties the list, enables the other two actions again and puts back the
    // bare caption.
    trigger(N21);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(player.list().isEmpty());
    EXPECT_TRUE(N23.isEnabled());
    EXPECT_TRUE(N25.isEnabled());
    EXPECT_EQ(player.caption(), QStringLiteral("播放列表"));
}

TEST_F(ManualOverridesTest, PlayNowOnAnEmptyGridDoesNothing)
{
    start();
    // Something already sounds; the empty-grid check is that play-now stops nothing and leaves the
    // track as it was.
    player.playByHand(a);
    trigger(N3);
    EXPECT_TRUE(player.sounding()) << "nothing was stopped";
    EXPECT_EQ(player.current(), a);
    EXPECT_TRUE(N23.isEnabled());
    overrides->DBGrid4DblClick();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ManualOverridesTest, DueProgrammeStartsOverAManualOneAndItsEndStopsBoth)
{
    const int due =
        t.add({QStringLiteral("定时"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    const int manual =
        t.add({QStringLiteral("手动"), QStringLiteral("09:00:00"), QStringLiteral("09:10:00"), QStringLiteral("1"), b});
    setTime(8, 0, 0);
    start();
    ASSERT_EQ(core->runningIid(), due);

    // The operator plays the 09:00 entry now over the running programme.
    highlight(1);
    trigger(N3);
    EXPECT_EQ(player.current(), b);
    // The manual track replaces the sound but not the schedule: the core still counts the 08:00
    // programme as running.
    EXPECT_EQ(core->runningIid(), due);

    // At 08:09:56 the 08:10:00 end is already due; it stops both tracks, marks only the scheduled
    // row played, and leaves the hand-played row waiting.
    runUntil(QTime(8, 9, 56));
    EXPECT_FALSE(player.playing()); // the dispatcher's end presses Stop for both
    EXPECT_EQ(t.state(due), playedState());
    EXPECT_EQ(t.state(manual), waitingState());
}

TEST_F(ManualOverridesTest, StoppingAutomaticPlayKeepsTheRunningProgrammesEnd)
{
    const int iid =
        t.add({QStringLiteral("节目"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    t.add({QStringLiteral("下一个"), QStringLiteral("08:20:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), b});
    setTime(8, 0, 0);
    start();

    // N25 acts as a toggle: the first trigger checks it, turns the core's automatic mode off and
    // empties the player.
    trigger(N25);
    EXPECT_TRUE(N25.isChecked());
    EXPECT_TRUE(overrides->automaticPlayStopped());
    EXPECT_FALSE(core->automatic());
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(player.list().isEmpty());

    runUntil(QTime(8, 19, 0));
    EXPECT_EQ(t.state(iid), playedState()); // its end still came
    // The 08:20 programme is not due yet at 08:19; the single start is the 08:00 programme, so
    // stopping automatic play started nothing new.
    EXPECT_EQ(player.starts().size(), 1);   // and nothing new started

    trigger(N25);
    EXPECT_FALSE(N25.isChecked());
    EXPECT_TRUE(core->automatic());
    // Turning automatic play back on does not refill the list; sound returns only when the 08:20
    // entry is due.
    EXPECT_TRUE(player.list().isEmpty()); // the emptied list is not restored
    runUntil(QTime(8, 20, 0));
    EXPECT_EQ(player.current(), b);
}

TEST_F(ManualOverridesTest, InsertMusicStopsAndOpensTheManualPlayerWithTimersRunning)
{
    t.add({QStringLiteral("节目"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    start();
    trigger(N3);
    trigger(N23); // disabled while a programme started by hand plays
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(manualPlayerOpened, 0);

    // Stop, play and stop again leave nothing started by hand, so the programme that the 08:00
    // tick starts is a scheduled one.
    trigger(N21);
    trigger(N3);
    trigger(N21);
    setTime(8, 0, 0);
    core->tick(); // a scheduled programme does not disable it
    ASSERT_TRUE(player.playing());
    trigger(N23);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(player.list().isEmpty());
    EXPECT_EQ(player.caption(), QStringLiteral("播放列表"));
    EXPECT_EQ(manualPlayerOpened, 1);
    EXPECT_TRUE(automaticWhileManualPlayerOpen);
}

TEST_F(ManualOverridesTest, DoubleClickOpensTheEntrysLocation)
{
    const QString folder = t.dir.filePath(QStringLiteral("songs"));
    t.file(QStringLiteral("songs/x.mp3"));
    struct Case
    {
        QString path;
        QUrl expected;
    };
    const Case cases[] = {
        {folder, QUrl::fromLocalFile(folder)},
        {a, QUrl::fromLocalFile(t.dir.path())},
        {QStringLiteral("http://127.0.0.1:8000/live"), QUrl(QStringLiteral("http://127.0.0.1:8000/live"))},
        {t.dir.filePath(QStringLiteral("gone/y.mp3")), QUrl()},
        {QString(), QUrl()},
    };
    // A folder opens itself, a file opens its folder, a network address is kept as it is, and a
    // missing path or an empty one gives an empty URL.
    for (const Case &c : cases)
        EXPECT_EQ(ManualOverrides::locationFor(c.path), c.expected) << c.path.toStdString();

    t.add({QStringLiteral("文件夹"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("3"),
           folder});
    t.add({QStringLiteral("丢失"), QStringLiteral("09:00:00"), QStringLiteral("09:10:00"), QStringLiteral("1"),
           t.dir.filePath(QStringLiteral("gone.mp3"))});
    start();
    // Row 0 is opened through the view's own signal, and row 1 through the handler directly; only
    // the folder URL is recorded.
    Q_EMIT view.doubleClicked(model.index(0, 0));
    highlight(1);
    overrides->DBGrid4DblClick(); // nothing to open for a missing file
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(ManualOverridesTest, ManualStartAndStopAreInTheAsRunLog)
{
    const QString gone = t.dir.filePath(QStringLiteral("gone.mp3"));
    t.add({QStringLiteral("升旗"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), QStringLiteral("1"), a});
    t.add({QStringLiteral("早操"), QStringLiteral("09:00:00"), QStringLiteral("09:10:00"), QStringLiteral("1"), gone});
    start();
    trigger(N3);
    trigger(N21);
    highlight(1);
    trigger(N3);
    QStringList rows;
    for (const AsRunRecord &r : asRunLog().day(day))
        rows.append(QStringLiteral("%1|%2|%3|%4").arg(r.jmmc, r.event).arg(r.items).arg(r.reason));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("升旗|手动播放|1|"), QStringLiteral("升旗|手动停止|-1|"),
                                 QStringLiteral("早操|手动播放|0|") + AsRunReason::fileMissing(gone)}));
}
