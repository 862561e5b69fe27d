/*
 * Answers holiday and weekday-timetable questions through a WeekStore over the database's local
 * connection.
 */
#include "scheduler/timetable_resolution.h"

#include "db/dbhouse.h"
#include "db/week_store.h"

bool isHoliday(Tdbhouse &db, const QDate &date)
{
    LocalSource mirror(db.connectionName());
    return WeekStore(mirror).isHoliday(date);
}

QString timetableNameFor(Tdbhouse &db, const QString &weekdayName)
{
    LocalSource mirror(db.connectionName());
    return WeekStore(mirror).timetableFor(weekdayName);
}
