#include "db/timetable_store.h"

#include "core/time_helpers.h"
#include "db/sql_catalogue.h"
#include "db/statement.h"

#include <QSqlQuery>

bool TimetableStore::isHoliday(const QDate &date)
{
    const QDateTime day(date, QTime(0, 0));
    QSqlQuery q = runStatement(connection_, Sql::selectHolidays);
    while (q.next()) {
        if (dateTimeFromDb(q.value(QStringLiteral("rq"))) == day)
            return true;
    }
    return false;
}

QString TimetableStore::timetableFor(const QString &weekdayName)
{
    QSqlQuery q = runStatement(connection_, Sql::selectWeekly);
    const QString column = weekdayColumn(weekdayName);
    if (!q.next() || column.isEmpty())
        return {};
    return q.value(column).toString();
}

QList<TodayEntry> TimetableStore::programmesOf(const QString &sjmc)
{
    QSqlQuery q = runStatement(connection_, Sql::selectTimetableByStart, {{"sjmc", sjmc}});
    QList<TodayEntry> out;
    while (q.next())
        out.append(todayEntryFromRecord(q));
    return out;
}

QStringList TimetableStore::songListPaths(const QString &lbmc)
{
    QSqlQuery q = runStatement(connection_, Sql::selectSavedListForPlay, {{"lbmc", lbmc}});
    QStringList out;
    while (q.next())
        out.append(q.value(QStringLiteral("wjpath")).toString());
    return out;
}
