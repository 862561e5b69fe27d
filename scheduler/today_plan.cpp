/*
 * Builds today's plan from the week and timetable stores and merges a plan resolved again with the
 * marks of the old one. programmesOfDay picks the day's timetable and its programmes. resolvePlan
 * turns them into numbered entries with new keys and states, and carryMarks maps old keys and
 * finished states onto the new plan. resolveIntoDatabase runs the resolution and stores the result
 * through PlanStore.
 */
#include "scheduler/today_plan.h"

#include "core/time_helpers.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "scheduler/dispatch_rules.h"

#include <algorithm>

int TodayPlan::indexOf(int iid) const
{
    // A linear search, since keys are not assumed to be sorted.
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).iid == iid)
            return i;
    return -1;
}

const TodayEntry *TodayPlan::find(int iid) const
{
    const int i = indexOf(iid);
    return i < 0 ? nullptr : &entries.at(i);
}

TodayEntry *TodayPlan::find(int iid)
{
    const int i = indexOf(iid);
    return i < 0 ? nullptr : &entries[i];
}

int TodayPlan::maxIid() const
{
    // Starting at 0 means an empty plan, or one with only negative keys, gives 0.
    int m = 0;
    for (const TodayEntry &e : entries)
        m = std::max(m, e.iid);
    return m;
}

int TodayPlan::countWaiting() const
{
    return int(std::count_if(entries.begin(), entries.end(), [](const TodayEntry &e) { return e.waiting(); }));
}

DayProgrammes programmesOfDay(WeekStore &week, TimetableStore &timetables, const QDate &date)
{
    DayProgrammes day;
    day.date = date;
    day.weekday = WeekdayName(date);
    const DayAssignment assigned = week.dayOf(date);
    day.holiday = assigned.kind == DayKind::holiday;
    day.special = assigned.kind == DayKind::special;
    day.timetableName = assigned.timetable;
    day.note = assigned.note;
    // A holiday, no timetable or "无" leave programmes empty, so plays() is false, but the
    // timetable name is still reported.
    if (day.holiday || day.timetableName.isEmpty() || day.timetableName == QStringLiteral("无"))
        return day;
    day.programmes = timetables.programmesOf(day.timetableName);
    return day;
}

TodayPlan resolvePlan(WeekStore &week, TimetableStore &timetables, const QDateTime &now, int firstIid)
{
    const DayProgrammes day = programmesOfDay(week, timetables, now.date());
    TodayPlan plan;
    plan.date = day.date;
    plan.weekday = day.weekday;
    plan.holiday = day.holiday;
    plan.special = day.special;
    plan.timetableName = day.timetableName;
    plan.note = day.note;
    const int nowSecs = dispatch::secondsOfDay(now.time());
    int iid = firstIid;
    int ixh = 0;
    for (TodayEntry e : day.programmes) {
        // The timetable row's key is kept in sourceIid for carryMarks to match. iid is renumbered
        // from firstIid, so firstIid 1 with three rows gives 1, 2 and 3, with ixh also 1 to 3.
        e.sourceIid = e.iid;
        e.iid = iid++;
        e.ixh = ++ixh;
        // A row saved without a state waits like any other.
        if (e.over.trimmed().isEmpty())
            e.over = QStringLiteral("N");
        if (e.bfzt.trimmed().isEmpty())
            e.bfzt = QStringLiteral("未播放");
        // An end time that cannot be parsed leaves the state as loaded; a passed end marks the
        // entry done, so an end of 08:30 at 09:00 gives "Y".
        const std::optional<int> end = dispatch::parseTimeOfDay(e.jssj);
        if (end && nowSecs >= *end)
            e.over = QStringLiteral("Y");
        plan.entries.append(e);
    }
    return plan;
}

namespace {

// What the user set for a programme; its state and keys aside.
bool sameProgramme(const TodayEntry &a, const TodayEntry &b)
{
    return a.sjmc == b.sjmc && a.jmmc == b.jmmc && a.kssj == b.kssj && a.jssj == b.jssj && a.wjpath == b.wjpath
           && a.bfsc == b.bfsc && a.bffs == b.bffs && a.wjbz == b.wjbz && a.yldx == b.yldx;
}

} // namespace

PlanChanges carryMarks(const TodayPlan &old, TodayPlan &fresh)
{
    PlanChanges changes;
    QList<bool> used(old.entries.size(), false);
    auto match = [&](const TodayEntry &e) -> int {
        // Entries are matched first by timetable row key; only old entries without one are matched
        // by name and start time. Each old entry is used at most once, so duplicate rows pair off
        // in order.
        if (e.sourceIid != 0) {
            for (int i = 0; i < old.entries.size(); ++i)
                if (!used[i] && old.entries[i].sourceIid == e.sourceIid)
                    return i;
        }
        for (int i = 0; i < old.entries.size(); ++i) {
            const TodayEntry &o = old.entries[i];
            if (!used[i] && o.sourceIid == 0 && o.jmmc == e.jmmc && o.kssj == e.kssj)
                return i;
        }
        return -1;
    };
    // New keys begin above the old plan's highest key and never below 1: old keys 1 to 5 give new
    // entries 6, 7 and so on.
    int nextIid = std::max(old.maxIid(), 0) + 1;
    QList<int> unmatched;
    for (int f = 0; f < fresh.entries.size(); ++f) {
        TodayEntry &e = fresh.entries[f];
        const int i = match(e);
        if (i < 0) {
            unmatched.append(f);
            ++changes.added;
            continue;
        }
        used[i] = true;
        const TodayEntry &o = old.entries[i];
        if (!sameProgramme(o, e))
            ++changes.changed;
        e.iid = o.iid;
        // Only a finished old entry passes on its state; a waiting one leaves the new entry's
        // state, which may already be "Y" from an end time that has passed.
        if (!o.waiting()) {
            e.over = o.over;
            e.bfzt = o.bfzt;
            e.problem = o.problem;
        }
    }
    // Keys for new entries are given after all matching is done, so they never collide with keys
    // taken over from old entries.
    for (int f : unmatched)
        fresh.entries[f].iid = nextIid++;
    // Old entries that were never matched count as removed.
    changes.removed = int(std::count(used.begin(), used.end(), false));
    return changes;
}

QString planChangesText(const PlanChanges &changes)
{
    return QStringLiteral("新增%1个，修改%2个，删除%3个").arg(changes.added).arg(changes.changed).arg(changes.removed);
}

TodayPlan resolveIntoDatabase(const QString &connectionName, const QDateTime &now)
{
    LocalSource source(connectionName);
    WeekStore week(source);
    TimetableStore timetables(source);
    TodayPlan plan = resolvePlan(week, timetables, now, 1);
    // Today's table for plan.date is replaced with the new entries, whose keys start at 1.
    PlanStore(connectionName).replace(plan.date, plan.timetableName, plan.entries);
    return plan;
}
