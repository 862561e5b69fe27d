#pragma once
// Waking before school: when the program switches the computer off (at the set time or after
// the day's last programme) it first sets the RTC's wake alarm to a settable lead before the
// first programme of the next day on which something plays, skipping holidays and days whose
// timetable is "无" (programmesOfDay decides, as for today's plan). What it set is written
// to the logs and kept in the program folder, and the next start says whether the computer
// came up at that alarm.

#include "db/as_run_log.h"
#include "scheduler/today_plan.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class RtcWakeAlarm;

// The file of the program folder that keeps the alarm for the next start.
inline const QString kWakeRecordFile = QStringLiteral("wakealarm.txt");
// Days searched ahead for a day that plays.
inline constexpr int kWakeSearchDays = 30;
// An alarm closer than this to now would come before the computer is off: it is set later.
inline constexpr int kWakeMinAheadSecs = 120;
// The lead of strwakelead in minutes: a whole number 0..720, else the default 30.
int wakeLeadMinutes(const QString &setting);

struct WakeChoice
{
    bool found = false;
    QDateTime alarm;       // when the computer is to wake
    QDateTime programmeAt; // the start of the programme it wakes for
    QString programme;     // its name
    QString timetable;     // its timetable
    int leadMinutes = 0;
};

// The wake-up for the first programme that starts after now (and at least kWakeMinAheadSecs
// ahead) on the days from today to today + searchDays, as `dayOf` says what plays on each.
WakeChoice chooseWake(const std::function<DayProgrammes(const QDate &)> &dayOf, const QDateTime &now,
                      int leadMinutes, int searchDays = kWakeSearchDays);

// What the shutdown does: chooses the wake-up from the timetables of `store`, sets it on
// `alarm` (the RTC keeping local time or not), keeps it in the file `recordPath` for the next
// start, and returns the as-run row that says what was set or why nothing was.
AsRunRecord setWakeAlarm(const std::function<DayProgrammes(const QDate &)> &dayOf, const QDateTime &now,
                         int leadMinutes, const RtcWakeAlarm &alarm, bool rtcKeepsLocalTime,
                         const QString &recordPath);

// The next start: whether the computer came up at the alarm kept in `recordPath` (then
// removed). `bootedAt` is when the computer started. None when no alarm was kept.
struct WakeAtStart
{
    QDateTime alarm;
    QDateTime bootedAt;
    bool byAlarm = false;      // came up within a few minutes of the alarm
    bool missed = false;       // came up well after it: the firmware did not wake it
    AsRunRecord record;        // the row for the as-run log
};
std::optional<WakeAtStart> checkWakeAtStart(const QString &recordPath, const QDateTime &now, const QDateTime &bootedAt);

// A boot this far from the alarm still counts as woken by it (firmware and boot take time).
inline constexpr int kWokeBeforeSecs = 60;
inline constexpr int kWokeAfterSecs = 10 * 60;
