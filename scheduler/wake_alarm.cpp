/*
 * Chooses, writes and later verifies the RTC wake alarm. chooseWake scans day by day for the
 * earliest playable start and places the alarm a lead before it. setWakeAlarm turns that choice
 * into an RTC write and an as-run record, and keeps the alarm in a record file only when the RTC
 * took it. checkWakeAtStart reads and deletes that file at the next start and compares the boot
 * time with the alarm.
 */
#include "scheduler/wake_alarm.h"

#include "core/logging.h"
#include "core/program_folder.h"
#include "platform/rtc_wake_alarm.h"
#include "scheduler/dispatch_rules.h"

#include <QFile>

#include <algorithm>
#include <exception>

namespace {

const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

// After trimming, anything but a whole number from 0 to 720 gives 30: " 45 " gives 45, while
// "800", "-5" and "abc" give 30.
int wakeLeadMinutes(const QString &setting)
{
    bool ok = false;
    const int minutes = setting.trimmed().toInt(&ok);
    return ok && minutes >= 0 && minutes <= 720 ? minutes : 30;
}

WakeChoice chooseWake(const std::function<DayProgrammes(const QDate &)> &dayOf, const QDateTime &now,
                      int leadMinutes, int searchDays)
{
    WakeChoice choice;
    choice.leadMinutes = leadMinutes;
    const QDateTime earliest = now.addSecs(kWakeMinAheadSecs);
    // Runs from 0 to searchDays inclusive, so the default covers today plus 30 days; the first day
    // with a usable start wins.
    for (int d = 0; d <= searchDays; ++d) {
        const DayProgrammes day = dayOf(now.date().addDays(d));
        if (!day.plays())
            continue;
        std::optional<QDateTime> first;
        QString name;
        for (const TodayEntry &e : day.programmes) {
            const std::optional<int> begin = dispatch::parseTimeOfDay(e.kssj);
            const std::optional<int> end = dispatch::parseTimeOfDay(e.jssj);
            // A row that never starts (unreadable, too short to play) wakes nobody.
            if (!begin || !end || *end - dispatch::kStopLeadSeconds <= *begin)
                continue;
            // Built from now so that now's time zone is kept, then moved to the day's midnight
            // plus the start's seconds.
            QDateTime start = now;
            start.setDate(day.date);
            start.setTime(QTime(0, 0));
            start = start.addSecs(*begin);
            // Keeps the day's earliest start whatever the row order and skips starts no later than
            // earliest, so a day whose programmes have all begun passes the search to the next
            // day.
            if (start <= earliest || (first && *first <= start))
                continue;
            first = start;
            name = e.jmmc;
        }
        if (!first)
            continue;
        choice.found = true;
        choice.programmeAt = *first;
        choice.programme = name;
        choice.timetable = day.timetableName;
        // The lead is cut short rather than placed too close to now: at 7:10 with the first
        // programme at 7:30 and a lead of 30, 7:00 is raised to 7:12, and the text then reports 18
        // minutes.
        choice.alarm = std::max(first->addSecs(-60LL * leadMinutes), earliest);
        return choice;
    }
    return choice;
}

AsRunRecord setWakeAlarm(const std::function<DayProgrammes(const QDate &)> &dayOf, const QDateTime &now,
                         int leadMinutes, const RtcWakeAlarm &alarm, bool rtcKeepsLocalTime,
                         const QString &recordPath)
{
    AsRunRecord r;
    r.at = now;
    r.event = AsRunEvent::wakeAlarm;
    WakeChoice choice;
    try {
        choice = chooseWake(dayOf, now, leadMinutes);
    } catch (const std::exception &e) {
        r.reason = QStringLiteral("时间表无法读取，没有设置开机唤醒（%1）").arg(QString::fromUtf8(e.what()));
        qCWarning(lcScheduler).noquote() << QStringLiteral("wake alarm not set: timetables not read: %1")
                                                .arg(QString::fromUtf8(e.what()));
        return r;
    }
    // Removed only after the timetables were read and written again only after the RTC took the
    // alarm, so the next start checks only an alarm that was actually set.
    QFile::remove(recordPath);
    if (!choice.found) {
        r.content = QStringLiteral("未来%1天没有要播放的节目，没有设置开机唤醒").arg(kWakeSearchDays);
        qCInfo(lcScheduler).noquote() << QStringLiteral("no programme in the next %1 days: no wake alarm set")
                                             .arg(kWakeSearchDays);
        return r;
    }
    // The programme is named in the text only: the row is no row of that programme.
    const QString what = QStringLiteral("%1（%2 %3“%4”前%5分钟）")
                             .arg(choice.alarm.toString(kStamp), choice.programmeAt.toString(QStringLiteral("yyyy-MM-dd")),
                                  choice.programmeAt.toString(QStringLiteral("H:mm:ss")), choice.programme)
                             .arg(choice.programmeAt.secsTo(choice.alarm) / -60);
    // A disabled alarm still logs the intended time together with why(), and leaves no record
    // file.
    if (!alarm.enabled()) {
        r.content = QStringLiteral("应设置开机唤醒：%1；没有写入实时时钟（%2）").arg(what, alarm.why());
        qCInfo(lcScheduler).noquote() << QStringLiteral("wake alarm for %1 not written: %2")
                                             .arg(choice.alarm.toString(Qt::ISODate), alarm.why());
        return r;
    }
    QString error;
    // A failed write fills both content and reason, so the row reads as a problem.
    if (!alarm.set(choice.alarm, rtcKeepsLocalTime, &error)) {
        r.content = QStringLiteral("开机唤醒：%1").arg(what);
        r.reason = QStringLiteral("开机唤醒时间无法写入实时时钟，明天需要手动开机（%1）").arg(error);
        qCWarning(lcScheduler).noquote() << QStringLiteral("wake alarm for %1 not set: %2")
                                                .arg(choice.alarm.toString(Qt::ISODate), error);
        return r;
    }
    r.content = QStringLiteral("已设置开机唤醒：%1").arg(what);
    qCInfo(lcScheduler).noquote() << QStringLiteral("wake alarm set for %1 (%2, RTC in %3, written %4 to %5)")
                                         .arg(choice.alarm.toString(Qt::ISODate), choice.programme,
                                              rtcKeepsLocalTime ? QStringLiteral("local time") : QStringLiteral("UTC"))
                                         .arg(RtcWakeAlarm::rtcSeconds(choice.alarm, rtcKeepsLocalTime))
                                         .arg(alarm.path());
    QString recordError;
    // A record that cannot be saved costs only the check at the next start; the alarm stays set.
    if (!writeFileAtomically(recordPath, choice.alarm.toString(Qt::ISODateWithMs).toUtf8() + '\n', &recordError))
        qCWarning(lcScheduler).noquote() << QStringLiteral("the wake alarm is not kept for the next start: %1")
                                                .arg(recordError);
    return r;
}

// The file is deleted as soon as it is read, even when it does not parse, so each alarm is judged
// at one start only.
std::optional<WakeAtStart> checkWakeAtStart(const QString &recordPath, const QDateTime &now, const QDateTime &bootedAt)
{
    QFile f(recordPath);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDateTime alarm = QDateTime::fromString(QString::fromUtf8(f.readAll()).trimmed(), Qt::ISODateWithMs);
    f.close();
    f.remove();
    if (!alarm.isValid())
        return std::nullopt;
    WakeAtStart w;
    w.alarm = alarm;
    w.bootedAt = bootedAt;
    // Seconds from alarm to boot: a boot 30 s early gives -30 and counts as woken; 15 minutes late
    // gives 900, above kWokeAfterSecs, and counts as missed; two hours early matches neither and
    // reads as an early start.
    const qint64 after = alarm.secsTo(bootedAt);
    w.byAlarm = after >= -kWokeBeforeSecs && after <= kWokeAfterSecs;
    w.missed = after > kWokeAfterSecs;
    AsRunRecord &r = w.record;
    r.at = now;
    r.event = AsRunEvent::wokeUp;
    const QString times = QStringLiteral("唤醒时间%1，开机时间%2").arg(alarm.toString(kStamp), bootedAt.toString(kStamp));
    if (w.byAlarm)
        r.content = QStringLiteral("电脑按唤醒时间开机（%1）").arg(times);
    else if (w.missed)
        r.reason = QStringLiteral("电脑没有在唤醒时间开机，可能是主板不支持或没有开启实时时钟唤醒（%1）").arg(times);
    else
        r.content = QStringLiteral("电脑在唤醒时间之前开机（手动开机或没有关机；%1）").arg(times);
    return w;
}
