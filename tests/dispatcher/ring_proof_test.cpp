// Proof that a programme rang: what the player measured at the sound device reaches the
// programme's end row, a programme that stayed below -60 dBFS is "播放无声" (a problem, red in
// today's grid), and a device lost midway is told with the seconds it played. The level
// comes through the same path as from the real players: the player's reports to the
// programme player, queued to the core.

#include "bell_core_fixture.h"

#include "db/as_run_log.h"
#include "scheduler/today_plan_model.h"


namespace {

RingLevel measured(double seconds, double peak, double rms)
{
    RingLevel l;
    l.seconds = seconds;
    l.peakDbfs = peak;
    l.rmsDbfs = rms;
    return l;
}

class RingProofTest : public BellCoreFixture
{
protected:
    // One programme 08:00:00-08:01:00 (stopped at 08:00:56), its level told as the player
    // tells it: `during` at a track's end, `atStop` when it is stopped.
    AsRunRecord playOne(const std::optional<RingLevel> &during, const std::optional<RingLevel> &atStop)
    {
        iid = t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"),
                     QStringLiteral("1"), t.file(QStringLiteral("bell.mp3"))});
        player.library.endLevel = atStop;
        setTime(7, 59, 59);
        startCore();
        problems = 0;
        QObject::connect(core.get(), &BellCore::problemLogged, [this] { ++problems; });
        runUntil(QTime(8, 0, 30));
        if (during)
            Q_EMIT player.library.deviceReport(*during); // the library tells a track's level
        runUntil(QTime(8, 1, 0));
        const QList<AsRunRecord> rows = asRunLog().day(day);
        for (const AsRunRecord &r : rows)
            if (r.jmmc == QStringLiteral("早铃") && r.event != AsRunEvent::started)
                return r;
        ADD_FAILURE() << "no end row";
        return {};
    }
    int iid = 0;
    int problems = 0; // rows holding a problem, as the first tab hears of them
};

TEST_F(RingProofTest, TheEndRowKeepsWhatWentToTheDevice)
{
    const RingLevel silence = measured(56, RingLevel::kSilenceDbfs, RingLevel::kSilenceDbfs);
    RingLevel lost = measured(12.5, -6, -9);
    lost.deviceError = QStringLiteral("no such device: sound device failed");
    lost.failedAfter = 12.5;
    struct Case
    {
        const char *what;
        std::optional<RingLevel> during, atStop;
        QString event, reason, state;
        std::optional<RingLevel> row; // the level the row keeps
    } cases[] = {
        {"a -6 dBFS tone", {}, measured(56, -6, -9), AsRunEvent::stopped, {}, QStringLiteral("已播放"),
         measured(56, -6, -9)},
        {"a silent file (or the volume at 0: the same silence after the gain)", {}, silence, AsRunEvent::silent,
         AsRunReason::silent(RingLevel::kSilenceDbfs), QStringLiteral("播放无声"), silence},
        {"quiet, but above -60 dBFS once", {}, measured(56, -59, -70), AsRunEvent::stopped, {},
         QStringLiteral("已播放"), measured(56, -59, -70)},
        {"just below -60 dBFS throughout", {}, measured(56, -60.5, -70), AsRunEvent::silent,
         AsRunReason::silent(-60.5), QStringLiteral("播放无声"), measured(56, -60.5, -70)},
        {"the device lost midway", {}, lost, AsRunEvent::stopped, AsRunReason::deviceLost(12.5),
         QStringLiteral("已播放"), lost},
        {"a silent first track, a loud second", measured(30, RingLevel::kSilenceDbfs, RingLevel::kSilenceDbfs),
         measured(26, -3, -6), AsRunEvent::stopped, {}, QStringLiteral("已播放"), std::nullopt},
        {"a player that measures nothing", {}, {}, AsRunEvent::stopped, {}, QStringLiteral("已播放"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t.clear();
        core.reset();
        clock = QDateTime(day, QTime(7, 0), Qt::UTC);
        const AsRunRecord row = playOne(c.during, c.atStop);
        EXPECT_EQ(row.event, c.event);
        EXPECT_EQ(row.reason, c.reason);
        EXPECT_EQ(t.state(iid), std::make_pair(QStringLiteral("Y"), c.state));
        EXPECT_EQ(row.level.has_value(), c.during || c.atStop);
        if (c.row) {
            EXPECT_EQ(row.level, c.row);
        }
        if (c.during && c.atStop) {
            ASSERT_TRUE(row.level);
            EXPECT_DOUBLE_EQ(row.level->seconds, 56);
            EXPECT_DOUBLE_EQ(row.level->peakDbfs, -3);
        }
        EXPECT_EQ(problems, c.reason.isEmpty() ? 0 : 1);
        // Today's grid: red for no sound (the delegate goes by the state), orange with the
        // reason as tooltip for a device lost part-way.
        TodayPlanModel model;
        model.setPlan(core->plan());
        const QModelIndex state = model.index(0, 6);
        EXPECT_EQ(state.data().toString(), c.state);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(state.data(Qt::ToolTipRole).toString(), c.reason);
        }
        EXPECT_EQ(state.data(Qt::ForegroundRole).isValid(), c.event == AsRunEvent::stopped && !c.reason.isEmpty());
        core->stop();
        core.reset();
        asRunLog().prune(day.addDays(AsRunLog::kKeepDays + 1));
    }
}

// The end row waits for the player's word that it stopped: rows logged meanwhile come after
// it, and a player that never answers holds it no longer than the wait.
TEST_F(RingProofTest, TheEndRowWaitsForThePlayerInOrderAndNoLongerThanTheWait)
{
    const int bell = t.add({QStringLiteral("早铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"),
                            QStringLiteral("1"), t.file(QStringLiteral("bell.mp3"))});
    player.library.endLevel = measured(56, RingLevel::kSilenceDbfs, RingLevel::kSilenceDbfs);
    setTime(7, 59, 59);
    startCore();
    // The window's thread is busy: the player's confirmation does not come.
    QObject::disconnect(programmePlayer.get(), &ProgrammePlayer::reportStopped, core.get(), &BellCore::playerStopped);
    runUntil(QTime(8, 0, 56));
    AsRunRecord other;
    other.at = clock;
    other.event = AsRunEvent::checked;
    other.content = QStringLiteral("明天全部正常");
    core->logRecord(other);
    EXPECT_EQ(eventsOf(AsRunEvent::checked), QStringList()) << "waits behind the end row";
    EXPECT_EQ(t.state(bell), std::make_pair(QStringLiteral("Y"), QStringLiteral("已播放")));

    // The level told at Stop is in, the confirmation is not: after the wait the row goes.
    steady += BellCore::kLevelWaitMs;
    core->tick();
    QStringList events;
    for (const AsRunRecord &r : asRunLog().day(day))
        events.append(r.event);
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{AsRunEvent::silent, AsRunEvent::checked}));
    EXPECT_EQ(t.state(bell), std::make_pair(QStringLiteral("Y"), QStringLiteral("播放无声")));
}

} // namespace
