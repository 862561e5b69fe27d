/*
 * Builds the wake alarm from the environment and writes it. fromEnvironment picks the file to
 * write, or a reason to write none. rtcSeconds puts the moment on the RTC's scale. set clears the
 * alarm, writes the new value through writeText and reads it back.
 */
#include "platform/rtc_wake_alarm.h"

#include <QFile>

namespace {

// Opens, writes the whole text and flushes. If any step fails, *error gets the path and Qt's error
// text, so a value the kernel refuses shows as a failed write or flush.
bool writeText(const QString &path, const QByteArray &text, QString *error)
{
    QFile f(path);
    // Truncated for a plain file; the kernel's attribute takes each write whole.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

RtcWakeAlarm RtcWakeAlarm::fromEnvironment(const QProcessEnvironment &env, bool powerOffIsDryRun)
{
    const QString named = env.value(QStringLiteral("CHIMECAST_WAKEALARM"));
    if (!named.isEmpty())
        return RtcWakeAlarm(named, true, QString());
    // Order matters: a named file wins even under a test harness or a dry run. Those two only give
    // a reason, with dryRun true and an empty path.
    if (env.contains(QStringLiteral("CHIMECAST_TEST_HARNESS")) || env.contains(QStringLiteral("DASHBOARD_TEST_FROM_CTEST")))
        return RtcWakeAlarm(QString(), true, QStringLiteral("a test harness runs the program"));
    if (powerOffIsDryRun)
        return RtcWakeAlarm(QString(), true, QStringLiteral("the power-off is a dry run"));
    return RtcWakeAlarm(QString::fromLatin1(kKernelFile), false, QString());
}

qint64 RtcWakeAlarm::rtcSeconds(const QDateTime &at, bool rtcKeepsLocalTime)
{
    // Example: a moment at 12:00 UTC in a zone at UTC+2, with the RTC on local time, gives that
    // moment's epoch seconds plus 7200, which is 14:00 read as UTC.
    return at.toSecsSinceEpoch() + (rtcKeepsLocalTime ? at.offsetFromUtc() : 0);
}

bool RtcWakeAlarm::set(const QDateTime &at, bool rtcKeepsLocalTime, QString *error) const
{
    if (!enabled()) {
        if (error)
            *error = why_;
        return false;
    }
    const QByteArray value = QByteArray::number(rtcSeconds(at, rtcKeepsLocalTime));
    // The kernel refuses a new alarm while one is set: clear it first.
    if (!writeText(path_, "0\n", error) || !writeText(path_, value + '\n', error))
        return false;
    QFile back(path_);
    const QByteArray read = back.open(QIODevice::ReadOnly) ? back.readAll().trimmed() : QByteArray();
    // A file that cannot be opened reads back empty, which never equals the written number, so
    // that also fails here.
    if (read != value) {
        if (error)
            *error = QStringLiteral("%1 reads back \"%2\" after \"%3\" was written")
                         .arg(path_, QString::fromLatin1(read), QString::fromLatin1(value));
        return false;
    }
    return true;
}
