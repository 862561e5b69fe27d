/*
 * Watches the free space on the disk of the program folder and whether the clock is synchronised,
 * and turns each into a notice under "disk" or "clock". start() checks the disk at once, then
 * diskTimer_ repeats checkDisk() every kDiskIntervalMs, while the clock watch's changed signal
 * drives clockChanged(). checkDisk() keeps the last problem text, so it logs and emits only on the
 * first check and on a change. The *Now methods compute afresh for tomorrow's check and leave that
 * kept state alone.
 */
#include "scheduler/box_watch.h"

#include "core/logging.h"

#include <QStorageInfo>

qint64 freeDiskBytes(const QString &path)
{
    const QStorageInfo info(path);
    // An invalid QStorageInfo (no such path or file system) gives -1, the "unknown" that
    // diskSpaceProblem() ignores.
    return info.isValid() ? info.bytesAvailable() : -1;
}

QString diskSpaceProblem(const QString &folder, qint64 freeBytes)
{
    // Unknown space (-1) is no problem. For example, 50 MiB free gives "只剩50 MB…（少于100 MB）"; the
    // division truncates, so 104857599 bytes shows 99.
    if (freeBytes < 0 || freeBytes >= kMinFreeDiskBytes)
        return {};
    return QStringLiteral("程序文件夹所在的磁盘只剩%1 MB可用空间（少于%2 MB）：%3")
        .arg(freeBytes / (1024 * 1024))
        .arg(kMinFreeDiskBytes / (1024 * 1024))
        .arg(folder);
}

QString clockProblem(const ClockState &state)
{
    return state.sync == ClockState::Sync::no ? state.text() : QString();
}

BoxWatch::BoxWatch(QString folder, ClockSyncWatch *clock, QObject *parent,
                   std::function<qint64(const QString &)> freeBytes)
    : QObject(parent),
      folder_(std::move(folder)),
      clock_(clock),
      freeBytes_(std::move(freeBytes))
{
    diskTimer_.setInterval(kDiskIntervalMs);
    connect(&diskTimer_, &QTimer::timeout, this, &BoxWatch::checkDisk);
    if (clock_)
        connect(clock_, &ClockSyncWatch::changed, this, &BoxWatch::clockChanged);
}

void BoxWatch::start()
{
    checkDisk();
    diskTimer_.start();
    if (clock_)
        clock_->start();
}

void BoxWatch::checkDisk()
{
    const QString problem = diskSpaceProblem(folder_, freeBytes_(folder_));
    // The first call always emits, even an empty notice, so the tab starts from a known state.
    if (diskKnown_ && problem == diskProblem_)
        return;
    const bool first = !diskKnown_;
    diskKnown_ = true;
    diskProblem_ = problem;
    if (!problem.isEmpty()) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("disk of the program folder nearly full: %1").arg(problem);
        Q_EMIT notice(QStringLiteral("disk"), problem + QStringLiteral("，请清理磁盘！"), true);
    } else {
        if (!first)
            qCInfo(lcScheduler).noquote() << QStringLiteral("disk of the program folder has room again");
        Q_EMIT notice(QStringLiteral("disk"), QString(), false);
    }
}

void BoxWatch::clockChanged(const ClockState &state)
{
    const QString problem = clockProblem(state);
    if (state.sync == ClockState::Sync::yes)
        qCInfo(lcScheduler).noquote() << QStringLiteral("clock synchronised (%1)").arg(state.source);
    else if (state.sync == ClockState::Sync::no)
        qCWarning(lcScheduler).noquote() << QStringLiteral("clock not synchronised with network time (%1%2)")
                                                .arg(state.source,
                                                     state.ntpEnabled ? QStringLiteral(", time service on")
                                                                      : QString());
    else
        qCWarning(lcScheduler).noquote() << QStringLiteral("whether the clock is synchronised is unknown: %1")
                                                .arg(state.detail);
    // A sync state that is unknown or synchronised clears the line, since clockProblem() gives ""
    // for both.
    Q_EMIT notice(QStringLiteral("clock"), problem, !problem.isEmpty());
}

QString BoxWatch::clockProblemNow() const
{
    return clock_ && clock_->known() ? clockProblem(clock_->state()) : QString();
}

QString BoxWatch::diskProblemNow() const
{
    return diskSpaceProblem(folder_, freeBytes_(folder_));
}
