#pragma once
// The real-time clock's wake alarm: the moment the switched-off computer powers itself on
// (its firmware must allow waking by the RTC). Written to the kernel's file
// /sys/class/rtc/rtc0/wakealarm as seconds since the epoch on the RTC's own scale: a clock
// that keeps UTC takes the moment as it is; one that keeps local time (a computer that also
// runs Windows) takes it shifted by the local offset, as the kernel reads the RTC as UTC.
// An alarm already set must be cleared ("0") before another is taken.
//
// Rights: the file belongs to root; the package's udev rule gives the group chimecast write
// access to it, and the service's unit makes just that file writable under its read-only
// /sys. No other privilege is used.
//
// CHIMECAST_WAKEALARM names another file to write in its place (tests, a dry run: the same
// text the kernel's file takes). Without it, nothing is written under a test harness
// (CHIMECAST_TEST_HARNESS, or ctest's DASHBOARD_TEST_FROM_CTEST), nor when the power-off
// itself is a dry run: a computer that stays on needs no alarm.

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

class RtcWakeAlarm
{
public:
    static constexpr const char *kKernelFile = "/sys/class/rtc/rtc0/wakealarm";

    // The alarm this process's environment asks for (see above).
    static RtcWakeAlarm fromEnvironment(const QProcessEnvironment &env, bool powerOffIsDryRun);

    // The file written; empty when nothing is written (then why() says why).
    QString path() const { return path_; }
    QString why() const { return why_; }
    bool enabled() const { return !path_.isEmpty(); }
    bool dryRun() const { return dryRun_; }

    // What the file takes for `at`: seconds since the epoch, shifted by the local offset at
    // `at` when the RTC keeps local time.
    static qint64 rtcSeconds(const QDateTime &at, bool rtcKeepsLocalTime);

    // Clears any alarm, sets the one for `at` and reads it back. False with the reason in
    // *error when the file refuses (no right to write, an RTC that cannot wake that far
    // ahead) or reads back something else.
    bool set(const QDateTime &at, bool rtcKeepsLocalTime, QString *error = nullptr) const;

private:
    RtcWakeAlarm(QString path, bool dryRun, QString why)
        : path_(std::move(path)),
          dryRun_(dryRun),
          why_(std::move(why))
    {}

    QString path_;
    bool dryRun_ = false;
    QString why_;
};
