/*
 * Decides which kind of day each date is and which timetable it plays, and keeps date ranges in
 * the shared calendar table. rules() gathers the weekly timetables, single holidays stored at
 * midnight within the span, and the ranges sorted by iid; dayOf() then applies them, with a
 * covering special range before any holiday and a holiday before the plain week. setRange() and
 * clearRange() first cut the stored ranges around the new days inside one transaction, and
 * addRanges() skips ranges already held. Each changing method emits changed only after its
 * transaction returns.
 */
#include "db/calendar_store.h"

#include "core/logging.h"
#include "core/time_helpers.h"
#include "db/sql_catalogue.h"

#include <algorithm>

namespace {

const QString kSpecialText = QStringLiteral("特殊日");
const QString kHolidayText = QStringLiteral("节假日");
const QString kNone = QStringLiteral("无");

QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate dateOf(const QVariant &v)
{
    // Only the first ten characters after trimming are read, so a stored value with a time after
    // the date still gives its day; anything else gives an invalid date, which rangesBetween
    // leaves out.
    return QDate::fromString(v.toString().trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

StatementParams paramsOf(const CalendarRange &r)
{
    return {{QStringLiteral("ksrq"), dayText(r.first)},
            {QStringLiteral("jsrq"), dayText(r.last)},
            {QStringLiteral("lx"), dayKindText(r.kind)},
            {QStringLiteral("sjmc"), r.sjmc},
            {QStringLiteral("bz"), r.note}};
}

} // namespace

QString dayKindText(DayKind kind)
{
    switch (kind) {
    case DayKind::special: return kSpecialText;
    case DayKind::holiday: return kHolidayText;
    case DayKind::weekday: break;
    }
    return QStringLiteral("星期");
}

QString DayAssignment::describe() const
{
    // An empty timetable is shown as 无.
    const QString what = timetable.isEmpty() ? kNone : timetable;
    switch (kind) {
    case DayKind::holiday:
        return note.isEmpty() ? kHolidayText : kHolidayText + QStringLiteral("：") + note;
    case DayKind::special:
        return note.isEmpty() ? kSpecialText + QStringLiteral("：") + what
                              : kSpecialText + QStringLiteral("：%1（%2）").arg(what, note);
    case DayKind::weekday: break;
    }
    return QStringLiteral("%1（%2）").arg(what, weekday);
}

DayAssignment CalendarRules::dayOf(const QDate &date) const
{
    DayAssignment day;
    day.date = date;
    day.weekday = WeekdayName(date);
    // Monday (1) reads index 0; QList::value gives an empty text when the weekly list is short, as
    // it is when no weekly row exists.
    day.weekdayTimetable = weekly.value(date.dayOfWeek() - 1);
    day.timetable = day.weekdayTimetable;
    const CalendarRange *special = nullptr;
    const CalendarRange *holiday = nullptr;
    for (const CalendarRange &r : ranges) {
        if (!r.covers(date))
            continue;
        if (r.kind == DayKind::special)
            special = &r; // the latest entered wins
        else
            holiday = &r;
    }
    // A special range decides the day even when a holiday range entered later covers it too.
    if (special) {
        day.kind = DayKind::special;
        day.timetable = special->sjmc.isEmpty() ? kNone : special->sjmc;
        day.note = special->note;
    } else if (holiday || singleHolidays.contains(date)) {
        day.kind = DayKind::holiday;
        if (holiday)
            day.note = holiday->note;
    }
    return day;
}

QList<CalendarRange> CalendarStore::rangesBetween(const QDate &first, const QDate &last)
{
    StatementResult r;
    try {
        // An invalid first date reads the whole table, which is how ranges() and addRanges() ask
        // for everything.
        r = first.isValid() ? source_.select(Tables::shared, Sql::selectCalendarBetween,
                                             {{QStringLiteral("first"), dayText(first)},
                                              {QStringLiteral("last"), dayText(last)}})
                            : source_.select(Tables::shared, Sql::selectCalendarAll);
    } catch (const DbError &e) {
        // A database from before the calendar, opened read-only (the terminal's check), has
        // no calendar: its days follow the week and the holidays alone.
        if (!e.text().contains(QStringLiteral("no such table")))
            throw;
        qCInfo(lcDb).noquote() << QStringLiteral("no calendar table yet: %1").arg(e.text());
        return {};
    }
    QList<CalendarRange> out;
    for (size_t row = 0; row < r.rows.size(); ++row) {
        CalendarRange c;
        c.iid = columnValue(r, row, QStringLiteral("iid")).toInt();
        c.first = dateOf(columnValue(r, row, QStringLiteral("ksrq")));
        c.last = dateOf(columnValue(r, row, QStringLiteral("jsrq")));
        // Any kind text other than 特殊日 is read as a holiday.
        c.kind = columnValue(r, row, QStringLiteral("lx")).toString() == kSpecialText ? DayKind::special
                                                                                         : DayKind::holiday;
        c.sjmc = columnValue(r, row, QStringLiteral("sjmc")).toString();
        c.note = columnValue(r, row, QStringLiteral("bz")).toString();
        if (!c.first.isValid() || !c.last.isValid() || c.last < c.first) {
            qCWarning(lcDb).noquote() << QStringLiteral("calendar row %1 has unreadable dates, left out").arg(c.iid);
            continue;
        }
        out.append(c);
    }
    return out;
}

CalendarRules CalendarStore::rules(const QDate &first, const QDate &last)
{
    CalendarRules rules;
    const StatementResult w = source_.select(Tables::shared, Sql::selectWeekly);
    // Only the first weekly row is read, columns xq1 to xq7 in order; with no row every date's
    // timetable stays empty.
    if (!w.rows.empty())
        for (int d = 1; d <= 7; ++d)
            rules.weekly.append(columnValue(w, 0, QStringLiteral("xq%1").arg(d)).toString());
    // A single holiday counts when stored as a date or at midnight (one stored with another
    // time of day never matched a day).
    const StatementResult h = source_.select(Tables::shared, Sql::selectHolidays);
    for (size_t row = 0; row < h.rows.size(); ++row) {
        const QDateTime at = dateTimeFromDb(columnValue(h, row, QStringLiteral("rq")));
        if (at.isValid() && at.time() == QTime(0, 0) && at.date() >= first && at.date() <= last)
            rules.singleHolidays.insert(at.date());
    }
    rules.ranges = rangesBetween(first, last);
    // Sorting by iid lets dayOf's last match be the range entered last.
    std::sort(rules.ranges.begin(), rules.ranges.end(),
              [](const CalendarRange &a, const CalendarRange &b) { return a.iid < b.iid; });
    return rules;
}

QList<CalendarRange> CalendarStore::ranges()
{
    return rangesBetween({}, {});
}

void CalendarStore::insert(const CalendarRange &range)
{
    source_.change(Tables::shared, Sql::insertCalendar, paramsOf(range));
}

void CalendarStore::cut(const QDate &first, const QDate &last)
{
    // Example: a range over days 1 to 10 cut by days 4 to 6 is kept before and after, so it
    // becomes days 1 to 3 and a copy over 7 to 10 is inserted; a range over days 5 to 8 keeps only
    // 7 to 8.
    for (const CalendarRange &r : rangesBetween(first, last)) {
        const bool keepBefore = r.first < first;
        const bool keepAfter = r.last > last;
        // A range lying wholly inside the cut days is deleted.
        if (!keepBefore && !keepAfter) {
            source_.change(Tables::shared, Sql::deleteCalendar, {{QStringLiteral("iid"), r.iid}});
            continue;
        }
        const QDate newFirst = keepBefore ? r.first : last.addDays(1);
        const QDate newLast = keepBefore ? first.addDays(-1) : r.last;
        source_.change(Tables::shared, Sql::updateCalendarDays,
                       {{QStringLiteral("ksrq"), dayText(newFirst)},
                        {QStringLiteral("jsrq"), dayText(newLast)},
                        {QStringLiteral("iid"), r.iid}});
        if (keepBefore && keepAfter) { // the range is split in two
            CalendarRange after = r;
            after.first = last.addDays(1);
            // The copy keeps kind, timetable and note; paramsOf binds no iid, so the new row gets
            // its own.
            insert(after);
        }
    }
}

void CalendarStore::setRange(const CalendarRange &range)
{
    // Cutting and inserting share one transaction so the table never holds both the old and the
    // new days, or neither.
    source_.inTransaction([&] {
        cut(range.first, range.last);
        insert(range);
    });
    Q_EMIT changed();
}

void CalendarStore::clearRange(const QDate &first, const QDate &last)
{
    source_.inTransaction([&] {
        cut(first, last);
        // Single holidays from first up to the day after last are removed as well, so the cleared
        // days fall back to the week.
        source_.change(Tables::shared, Sql::deleteHolidaysBetween,
                       {{QStringLiteral("first"), dayText(first)}, {QStringLiteral("after"), dayText(last.addDays(1))}});
    });
    Q_EMIT changed();
}

int CalendarStore::addRanges(const QList<CalendarRange> &ranges)
{
    int added = 0;
    source_.inTransaction([&] {
        // Each added range joins held, so a range repeated within the list is inserted only once.
        QList<CalendarRange> held = rangesBetween({}, {});
        for (const CalendarRange &r : ranges) {
            bool there = false;
            for (const CalendarRange &h : held)
                there = there || h.sameAs(r);
            if (!there) {
                insert(r);
                held.append(r);
                ++added;
            }
        }
    });
    // changed is emitted only when at least one range was inserted.
    if (added > 0)
        Q_EMIT changed();
    return added;
}
