#pragma once
// Today's plan: the programmes of today's timetable as plain values, in start-time order,
// with the day they were resolved for. The bell core holds it in memory and works on it alone;
// the database keeps a copy (PlanStore) and the window shows it (TodayPlanModel).
//
// The resolution that makes a plan, and the carrying over of the day's marks into a plan
// resolved again, are plain functions here, so they can be checked without a core.

#include "db/plan_store.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

class TimetableStore;
class WeekStore;

struct TodayPlan
{
    QDate date;            // the day the plan belongs to; invalid: no plan yet
    QString weekday;       // "星期一" ... "星期日" of that day
    QString timetableName; // what the day plays ("无" for none); on a holiday the weekday's
    bool holiday = false;
    bool special = false; // a special day of the calendar chose timetableName
    QString note;         // the calendar's note of a holiday or special day
    QList<TodayEntry> entries; // by start time

    bool isValid() const { return date.isValid(); }
    // Index of the entry with this key; -1 when none.
    int indexOf(int iid) const;
    const TodayEntry *find(int iid) const;
    TodayEntry *find(int iid);
    // The highest key in use (0 for an empty plan).
    int maxIid() const;
    // Entries still waiting ("N").
    int countWaiting() const;
};
Q_DECLARE_METATYPE(TodayPlan)

// What plays on a day, as the resolution decides it: a special day's own timetable first
// ("无": nothing), else nothing on a holiday, else the weekday's timetable ("无" or none:
// nothing); its programmes by start time (keys as in b_sjb). Today's plan and the search for the next day
// that plays (the wake alarm) both ask here, so a rule for a kind of day is added once.
struct DayProgrammes
{
    QDate date;
    QString weekday;
    QString timetableName; // the day's timetable ("无" for none), also on a holiday
    bool holiday = false;
    bool special = false; // a special day of the calendar chose timetableName
    QString note;         // the calendar's note of a holiday or special day
    QList<TodayEntry> programmes;

    bool plays() const { return !programmes.isEmpty(); }
};
// Throws DbError.
DayProgrammes programmesOfDay(WeekStore &week, TimetableStore &timetables, const QDate &date);

// Resolves the plan of now's date (programmesOfDay), numbered (ixh) from 1, with keys from
// `firstIid` up, those whose end time has passed marked "Y". Throws DbError.
TodayPlan resolvePlan(WeekStore &week, TimetableStore &timetables, const QDateTime &now, int firstIid);

struct PlanChanges
{
    int added = 0;
    int changed = 0;
    int removed = 0;
    bool any() const { return added + changed + removed > 0; }
};

// Makes `fresh` (resolved again for the same day) keep what the day already did: an entry that
// matches one of `old` (same timetable row, else same name and start time) takes its key, and
// when that one was done ("Y") also its state; new entries get keys above every key of `old`.
// Returns what differs between the two.
PlanChanges carryMarks(const TodayPlan &old, TodayPlan &fresh);

// "新增1个，修改2个，删除0个"
QString planChangesText(const PlanChanges &changes);

// Resolves now's plan from the timetables of a connection and writes it as today's table, in
// one transaction (keys from 1). For tools and measurements; the bell core does the same in
// steps of its own. Throws DbError.
TodayPlan resolveIntoDatabase(const QString &connectionName, const QDateTime &now);
