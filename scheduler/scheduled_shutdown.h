#pragma once

// The shutdown sequence and the timed shutdown watcher (timer tgj).
//
// The sequence sets the wake alarm for the next day that plays, hides the tray icon, waits
// three seconds with the event loop running (so the window keeps painting while no timer of
// the scheduler can start anything),
// asks for the power-off and closes the main window. The program ends whether or not
// the power-off is accepted.
//
// With a countdown set, start() first counts down (the schedule keeps running meanwhile):
// the countdown is written to the program's log, and a desktop shows it in a notice whose
// "取消关机" cancels it; cancelled, the computer stays on, the program goes on and the
// as-run log says who cancelled. Everything runs on the user-interface thread.

#include "platform/power_off.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class ShutdownSequence : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultWaitMs = 3000;

    struct Hooks
    {
        std::function<void()> hideTrayIcon;    // remove the tray icon, show the window again
        std::function<void()> closeMainWindow; // close the main window, ending the program
        // Once the power-off is decided (the countdown over), before anything else: the wake
        // alarm for the next day that plays.
        std::function<void()> beforePowerOff;
    };

    // The warning before the power-off. Without `show` (a headless box) only the log
    // tells the countdown.
    struct Countdown
    {
        int seconds = 0;                           // 0: the sequence starts at once
        std::function<void(int secondsLeft)> show; // show the notice or update its count
        std::function<void()> close;               // take the notice away
    };

    ShutdownSequence(PowerOff &power, Hooks hooks, QObject *parent = nullptr);

    // Timers stopped for good when the sequence starts (the scheduler's timers).
    void addTimerToHalt(QTimer *timer);
    void setWaitMs(int ms) { waitMs_ = ms; }
    void setCountdown(Countdown countdown) { countdown_ = std::move(countdown); }
    // Length of one second of the countdown (tests shorten it).
    void setCountdownTickMs(int ms);

    // Starts the countdown, or the sequence itself when there is none; a second call while
    // either runs does nothing.
    void start();
    // Ends a running countdown: the computer stays on and the program goes on. `who` is
    // written to the logs. Does nothing when no countdown runs.
    void cancel(const QString &who);
    // The power-off sequence itself has begun (the countdown, if any, is over).
    bool isStarted() const { return started_; }
    bool isCountingDown() const { return secondsLeft_ > 0; }
    int secondsLeft() const { return secondsLeft_; }

Q_SIGNALS:
    void finished();
    void cancelled(const QString &who);

private:
    void countdownTick();
    void beginSequence();
    void finish();

    PowerOff &power_;
    Hooks hooks_;
    QList<QPointer<QTimer>> timers_;
    int waitMs_ = kDefaultWaitMs;
    bool started_ = false;
    Countdown countdown_;
    QTimer countdownTimer_;
    int secondsLeft_ = 0;
};

// Shuts the computer down on the first tgj tick in the 15 seconds after strofftime
// while stroff is "1". The settings are read at every tick, so changes take effect
// without a restart. A shutdown cancelled during its countdown is not asked again that
// day; the watcher goes on for the next.
class ScheduledShutdown : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        std::function<QString()> stroff;     // "1": shut down at the set time
        std::function<QString()> strofftime; // the time, "H:mm:ss"
    };

    ScheduledShutdown(QTimer *tgj, std::function<QDateTime()> now, Settings settings, ShutdownSequence &sequence,
                      QObject *parent = nullptr);

    void tgjTimer();

private:
    QTimer *tgj_;
    std::function<QDateTime()> now_;
    Settings settings_;
    ShutdownSequence &sequence_;
    QString reportedBadTime_;
    QDate cancelledOn_;
};
