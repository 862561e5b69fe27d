/*
 * Builds the web console from a context of the stores, the as-run log, the bell core and callbacks
 * that read the clock, database and settings each time they run, then starts it through
 * restartWebConsole. restartWebConsole rebuilds the whole configuration from current settings on
 * every call. makeSiteSync builds the periodic status sync only when the database has a timetable
 * server attached.
 */
#include "app/web_console_wiring.h"

#include "app/main_window.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/settings.h"
#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "db/shared_server.h"
#include "player/library_playback.h"
#include "player/media_kinds.h"
#include "scheduler/bell_core.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/shared_timetable.h"
#include "scheduler/tomorrow_check.h"
#include "web/core_view.h"
#include "web/site_sync.h"
#include "web/web_console.h"

#include "chimecast_version.h"

#include <QStandardPaths>

std::unique_ptr<WebConsole> makeWebConsole(TForm1 &main, StoreSet &stores)
{
    WebConsoleContext c;
    c.stores = &stores;
    c.asRun = &asRunLog();
    // Taken from the main window, so the bell core must exist before this runs.
    c.core = main.bellCore();
    // One scanner shared by every check; the lambda's copy of the pointer keeps it alive.
    auto scanner = std::make_shared<MediaFolderScanner>();
    // Checks the day after the clock's now on the data module's connection, logs the result to the
    // as-run log and returns it.
    c.checkTomorrow = [scanner] {
        const QDateTime now = appClock().now();
        CheckProbes probes;
        probes.scanner = scanner.get();
        LocalSource local(dbhouse().connectionName());
        const DayCheck check = checkDay(local, now.date().addDays(1), probes);
        logDayCheck(asRunLog(), check, now);
        return check;
    };
    // An upload is kept only when it plays: MP3 and WAV read by the audio library, WMA and MIDI
    // by the media layer; anything else is refused.
    c.audioProblem = [](const QString &path) {
        switch (engineForPath(path)) {
        case PlayEngine::Library: return libraryFileProblem(path);
        case PlayEngine::Media: return mediaFileProblem(path);
        // An unknown kind falls out of the switch to the refusal text.
        case PlayEngine::None: break;
        }
        return QStringLiteral("只能上传MP3、WAV、WMA或MIDI文件");
    };
    c.settings = &appSettings();
    // Durations come from boottimeMs, while the wall time comes from appClock.
    c.steadyMs = [] { return boottimeMs(); };
    c.now = [] { return appClock().now(); };
    // Three answers: no server gives the local database text; a server that is up names the
    // database; one that is down names the read-only local copy.
    c.serverState = [] {
        const SharedServer *server = dbhouse().server();
        if (!server)
            return QStringLiteral("本机数据库");
        return server->isUp() ? QStringLiteral("时间表服务器：%1").arg(databaseDescription(dbhouse()))
                              : QStringLiteral("时间表服务器连接不上，使用本机副本（只读）");
    };
    c.server = [] { return dbhouse().server(); };
    c.version = QString::fromLatin1(CHIMECAST_VERSION);
    auto console = std::make_unique<WebConsole>(std::move(c));
    WebConsole *raw = console.get();
    // A settings change through the console itself takes effect after its reply is sent.
    raw->setSettingsChanged([raw] {
        // The queued call uses raw as its context, so it is dropped if the console is gone before
        // the event loop reaches it.
        QMetaObject::invokeMethod(raw, [raw] { restartWebConsole(*raw); }, Qt::QueuedConnection);
    });
    // Started at once; the configuration decides whether it listens.
    restartWebConsole(*raw);
    return console;
}

void restartWebConsole(WebConsole &console)
{
    WebConsoleConfig config = WebConsoleConfig::fromSettings(appSettings());
    // The music folder always comes from the platform's writable music location, replacing
    // whatever the settings gave.
    config.musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    console.start(config);
}

std::unique_ptr<SiteSync> makeSiteSync(TForm1 &main)
{
    SharedServer *server = dbhouse().server();
    if (!server)
        return nullptr;
    bool ok = false;
    // Read in seconds: 5 gives 5000 ms; unset, non-numeric, 0 or negative gives 60000.
    const int seconds = qEnvironmentVariableIntValue("CHIMECAST_SITE_SECONDS", &ok);
    const QString path = dbhouse().path();
    // Made with new and parented to the sync below, which then owns it; the status lambda's raw
    // pointer stays valid while the sync lives.
    auto *view = new CoreView(main.bellCore());
    const QString name = SiteSync::playerName(appSettings().strplayer);
    auto sync = std::make_unique<SiteSync>(
        *server, path,
        [view, name, path] {
            return playerStatus(name, QString::fromLatin1(CHIMECAST_VERSION), *view, path, appClock().now());
        },
        ok && seconds > 0 ? seconds * 1000 : 60000);
    view->setParent(sync.get());
    // The timer runs before the first sync is queued.
    sync->timer().start();
    // The first status at once, the rows waiting since the last run with it.
    QMetaObject::invokeMethod(sync.get(), &SiteSync::syncNow, Qt::QueuedConnection);
    qCInfo(lcWeb).noquote() << QStringLiteral("site status as “%1” on the timetable server").arg(name);
    return sync;
}
