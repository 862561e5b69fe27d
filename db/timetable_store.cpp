/*
 * Implements the timetable store's reads and writes on b_sjb through the shared tables of its
 * StoreSource, turning each result into TodayEntry values row by row. Writes that replace rows
 * (saving a programme, importing a timetable) run their delete and inserts inside one
 * StoreSource::inTransaction, so a failing insert rolls the delete back too, and a call made
 * inside a caller's transaction joins it. Each method that changes rows emits changed() only after
 * its statements returned; a DbError skips the signal.
 */
#include "db/timetable_store.h"

#include "db/sql_catalogue.h"

#include <QTime>

#include <cmath>

namespace {

// Maps every row, in the result's order, through todayEntryFromResult; an empty result gives an
// empty list.
QList<TodayEntry> entries(const StatementResult &r)
{
    QList<TodayEntry> out;
    for (size_t row = 0; row < r.rows.size(); ++row)
        out.append(todayEntryFromResult(r, row));
    return out;
}

} // namespace

QStringList TimetableStore::timetableNames()
{
    // firstColumn takes the front value of each row, so the names are whatever column the
    // catalogue statement selects first, in its order.
    return source_.select(Tables::shared, Sql::selectTimetableNames).firstColumn();
}

QList<TodayEntry> TimetableStore::programmesOf(const QString &sjmc)
{
    // programmesOf and programmesForEditor differ only in the catalogue statement, hence in row
    // order; the mapping is the same.
    return entries(source_.select(Tables::shared, Sql::selectTimetableByStart, {{QStringLiteral("sjmc"), sjmc}}));
}

QList<TodayEntry> TimetableStore::programmesForEditor(const QString &sjmc)
{
    return entries(source_.select(Tables::shared, Sql::selectTimetableForEditor, {{QStringLiteral("sjmc"), sjmc}}));
}

QStringList TimetableStore::timetablesUsingList(const QString &lbmc)
{
    // The list's name is bound as wjpath together with wjbz "2" as text; which rows match is up to
    // the catalogue statement.
    return source_
        .select(Tables::shared, Sql::selectTimetablesUsingList,
                {{QStringLiteral("wjpath"), lbmc}, {QStringLiteral("wjbz"), QStringLiteral("2")}})
        .firstColumn();
}

void TimetableStore::saveProgramme(const TodayEntry &p, int replacedIid)
{
    source_.inTransaction([&] {
        // A positive replacedIid deletes that exact row; zero or a negative value instead deletes
        // by the new programme's sjmc and jmmc.
        if (replacedIid > 0)
            source_.change(Tables::shared, Sql::deleteEntryFromEditor, {{QStringLiteral("iid"), replacedIid}});
        else
            source_.change(Tables::shared, Sql::deleteEntryByName,
                           {{QStringLiteral("sjmc"), p.sjmc}, {QStringLiteral("jmmc"), p.jmmc}});
        // The insert runs even when the delete removed nothing. An empty bfzt is stored as "未播放",
        // so a programme starts with that status unless the caller gave one.
        source_.change(Tables::shared, Sql::insertEntryLine1 + QLatin1Char('\n') + Sql::insertEntryLine2,
                       {{QStringLiteral("sjmc"), p.sjmc},
                        {QStringLiteral("jmmc"), p.jmmc},
                        {QStringLiteral("kssj"), p.kssj},
                        {QStringLiteral("jssj"), p.jssj},
                        {QStringLiteral("wjpath"), p.wjpath},
                        {QStringLiteral("bfsc"), p.bfsc},
                        {QStringLiteral("yldx"), p.yldx},
                        {QStringLiteral("bffs"), p.bffs},
                        {QStringLiteral("bfzt"), p.bfzt.isEmpty() ? QStringLiteral("未播放") : p.bfzt},
                        {QStringLiteral("wjbz"), p.wjbz}});
    });
    Q_EMIT changed();
}

void TimetableStore::deleteProgramme(int iid)
{
    source_.change(Tables::shared, Sql::deleteEntry, {{QStringLiteral("iid"), iid}});
    Q_EMIT changed();
}

void TimetableStore::deleteTimetable(const QString &sjmc)
{
    source_.change(Tables::shared, Sql::deleteTimetable, {{QStringLiteral("sjmc"), sjmc}});
    Q_EMIT changed();
}

bool TimetableStore::importTimetable(const QString &source, const QString &target)
{
    // The source is read before any transaction, and an empty source returns false with nothing
    // deleted, so a misnamed source never wipes the target.
    const StatementResult from =
        source_.select(Tables::shared, Sql::selectTimetableImportSource, {{QStringLiteral("sjmc"), source}});
    if (from.rows.empty())
        return false;
    // The target's programmes go only together with the copies coming in.
    source_.inTransaction([&] {
        // Because the source rows were already read, a source equal to the target still works: its
        // rows are deleted and inserted again with bfzt reset to "未播放".
        source_.change(Tables::shared, Sql::deleteTimetable, {{QStringLiteral("sjmc"), target}});
        for (size_t row = 0; row < from.rows.size(); ++row) {
            // Reads a column of the current row as text; kssj and jssj are bound as read, without
            // this conversion.
            auto text = [&](const char *c) { return columnValue(from, row, QLatin1String(c)).toString(); };
            const QVariant volume = columnValue(from, row, QStringLiteral("yldx"));
            source_.change(Tables::shared, Sql::insertEntryLine1 + QLatin1Char('\n') + Sql::insertEntryLine2,
                           {{QStringLiteral("sjmc"), target},
                            {QStringLiteral("jmmc"), text("jmmc")},
                            {QStringLiteral("kssj"), columnValue(from, row, QStringLiteral("kssj"))},
                            {QStringLiteral("jssj"), columnValue(from, row, QStringLiteral("jssj"))},
                            {QStringLiteral("wjpath"), text("wjpath")},
                            {QStringLiteral("bfsc"), text("bfsc")},
                            // Rounded to the nearest whole number, halves to the even one.
                            {QStringLiteral("yldx"),
                             volume.isNull() ? QVariant() : QVariant(std::nearbyint(volume.toDouble()))},
                            {QStringLiteral("bffs"), text("bffs")},
                            {QStringLiteral("bfzt"), QStringLiteral("未播放")},
                            {QStringLiteral("wjbz"), text("wjbz")}});
        }
    });
    Q_EMIT changed();
    return true;
}
