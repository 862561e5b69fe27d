#include "scheduler/timetable_resolution.h"

#include "db/dbhouse.h"
#include "db/timetable_store.h"

bool isHoliday(Tdbhouse &db, const QDate &date)
{
    return TimetableStore(db.connectionName()).isHoliday(date);
}

QString timetableNameFor(Tdbhouse &db, const QString &weekdayName)
{
    return TimetableStore(db.connectionName()).timetableFor(weekdayName);
}
