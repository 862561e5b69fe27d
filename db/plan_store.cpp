/*
 * Reads and writes today's plan and today's state on the store's own connection. rows() returns
 * TodayEntry values in plan order; replace() swaps the whole plan and stamps the date and
 * timetable in one local transaction. mark() and notePlaying() record progress on one plan row and
 * on the state row.
 */
#include "db/plan_store.h"

#include "db/sql_catalogue.h"
#include "db/statement.h"
#include "db/store_source.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// These are the formats state() reads and replace() and notePlaying() write, so dates and times
// round-trip.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString text(const QSqlQuery &q, const char *column)
{
    return q.value(QLatin1String(column)).toString();
}

// A stored time of day in the "HH:MM:SS" form, whatever form it was written in.
QString timeText(const QVariant &value)
{
    const QTime t = timeFromDb(value);
    // A value that does not parse as a time is returned as stored rather than dropped.
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : value.toString();
}

} // namespace

TodayEntry todayEntryFromResult(const StatementResult &r, size_t row)
{
    auto value = [&](const char *c) { return columnValue(r, row, QLatin1String(c)); };
    TodayEntry e;
    e.iid = value("iid").toInt();
    e.sjmc = value("sjmc").toString();
    e.jmmc = value("jmmc").toString();
    e.kssj = timeText(value("kssj"));
    e.jssj = timeText(value("jssj"));
    e.wjpath = value("wjpath").toString();
    e.bfsc = value("bfsc").toString();
    e.bffs = value("bffs").toString();
    e.bfzt = value("bfzt").toString();
    // wjbz is trimmed, so padding stored with it does not reach the TodayEntry.
    e.wjbz = value("wjbz").toString().trimmed();
    e.over = value("over").toString();
    const QVariant volume = value("yldx");
    // A NULL volume means full volume: NULL gives 100, while a stored 60 gives 60.0.
    e.yldx = volume.isNull() ? 100 : volume.toDouble();
    e.ixh = value("ixh").toInt();
    return e;
}

TodayState PlanStore::state()
{
    QSqlQuery q = runStatement(connection_, Sql::selectTodayState);
    TodayState s;
    // No state row gives a default TodayState with an invalid date.
    if (!q.next())
        return s;
    s.date = QDate::fromString(text(q, "rq"), kDateFormat);
    s.sjmc = text(q, "sjmc");
    s.playing.iid = q.value(QStringLiteral("bfiid")).toInt();
    s.playing.jmmc = text(q, "bfjmmc");
    s.playing.kssj = text(q, "bfkssj");
    // An empty bfsj parses to an invalid QDateTime, matching notePlaying() writing an empty text
    // for an invalid time.
    s.playing.since = QDateTime::fromString(text(q, "bfsj"), kDateTimeFormat);
    return s;
}

QList<TodayEntry> PlanStore::rows()
{
    const StatementResult r = runLocalStatement(connection_, Sql::selectTodayInPlanOrder, {}, true);
    QList<TodayEntry> out;
    for (size_t row = 0; row < r.rows.size(); ++row)
        out.append(todayEntryFromResult(r, row));
    return out;
}

void PlanStore::replace(const QDate &date, const QString &sjmc, const QList<TodayEntry> &rows)
{
    // The delete, the inserts and the state update share one transaction, so a failure leaves the
    // previous plan and its date in place.
    inLocalTransaction(connection_, [&] {
        runStatement(connection_, Sql::deleteToday);
        for (const TodayEntry &e : rows) {
            runStatement(connection_, Sql::insertTodayWithKey,
                         {{"iid", e.iid},
                          {"sjmc", e.sjmc},
                          {"jmmc", e.jmmc},
                          {"kssj", e.kssj},
                          {"jssj", e.jssj},
                          {"wjpath", e.wjpath},
                          {"bfsc", e.bfsc},
                          {"yldx", e.yldx},
                          {"bffs", e.bffs},
                          {"bfzt", e.bfzt},
                          {"wjbz", e.wjbz},
                          {"over", e.over},
                          {"ixh", e.ixh}});
        }
        // The date and timetable are stamped after the rows, inside the same transaction.
        runStatement(connection_, Sql::updateTodayStateDate, {{"rq", date.toString(kDateFormat)}, {"sjmc", sjmc}});
    });
}

void PlanStore::mark(int iid, const QString &over, const QString &bfzt)
{
    // Only the row with this iid is updated.
    runStatement(connection_, Sql::markTodayEntryPlayed, {{"over", over}, {"bfzt", bfzt}, {"iid", iid}});
}

void PlanStore::notePlaying(const PlayingNote &note)
{
    runStatement(connection_, Sql::updateTodayStatePlaying,
                 {{"bfiid", note.iid},
                  {"bfjmmc", note.jmmc},
                  {"bfkssj", note.kssj},
                  {"bfsj", note.since.isValid() ? note.since.toString(kDateTimeFormat) : QString()}});
}
