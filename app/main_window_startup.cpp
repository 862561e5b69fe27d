// The main window's start-up sequence, its bell core, the day's header and the timetable
// server's notice.

#include "app/main_window.h"

#include "core/logging.h"

#include "app/server_probe.h"
#include "core/clock.h"
#include "core/message_box.h"
#include "core/settings.h"
#include "core/time_helpers.h"
#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "core/program_folder.h"
#include "platform/service_notify.h"
#include "player/player_control.h"
#include "scheduler/bell_core.h"
#include "scheduler/shared_timetable.h"
#include "scheduler/today_plan_model.h"
#include "scheduler/wake_alarm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

const QString defaultVolume = QStringLiteral("85");

} // namespace

void TForm1::FormShow()
{
    if (firstShowDone_)
        return;
    firstShowDone_ = true;

    const QDateTime now = appClock().now();
    const QDate today = now.date();
    tsj->start();
    showClock(now);
    showDate(today);

    QString error;
    if (!dbhouse().openDefault(&error)) {
        databaseFailed_ = true;
        qCWarning(lcApp).noquote() << QStringLiteral("data error: %1").arg(error);
        MessageBox::information(this, QStringLiteral("data error"));
        // Queued, so it also ends a message loop that has not started yet.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    if (!dbhouse().readOnlyReason().isEmpty()) {
        qCWarning(lcApp).noquote() << dbhouse().readOnlyReason();
        MessageBox::notice(this, dbhouse().readOnlyReason());
    }
    connectTimetableServer();
    pg1->setCurrentIndex(0);
    playerControl().clearPlayList();
    applyStartVolume();
    makeBellCore();
    reportWakeAlarm();

    tdr->start();
    tsys->start();
    tgj->start();
    Timer6->start();
}

void TForm1::makeBellCore()
{
    const TGlobal &s = appSettings();
    BellCoreConfig config;
    config.databasePath = dbhouse().path();
    // A database of a newer program is read, never written: the core rings from memory.
    config.readOnly = !dbhouse().readOnlyReason().isEmpty();
    config.settingsFile = !s.fileFound()  ? BellCoreConfig::SettingsFile::missing
                          : s.loadFailed() ? BellCoreConfig::SettingsFile::unreadable
                                           : BellCoreConfig::SettingsFile::read;
    config.settingsDate = s.strrqr;
    config.usesServer = dbhouse().server() != nullptr;
    // Under systemd: READY once the plan is loaded, watchdog pings while the core is healthy;
    // how the last run ended, as the unit's ExecStopPost wrote it.
    service_ = createServiceNotifier();
    config.service = service_.get();
    const PreviousServiceEnd previous = takePreviousServiceEnd(programPath(QStringLiteral("service-result")));
    if (previous.found())
        qCInfo(lcApp).noquote() << QStringLiteral("the last run under systemd ended: %1 %2 %3")
                                       .arg(previous.result, previous.code, previous.status);
    config.restartedByWatchdog = previous.byWatchdog();
    if (coreSetup_)
        coreSetup_(config);
    core_ = std::make_unique<BellCoreThread>(std::move(config));
    BellCore *core = core_->core();
    connect(core, &BellCore::planChanged, todayModel, &TodayPlanModel::setPlan);
    connect(core, &BellCore::resolved, this, &TForm1::planResolved);
    connect(core, &BellCore::notice, this, &TForm1::showCoreNotice);
    connect(core, &BellCore::reimported, this, &TForm1::reimported);
    connect(core, &BellCore::mirrorRefreshRequested, this, &TForm1::refreshMirror);
    // Every row of the as-run log goes through the core, in order, kept while the database
    // refuses; its problems reach the first tab's red line as the core's own do.
    asRunLog().setForward([core](const AsRunRecord &r) {
        QMetaObject::invokeMethod(core, [core, r] { core->logRecord(r); }, Qt::QueuedConnection);
    });
    connect(core, &BellCore::problemLogged, &asRunLog(), &AsRunLog::problemWritten);
}

void TForm1::reportWakeAlarm()
{
    // The computer started this long ago (CLOCK_BOOTTIME counts suspends too).
    const QDateTime booted = QDateTime::currentDateTime().addMSecs(-boottimeMs());
    const std::optional<WakeAtStart> wake = checkWakeAtStart(programPath(kWakeRecordFile), appClock().now(), booted);
    if (!wake)
        return;
    asRunLog().write(wake->record);
    if (wake->missed) {
        qCWarning(lcApp).noquote() << QStringLiteral("the computer did not come up at its wake alarm %1 (booted %2)")
                                          .arg(wake->alarm.toString(Qt::ISODate), booted.toString(Qt::ISODate));
        showCoreNotice(QStringLiteral("wake"), wake->record.reason, true);
    } else {
        qCInfo(lcApp).noquote() << QStringLiteral("the computer came up %1 its wake alarm %2 (booted %3)")
                                       .arg(wake->byAlarm ? QStringLiteral("at") : QStringLiteral("before"),
                                            wake->alarm.toString(Qt::ISODate), booted.toString(Qt::ISODate));
    }
}

BellCore *TForm1::bellCore() const
{
    return core_ ? core_->core() : nullptr;
}

void TForm1::startBellCore()
{
    if (core_)
        core_->start();
}

void TForm1::planResolved(const QDate &date, const QString &timetableName, bool holiday)
{
    showDate(date);
    setTimetableName(timetableName);
    ljrts->setText(holiday ? QStringLiteral("提示:今天设置了是节假日！") : QString());
    // The settings keep the date too, for an older program and for a look by hand; the core
    // goes by the date the database keeps, so a failure here is told, never fatal.
    TGlobal &s = appSettings();
    s.strrqr = settingsDateText(date);
    Q_EMIT settingsDateSaved(saveSettingsReported());
}

void TForm1::showCoreNotice(const QString &key, const QString &text, bool warning)
{
    if (text.isEmpty())
        coreNoticeLines_.remove(key);
    else
        coreNoticeLines_.insert(key, {text, warning});
    QStringList lines;
    for (const QString &k : {QStringLiteral("database"), QStringLiteral("plan"), QStringLiteral("clock"),
                             QStringLiteral("disk"), QStringLiteral("wake"), QStringLiteral("manual")}) {
        const auto it = coreNoticeLines_.constFind(k);
        if (it == coreNoticeLines_.constEnd())
            continue;
        const QString colour = it->second ? QStringLiteral("#c06000") : QStringLiteral("#006000");
        lines.append(QStringLiteral("<span style=\"color:%1; font-weight:bold;\">%2</span>")
                         .arg(colour, it->first.toHtmlEscaped()));
    }
    coreNotices->setText(lines.join(QStringLiteral("<br>")));
    coreNotices->setVisible(!lines.isEmpty());
    if (key == QStringLiteral("server"))
        showServerNotice(text);
}

void TForm1::reimported(int changedProgrammes)
{
    if (!reimportAsked_)
        return;
    reimportAsked_ = false;
    MessageBox::information(this, QStringLiteral("时间表已重新导入，%1个节目有变化！").arg(changedProgrammes));
}

void TForm1::setTimetableName(const QString &name)
{
    timetableName_ = name;
    lsjb->setText(name);
}

void TForm1::applyStartVolume()
{
    TGlobal &s = appSettings();
    bool ok = false;
    int position = s.strposr2.trimmed().toInt(&ok);
    if (!ok || position < 0 || position > 169) {
        reportOnce(badVolumeReported_,
                   QStringLiteral("设置文件中的启动音量“%1”无效，已使用%2！").arg(s.strposr2, defaultVolume));
        position = defaultVolume.toInt();
    }
    s.strposr = QString::number(position);
    playerControl().applyStartVolume(position);
}

bool TForm1::saveSettingsReported()
{
    QString error;
    if (appSettings().SaveSettings(&error)) {
        saveFailureReported_ = false;
        return true;
    }
    qCWarning(lcApp).noquote() << QStringLiteral("settings not saved: %1").arg(error);
    reportOnce(saveFailureReported_, QStringLiteral("设置文件无法保存：%1").arg(error));
    return false;
}

void TForm1::connectTimetableServer()
{
    dbhouse().attachServer(serverFromSettings(appSettings()));
    SharedServer *server = dbhouse().server();
    if (!server)
        return;
    serverProbe_ = new ServerProbe(this);
    connect(serverProbe_, &ServerProbe::finished, this, &TForm1::serverProbeFinished);
    qCInfo(lcApp).noquote() << QStringLiteral("timetables from %1").arg(databaseDescription(dbhouse()));
    if (!server->connect())
        showServerNotice(refreshSharedTables(dbhouse(), appClock().now()).notice);
    tfwq->start();
}

void TForm1::showServerNotice(const QString &notice)
{
    lfwqts->setText(notice);
    lfwqts->setVisible(!notice.isEmpty());
}

void TForm1::refreshMirror()
{
    SharedServer *server = dbhouse().server();
    if (!server) {
        // Answered all the same, so a re-import that waits for it goes on.
        if (BellCore *core = bellCore())
            QMetaObject::invokeMethod(core, [core] { core->mirrorRefreshed(false, QString()); }, Qt::QueuedConnection);
        return;
    }
    // The copy runs on the server's own thread; the window and the bell core go on meanwhile,
    // and the core resolves from the mirror it has until the copy is in.
    const QDateTime now = appClock().now();
    server->copyIntoLater(dbhouse().path(), now, this, [this, now](bool copied, const QString &why) {
        const QString notice = copied ? QString() : mirrorSource(dbhouse(), now, why).notice;
        showServerNotice(notice);
        if (BellCore *core = bellCore())
            QMetaObject::invokeMethod(
                core, [core, copied, notice] { core->mirrorRefreshed(copied, notice); }, Qt::QueuedConnection);
    });
}

void TForm1::tfwqTimer()
{
    tfwq->stop();
    if (!dbhouse().server())
        return;
    // The question runs on its own thread; its answer comes back through
    // serverProbeFinished(), which starts the timer again.
    serverProbe_->start(dbhouse().server()->config());
}

void TForm1::serverProbeFinished(bool answered, const QString &error, qint64 elapsedMs)
{
    SharedServer *server = dbhouse().server();
    if (!server)
        return;
    if (!answered) {
        qCInfo(lcApp).noquote()
            << QStringLiteral("timetable server not reachable (probe %1 ms): %2").arg(elapsedMs).arg(error.trimmed());
        // Lost since the last resolution: the next one comes from the backup, and the first
        // tab says so now.
        if (server->isUp())
            server->markDown(error.trimmed());
        // The notice is renewed every minute, so the age it gives stays true.
        showServerNotice(refreshSharedTables(dbhouse(), appClock().now()).notice);
        tfwq->start();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const bool wasUp = server->isUp();
    const bool connected = wasUp || server->connect();
    if (!wasUp)
        qCInfo(lcApp).noquote() << QStringLiteral("timetable server answered again (probe %1 ms, reconnect %2 ms)")
                                       .arg(elapsedMs)
                                       .arg(timer.elapsed());
    // Back after a loss: today's plan takes the server's tables (what already ran is kept).
    if (connected && !wasUp)
        refreshMirror();
    else if (connected)
        showServerNotice(QString());
    tfwq->start();
}

void TForm1::BitBtn27Click()
{
    if (BellCore *core = bellCore())
        QMetaObject::invokeMethod(core, &BellCore::reimport, Qt::QueuedConnection);
}

void TForm1::BitBtn31Click()
{
    if (!MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("您确定要重新导入播放时间表吗？")))
        return;
    reimportAsked_ = true;
    BitBtn27Click();
}

void TForm1::timetablesChanged()
{
    if (BellCore *core = bellCore())
        QMetaObject::invokeMethod(core, &BellCore::timetablesChanged, Qt::QueuedConnection);
}

void TForm1::tdrTimer()
{
    tdr->stop();
    // The date label follows the clock; the day's timetable comes from the bell core.
    showDate(appClock().now().date());
    tdr->start();
}
