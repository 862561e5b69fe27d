#pragma once
// Whether the computer's clock is kept right by network time: systemd-timedated's
// NTPSynchronized over D-Bus (the system bus), or, where timedated does not answer, the
// kernel's own flag (adjtimex: STA_UNSYNC, TIME_ERROR). A bell system is as right as its
// clock; a box without network time drifts by minutes over a term.
//
// Also whether the hardware clock (RTC) keeps local time rather than UTC (timedated's
// LocalRTC, else the third line of /etc/adjtime), which the wake alarm needs.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

struct ClockState
{
    enum class Sync { yes, no, unknown };
    Sync sync = Sync::unknown;
    QString source; // "systemd-timedated", "adjtimex"; empty when neither answered
    bool ntpEnabled = false; // timedated: a network time service is switched on
    QString detail;          // why it is unknown, or what the source said

    bool synchronised() const { return sync == Sync::yes; }
    // One line for the first tab, --check and the log, e.g. "时钟已与网络时间同步（systemd-timedated）".
    QString text() const;
    bool operator==(const ClockState &) const = default;
};
Q_DECLARE_METATYPE(ClockState)

// The kernel's view (adjtimex without changing anything). Unknown where the call is refused
// (a service with ProtectClock=).
ClockState kernelClockState();

// Asks timedated on `bus`, waiting at most `timeoutMs`; the kernel when it does not answer.
// Blocks the calling thread: for the terminal's --check, never for the window or the core.
ClockState readClockState(const QDBusConnection &bus = QDBusConnection::systemBus(), int timeoutMs = 2000);

// Whether the RTC keeps local time: timedated's LocalRTC on `bus` (waiting at most
// `timeoutMs`), else /etc/adjtime (at `adjtimePath`) says LOCAL. False (UTC) when neither
// says so, as Linux assumes.
bool rtcKeepsLocalTime(const QDBusConnection &bus = QDBusConnection::systemBus(), int timeoutMs = 2000,
                       const QString &adjtimePath = QStringLiteral("/etc/adjtime"));

// Looks at the clock's synchronisation every few minutes, asking timedated without
// waiting for it (the answer comes through the event loop), and says when it changes.
//
// Thread ownership: lives on the thread whose event loop runs it (the window's).
class ClockSyncWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5 * 60 * 1000;

    explicit ClockSyncWatch(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    // Asks now (the timer asks every kIntervalMs once started).
    void check();
    void start();
    const ClockState &state() const { return state_; }
    bool known() const { return known_; }
    // Stands in for adjtimex (tests).
    void setKernelState(std::function<ClockState()> kernel) { kernel_ = std::move(kernel); }

Q_SIGNALS:
    // The first answer, and every answer that differs from the one before.
    void changed(const ClockState &state);

private:
    void settle(const ClockState &state);

    QDBusConnection bus_;
    QTimer timer_;
    ClockState state_;
    bool known_ = false;
    bool asking_ = false;
    std::function<ClockState()> kernel_ = kernelClockState;
};
