/*
 * Implements the week store over the one-row weekly table x_sjbsz, whose columns xq1 to xq7 hold
 * Monday to Sunday, and the holiday table x_jrb, all through the shared tables. The readers look
 * only at the weekly table's first row, and the writers emit changed() after their statements
 * return.
 */
#include "db/week_store.h"

#include "core/time_helpers.h"
#include "db/sql_catalogue.h"

QStringList WeekStore::weekly()
{
    const StatementResult r = source_.select(Tables::shared, Sql::selectWeekly);
    QStringList out;
    if (r.rows.empty())
        return out;
    for (int d = 1; d <= 7; ++d)
        out.append(columnValue(r, 0, QStringLiteral("xq%1").arg(d)).toString());
    return out;
}

QString WeekStore::timetableFor(const QString &weekdayName)
{
    // When weekdayColumn gives no column for the name, nothing is queried and the result is empty.
    const QString column = weekdayColumn(weekdayName);
    if (column.isEmpty())
        return {};
    const StatementResult r = source_.select(Tables::shared, Sql::selectWeekly);
    return r.rows.empty() ? QString() : columnValue(r, 0, column).toString();
}

void WeekStore::saveWeekly(const QStringList &monToSun)
{
    StatementParams params;
    // monToSun.value(d) gives an empty string past the list's end, so a list of five names blanks
    // Saturday and Sunday.
    for (int d = 0; d < 7; ++d)
        params.emplace_back(QStringLiteral("xq%1").arg(d + 1), monToSun.value(d));
    // One transaction, so a player sharing the server never reads the week half-saved.
    source_.inTransaction([&] {
        // change returns the affected count; zero means the update found no row, so the same seven
        // values are inserted.
        if (source_.change(Tables::shared, Sql::updateWeekly, params) == 0)
            source_.change(Tables::shared, Sql::insertWeekly, params); // the one row was gone
    });
    Q_EMIT changed();
}

QList<Holiday> WeekStore::holidays()
{
    const StatementResult r = source_.select(Tables::shared, Sql::selectHolidaysById);
    QList<Holiday> out;
    for (size_t row = 0; row < r.rows.size(); ++row)
        out.append({columnValue(r, row, QStringLiteral("iid")).toInt(), columnValue(r, row, QStringLiteral("rq")).toString()});
    return out;
}

bool WeekStore::isHoliday(const QDate &date)
{
    // Every holiday row is read and compared here rather than in SQL, so the comparison uses the
    // parsed value of whichever text form was stored.
    const QDateTime day(date, QTime(0, 0));
    const StatementResult r = source_.select(Tables::shared, Sql::selectHolidays);
    for (size_t row = 0; row < r.rows.size(); ++row)
        if (dateTimeFromDb(columnValue(r, row, QStringLiteral("rq"))) == day)
            return true;
    return false;
}

void WeekStore::addHoliday(const QVariant &rq)
{
    // toDbValue turns a QDate or QDateTime into the database's text form; any other value is bound
    // unchanged.
    source_.change(Tables::shared, Sql::insertHoliday, {{QStringLiteral("rq"), toDbValue(rq)}});
    Q_EMIT changed();
}

void WeekStore::deleteHoliday(int iid)
{
    source_.change(Tables::shared, Sql::deleteHoliday, {{QStringLiteral("iid"), iid}});
    Q_EMIT changed();
}
