// The scheduler put into the real main window, over the data module, the settings object
// and the real main player (with recording engines): a programme starts from the
// window's timetable, plays through the player, ends marked in the database, and the
// day-end shutdown closes the window with a dry-run power-off.

#include "app/main_window.h"
#include "app/scheduler_context.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "platform/media_player.h"
#include "platform/power_off.h"
#include "player/library_engine.h"
#include "player/main_player.h"
#include "player/main_player_panel.h"
#include "player/play_list.h"
#include "scheduler/broadcast_scheduler.h"
#include "scheduler/dispatcher.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/manual_overrides.h"
#include "db/as_run_log.h"
#include "scheduler/scheduled_shutdown.h"
#include "scheduler/stream_player.h"
#include "support/program_test.h"
#include "support/today_rows.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QSlider>
#include <QTableView>
#include <QTimer>

namespace {

// Records each stop and play call in `log` so a test can check which file the main player sent to
// the library; every file reports a length of 60 seconds.
class RecordingLibrary final : public LibraryEngine
{
public:
    void stop() override { log.append(QStringLiteral("stop")); }
    void init() override {}
    void play(const QString &path) override { log.append(QStringLiteral("play:") + path); }
    int lengthSecs(const QString &) override { return 60; }
    void pause() override {}
    void resume() override {}
    QStringList log;
};

// The audio library with no sound card: every file is refused for the device.
class NoDeviceLibrary final : public LibraryEngine
{
public:
    void stop() override {}
    void init() override {}
    void play(const QString &) override {}
    QString failure() override { return QStringLiteral("no such device: cannot open sound device (default)"); }
    bool failureIsSoundDevice() override { return true; }
    int lengthSecs(const QString &) override { return 0; }
    void pause() override {}
    void resume() override {}
};

// A media player whose open, play and resume all report failure and whose position and length are
// -1, so no track can play through it.
class SilentMedia final : public MediaPlayer
{
public:
    bool open(const QString &, QString * = nullptr) override { return false; }
    bool play(QString * = nullptr) override { return false; }
    void pause() override {}
    bool resume(QString * = nullptr) override { return false; }
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return false; }
    qint64 positionMs() const override { return -1; }
    qint64 lengthMs() const override { return -1; }
    bool finished() const override { return false; }
};

class BroadcastSchedulerTest : public ProgramTest
{
protected:
    // Adds one row to today's table under a fixed timetable name and returns the id that
    // insertTodayRow gives back. The order number rises from 1 with each call, so rows keep the
    // order they were added in.
    int addEntry(const QString &name, const QString &start, const QString &end, const QString &path, int volume)
    {
        openProgramDatabase();
        TodayRow row;
        row.sjmc = QStringLiteral("测试");
        row.jmmc = name;
        row.kssj = start;
        row.jssj = end;
        row.wjpath = path;
        row.yldx = volume;
        row.ixh = ++rows_;
        return insertTodayRow(row);
    }
    // Joins the row's over flag and play state with a slash, for example "Y/已播放" once a programme
    // has played.
    QString state(int iid)
    {
        const auto [over, bfzt] = todayRowState(iid);
        return over + QLatin1Char('/') + bfzt;
    }

private:
    int rows_ = 0;
};

} // namespace

TEST_F(BroadcastSchedulerTest, ProgrammePlaysThroughTheMainWindowAndTheDayEndsWithShutdown)
{
    writeFile(QStringLiteral("music/bell.mp3"), "x");
    writeFile(QStringLiteral("music/song.mp3"), "x");
    const QString bell = path(QStringLiteral("music/bell.mp3"));
    const QString song = path(QStringLiteral("music/song.mp3"));
    openProgramDatabase();
    setWeeklyTimetables(QStringList(7, QStringLiteral("测试")));
    const int first =
        addEntry(QStringLiteral("上课铃"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), bell, 50);
    const int last =
        addEntry(QStringLiteral("放学"), QStringLiteral("17:00:00"), QStringLiteral("17:30:00"), song, 100);
    appSettings().strover = QStringLiteral("1");

    // The window is made at 07:59, a minute before the first entry, so nothing is running when the
    // scheduler is built.
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(7, 59, 0)));
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.firstShowDone());
    ASSERT_TRUE(form.tbf->isActive());

    PlayList list(path(QStringLiteral("mplay.dll")));
    RecordingLibrary library;
    SilentMedia media;
    MainPlayer player(list, library, media);
    MainPlayerPanel panel(player);
    StreamPlayer stream;
    MainPlayerBroadcastAdapter adapter(panel, stream);
    MediaFolderScanner scanner;
    auto power = std::make_unique<DryRunPowerOff>();
    DryRunPowerOff *powerOff = power.get();
    BroadcastSchedulerContext context = schedulerContextFor(form, adapter, scanner);
    context.power = std::move(power);
    BroadcastScheduler scheduler(std::move(context));
    // A wait of zero lets the day-end shutdown go on without a delay; the 5000 ms poll below still
    // gives the event loop time to reach the power-off.
    scheduler.shutdownSequence().setWaitMs(0);

    clock.set(QDateTime(QDate(2024, 3, 14), QTime(8, 0, 0)));
    // The timer slot is called directly instead of waiting for the window's timer, with the clock
    // exactly at the entry's start.
    scheduler.dispatcher().tbfTimer();
    EXPECT_TRUE(library.log.contains(QStringLiteral("play:") + bell));
    EXPECT_TRUE(player.playing());
    // The entry's volume of 50 shows as 84 on the panel's slider.
    EXPECT_EQ(panel.TrackBar1->value(), 84);
    EXPECT_EQ(panel.GroupBox1->title(), QStringLiteral("播放列表 正在播放:上课铃"));
    // The play list is written to the mplay.dll file, one path per line, so the file holds the
    // bell's path.
    EXPECT_EQ(readFile(QStringLiteral("mplay.dll")).trimmed(), bell.toUtf8());
    EXPECT_TRUE(form.tjs->isActive());
    EXPECT_EQ(dbhouse().runningCount, 1);

    // 08:09:56 is four seconds before the 08:10:00 end, the moment the end timer stops the
    // programme.
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(8, 9, 56)));
    scheduler.dispatcher().tjsTimer();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(state(first), QStringLiteral("Y/已播放"));
    EXPECT_EQ(dbhouse().runningCount, 0);
    // Both rows are still in the window's dataset; ending a programme marks its row but does not
    // remove it.
    EXPECT_EQ(dbhouse().qjrjm->recordCount(), 2);
    EXPECT_FALSE(scheduler.shutdownSequence().isStarted()); // one entry still waits

    // The operator plays the last entry by hand from the grid's menu: nothing is marked.
    form.DBGrid4->setCurrentIndex(form.DBGrid4->model()->index(1, 0));
    form.N3->trigger();
    // Playing the highlighted entry by hand loads its file into the player while its row stays
    // waiting, so the scheduled start at 17:00 below is still possible.
    EXPECT_EQ(player.currentPath(), song);
    EXPECT_FALSE(form.N25->isEnabled());
    form.N21->trigger();
    EXPECT_EQ(state(last), QStringLiteral("N/未播放"));
    form.BitBtn26->click(); // fills the list from the highlighted entry without playing it
    EXPECT_EQ(list.items(), QStringList{song});
    EXPECT_FALSE(player.playing());

    QSignalSpy closed(&form, &TForm1::closed);
    // 17:00:01 is one second after the last entry's start, still inside its start window.
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(17, 0, 1)));
    scheduler.dispatcher().tbfTimer();
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(17, 29, 56)));
    scheduler.dispatcher().tjsTimer();
    EXPECT_EQ(state(last), QStringLiteral("Y/已播放"));
    // The last waiting entry has ended, so the shutdown sequence starts and the start and shutdown
    // timers are stopped.
    ASSERT_TRUE(scheduler.shutdownSequence().isStarted());
    EXPECT_FALSE(form.tbf->isActive());
    EXPECT_FALSE(form.tgj->isActive());
    // The power-off only counts requests, so the test waits for exactly one instead of the machine
    // going down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return powerOff->requests() == 1; }, 5000));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(BroadcastSchedulerTest, ProgrammeWithoutASoundDeviceIsNotPlayedAndTheLogSaysWhy)
{
    writeFile(QStringLiteral("music/bell.mp3"), "x");
    const QString bell = path(QStringLiteral("music/bell.mp3"));
    openProgramDatabase();
    setWeeklyTimetables(QStringList(7, QStringLiteral("测试")));
    const int entry =
        addEntry(QStringLiteral("上课铃"), QStringLiteral("08:00:00"), QStringLiteral("08:10:00"), bell, 50);

    clock.set(QDateTime(QDate(2024, 3, 14), QTime(7, 59, 0)));
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.firstShowDone());

    PlayList list(path(QStringLiteral("mplay.dll")));
    NoDeviceLibrary library;
    SilentMedia media;
    MainPlayer player(list, library, media);
    MainPlayerPanel panel(player);
    StreamPlayer stream;
    MainPlayerBroadcastAdapter adapter(panel, stream);
    MediaFolderScanner scanner;
    BroadcastSchedulerContext context = schedulerContextFor(form, adapter, scanner);
    context.power = std::make_unique<DryRunPowerOff>();
    BroadcastScheduler scheduler(std::move(context));

    clock.set(QDateTime(QDate(2024, 3, 14), QTime(8, 0, 0)));
    scheduler.dispatcher().tbfTimer();
    EXPECT_FALSE(player.playing());
    // The library's failure is flagged as a sound-device failure, so the player records that
    // rather than playing.
    EXPECT_TRUE(player.soundDeviceFailed());
    clock.set(QDateTime(QDate(2024, 3, 14), QTime(8, 9, 56)));
    scheduler.dispatcher().tjsTimer();

    // The row is marked over with the failed state, not played, when its stop time passes.
    EXPECT_EQ(state(entry), QStringLiteral("Y/未能播放"));
    const QList<AsRunRecord> problems = asRunLog().day(QDate(2024, 3, 14), true);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_EQ(problems.back().jmmc, QStringLiteral("上课铃"));
    // The log gives the sound-device reason, not the library's own failure message.
    EXPECT_EQ(problems.back().reason, QStringLiteral("没有声卡或声卡被占用"));
}
