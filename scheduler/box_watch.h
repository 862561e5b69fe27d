#pragma once
// What an unattended box needs besides its plan: a clock that network time keeps right, and
// room on the disk of the program folder (the database, the as-run log, the settings). The
// watch says on the first tab what is wrong (keys "clock" and "disk"), writes each change
// to the program's log, and answers tomorrow's check, which counts both as problems.
//
// Thread ownership: lives on the window's thread; the clock is asked without blocking it.

#include "platform/clock_sync.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Less free space than this on the disk of the program folder is a problem.
inline constexpr qint64 kMinFreeDiskBytes = 100LL * 1024 * 1024;

// Free bytes for an unprivileged user on the file system of `path`; -1 when unknown.
qint64 freeDiskBytes(const QString &path);
// Why the disk of `folder` is a problem, "" when it is not: less than kMinFreeDiskBytes free.
QString diskSpaceProblem(const QString &folder, qint64 freeBytes);
// Why the clock is a problem: not synchronised. "" when it is, or when that cannot be told.
QString clockProblem(const ClockState &state);

class BoxWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDiskIntervalMs = 60 * 1000;

    // `freeBytes` stands in for freeDiskBytes() (tests).
    BoxWatch(QString folder, ClockSyncWatch *clock, QObject *parent = nullptr,
             std::function<qint64(const QString &)> freeBytes = freeDiskBytes);

    // Looks at both now, then the disk every minute and the clock every few minutes.
    void start();
    void checkDisk();

    // The problems as tomorrow's check counts them ("" when all is well).
    QString clockProblemNow() const;
    QString diskProblemNow() const;

Q_SIGNALS:
    // A line for the first tab under "clock" or "disk"; empty clears it.
    void notice(const QString &key, const QString &text, bool warning);

private:
    void clockChanged(const ClockState &state);

    QString folder_;
    ClockSyncWatch *clock_;
    std::function<qint64(const QString &)> freeBytes_;
    QTimer diskTimer_;
    QString diskProblem_;
    bool diskKnown_ = false;
};
