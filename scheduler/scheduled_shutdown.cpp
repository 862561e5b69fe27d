/*
 * Runs the power-off: ShutdownSequence counts down on its own timer, then beginSequence() halts
 * the registered timers, hides the tray icon and, after waitMs_, finish() powers off and closes
 * the window. ScheduledShutdown polls the settings on tgj every five seconds and calls start()
 * when the set time is due. started_ and secondsLeft_ keep a second start from running while one
 * is under way. A cancellation restarts tgj and bars a new shutdown for the rest of that day.
 */
#include "scheduler/scheduled_shutdown.h"

#include "core/clock.h"
#include "core/logging.h"
#include "db/as_run_log.h"

#include "scheduler/dispatch_rules.h"

#include <QCoreApplication>

ShutdownSequence::ShutdownSequence(PowerOff &power, Hooks hooks, QObject *parent)
    : QObject(parent),
      power_(power),
      hooks_(std::move(hooks))
{
    countdownTimer_.setInterval(1000);
    connect(&countdownTimer_, &QTimer::timeout, this, &ShutdownSequence::countdownTick);
}

void ShutdownSequence::setCountdownTickMs(int ms)
{
    countdownTimer_.setInterval(ms);
}

void ShutdownSequence::addTimerToHalt(QTimer *timer)
{
    timers_.append(timer);
}

void ShutdownSequence::start()
{
    if (started_ || isCountingDown())
        return;
    // A countdown of zero or less skips the notice and begins the sequence at once.
    if (countdown_.seconds <= 0) {
        beginSequence();
        return;
    }
    secondsLeft_ = countdown_.seconds;
    qCInfo(lcScheduler).noquote() << QStringLiteral("the computer is switched off in %1 s unless cancelled")
                                         .arg(secondsLeft_);
    if (countdown_.show)
        countdown_.show(secondsLeft_);
    countdownTimer_.start();
}

void ShutdownSequence::countdownTick()
{
    secondsLeft_ -= 1;
    if (secondsLeft_ > 0) {
        // From 30 seconds this logs at 20, at 10, and at each of the last five; reaching 0 stops
        // the timer and begins the sequence.
        if (secondsLeft_ % 10 == 0 || secondsLeft_ <= 5)
            qCInfo(lcScheduler).noquote() << QStringLiteral("power-off in %1 s").arg(secondsLeft_);
        if (countdown_.show)
            countdown_.show(secondsLeft_);
        return;
    }
    countdownTimer_.stop();
    if (countdown_.close)
        countdown_.close();
    beginSequence();
}

void ShutdownSequence::cancel(const QString &who)
{
    if (!isCountingDown())
        return;
    countdownTimer_.stop();
    // Zeroing this ends isCountingDown(), so a later start() may count down again.
    secondsLeft_ = 0;
    if (countdown_.close)
        countdown_.close();
    qCInfo(lcScheduler).noquote() << QStringLiteral("power-off cancelled by %1; the program goes on").arg(who);
    AsRunRecord r;
    r.at = appClock().now();
    r.event = AsRunEvent::shutdownCancelled;
    r.content = QStringLiteral("取消人：%1").arg(who);
    asRunLog().write(r);
    Q_EMIT cancelled(who);
}

void ShutdownSequence::beginSequence()
{
    // Set before anything else so start() and the watcher's tick both return from now on.
    started_ = true;
    if (hooks_.beforePowerOff)
        hooks_.beforePowerOff();
    AsRunRecord r;
    r.at = appClock().now();
    r.event = AsRunEvent::shutdown;
    asRunLog().write(r);
    // QPointer entries read null once their timer is destroyed, and those are skipped.
    for (const QPointer<QTimer> &t : std::as_const(timers_))
        if (t)
            t->stop();
    if (hooks_.hideTrayIcon)
        hooks_.hideTrayIcon();
    QCoreApplication::processEvents();
    QTimer::singleShot(waitMs_, this, &ShutdownSequence::finish);
}

void ShutdownSequence::finish()
{
    power_.powerOff(QStringLiteral("系统正在关机！"));
    if (hooks_.closeMainWindow)
        hooks_.closeMainWindow();
    Q_EMIT finished();
}

ScheduledShutdown::ScheduledShutdown(QTimer *tgj, std::function<QDateTime()> now, Settings settings,
                                     ShutdownSequence &sequence, QObject *parent)
    : QObject(parent),
      tgj_(tgj),
      now_(std::move(now)),
      settings_(std::move(settings)),
      sequence_(sequence)
{
    tgj_->setInterval(5000);
    connect(tgj_, &QTimer::timeout, this, &ScheduledShutdown::tgjTimer);
    sequence_.addTimerToHalt(tgj_);
    // A cancelled countdown: the computer stays on today, and the watcher goes on.
    connect(&sequence_, &ShutdownSequence::cancelled, this, [this] {
        cancelledOn_ = now_().date();
        tgj_->start();
    });
}

void ScheduledShutdown::tgjTimer()
{
    // Each tick stops tgj and restarts it on every path except when the countdown or sequence
    // starts; the cancelled handler restarts it.
    tgj_->stop();
    if (sequence_.isStarted() || sequence_.isCountingDown())
        return;
    if (settings_.stroff() != QStringLiteral("1")) {
        tgj_->start();
        return;
    }
    const QString offText = settings_.strofftime();
    const std::optional<int> offTime = dispatch::parseTimeOfDay(offText);
    if (!offTime) {
        // Keep watching: a corrected time takes effect without a restart.
        if (reportedBadTime_ != offText) {
            reportedBadTime_ = offText;
            qCWarning(lcScheduler).noquote()
                << QStringLiteral("shutdown time \"%1\" is not a time of day; no timed shutdown").arg(offText);
        }
        tgj_->start();
        return;
    }
    const QDateTime now = now_();
    // cancelledOn_ blocks a second attempt on the day a countdown was cancelled.
    if (cancelledOn_ != now.date() && dispatch::shutdownIsDue(dispatch::secondsOfDay(now.time()), *offTime)) {
        sequence_.start();
        return;
    }
    tgj_->start();
}
