/*
 * Sends service-manager notifications through sd_notify and takes the note the unit leaves about
 * how the previous run ended. The notifier keeps only the ping interval, which is fixed when it is
 * built.
 */
#include "platform/service_notify.h"

#include <QFile>

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace {

class SystemdNotifier final : public ServiceNotifier
{
public:
    SystemdNotifier()
    {
        uint64_t usec = 0;
        // The watchdog time is halved and turned into milliseconds: 20 000 000 µs gives 10 000 ms.
        // It is kept at least 1, so a watchdog that is set never reads as 0 (none).
        if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
            intervalMs_ = int(std::max<uint64_t>(usec / 2000, 1));
    }
    void ready(const QString &status) override { send("READY=1\nSTATUS=" + status.toUtf8()); }
    void status(const QString &status) override { send("STATUS=" + status.toUtf8()); }
    void stopping() override { send("STOPPING=1"); }
    void watchdog() override { send("WATCHDOG=1"); }
    int watchdogIntervalMs() const override { return intervalMs_; }

private:
    static void send(const QByteArray &state) { sd_notify(0, state.constData()); }
    int intervalMs_ = 0;
};

} // namespace

std::unique_ptr<ServiceNotifier> createServiceNotifier()
{
    return std::make_unique<SystemdNotifier>();
}

PreviousServiceEnd takePreviousServiceEnd(const QString &path)
{
    PreviousServiceEnd end;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return end;
    // At most 256 bytes are read, and runs of whitespace collapse, so "watchdog exited 6\n" splits
    // into result, code and status. The file is removed even when it held nothing.
    const QStringList words = QString::fromUtf8(file.read(256)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    file.close();
    file.remove();
    if (!words.isEmpty())
        end.result = words.at(0);
    if (words.size() > 1)
        end.code = words.at(1);
    if (words.size() > 2)
        end.status = words.at(2);
    return end;
}
