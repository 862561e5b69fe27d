#include "app/main_window_wiring.h"

#include "core/logging.h"

#include "app/main_window.h"
#include "app/main_window_manual_player.h"
#include "app/tray_notify_icon.h"
#include "player/player_control.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "platform/media_player.h"
#include "platform/clock_sync.h"
#include "platform/power_off.h"
#include "platform/rtc_wake_alarm.h"
#include "player/main_player.h"
#include "player/main_player_control.h"
#include "player/main_player_panel.h"
#include "player/play_list.h"
#include "player/library_playback.h"
#include "player/spectrum_panel.h"
#include "player/system_volume.h"
#include "core/clock.h"
#include "db/as_run_log.h"
#include "db/song_list_store.h"
#include "db/store_source.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "scheduler/bell_core.h"
#include "scheduler/dispatch_rules.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/manual_overrides.h"
#include "scheduler/play_list_filling.h"
#include "scheduler/programme_gate.h"
#include "scheduler/programme_player.h"
#include "scheduler/scheduled_shutdown.h"
#include "scheduler/stream_player.h"
#include "scheduler/today_plan_model.h"
#include "scheduler/wake_alarm.h"
#include "windows/control_window.h"
#include "windows/effect_window.h"
#include "windows/shutdown_notice.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPushButton>

#include <pwd.h>
#include <unistd.h>

#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The login name of the user at the desktop, for the logs.
QString desktopUserName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        if (const passwd *entry = getpwuid(getuid()))
            user = QString::fromLocal8Bit(entry->pw_name);
    }
    return user;
}

// The library's volume setter as an output of the process volume, for the whole run.
SonvoxVolume sonvoxVolume;

// The main window's requests to the player: stopping also ends a network programme.
class WiredPlayerControl final : public PlayerControl
{
public:
    WiredPlayerControl(MainPlayerPanel &panel, MainPlayerBroadcastAdapter &adapter)
        : player_(panel),
          adapter_(adapter)
    {}
    void stopPlayback() override
    {
        adapter_.stopUrl();
        player_.stopPlayback();
    }
    void clearPlayList() override { player_.clearPlayList(); }
    void applyStartVolume(int position) override { player_.applyStartVolume(position); }

private:
    MainPlayerControl player_;
    MainPlayerBroadcastAdapter &adapter_;
};

} // namespace

MainWindowWiring::MainWindowWiring(TForm1 &main, TForm2 &control, TForm3 &effect, QWidget *addFolder)
    : main_(main)
{
    static const bool volumeAdded = [] {
        ProcessVolume::instance().addOutput(&sonvoxVolume);
        return true;
    }();
    (void)volumeAdded;

    list_ = std::make_unique<PlayList>(programPath(QStringLiteral("mplay.dll")));
    list_->load();
    media_ = createMediaPlayback();
    engine_ = std::make_unique<LibraryPlayback>(effect.Panel2->panel(), SpectrumPanel::kWidth, SpectrumPanel::kHeight);
    player_ = std::make_unique<MainPlayer>(*list_, *engine_, *media_);
    // The title that blinks while music plays is the main window's: dialogs keep their own
    // captions.
    TForm1 *window = &main;
    player_->setTitleAccess([window] { return window->applicationTitle(); },
                            [window](const QString &title) { window->setApplicationTitle(title); });

    panel_ = new MainPlayerPanel(*player_, main.Timer1, main.playerPanel);
    auto *layout = new QVBoxLayout(main.playerPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);

    QSlider *balance = control.TrackBar1;
    panel_->setBalanceSource([balance] { return balance->value(); });
    panel_->setPositionStore([](int position) { appSettings().strposr = QString::number(position); });
    control.setAnchor(&main);
    effect.setAnchor(&main);
    panel_->setEffectWindow(&effect);
    panel_->setControlWindow(&control);
    MainPlayerPanel *panel = panel_;
    QObject::connect(&effect, &TForm3::closing, panel, [panel] { panel->effectWindowClosed(); });
    QObject::connect(&control, &TForm2::closing, panel, [panel] { panel->controlWindowClosed(); });
    QObject::connect(panel, &MainPlayerPanel::BitBtn6Clicked, panel, [this] { refillFromToday(); });
    if (addFolder) {
        QObject::connect(panel, &MainPlayerPanel::N16Clicked, addFolder, [addFolder] {
            addFolder->show();
            addFolder->raise();
        });
    }

    stream_ = std::make_unique<StreamPlayer>();
    adapter_ = std::make_unique<MainPlayerBroadcastAdapter>(*panel_, *stream_);
    scanner_ = std::make_unique<MediaFolderScanner>();
    control_ = std::make_unique<WiredPlayerControl>(*panel_, *adapter_);
    setPlayerControl(control_.get());
    gate_ = std::make_unique<ProgrammeGate>();
    openManualPlayer_ = installManualPlayer(main, control, gate_.get());
    // The first tab says so while the manual player waits for a programme.
    TForm1 *form = &main;
    QObject::connect(gate_.get(), &ProgrammeGate::waitingChanged, form, [form](bool waiting) {
        form->showCoreNotice(QStringLiteral("manual"),
                               waiting ? QStringLiteral("手工播放器已暂停，定时节目结束后继续播放") : QString(), false);
    });

    // What the bell core needs from the player side, on its own thread: a folder scanner of
    // its own and the library's check of a file, both free of shared state.
    coreScanner_ = std::make_unique<MediaFolderScanner>();
    MediaFolderScanner *coreScanner = coreScanner_.get();
    main.setBellCoreSetup([coreScanner](BellCoreConfig &config) {
        config.scanner = coreScanner;
        config.checkFile = libraryFileProblem;
    });
}

MainWindowWiring::~MainWindowWiring()
{
    overrides_.reset();
    gate_.reset();
    timedShutdown_.reset();
    programmePlayer_.reset();
    setPlayerControl(nullptr);
    control_.reset();
    if (stream_)
        stream_->stop();
    adapter_.reset();
    stream_.reset();
    scanner_.reset();
    // The panel drives the player and the window's Timer1: it goes before the player.
    delete panel_;
    panel_ = nullptr;
    if (player_ && player_->playing())
        player_->BitBtn4Click();
    player_.reset();
    // The library's instance is released here, before the windows and the process go.
    engine_.reset();
    media_.reset();
    list_.reset();
    sequence_.reset();
    power_.reset();
}

void MainWindowWiring::startScheduler()
{
    BellCore *core = main_.bellCore();
    if (programmePlayer_ || !main_.firstShowDone() || main_.databaseFailed() || !core)
        return;
    TForm1 *window = &main_;
    programmePlayer_ = std::make_unique<ProgrammePlayer>(*adapter_);
    connectPlayer(core, programmePlayer_.get());

    // The shutdown sequence: the day-end shutdown comes from the core, the timed one from tgj.
    power_ = createPowerOff();
    ShutdownSequence::Hooks hooks;
    hooks.hideTrayIcon = [window, core] {
        // Nothing more starts while the machine goes down.
        QMetaObject::invokeMethod(core, &BellCore::halt, Qt::QueuedConnection);
        window->TrayNotifyIcon1->setIconVisible(false);
        window->TrayNotifyIcon1->setHideTask(false);
        window->show(); // the window comes back while the machine shuts down
    };
    hooks.closeMainWindow = [window] { window->close(); };
    // Either shutdown rule: the computer is to wake itself before the next day's first
    // programme, and the log says for when.
    PowerOff *power = power_.get();
    hooks.beforePowerOff = [power] {
        const RtcWakeAlarm alarm =
            RtcWakeAlarm::fromEnvironment(QProcessEnvironment::systemEnvironment(), power->isDryRun());
        LocalSource local(dbhouse().connectionName());
        TimetableStore timetables(local);
        WeekStore week(local);
        asRunLog().write(setWakeAlarm([&](const QDate &date) { return programmesOfDay(week, timetables, date); },
                                      appClock().now(), wakeLeadMinutes(appSettings().strwakelead), alarm,
                                      alarm.enabled() && rtcKeepsLocalTime(), programPath(kWakeRecordFile)));
    };
    sequence_ = std::make_unique<ShutdownSequence>(*power_, hooks);
    // The day-end shutdown, when the settings ask for it, after the day's last programme.
    ShutdownSequence *sequence = sequence_.get();
    QObject::connect(core, &BellCore::lastProgrammeEnded, sequence, [sequence] {
        if (appSettings().strover == QStringLiteral("1")) {
            qCInfo(lcApp).noquote() << QStringLiteral("the day's last programme ended: shutting down");
            sequence->start();
        }
    });
    timedShutdown_ = std::make_unique<ScheduledShutdown>(
        main_.tgj, [] { return appClock().now(); },
        ScheduledShutdown::Settings{[] { return appSettings().stroff; }, [] { return appSettings().strofftime; }},
        *sequence_);
    installShutdownCountdown(*sequence_, main_);

    ManualOverridesContext m;
    m.N3 = main_.N3;
    m.N21 = main_.N21;
    m.N23 = main_.N23;
    m.N25 = main_.N25;
    m.DBGrid4 = main_.DBGrid4;
    m.model = main_.todayModel;
    m.core = core;
    ProgrammePlayer *player = programmePlayer_.get();
    m.stopAllPlayback = [player] { player->stopAll(true, true); };
    m.dialogParent = window;
    m.openManualPlayer = openManualPlayer_;
    overrides_ = std::make_unique<ManualOverrides>(m);

    // Choosing a row sets the player's modes for playing by hand, as that programme plays.
    MainPlayer *mainPlayer = player_.get();
    TodayPlanModel *model = main_.todayModel;
    QObject::connect(main_.DBGrid4->selectionModel(), &QItemSelectionModel::currentRowChanged, window,
                     [mainPlayer, model](const QModelIndex &current) {
                         if (const TodayEntry *e = model->entryAt(current.row())) {
                             const dispatch::PlayModes modes = dispatch::playModesFor(e->bffs);
                             mainPlayer->setRandomMode(modes.randomMode);
                             mainPlayer->setLoopMode(modes.loopMode);
                         }
                     });
    // The manual player gives way to every scheduled programme.
    QObject::connect(core, &BellCore::programmeStarted, gate_.get(), &ProgrammeGate::started);
    QObject::connect(core, &BellCore::programmeEnded, gate_.get(), &ProgrammeGate::ended);
    // The programme that starts is highlighted.
    QTableView *grid = main_.DBGrid4;
    QObject::connect(core, &BellCore::programmeStarted, grid, [grid, model](const TodayEntry &entry) {
        const int row = model->rowOf(entry.iid);
        if (row >= 0)
            grid->selectRow(row);
    });

    // The hidden "导入当前播放内容" button fills the play list from the highlighted programme.
    ManualOverrides *overrides = overrides_.get();
    MainPlayerBroadcastAdapter *adapter = adapter_.get();
    MediaFolderScanner *scanner = scanner_.get();
    QObject::connect(main_.BitBtn26, &QPushButton::clicked, window, [overrides, adapter, scanner] {
        try {
            if (const std::optional<TodayEntry> entry = overrides->highlighted()) {
                SongListStore store(dbhouse());
                fillPlayList(*entry, *adapter, [&store](const QString &lbmc) { return store.songPaths(lbmc); },
                             *scanner);
            }
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote() << QStringLiteral("filling the play list: %1").arg(QString::fromUtf8(e.what()));
        }
    });

    main_.startBellCore();
}

void installShutdownCountdown(ShutdownSequence &sequence, QWidget &mainWindow)
{
    ShutdownSequence::Countdown countdown;
    countdown.seconds = kShutdownCountdownSecs;
    // Headless (Qt's offscreen platform, as the service runs) nobody sees a notice: the
    // countdown is only written to the log.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        auto *notice = new ShutdownNotice(&mainWindow);
        countdown.show = [notice](int left) { notice->showSeconds(left); };
        countdown.close = [notice] { notice->hide(); };
        QObject::connect(notice, &ShutdownNotice::cancelRequested, &sequence, [&sequence] {
            const QString user = desktopUserName();
            sequence.cancel(QStringLiteral("桌面用户%1").arg(user.isEmpty() ? QString() : QStringLiteral("“%1”").arg(user)));
        });
    }
    sequence.setCountdown(std::move(countdown));
}

void MainWindowWiring::refillFromToday()
{
    const TodayPlan &plan = main_.todayModel->plan();
    if (plan.entries.isEmpty())
        return;
    try {
        // Every programme's files in memory first; the list and its file change once.
        SongListStore store(dbhouse());
        const SongListLookup songs = [&store](const QString &lbmc) { return store.songPaths(lbmc); };
        QStringList files;
        for (const TodayEntry &entry : plan.entries)
            files += programmeFiles(entry, songs, *scanner_);
        list_->clear();
        list_->append(files);
    } catch (const std::exception &e) {
        qCWarning(lcApp).noquote() << QStringLiteral("refilling the play list: %1").arg(QString::fromUtf8(e.what()));
    }
    list_->setItemIndex(-1);
}
