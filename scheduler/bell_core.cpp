/*
 * Runs the bell schedule. It loads or resolves today's plan from the database, then drives
 * everything from tick: end the running programme when due, resolve a new day, start due entries,
 * mark entries whose time has passed, prepare the next one and re-arm the timer. Programmes reach
 * the player through signals, and the player's reports come back tagged with a run number; they
 * count only for the current run or for the end row held for its level. Every database change goes
 * through the write queue, so a database that refuses writes delays marks and as-run rows in
 * order. start must be called before tick does anything, and stop flushes the writes and releases
 * the stores.
 */
#include "scheduler/bell_core.h"

#include "core/clock.h"
#include "core/logging.h"
#include "core/time_helpers.h"
#include "db/local_connection.h"
#include "db/statement.h"
#include "db/server_link.h"
#include "db/plan_store.h"
#include "db/song_list_store.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "platform/service_notify.h"
#include "scheduler/dispatch_rules.h"
#include "scheduler/play_list_filling.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

namespace {

const QString kYes = QStringLiteral("Y");
const QString kPlayed = QStringLiteral("已播放");
const QString kFailed = QStringLiteral("未能播放");
const QString kSilent = QStringLiteral("播放无声");
// Keys of the notice channels. When a channel's trouble is over it is sent empty text with false,
// as the recovery handler in the constructor does.
const QString kNoticeDatabase = QStringLiteral("database");
const QString kNoticePlan = QStringLiteral("plan");
const QString kNoticeServer = QStringLiteral("server");

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The moment of a time of day on a date, on the clock `like` is read from.
QDateTime at(const QDate &date, int secondsOfDay, const QDateTime &like)
{
    // Copying `like` keeps its time spec. The date and midnight are set first, then the seconds
    // are added; for example 30600 seconds gives 08:30:00.
    QDateTime t = like;
    t.setDate(date);
    t.setTime(QTime(0, 0));
    return t.addSecs(secondsOfDay);
}

} // namespace

qint64 boottimeMs()
{
    // CLOCK_BOOTTIME keeps counting through suspend and does not move when the wall clock is set,
    // so differences between readings measure real elapsed time. For example, 12 s and 345678901
    // ns gives 12345 ms.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void registerBellCoreTypes()
{
    // A function-local static is initialised once and in a thread-safe way, so registration
    // happens only once however many cores are built. The types must be registered to pass through
    // queued signals between threads.
    static const bool done = [] {
        qRegisterMetaType<TodayPlan>();
        qRegisterMetaType<TodayEntry>();
        qRegisterMetaType<ProgrammeStart>();
        qRegisterMetaType<AsRunRecord>();
        qRegisterMetaType<RingLevel>();
        return true;
    }();
    (void)done;
}

BellCore::BellCore(BellCoreConfig config, QObject *parent)
    : QObject(parent),
      c_(std::move(config))
{
    registerBellCoreTypes();
    // The clocks can be injected. When they are not, the real wall clock and the boot-time steady
    // clock are used.
    if (!c_.now)
        c_.now = [] { return appClock().now(); };
    if (!c_.steadyMs)
        c_.steadyMs = boottimeMs;
    // While writes fail, the user is told that programmes keep playing and their rows will be
    // written later. The writes stay queued in order.
    writes_.onFailing =
        [this](const QString &what, const QString &error, const QString &userText) {
            const QString text =
                QStringLiteral("数据库无法写入（%1），节目照常播放，记录将在恢复后补写！").arg(userText);
            qCWarning(lcScheduler).noquote()
                << QStringLiteral("database refuses writes (%1): %2; keeping them in order").arg(what, error);
            Q_EMIT notice(kNoticeDatabase, text, true);
        };
    writes_.onRecovered =
        [this](int written) {
            qCInfo(lcScheduler).noquote()
                << QStringLiteral("database takes writes again: %1 waiting writes written").arg(written);
            Q_EMIT notice(kNoticeDatabase, QString(), false);
        };
}

BellCore::~BellCore() = default;

QString BellCore::connection() const
{
    // With its own database path the core uses its own connection; otherwise the stores work on
    // the connection named in the configuration.
    return ownConnection_ ? ownConnection_->name() : c_.connectionName;
}

QString BellCore::stopTime() const
{
    // Empty when nothing is running.
    return running_ ? dispatch::shortTimeText(running_->stopSeconds) : QString();
}

// ---- start and stop -------------------------------------------------------------------------

bool BellCore::openDatabase()
{
    // Safe to call again. tick calls it on every pass while the database is closed, and it does
    // nothing once the database is open.
    if (databaseOpen_)
        return true;
    // Without a path, no connection is opened here; the stores use c_.connectionName as it is.
    if (!c_.databasePath.isEmpty()) {
        ownConnection_ = std::make_unique<LocalConnection>(QStringLiteral("bellcore"));
        QString error;
        if (!ownConnection_->open(c_.databasePath, c_.busyTimeoutMs, &error, c_.readOnly)) {
            // The failed connection is dropped, so connection() falls back to the configured name
            // and the next tick tries to open it again.
            ownConnection_.reset();
            Q_EMIT notice(kNoticeDatabase, QStringLiteral("数据库无法打开：%1").arg(error), true);
            qCWarning(lcScheduler).noquote() << QStringLiteral("bell core: database not opened: %1").arg(error);
            return false;
        }
    }
    // Every store is built on the same connection name. databaseOpen_ is set only after all of
    // them exist, so other methods never find it true with a store missing.
    source_ = std::make_unique<LocalSource>(connection());
    planStore_ = std::make_unique<PlanStore>(connection());
    timetables_ = std::make_unique<TimetableStore>(*source_);
    week_ = std::make_unique<WeekStore>(*source_);
    songLists_ = std::make_unique<SongListStore>(*source_);
    asRun_ = std::make_unique<AsRunLog>(connection());
    databaseOpen_ = true;
    return true;
}

void BellCore::start()
{
    // A second call does nothing, so timers and the watchdog are never created twice.
    if (started_)
        return;
    started_ = true;
    // Without c_.timers no timer is made, and tick runs only when it is called directly.
    if (c_.timers) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The due time recorded by arm is passed along, so timerFired can measure how late this
        // shot came.
        connect(timer_, &QTimer::timeout, this, [this] { timerFired(timerDue_); });
        safety_ = new QTimer(this);
        safety_->setInterval(kTickMs);
        connect(safety_, &QTimer::timeout, this, [this] {
            // The old due time is read before the next one is set, so the lateness is measured
            // against this firing and not the next.
            const qint64 due = safetyDue_;
            safetyDue_ = c_.steadyMs() + kTickMs;
            timerFired(due);
        });
        safety_->start();
        safetyDue_ = c_.steadyMs() + kTickMs;
    }
    // The baselines are taken before anything else: watchClock needs a previous reading, and
    // healthy() counts from lastTimerAt_.
    const QDateTime now = c_.now();
    lastWall_ = now;
    lastSteady_ = c_.steadyMs();
    lastTimerAt_ = lastSteady_;
    // starting_ keeps resolveDay from requesting a mirror refresh; start requests one itself
    // further down, so only one request is made.
    starting_ = true;
    // If the database cannot be opened, needsResolution_ is set, and every tick tries to open it
    // again before resolving today.
    if (openDatabase())
        loadOrResolve(now);
    else
        needsResolution_ = true;
    starting_ = false;
    // The restart row is logged after the plan is loaded, so a programme found interrupted is told
    // before it.
    if (c_.restartedByWatchdog) {
        AsRunRecord r;
        r.at = now;
        r.event = AsRunEvent::restarted;
        r.reason = AsRunReason::restartedAfterHang;
        log(r);
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("started again by systemd: the watchdog found the bell core hung in the last run");
    }
    // Whatever the start took today's plan from, the server's tables follow once copied.
    if (c_.usesServer)
        Q_EMIT mirrorRefreshRequested();
    // The first tick runs before the service is told it is ready, so the first scan and the timer
    // are already in place.
    tick();
    if (c_.service) {
        c_.service->ready(serviceStatus());
        const int interval = c_.service->watchdogIntervalMs();
        // Pings are sent only when the service asks for a watchdog and the core has timers of its
        // own to drive them.
        if (interval > 0 && c_.timers) {
            watchdog_ = new QTimer(this);
            watchdog_->setInterval(interval);
            connect(watchdog_, &QTimer::timeout, this, &BellCore::watchdogTick);
            watchdog_->start();
            qCInfo(lcScheduler).noquote() << QStringLiteral("watchdog pings every %1 ms while the bell core is healthy")
                                                 .arg(interval);
        }
    }
}

QString BellCore::serviceStatus() const
{
    // The unresolved state is checked first, because an empty plan would otherwise be reported as
    // zero programmes.
    if (needsResolution_)
        return QStringLiteral("今天的时间表无法读取，正在重试");
    if (plan_.holiday)
        return QStringLiteral("今天是节假日，不播放");
    return QStringLiteral("今天的时间表：%1，%2个节目").arg(plan_.timetableName).arg(plan_.entries.size());
}

void BellCore::timerFired(qint64 due)
{
    const qint64 steady = c_.steadyMs();
    lastTimerAt_ = steady;
    // Lateness is clamped at 0 because an early shot is not a fault. For example, due at 10000 ms
    // and fired at 10250 ms gives 250.
    lastTimerLateMs_ = std::max<qint64>(0, steady - due);
    tick();
}

bool BellCore::healthy() const
{
    // Both conditions must hold: the last timer was no more than kLateMs late, and a timer has
    // fired within one safety interval plus kLateMs. A thread that was blocked fails the second
    // condition even when no late shot was ever recorded.
    return lastTimerLateMs_ <= kLateMs && c_.steadyMs() - lastTimerAt_ <= kTickMs + kLateMs;
}

void BellCore::watchdogTick()
{
    if (!c_.service)
        return;
    // The watchdog is pinged only while healthy. The two log lines below are written only when the
    // state changes, not on every tick.
    if (healthy()) {
        c_.service->watchdog();
        if (lateReported_)
            qCInfo(lcScheduler).noquote() << QStringLiteral("bell core on time again: watchdog pings resume");
        lateReported_ = false;
        return;
    }
    if (!lateReported_)
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("bell core late (its last timer %1 ms late, %2 ms ago): no watchdog ping")
                   .arg(lastTimerLateMs_)
                   .arg(c_.steadyMs() - lastTimerAt_);
    lateReported_ = true;
}

void BellCore::hold(int ms)
{
    qCWarning(lcScheduler).noquote() << QStringLiteral("bell core held for %1 ms (test hook)").arg(ms);
    // Blocks the core's own thread: no timer fires meanwhile, so healthy() reports lateness
    // afterwards. Negative values sleep 0 ms.
    QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
}

void BellCore::stop()
{
    // A programme playing when the program is closed ends now, told and marked as any end;
    // only a run that ends without this (killed, crashed, power lost) leaves it noted as
    // playing, for the next start to tell.
    if (started_ && !halted_ && running_)
        endProgramme(c_.now());
    // The end row is written with what the player has told by now.
    releaseHeldEnd();
    // halted_ is set before the timers stop, so a tick that is already queued returns at once.
    halted_ = true;
    if (timer_)
        timer_->stop();
    if (safety_)
        safety_->stop();
    if (watchdog_)
        watchdog_->stop();
    if (c_.service && started_)
        c_.service->stopping();
    // This is the last attempt to write. Rows still refused are counted in the log and are not
    // kept after the stores go.
    if (!writes_.flush()) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("bell core ends with %1 writes the database refused: %2")
                                                .arg(writes_.pending())
                                                .arg(writes_.lastError());
    }
    // The stores are released before the connection, because they all work on it. Clearing
    // databaseOpen_ means a later openDatabase builds everything again.
    asRun_.reset();
    planStore_.reset();
    timetables_.reset();
    week_.reset();
    songLists_.reset();
    source_.reset();
    ownConnection_.reset();
    databaseOpen_ = false;
}

void BellCore::halt()
{
    // Only the precise timer stops. tick returns at halted_ whatever wakes it, so nothing is
    // started or ended after this.
    halted_ = true;
    if (timer_)
        timer_->stop();
}

// ---- today's plan ---------------------------------------------------------------------------

void BellCore::loadOrResolve(const QDateTime &now)
{
    const QDate today = now.date();
    TodayState state;
    QList<TodayEntry> rows;
    // If the stored plan cannot be read, the reason is kept in resolutionWhy_ and shown when a
    // later resolution succeeds. needsResolution_ makes tick resolve today.
    try {
        state = planStore_->state();
        rows = planStore_->rows();
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("today's table not read: %1").arg(what(e));
        needsResolution_ = true;
        resolutionWhy_ = QStringLiteral("今天的节目表无法读取（%1），已重新导入时间表").arg(what(e));
        return;
    }
    // nextIid_ goes above every stored iid, so rows made later never reuse an id still in the
    // database.
    for (const TodayEntry &e : rows)
        nextIid_ = std::max(nextIid_, e.iid + 1);

    // A programme that was playing when the last run ended without closing it.
    if (state.playing.iid != 0) {
        AsRunRecord r;
        r.at = now;
        r.sjmc = state.sjmc;
        r.jmmc = state.playing.jmmc;
        r.kssj = state.playing.kssj;
        r.event = AsRunEvent::interrupted;
        r.content = state.playing.since.isValid()
                        ? QStringLiteral("开始于%1").arg(state.playing.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        : QString();
        r.reason = c_.restartedByWatchdog ? AsRunReason::hung : AsRunReason::crashed;
        log(r);
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("the last run ended while %1 (%2) played").arg(r.jmmc, r.kssj);
        // Only an entry of today's plan is remembered as interrupted, so scan, endProgramme and
        // the start sweep do not tell it again as skipped or missed.
        if (state.date == today)
            interrupted_.insert(state.playing.iid);
        notePlaying({});
    }

    // The rows are today's only when the database says so and the settings agree.
    const QString settingsText = c_.settingsDate.trimmed();
    const QDate settingsDate = parseSettingsDate(settingsText);
    QString why;
    // The first reason that applies wins: settings file missing, unreadable, no date, a date that
    // cannot be parsed, then a date that differs from the database's. An empty why means the
    // settings agree.
    if (c_.settingsFile == BellCoreConfig::SettingsFile::missing)
        why = QStringLiteral("设置文件不存在，已按今天重新导入时间表");
    else if (c_.settingsFile == BellCoreConfig::SettingsFile::unreadable)
        why = QStringLiteral("设置文件无法读取，已按今天重新导入时间表");
    else if (settingsText.isEmpty())
        why = QStringLiteral("设置文件中没有导入日期，已按今天重新导入时间表");
    else if (!settingsDate.isValid())
        why = QStringLiteral("设置文件中的日期“%1”无法识别，已按今天重新导入时间表！").arg(settingsText);
    else if (state.date.isValid() && settingsDate != state.date)
        why = QStringLiteral("设置文件的导入日期（%1）与数据库（%2）不一致，已按今天重新导入时间表")
                  .arg(settingsText, state.date.toString(QStringLiteral("yyyy-MM-dd")));

    // This is the fast path: the database and the settings both say the rows are today's. They are
    // used as stored, with their marks. A failed holiday read is only logged.
    if (state.date == today && why.isEmpty()) {
        plan_.date = today;
        plan_.weekday = WeekdayName(today);
        plan_.timetableName = state.sjmc;
        try {
            const DayAssignment day = week_->dayOf(today);
            plan_.holiday = day.kind == DayKind::holiday;
            plan_.special = day.kind == DayKind::special;
            plan_.note = day.note;
            // The week's assignment names the timetable only when the stored state has no name.
            if (plan_.timetableName.isEmpty())
                plan_.timetableName = day.timetable;
        } catch (const std::exception &e) {
            qCWarning(lcScheduler).noquote() << QStringLiteral("holiday not read: %1").arg(what(e));
        }
        plan_.entries = rows;
        restoreProblems(today);
        qCInfo(lcScheduler).noquote() << QStringLiteral("today's plan taken from the database: %1, %2 programmes")
                                             .arg(plan_.timetableName)
                                             .arg(plan_.entries.size());
        publish();
        Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
        return;
    }
    // Stored rows are today's but the settings disagree. The merge keeps what already ran, and why
    // is shown as a notice. If the merge fails, the plan is cleared and a full resolution follows.
    if (state.date == today) {
        // The database says its rows are today's: resolve again, keeping what already ran.
        plan_.date = today;
        plan_.timetableName = state.sjmc;
        plan_.entries = rows;
        PlanChanges changes;
        bool header = false;
        if (mergeResolution(now, &changes, &header)) {
            Q_EMIT notice(kNoticePlan, why, true);
            qCWarning(lcScheduler).noquote() << why;
            Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
            return;
        }
        plan_ = TodayPlan();
    }
    // An older database without a state date, with settings naming today. The rows are merged
    // without a notice. If the merge fails, a full resolution follows.
    if (why.isEmpty() && !state.date.isValid() && settingsDate == today) {
        // A database from before today's state was kept: the settings alone name the day.
        plan_.date = today;
        plan_.timetableName = state.sjmc;
        plan_.entries = rows;
        PlanChanges changes;
        bool header = false;
        if (mergeResolution(now, &changes, &header)) {
            Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
            return;
        }
        plan_ = TodayPlan();
    }
    // A new program folder (no table yet, no date, no settings) has nothing to be told about.
    if (rows.isEmpty() && !state.date.isValid() && c_.settingsFile == BellCoreConfig::SettingsFile::missing)
        why.clear();
    // The notice says which day the stored plan belonged to when it is not today's.
    if (!why.isEmpty() && state.date.isValid() && state.date != today)
        why += QStringLiteral("（数据库中是%1的节目表）").arg(state.date.toString(QStringLiteral("yyyy-MM-dd")));
    resolveDay(now, why);
}

void BellCore::restoreProblems(const QDate &today)
{
    try {
        for (const AsRunRecord &r : asRun_->day(today)) {
            // Songs missing, no sound, a device lost part-way: the rows that leave a programme
            // marked done with a problem.
            const bool doneWithProblem = r.event == AsRunEvent::partial || r.event == AsRunEvent::silent
                                         || (r.event == AsRunEvent::stopped && r.isProblem());
            // Only rows that leave a programme done with a problem count. A manual stop, for
            // example, only counts if its record is a problem.
            if (!doneWithProblem)
                continue;
            // Rows are matched by programme name and start time, and only entries already done
            // take the problem. A failed read is only logged, and the plan stays usable.
            for (TodayEntry &e : plan_.entries)
                if (e.jmmc == r.jmmc && e.kssj == r.kssj && !e.waiting())
                    e.problem = r.reason;
        }
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("today's problems not read: %1").arg(what(e));
    }
}

void BellCore::resolveDay(const QDateTime &now, const QString &why)
{
    TodayPlan fresh;
    try {
        // Fresh ids start above both nextIid_ and the current plan's largest iid, so they never
        // meet an id that running_, prepared_ or interrupted_ may still hold.
        fresh = resolvePlan(*week_, *timetables_, now, std::max(nextIid_, plan_.maxIid() + 1));
    } catch (const std::exception &e) {
        // Never keep another day's plan: today has none until the timetables can be read.
        const bool first = !needsResolution_;
        needsResolution_ = true;
        // A plan of another day is replaced by an empty plan for today. A plan already for today
        // is kept while the timetables cannot be read.
        if (plan_.date != now.date()) {
            plan_ = TodayPlan();
            plan_.date = now.date();
            plan_.weekday = WeekdayName(now.date());
            publish();
        }
        if (first) {
            qCWarning(lcScheduler).noquote() << QStringLiteral("today's timetable not resolved: %1").arg(what(e));
            Q_EMIT notice(kNoticePlan, QStringLiteral("时间表无法读取（%1），正在重试！").arg(what(e)), true);
        }
        return;
    }
    needsResolution_ = false;
    for (const TodayEntry &e : fresh.entries)
        nextIid_ = std::max(nextIid_, e.iid + 1);
    // A working day stops what plays; every resolution empties the play list.
    Q_EMIT stopAllRequested(!fresh.holiday, true);
    plan_ = fresh;
    // The prepared files belong to the old entries, so they are dropped.
    prepared_.reset();
    writePlan();
    logPlan(now, AsRunEvent::resolution, planName());
    const QDate today = now.date();
    // Pruning goes through the write queue like every other write. A negative result is thrown as
    // an error, so the queue treats it as a refused write.
    write(QStringLiteral("prune the as-run log"), [this, today] {
        if (asRun_->prune(today) < 0)
            throw DbError(QStringLiteral("as-run log not pruned"));
    });
    // A reason stored by loadOrResolve is used when the caller gives none, and it is cleared so it
    // is shown once. Empty text with false clears the plan notice.
    const QString text = why.isEmpty() ? resolutionWhy_ : why;
    resolutionWhy_.clear();
    Q_EMIT notice(kNoticePlan, text, !text.isEmpty());
    if (!text.isEmpty())
        qCWarning(lcScheduler).noquote() << text;
    qCInfo(lcScheduler).noquote() << QStringLiteral("today's timetable resolved: %1%2, %3 programmes")
                                         .arg(plan_.timetableName,
                                              plan_.holiday ? QStringLiteral(" (holiday)") : QString())
                                         .arg(plan_.entries.size());
    publish();
    Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
    // At start this is skipped because start requests the refresh itself.
    if (c_.usesServer && !starting_)
        Q_EMIT mirrorRefreshRequested();
}

bool BellCore::mergeResolution(const QDateTime &now, PlanChanges *changes, bool *headerChanged)
{
    TodayPlan fresh;
    try {
        // The fresh plan is resolved with ids starting at 1. On a failure plan_ is left exactly as
        // it was, and the caller keeps the old entries.
        fresh = resolvePlan(*week_, *timetables_, now, 1);
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("timetables not read again: %1").arg(what(e));
        Q_EMIT notice(kNoticePlan, QStringLiteral("时间表无法读取（%1），今天的节目没有更新！").arg(what(e)), true);
        return false;
    }
    *changes = carryMarks(plan_, fresh);
    for (TodayEntry &e : fresh.entries) {
        if (e.iid >= nextIid_)
            nextIid_ = e.iid + 1;
    }
    *headerChanged = fresh.timetableName != plan_.timetableName || fresh.holiday != plan_.holiday;
    plan_ = fresh;
    prepared_.reset();
    writePlan();
    publish();
    return true;
}

void BellCore::reimport()
{
    if (!started_ || !databaseOpen_)
        return;
    // With a timetable server, the server's tables are copied first: the re-import is done
    // when the copy is in (or could not be made; the mirror serves then).
    if (c_.usesServer && !reimportWaitsForMirror_.isValid()) {
        reimportWaitsForMirror_ = c_.now();
        Q_EMIT mirrorRefreshRequested();
        return;
    }
    // The stamp is cleared, so the next manual re-import asks the server again.
    reimportWaitsForMirror_ = QDateTime();
    const QDateTime now = c_.now();
    // With no plan for today, a full resolution is the re-import, and reimported carries the entry
    // count instead of the changes.
    if (plan_.date != now.date() || needsResolution_) {
        resolveDay(now, QString());
        Q_EMIT reimported(int(plan_.entries.size()));
        tick();
        return;
    }
    PlanChanges changes;
    bool header = false;
    if (!mergeResolution(now, &changes, &header))
        return;
    logPlan(now, AsRunEvent::resolution,
            planName() + QStringLiteral("（手工重导入，") + planChangesText(changes) + QStringLiteral("）"));
    Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
    // The count is added plus changed plus removed; for example 2, 1 and 0 reports 3.
    Q_EMIT reimported(changes.added + changes.changed + changes.removed);
    tick();
}

void BellCore::timetablesChanged()
{
    if (!started_ || !databaseOpen_)
        return;
    // With a timetable server the edit went to the server, and the core reads the mirror:
    // today's plan takes the edit once the server's tables are copied (mirrorRefreshed).
    if (c_.usesServer) {
        // The edit is applied only once the copy is in, because the core reads the mirror and not
        // the server.
        editWaitsForMirror_ = true;
        Q_EMIT mirrorRefreshRequested();
        return;
    }
    applyEdits();
}

void BellCore::applyEdits()
{
    const QDateTime now = c_.now();
    // There is no plan for today to merge into. tick resolves the day, and that resolution already
    // has the edit.
    if (plan_.date != now.date() || needsResolution_) {
        tick();
        return;
    }
    PlanChanges changes;
    bool header = false;
    if (!mergeResolution(now, &changes, &header))
        return;
    // An edit that changes nothing is neither logged nor told.
    if (changes.any() || header) {
        const QString text = QStringLiteral("时间表的修改已应用到今天的节目：%1").arg(planChangesText(changes));
        logPlan(now, AsRunEvent::planEdited, planName() + QStringLiteral("：") + planChangesText(changes));
        Q_EMIT notice(kNoticePlan, text + QStringLiteral("（%1）").arg(clockText(now.time())), false);
        qCInfo(lcScheduler).noquote()
            << QStringLiteral("edit applied to today's plan: %1").arg(planChangesText(changes));
        if (header)
            Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
    }
    tick();
}

void BellCore::mirrorRefreshed(bool fromServer, const QString &noticeText)
{
    // The server notice is always sent. Empty text with false clears it.
    Q_EMIT notice(kNoticeServer, noticeText, !noticeText.isEmpty());
    // A waiting re-import takes precedence, and because it merges everything it also covers a
    // waiting edit.
    if (reimportWaitsForMirror_.isValid()) {
        editWaitsForMirror_ = false; // the re-import takes the edits too
        reimport(); // the re-import asked for waited for this copy
        return;
    }
    if (editWaitsForMirror_) {
        // An edit waited for this copy (or, when it could not be made, goes by the mirror).
        editWaitsForMirror_ = false;
        if (started_ && databaseOpen_)
            applyEdits();
        return;
    }
    // A copy that came from the mirror or was not asked for is merged only when it really came
    // from the server and today's plan exists.
    if (!fromServer || !started_ || !databaseOpen_)
        return;
    const QDateTime now = c_.now();
    if (plan_.date != now.date())
        return;
    PlanChanges changes;
    bool header = false;
    if (mergeResolution(now, &changes, &header) && (changes.any() || header)) {
        logPlan(now, AsRunEvent::planEdited, QStringLiteral("时间表服务器：") + planChangesText(changes));
        if (header)
            Q_EMIT resolved(plan_.date, plan_.timetableName, plan_.holiday);
    }
    tick();
}

void BellCore::publish()
{
    Q_EMIT planChanged(plan_);
}

// ---- the clock ------------------------------------------------------------------------------

BellCore::ClockStep BellCore::watchClock(const QDateTime &now, qint64 steady)
{
    ClockStep step;
    if (lastWall_.isValid()) {
        // expected is how far the steady clock moved and moved is how far the wall clock moved. A
        // difference beyond kClockJumpMs either way is a step. For example, steady +1000 ms with
        // wall +3601000 ms is a step forward of an hour.
        const qint64 expected = steady - lastSteady_;
        const qint64 moved = lastWall_.msecsTo(now);
        if (moved - expected > kClockJumpMs || expected - moved > kClockJumpMs) {
            step.stepped = true;
            // from is where the wall clock should be by the steady clock: the last wall reading
            // plus the steady time that passed.
            step.from = lastWall_.addMSecs(expected);
            step.to = now;
            AsRunRecord r;
            r.at = now;
            r.event = AsRunEvent::clockChanged;
            r.content = QStringLiteral("时钟从%1变为%2")
                            .arg(step.from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            log(r);
            qCWarning(lcScheduler).noquote() << QStringLiteral("clock changed: expected %1, now %2")
                                                    .arg(step.from.toString(Qt::ISODate), now.toString(Qt::ISODate));
        }
    }
    // The baselines are updated every time, so one step is reported once and not on each later
    // tick.
    lastWall_ = now;
    lastSteady_ = steady;
    return step;
}

// ---- the tick -------------------------------------------------------------------------------

void BellCore::tick()
{
    // Nothing is done before start or after halt or stop.
    if (!started_ || halted_)
        return;
    const QDateTime now = c_.now();
    const qint64 steady = c_.steadyMs();
    const ClockStep step = watchClock(now, steady);
    // An end row whose level never came is written with what it has once its deadline passes.
    // Until then, every row logged waits behind it.
    if (heldEnd_ && steady >= heldEnd_->deadline) {
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("the player did not confirm the end of %1 in time; its row is written with what it told")
                   .arg(heldEnd_->record.jmmc);
        releaseHeldEnd();
    }
    // Writes held back by a refusing database are tried again on every tick.
    if (writes_.pending() > 0)
        writes_.flush();
    // While the database stays closed, only the timer is re-armed, so the attempt is repeated on
    // the next tick.
    if (!databaseOpen_) {
        if (!openDatabase()) {
            arm(now, steady);
            return;
        }
        loadOrResolve(now);
    }

    // A stop time comes first, so a programme that ran late never holds up the next one.
    if (running_ && endIsDue(now, steady))
        endProgramme(now);
    // halted_ is checked again after each step that emits signals, since halt() may have been
    // called meanwhile.
    if (halted_)
        return;
    if (plan_.date != now.date() || needsResolution_)
        resolveDay(now, QString());
    // A re-import whose copy of the server never came back goes on from the mirror.
    if (reimportWaitsForMirror_.isValid() && reimportWaitsForMirror_.msecsTo(now) > 2 * kServerStatementTimeoutMs)
        reimport();
    // The start sweep runs once per run, and only when today's plan is resolved, so it sees
    // today's marks.
    if (!sweptAtStart_ && plan_.date == now.date() && !needsResolution_) {
        sweptAtStart_ = true;
        sweepMissedAtStart(now);
    }
    scan(now, step);
    if (halted_)
        return;
    prepareNext(now);
    arm(now, steady);
}

bool BellCore::endIsDue(const QDateTime &now, qint64 steady) const
{
    if (!running_)
        return false;
    // The stop time on the wall clock, or the planned length on the steady clock when the
    // wall clock was set back meanwhile: whichever comes first.
    return dispatch::endIsDue(now, running_->date, running_->stopSeconds)
           || steady - running_->steadyStart >= running_->plannedMs;
}

void BellCore::scan(const QDateTime &now, const ClockStep &step)
{
    if (plan_.date != now.date())
        return;
    const int nowSecs = dispatch::secondsOfDay(now.time());
    // Programmes whose end a forward step of the clock jumped over are told as such.
    int jumpedFrom = -1;
    // A forward step from an earlier day counts from midnight (0). A backward step jumps over no
    // end.
    if (step.stepped && step.from < step.to)
        jumpedFrom = step.from.date() == now.date() ? dispatch::secondsOfDay(step.from.time()) : 0;
    bool changed = false;
    for (int i = 0; i < plan_.entries.size(); ++i) {
        const TodayEntry entry = plan_.entries.at(i);
        const std::optional<int> begin = dispatch::parseTimeOfDay(entry.kssj);
        const std::optional<int> end = dispatch::parseTimeOfDay(entry.jssj);
        if (!begin || !end)
            continue; // an unreadable row is never started
        if (automatic_ && dispatch::isDue(nowSecs, *begin, *end, entry.over, running_ ? 1 : 0)) {
            startEntry(entry, *end - dispatch::kStopLeadSeconds, now, c_.steadyMs());
            changed = true;
        } else if (entry.waiting() && dispatch::isPast(nowSecs, *end)
                   && !(running_ && entry.iid == running_->entry.iid)) {
            // Its whole window passed: marked past, never started late.
            mark(plan_.entries[i], kYes, entry.bfzt);
            changed = true;
            qCInfo(lcScheduler).noquote() << QStringLiteral("programme skipped, its time passed: %1 %2-%3")
                                                 .arg(entry.jmmc, entry.kssj, entry.jssj);
            if (interrupted_.contains(entry.iid))
                continue; // told as interrupted already
            // The reason follows this precedence: another programme running, the clock stepping
            // over its end, automatic playing off, else the core was not awake. For example, a
            // step from 08:00 to 09:00 with an end at 08:30 gives 30600 > 28800, so the reason is
            // clockAdjusted.
            if (running_) {
                logEntry(entry, AsRunEvent::skipped, AsRunReason::earlierRunning);
            } else if (jumpedFrom >= 0 && *end > jumpedFrom) {
                logEntry(entry, AsRunEvent::missed, AsRunReason::clockAdjusted);
            } else if (!automatic_) {
                logEntry(entry, AsRunEvent::missed, AsRunReason::automaticOff);
            } else {
                logEntry(entry, AsRunEvent::missed, AsRunReason::asleep);
            }
        }
    }
    if (changed)
        publish();
}

BellCore::Prepared BellCore::prepare(const TodayEntry &entry, const QDateTime &now)
{
    Prepared p;
    p.iid = entry.iid;
    p.entry = entry;
    p.at = now;
    // A kind "4" entry is a stream and has no files. Without a scanner, no files are looked up.
    if (entry.wjbz == QStringLiteral("4") || !c_.scanner)
        return p;
    try {
        p.files = programmeFiles(
            entry, [this](const QString &lbmc) { return songList(lbmc); }, *c_.scanner);
        // For kind "2", songs of the list that the scanner did not find are reported by file name
        // only.
        if (entry.wjbz == QStringLiteral("2")) {
            for (const QString &song : songList(entry.wjpath))
                if (!p.files.contains(song))
                    p.missing.append(QFileInfo(song).fileName());
        }
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("programme %1 not prepared: %2").arg(entry.jmmc, what(e));
        return p;
    }
    // The first file that plays is read once now, so its start costs no disk wait; files that
    // cannot be played are taken out of the list before they cost the start its second.
    while (!p.files.isEmpty()) {
        const QString first = p.files.first();
        QFile f(first);
        if (f.open(QIODevice::ReadOnly))
            f.read(64 * 1024);
        const QString refusal = c_.checkFile ? c_.checkFile(first) : QString();
        if (refusal.isEmpty())
            break;
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("programme %1: %2 cannot be played: %3").arg(entry.jmmc, first, refusal);
        p.refused.append({first, refusal});
        p.files.removeFirst();
    }
    return p;
}

void BellCore::prepareNext(const QDateTime &now)
{
    if (!automatic_ || plan_.date != now.date())
        return;
    const int nowSecs = dispatch::secondsOfDay(now.time());
    for (const TodayEntry &e : plan_.entries) {
        const std::optional<int> begin = dispatch::parseTimeOfDay(e.kssj);
        const std::optional<int> end = dispatch::parseTimeOfDay(e.jssj);
        // Rows that cannot be parsed, rows already done, and rows whose stop lead leaves no time
        // after the start are passed over.
        if (!begin || !end || !e.waiting() || *end - dispatch::kStopLeadSeconds <= *begin)
            continue;
        if (*begin < nowSecs)
            continue;
        // The comparison covers the whole entry, not just the iid, so an edit to the same row is
        // prepared again. Entries further than kPrepareSeconds away wait.
        if (*begin - nowSecs <= kPrepareSeconds && !(prepared_ && prepared_->iid == e.iid && prepared_->entry == e))
            prepared_ = prepare(e, now);
        // The first waiting entry that has not begun, in plan order, ends the search even when it
        // is not yet close enough to prepare.
        return; // only the next one
    }
}

void BellCore::startEntry(const TodayEntry &entry, int stopSeconds, const QDateTime &now, qint64 steady)
{
    Running r;
    // Every start gets a new run number, and the player's reports carry it back, so reports of an
    // earlier run are ignored.
    r.run = ++runSerial_;
    r.entry = entry;
    r.stopSeconds = stopSeconds;
    r.date = now.date();
    r.steadyStart = steady;
    // Planned milliseconds from now to the stop time. For example, stop at 30000 s with now at
    // 29999 s and 250 ms gives 1000 - 250 = 750.
    r.plannedMs = qint64(stopSeconds - dispatch::secondsOfDay(now.time())) * 1000 - now.time().msec();

    Prepared p;
    // The prepared files are reused only for the same unchanged entry prepared less than 120 s
    // ago. Otherwise they are prepared now.
    if (prepared_ && prepared_->iid == entry.iid && prepared_->entry == entry && prepared_->at.secsTo(now) < 120)
        p = *prepared_;
    else
        p = prepare(entry, now);
    prepared_.reset();
    const bool stream = entry.wjbz == QStringLiteral("4");
    // items is -1 for a stream, else the files found plus those refused.
    r.items = stream ? -1 : int(p.files.size() + p.refused.size());
    r.outcome.begin(stream, QString());
    // The started row is logged when the player first reports a played item, so a programme that
    // never sounds has no started row.
    r.outcome.onFirstPlayed = [this] {
        if (running_)
            logEntry(running_->entry, AsRunEvent::started, QString(), running_->items);
    };
    running_ = std::move(r);

    ProgrammeStart s;
    s.run = running_->run;
    s.entry = entry;
    s.files = p.files;
    s.volumePosition = dispatch::volumePositionFor(entry.yldx);
    const dispatch::PlayModes modes = dispatch::playModesFor(entry.bffs);
    s.randomMode = modes.randomMode;
    s.loopMode = modes.loopMode;
    // The player first: nothing below may keep the bell waiting.
    Q_EMIT playRequested(s);

    // Refusals are recorded after the play request, so they never delay the bell.
    for (const auto &[path, why] : p.refused)
        running_->outcome.itemFailed(path, why);
    // A partial row needs something left to play. With no files at all, the failed row below is
    // logged instead.
    if (!p.missing.isEmpty() && !p.files.isEmpty()) {
        // Some songs of the list are gone: it plays the others, and says which are missing.
        const QString reason = AsRunReason::songsMissing(p.missing);
        logEntry(entry, AsRunEvent::partial, reason, int(p.files.size()));
        if (TodayEntry *e = plan_.find(entry.iid)) {
            e->problem = reason;
            publish();
        }
    }
    // Nothing to play: the failed row is logged now, and failureLogged keeps endProgramme from
    // logging a second one.
    if (!stream && p.files.isEmpty()) {
        QString reason;
        if (!p.refused.isEmpty()) {
            reason = running_->outcome.reason();
        } else {
            try {
                reason = emptyProgrammeReason(entry, [this](const QString &lbmc) { return songList(lbmc); });
            } catch (const std::exception &e) {
                reason = what(e);
            }
            running_->outcome.itemFailed(QString(), reason);
        }
        logEntry(entry, AsRunEvent::failed, reason, 0);
        running_->failureLogged = true;
    }
    // The playing note is written to the database, so that after a crash loadOrResolve can tell
    // this programme was interrupted.
    notePlaying({entry.iid, entry.jmmc, entry.kssj, now});
    qCInfo(lcScheduler).noquote() << QStringLiteral("programme started: %1 %2-%3 (kind %4) %5")
                                         .arg(entry.jmmc, entry.kssj, entry.jssj, entry.wjbz, entry.wjpath);
    Q_EMIT programmeStarted(entry, stopTime());
}

void BellCore::endProgramme(const QDateTime &now)
{
    // running_ is emptied first, so handlers of the signals below see nothing running.
    Running r = std::move(*running_);
    running_.reset();
    const int finished = r.entry.iid;
    const bool played = r.outcome.anyPlayed();
    // A programme none of whose items could be played is not "已播放" (a silent one may
    // become "播放无声" once its level is in).
    if (plan_.date == r.date) {
        if (TodayEntry *e = plan_.find(finished))
            mark(*e, kYes, played ? kPlayed : kFailed);
    }
    if (played) {
        // The end row waits for the player's last report of the programme (the level of the
        // track it stops), so that it is written once and whole; rows logged meanwhile
        // wait behind it.
        HeldEnd held;
        held.run = r.run;
        held.iid = finished;
        held.date = r.date;
        // The end row waits at most kLevelWaitMs on the steady clock. After that, tick or stop
        // writes it anyway.
        held.deadline = c_.steadyMs() + kLevelWaitMs;
        held.record = entryRecord(r.entry, AsRunEvent::stopped, QString(), r.items);
        held.record.level = r.outcome.level();
        heldEnd_ = std::move(held);
    } else if (!r.failureLogged) {
        const QString reason = r.outcome.reason().isEmpty() ? QStringLiteral("节目没有播放出声音") : r.outcome.reason();
        AsRunRecord failed = entryRecord(r.entry, AsRunEvent::failed, reason, r.items);
        failed.level = r.outcome.level();
        log(failed);
    }
    Q_EMIT stopRequested(r.run, r.entry.wjbz);

    // Earlier programmes that never started are marked past and told as skipped; they keep
    // "未播放".
    const TodayEntry *current = plan_.find(finished);
    // The start time is taken from the current plan when the entry is still there, so an edited
    // start counts. Otherwise the run's copy is used.
    const std::optional<int> begin = dispatch::parseTimeOfDay(current ? current->kssj : r.entry.kssj);
    if (plan_.date == r.date) {
        for (TodayEntry &e : plan_.entries) {
            const std::optional<int> b = dispatch::parseTimeOfDay(e.kssj);
            // Only other entries that are still waiting and begin before the finished one are
            // marked; rows that cannot be parsed are left.
            if (e.iid == finished || !e.waiting() || !begin || !b || *b >= *begin)
                continue;
            if (!interrupted_.contains(e.iid))
                logEntry(e, AsRunEvent::skipped, AsRunReason::earlierRunning);
            mark(e, kYes, e.bfzt);
        }
    }
    notePlaying({});
    // Said as it is: the mark is written, or waits for a database that refuses writes.
    qCInfo(lcScheduler).noquote() << QStringLiteral("programme stopped, %1: %2 (entry %3)%4")
                                         .arg(played ? QStringLiteral("played") : QStringLiteral("not played"),
                                              r.entry.jmmc)
                                         .arg(finished)
                                         .arg(writes_.failing() ? QStringLiteral("; its mark waits for the database")
                                                                : QString());
    publish();
    Q_EMIT programmeEnded(finished, played);
    (void)now;
    // lastProgrammeEnded is emitted only when no entry is left waiting.
    if (plan_.countWaiting() == 0)
        Q_EMIT lastProgrammeEnded();
}

void BellCore::releaseHeldEnd()
{
    if (!heldEnd_)
        return;
    // heldEnd_ is reset before logging, so log() writes this row directly instead of queuing it
    // behind itself.
    HeldEnd held = std::move(*heldEnd_);
    heldEnd_.reset();
    AsRunRecord &row = held.record;
    // Without a level the row is written as a plain stopped row.
    if (row.level) {
        const RingLevel &level = *row.level;
        QStringList problems;
        if (level.silent()) {
            row.event = AsRunEvent::silent;
            problems.append(AsRunReason::silent(level.peakDbfs));
        }
        if (level.deviceFailed()) {
            problems.append(AsRunReason::deviceLost(level.failedAfter));
            qCWarning(lcScheduler).noquote() << QStringLiteral("programme %1: the sound device failed after %2 s: %3")
                                                    .arg(row.jmmc)
                                                    .arg(level.failedAfter, 0, 'f', 1)
                                                    .arg(level.deviceError);
        }
        // Both problems can apply together and are joined into one reason.
        row.reason = problems.join(QStringLiteral("；"));
        qCInfo(lcScheduler).noquote() << QStringLiteral("programme %1 went to the sound device: %2")
                                             .arg(row.jmmc, level.text());
        Q_EMIT soundMeasured(row.jmmc, level);
        // The grid is updated only while the plan is still of the programme's date.
        TodayEntry *e = plan_.date == held.date ? plan_.find(held.iid) : nullptr;
        if (e && !row.reason.isEmpty()) {
            // Shown in today's grid: red when nothing could be heard, orange when the
            // device gave up part-way.
            e->problem = row.reason;
            if (level.silent()) {
                qCWarning(lcScheduler).noquote() << QStringLiteral("programme %1 played without a sound (peak %2)")
                                                        .arg(row.jmmc, dbfsText(level.peakDbfs));
                mark(*e, kYes, kSilent);
            }
            publish();
        }
    }
    log(row);
    // The rows held back are written next, in the order they were logged.
    const QList<AsRunRecord> later = std::exchange(heldRows_, {});
    for (const AsRunRecord &r : later)
        writeRow(r);
}

void BellCore::arm(const QDateTime &now, qint64 steady)
{
    if (halted_)
        return;
    // With nothing sooner, the core wakes at the next midnight to resolve the new day.
    QDateTime next = at(now.date().addDays(1), 0, now);
    auto consider = [&](const QDateTime &t) {
        if (t.isValid() && t < next)
            next = t;
    };
    if (running_) {
        consider(at(running_->date, running_->stopSeconds, now));
        // The earlier of the wall-clock stop and the planned end on the steady clock, as in
        // endIsDue.
        consider(now.addMSecs(running_->plannedMs - (steady - running_->steadyStart)));
    } else if (automatic_ && plan_.date == now.date()) {
        for (const TodayEntry &e : plan_.entries) {
            const std::optional<int> begin = dispatch::parseTimeOfDay(e.kssj);
            if (!e.waiting() || !begin)
                continue;
            const QDateTime start = at(plan_.date, *begin, now);
            if (start <= now)
                continue;
            // The core wakes kPrepareSeconds before the start so prepareNext can read the files,
            // or at the start itself when that moment has already passed. Only the first future
            // waiting entry counts.
            consider(start.addSecs(-kPrepareSeconds) > now ? start.addSecs(-kPrepareSeconds) : start);
            break;
        }
    }
    // The deadline of a held end is converted from the steady clock to a wall time.
    if (heldEnd_)
        consider(now.addMSecs(heldEnd_->deadline - steady));
    nextWake_ = next;
    if (!timer_)
        return;
    // Fired at the moment itself (a millisecond late rather than early), at most a minute
    // ahead, so a clock that is set meanwhile is seen by the next look at it.
    const qint64 ms = std::clamp<qint64>(now.msecsTo(next) + 1, 0, 60000);
    timer_->start(int(ms));
    timerDue_ = steady + ms;
}

void BellCore::sweepMissedAtStart(const QDateTime &now)
{
    // Programmes whose window passed before the program ran (the resolution marked them past)
    // are told once; those of an earlier run today are in the log already.
    const int nowSecs = dispatch::secondsOfDay(now.time());
    for (const TodayEntry &e : plan_.entries) {
        const std::optional<int> end = dispatch::parseTimeOfDay(e.jssj);
        // Entries the resolution marked over but still showing 未播放, whose end has passed.
        if (e.over != kYes || e.bfzt != QStringLiteral("未播放") || !end || !dispatch::isPast(nowSecs, *end))
            continue;
        // Interrupted entries and entries already in today's log are not told twice.
        if (interrupted_.contains(e.iid) || asRun_->hasEntry(now.date(), e.sjmc, e.jmmc, e.kssj))
            continue;
        logEntry(e, AsRunEvent::missed, AsRunReason::asleep);
    }
}

// ---- overrides ------------------------------------------------------------------------------

void BellCore::playByHand(int iid)
{
    if (!started_)
        return;
    // A manual play is found by iid and does not touch running_, so a scheduled programme's stop
    // time is unaffected. byHand_ names the row of a later manual stop.
    const TodayEntry *found = plan_.find(iid);
    if (!found)
        return; // the plan changed meanwhile; nothing to play
    const TodayEntry entry = *found;
    const Prepared p = prepare(entry, c_.now());
    ProgrammeStart s;
    s.run = ++runSerial_;
    s.entry = entry;
    s.files = p.files;
    s.byHand = true;
    Q_EMIT playRequested(s);
    AsRunRecord r;
    r.at = c_.now();
    r.sjmc = entry.sjmc;
    r.jmmc = entry.jmmc;
    r.kssj = entry.kssj;
    r.event = AsRunEvent::manualStart;
    r.content = entry.wjpath;
    r.items = entry.wjbz == QStringLiteral("4") ? -1 : int(p.files.size() + p.refused.size());
    // A programme with nothing to play still starts, and its row says why it is empty.
    if (r.items == 0) {
        try {
            r.reason = emptyProgrammeReason(entry, [this](const QString &lbmc) { return songList(lbmc); });
        } catch (const std::exception &e) {
            r.reason = what(e);
        }
    }
    log(r);
    byHand_ = entry;
}

void BellCore::playFileByHand(const QString &path, const QString &who)
{
    if (!started_)
        return;
    TodayEntry entry;
    entry.jmmc = QStringLiteral("手动播放文件");
    entry.wjpath = path;
    // The file is sent as a one-file programme of kind "1", and it is not part of today's plan.
    entry.wjbz = QStringLiteral("1");
    entry.bfzt = QStringLiteral("未播放");
    entry.over = QStringLiteral("Y");
    ProgrammeStart s;
    s.run = ++runSerial_;
    s.entry = entry;
    s.files = {path};
    s.byHand = true;
    Q_EMIT playRequested(s);
    AsRunRecord r;
    r.at = c_.now();
    r.jmmc = entry.jmmc;
    r.event = AsRunEvent::manualStart;
    // Who asked is appended to the path when given.
    r.content = who.isEmpty() ? path : QStringLiteral("%1（%2）").arg(path, who);
    r.items = 1;
    log(r);
    byHand_ = entry;
}

void BellCore::stopRunning(const QString &who)
{
    // With no scheduled programme running, the stop goes to whatever was started by hand.
    if (!running_) {
        stopByHand();
        return;
    }
    AsRunRecord r;
    r.at = c_.now();
    r.sjmc = running_->entry.sjmc;
    r.jmmc = running_->entry.jmmc;
    r.kssj = running_->entry.kssj;
    r.event = AsRunEvent::manualStop;
    r.content = who;
    log(r);
    // The manual stop row comes before the end rows, and tick then re-arms the timer for what
    // comes next.
    endProgramme(c_.now());
    tick();
}

void BellCore::stopByHand()
{
    AsRunRecord r;
    r.at = c_.now();
    // The row names the programme played by hand when there is one. Otherwise it is a bare manual
    // stop.
    if (byHand_) {
        r.sjmc = byHand_->sjmc;
        r.jmmc = byHand_->jmmc;
        r.kssj = byHand_->kssj;
        r.content = byHand_->wjpath;
    }
    r.event = AsRunEvent::manualStop;
    log(r);
    byHand_.reset();
    Q_EMIT stopAllRequested(true, true);
}

void BellCore::setAutomatic(bool on)
{
    if (automatic_ == on)
        return;
    automatic_ = on;
    qCInfo(lcScheduler).noquote() << (on ? QStringLiteral("automatic playing on")
                                         : QStringLiteral("automatic playing off"));
    // Turning automatic playing off stops what plays. tick then re-arms with no start to wait for.
    if (!on)
        Q_EMIT stopAllRequested(true, true);
    // A running programme keeps its stop time either way.
    tick();
}

void BellCore::logRecord(const AsRunRecord &record)
{
    log(record);
}

// ---- reports of the player ------------------------------------------------------------------

void BellCore::itemPlayed(quint64 run, const QString &path)
{
    // Each report checks the run number, so reports of an older run are dropped.
    if (running_ && running_->run == run)
        running_->outcome.itemPlayed(path);
}

void BellCore::itemFailed(quint64 run, const QString &path, const QString &reason)
{
    if (running_ && running_->run == run)
        running_->outcome.itemFailed(path, reason);
}

void BellCore::outputFailed(quint64 run)
{
    if (running_ && running_->run == run)
        running_->outcome.outputFailed();
}

void BellCore::streamPlayed(quint64 run)
{
    if (running_ && running_->run == run)
        running_->outcome.streamPlayed();
}

void BellCore::streamFailed(quint64 run, const QString &detail)
{
    if (running_ && running_->run == run)
        running_->outcome.streamFailed(detail);
}

void BellCore::levelMeasured(quint64 run, const RingLevel &level)
{
    // After the end, levels still coming for the held run are added to its end row rather than to
    // the outcome.
    if (running_ && running_->run == run) {
        running_->outcome.levelMeasured(level);
    } else if (heldEnd_ && heldEnd_->run == run) {
        if (!heldEnd_->record.level)
            heldEnd_->record.level = RingLevel();
        heldEnd_->record.level->add(level);
    }
}

void BellCore::playerStopped(quint64 run)
{
    // The player's stop report releases the held end before its deadline.
    if (heldEnd_ && heldEnd_->run == run)
        releaseHeldEnd();
}

// ---- writes ---------------------------------------------------------------------------------

void BellCore::write(const QString &what, WriteQueue::Write write)
{
    // A database that must not be changed keeps what it holds; the plan lives in memory.
    if (c_.readOnly)
        return;
    writes_.push(what, std::move(write));
}

void BellCore::mark(TodayEntry &entry, const QString &over, const QString &bfzt)
{
    // The entry in memory changes at once, while the database write is queued with the values
    // captured by copy.
    entry.over = over;
    entry.bfzt = bfzt;
    const int iid = entry.iid;
    write(QStringLiteral("mark %1 %2/%3").arg(iid).arg(over, bfzt),
          [this, iid, over, bfzt] { planStore_->mark(iid, over, bfzt); });
}

void BellCore::writePlan()
{
    // The plan is copied into the write, so later changes to plan_ do not alter what is written.
    const QDate date = plan_.date;
    const QString sjmc = plan_.timetableName;
    const QList<TodayEntry> rows = plan_.entries;
    write(QStringLiteral("today's table for %1").arg(date.toString(Qt::ISODate)),
          [this, date, sjmc, rows] { planStore_->replace(date, sjmc, rows); });
}

void BellCore::notePlaying(const PlayingNote &note)
{
    write(QStringLiteral("programme playing %1").arg(note.iid), [this, note] { planStore_->notePlaying(note); });
}

void BellCore::log(const AsRunRecord &record)
{
    // problemLogged is emitted at once, even when the row itself waits behind a held end.
    if (record.isProblem())
        Q_EMIT problemLogged(record);
    if (heldEnd_) {
        heldRows_.append(record); // behind the end row that waits for its level
        return;
    }
    writeRow(record);
}

void BellCore::writeRow(const AsRunRecord &record)
{
    // Without an as-run store (the database is not open yet), the row is only logged as a warning
    // and is not kept.
    if (!asRun_) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("as-run row not kept, no database: %1 %2 %3")
                                                .arg(record.event, record.jmmc, record.reason);
        return;
    }
    write(QStringLiteral("as-run row %1 %2").arg(record.event, record.jmmc),
          [this, record] { asRun_->writeOrThrow(record); });
}

QString BellCore::planName() const
{
    return plan_.holiday ? QStringLiteral("节假日，不播放") : plan_.timetableName;
}

void BellCore::logPlan(const QDateTime &now, const QString &event, const QString &content)
{
    AsRunRecord r;
    r.at = now;
    // Rows of a holiday carry no timetable name.
    r.sjmc = plan_.holiday ? QString() : plan_.timetableName;
    r.event = event;
    r.content = content;
    r.items = int(plan_.entries.size());
    log(r);
}

AsRunRecord BellCore::entryRecord(const TodayEntry &entry, const QString &event, const QString &reason, int items) const
{
    AsRunRecord r;
    r.at = c_.now();
    r.sjmc = entry.sjmc;
    r.jmmc = entry.jmmc;
    r.kssj = entry.kssj;
    r.event = event;
    r.content = entry.wjpath;
    r.items = items;
    r.reason = reason;
    return r;
}

void BellCore::logEntry(const TodayEntry &entry, const QString &event, const QString &reason, int items)
{
    log(entryRecord(entry, event, reason, items));
}

QStringList BellCore::songList(const QString &lbmc)
{
    // Empty when the database is not open.
    return songLists_ ? songLists_->songPaths(lbmc) : QStringList();
}

// ---- the thread -----------------------------------------------------------------------------

BellCoreThread::BellCoreThread(BellCoreConfig config)
    : thread_(new QThread),
      core_(new BellCore(std::move(config)))
{
    thread_->setObjectName(QStringLiteral("bell-core"));
    // The core's timers and slots run on this thread. The core is deleted there once the thread
    // finishes.
    core_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, core_, &QObject::deleteLater);
    thread_->start(QThread::TimeCriticalPriority);
}

void BellCoreThread::start()
{
    // A queued call, so start runs on the core's thread.
    QMetaObject::invokeMethod(core_, &BellCore::start, Qt::QueuedConnection);
}

BellCoreThread::~BellCoreThread()
{
    // The last writes are tried on the core's own thread, then the thread ends.
    QMetaObject::invokeMethod(core_, &BellCore::stop, Qt::BlockingQueuedConnection);
    thread_->quit();
    // The wait is capped at 10 s, so a core that hangs cannot keep the program from ending.
    if (!thread_->wait(10000))
        qCWarning(lcScheduler).noquote() << QStringLiteral("the bell core's thread did not end");
    delete thread_;
}
