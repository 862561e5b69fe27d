/*
 * Reports whether the clock is kept right by network time, and whether the hardware clock keeps
 * local time. It asks timedated first and falls back to the kernel or to /etc/adjtime.
 * readClockState and rtcKeepsLocalTime send the same GetAll call and block until it answers.
 * ClockSyncWatch sends that call asynchronously from its timer and turns the reply into a
 * ClockState, through fromTimedated or the kernel reading when that gives nothing. settle emits
 * changed for the first state and for each state that differs from the last one, and asking_ keeps
 * at most one call in flight.
 */
#include "platform/clock_sync.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QVariantMap>

#include <sys/timex.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");

// One Properties.GetAll on timedated's interface returns NTPSynchronized, NTP and LocalRTC
// together, so the sync check and the RTC check share this call.
QDBusMessage getAll()
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
    m << kService;
    return m;
}

// timedated's properties from a GetAll reply; empty when the reply is not one.
QVariantMap propertiesOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

// What timedated says, or nothing when it did not answer (then the kernel is asked).
std::optional<ClockState> fromTimedated(const QDBusMessage &reply)
{
    const QVariantMap p = propertiesOf(reply);
    // A reply without NTPSynchronized counts as no answer. This includes an error or a timed-out
    // call, which propertiesOf has turned into an empty map.
    if (!p.contains(QStringLiteral("NTPSynchronized")))
        return std::nullopt;
    ClockState s;
    s.source = QStringLiteral("systemd-timedated");
    s.sync = p.value(QStringLiteral("NTPSynchronized")).toBool() ? ClockState::Sync::yes : ClockState::Sync::no;
    s.ntpEnabled = p.value(QStringLiteral("NTP")).toBool();
    return s;
}

QString whyNot(const QDBusMessage &reply)
{
    // A call that timed out or was never sent gives a message that is not an error, reported as
    // "no answer".
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QStringLiteral("no answer");
}

} // namespace

QString ClockState::text() const
{
    switch (sync) {
    case Sync::yes: return QStringLiteral("时钟已与网络时间同步（%1）").arg(source);
    case Sync::no:
        // Only timedated reports ntpEnabled, so only it can tell "service off" apart from "service
        // on but not yet synchronised".
        if (source == QStringLiteral("systemd-timedated"))
            return ntpEnabled ? QStringLiteral("时钟没有与网络时间同步（网络时间服务已开启，还没有同步成功）")
                              : QStringLiteral("时钟没有与网络时间同步（没有开启网络时间服务）");
        return QStringLiteral("时钟没有与网络时间同步（%1）").arg(source);
    case Sync::unknown: break;
    }
    // Only Sync::unknown gets here; detail carries why no source could say.
    return QStringLiteral("无法确定时钟是否与网络时间同步（%1）").arg(detail);
}

ClockState kernelClockState()
{
    ClockState s;
    timex tx{};
    // A zeroed timex has modes 0. The return value is the clock state, and -1 means the call was
    // refused.
    const int state = ::adjtimex(&tx); // modes 0: reads only
    if (state < 0) {
        s.detail = QStringLiteral("adjtimex: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Returns with source empty and sync unknown, so text() shows the detail.
        return s;
    }
    s.source = QStringLiteral("adjtimex");
    // Unsynchronised when the state is TIME_ERROR or the status has STA_UNSYNC. For example,
    // TIME_OK with STA_UNSYNC set gives Sync::no.
    s.sync = state == TIME_ERROR || (tx.status & STA_UNSYNC) ? ClockState::Sync::no : ClockState::Sync::yes;
    return s;
}

ClockState readClockState(const QDBusConnection &bus, int timeoutMs)
{
    if (bus.isConnected()) {
        // call() is not const, so it works on a copy of the connection.
        QDBusConnection connection = bus;
        const QDBusMessage reply = connection.call(getAll(), QDBus::Block, timeoutMs);
        if (const std::optional<ClockState> s = fromTimedated(reply))
            return *s;
    }
    return kernelClockState();
}

bool rtcKeepsLocalTime(const QDBusConnection &bus, int timeoutMs, const QString &adjtimePath)
{
    if (bus.isConnected()) {
        QDBusConnection connection = bus;
        const QVariantMap p = propertiesOf(connection.call(getAll(), QDBus::Block, timeoutMs));
        if (p.contains(QStringLiteral("LocalRTC")))
            return p.value(QStringLiteral("LocalRTC")).toBool();
    }
    // hwclock's file: drift line, last-calibration line, then UTC or LOCAL.
    QFile f(adjtimePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A file of fewer than three lines, or a third line such as "UTC", gives false.
    return lines.size() > 2 && lines.at(2).trimmed() == "LOCAL";
}

ClockSyncWatch::ClockSyncWatch(QDBusConnection bus, QObject *parent)
    : QObject(parent),
      bus_(std::move(bus))
{
    // The registration lets changed carry a ClockState across queued connections.
    qRegisterMetaType<ClockState>();
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ClockSyncWatch::check);
}

void ClockSyncWatch::start()
{
    timer_.start();
    // Checks at once, so the first state does not wait for the first five-minute tick.
    check();
}

void ClockSyncWatch::check()
{
    // A tick while the previous call is still pending is skipped, so replies never overlap or come
    // out of order.
    if (asking_)
        return;
    if (!bus_.isConnected()) {
        // Without a bus connection the kernel is read right away, on this thread.
        settle(kernel_());
        return;
    }
    asking_ = true;
    // The call waits at most 5000 ms. The watcher is a child of this object and is deleted later
    // from its own handler.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(getAll(), 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // The flag is cleared before settle, so a slot on changed may call check() again.
        asking_ = false;
        const QDBusMessage reply = watcher->reply();
        if (const std::optional<ClockState> s = fromTimedated(reply)) {
            settle(*s);
            return;
        }
        // When the kernel cannot say either, both reasons are kept, as "systemd-timedated:
        // <reason>; adjtimex: <error>".
        ClockState kernel = kernel_();
        if (kernel.sync == ClockState::Sync::unknown)
            kernel.detail = QStringLiteral("systemd-timedated: %1; %2").arg(whyNot(reply), kernel.detail);
        settle(kernel);
    });
}

void ClockSyncWatch::settle(const ClockState &state)
{
    // known_ makes the first state emit even when it equals the default-built state_.
    if (known_ && state == state_)
        return;
    known_ = true;
    state_ = state;
    Q_EMIT changed(state_);
}
