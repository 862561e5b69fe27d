#pragma once
// Tells the service manager how the program is doing, when systemd runs it as a unit of
// Type=notify: READY once today's plan is loaded, STOPPING when it closes, and WATCHDOG
// pings while the bell core is healthy (systemd restarts the program when they stop
// coming for WatchdogSec). Uses libsystemd's sd_notify. Outside systemd (no
// NOTIFY_SOCKET, no WATCHDOG_USEC) nothing is sent and watchdogIntervalMs() is 0.
//
// Thread ownership: any thread may call it (each call sends one datagram and keeps no
// state); the bell core calls it from its own thread.

#include <QString>

#include <memory>

class ServiceNotifier
{
public:
    virtual ~ServiceNotifier() = default;
    // READY=1 with a status line for `systemctl status`.
    virtual void ready(const QString &status) = 0;
    // STATUS= alone.
    virtual void status(const QString &status) = 0;
    virtual void stopping() = 0;
    // WATCHDOG=1.
    virtual void watchdog() = 0;
    // How often to ping: half of the watchdog time systemd set for this process; 0 when
    // it set none.
    virtual int watchdogIntervalMs() const = 0;
};

// sd_notify to $NOTIFY_SOCKET; the watchdog time from $WATCHDOG_USEC (for this process,
// $WATCHDOG_PID).
std::unique_ptr<ServiceNotifier> createServiceNotifier();

// What systemd said about how the program's previous run under it ended, as the unit's
// ExecStopPost writes it into the program folder ("watchdog exited 6": $SERVICE_RESULT,
// $EXIT_CODE, $EXIT_STATUS). The file is read once and removed; empty when there is none.
struct PreviousServiceEnd
{
    QString result; // "success", "exit-code", "signal", "core-dump", "watchdog", "timeout", ...
    QString code;
    QString status;

    bool found() const { return !result.isEmpty(); }
    // systemd ended it because its watchdog pings stopped (a hang).
    bool byWatchdog() const { return result == QStringLiteral("watchdog"); }
};
PreviousServiceEnd takePreviousServiceEnd(const QString &path);
