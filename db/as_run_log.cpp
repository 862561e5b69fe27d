/*
 * Writes each event of a programme as a row through runStatement, reads a day's rows back and
 * turns records into CSV text. The connection is looked up again on every call, so a log built
 * without a data module uses whichever program-wide one exists at that moment. write() either
 * hands the record to a forward set on the log or calls writeOrThrow(), catching and logging any
 * failure. writeOrThrow() emits problemWritten only after the insert has returned. day() rebuilds
 * the optional sound measurement only when its columns hold a value.
 */
#include "db/as_run_log.h"

#include "core/logging.h"
#include "db/dbhouse.h"
#include "db/sql_catalogue.h"
#include "db/statement.h"

#include <QSqlQuery>

#include <QStringList>

#include <exception>

namespace {

// A field is left as it is unless it holds a comma, a double quote, CR or LF; otherwise every
// quote is doubled and the whole is wrapped in quotes, so a,b becomes "a,b" and x"y becomes
// "x""y".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The member pointer chooses which double of the level is read; with no level the column gets SQL
// NULL rather than 0, which day() reads back as "not measured".
QVariant orNull(const std::optional<RingLevel> &level, double RingLevel::*field)
{
    return level ? QVariant((*level).*field) : QVariant();
}

// A figure of the CSV: one decimal, "无声" for silence, empty when not measured.
QString levelField(const std::optional<RingLevel> &level, double RingLevel::*field, bool isDbfs)
{
    if (!level)
        return {};
    const double v = (*level).*field;
    // Only the dBFS columns can read as silence; the seconds column always prints its number, e.g.
    // 12.345 prints as 12.3.
    if (isDbfs && v <= RingLevel::kSilenceDbfs)
        return QStringLiteral("无声");
    return QString::number(v, 'f', 1);
}

} // namespace

AsRunLog::AsRunLog(Tdbhouse *db, QObject *parent)
    : QObject(parent),
      db_(db)
{}

AsRunLog::AsRunLog(const QString &connectionName, QObject *parent)
    : QObject(parent),
      connectionName_(connectionName)
{}

// Precedence: its own connection name, then the module given at construction, then the
// program-wide module if one has been made; with none of these the call throws before any
// statement runs.
QString AsRunLog::connection() const
{
    if (!connectionName_.isEmpty())
        return connectionName_;
    if (Tdbhouse *db = db_ ? db_ : dbhouseIfMade())
        return db->connectionName();
    throw DbError(QStringLiteral("no data module"));
}

void AsRunLog::writeOrThrow(const AsRunRecord &record)
{
    // Every bound value is text or a QVariant; an items count below 0 and a missing level are
    // stored as NULL, and gzms holds a value only when the level reports a device failure.
    runStatement(connection(), Sql::insertAsRunLine1 + QLatin1Char('\n') + Sql::insertAsRunLine2,
                 {{"rq", record.at.date().toString(QStringLiteral("yyyy-MM-dd"))},
                  {"sj", record.at.time().toString(QStringLiteral("HH:mm:ss"))},
                  {"sjmc", record.sjmc},
                  {"jmmc", record.jmmc},
                  {"kssj", record.kssj},
                  {"sjlx", record.event},
                  {"bfnr", record.content},
                  {"xms", record.items < 0 ? QVariant() : QVariant(record.items)},
                  {"yy", record.reason},
                  {"bfms", orNull(record.level, &RingLevel::seconds)},
                  {"fzdb", orNull(record.level, &RingLevel::peakDbfs)},
                  {"yxdb", orNull(record.level, &RingLevel::rmsDbfs)},
                  {"dycs", record.level ? QVariant(record.level->underruns) : QVariant()},
                  {"sbgz", record.level ? QVariant(record.level->deviceError) : QVariant()},
                  {"gzms", record.level && record.level->deviceFailed() ? QVariant(record.level->failedAfter)
                                                                         : QVariant()}});
    // Reached only when runStatement returned without throwing, so a refused row never raises the
    // signal.
    if (record.isProblem())
        Q_EMIT problemWritten(record);
}

bool AsRunLog::write(const AsRunRecord &record)
{
    // The forward takes precedence over the database, and true is returned at once; whether the
    // row is stored later is up to the forward.
    if (forward_) {
        forward_(record);
        return true;
    }
    try {
        // Any exception derived from std::exception is caught and turned into a warning naming the
        // event, programme and reason, so callers only see false.
        writeOrThrow(record);
    } catch (const std::exception &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("as-run log not written (%1 %2 %3): %4")
                                         .arg(record.event, record.jmmc, record.reason, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QList<AsRunRecord> AsRunLog::day(const QDate &date, bool problemsOnly)
{
    // The date is bound as yyyy-MM-dd, the same form writeOrThrow stores; errors are not caught
    // here and reach the caller.
    QSqlQuery q = runStatement(connection(), problemsOnly ? Sql::selectAsRunProblems : Sql::selectAsRunByDate,
                               {{"rq", date.toString(QStringLiteral("yyyy-MM-dd"))}});
    QList<AsRunRecord> out;
    while (q.next()) {
        AsRunRecord rec;
        const QDate d = QDate::fromString(q.value(QStringLiteral("rq")).toString(), QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(q.value(QStringLiteral("sj")).toString(), QStringLiteral("HH:mm:ss"));
        rec.at = QDateTime(d, t);
        rec.sjmc = q.value(QStringLiteral("sjmc")).toString();
        rec.jmmc = q.value(QStringLiteral("jmmc")).toString();
        rec.kssj = q.value(QStringLiteral("kssj")).toString();
        rec.event = q.value(QStringLiteral("sjlx")).toString();
        rec.content = q.value(QStringLiteral("bfnr")).toString();
        const QVariant items = q.value(QStringLiteral("xms"));
        // NULL maps back to -1, the value writeOrThrow stored as NULL.
        rec.items = items.isNull() ? -1 : items.toInt();
        rec.reason = q.value(QStringLiteral("yy")).toString();
        // A database from before the level was kept has no such column: no measurement.
        const QVariant seconds = q.value(QStringLiteral("bfms"));
        // A NULL bfms marks a row written without a level; the other five level columns are read
        // only when it holds a value.
        if (seconds.isValid() && !seconds.isNull()) {
            RingLevel level;
            level.seconds = seconds.toDouble();
            level.peakDbfs = q.value(QStringLiteral("fzdb")).toDouble();
            level.rmsDbfs = q.value(QStringLiteral("yxdb")).toDouble();
            level.underruns = q.value(QStringLiteral("dycs")).toInt();
            level.deviceError = q.value(QStringLiteral("sbgz")).toString();
            level.failedAfter = q.value(QStringLiteral("gzms")).toDouble();
            rec.level = level;
        }
        out.append(rec);
    }
    return out;
}

bool AsRunLog::hasEntry(const QDate &date, const QString &sjmc, const QString &jmmc, const QString &kssj)
{
    try {
        QSqlQuery q = runStatement(connection(), Sql::countAsRunOfEntry,
                                   {{"rq", date.toString(QStringLiteral("yyyy-MM-dd"))},
                                    {"sjmc", sjmc},
                                    {"jmmc", jmmc},
                                    {"kssj", kssj}});
        // An empty result and a count of 0 both give false; a database error also gives false
        // after the warning, so callers cannot tell the two apart.
        return q.next() && q.value(0).toInt() > 0;
    } catch (const std::exception &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("as-run log not read: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
}

int AsRunLog::prune(const QDate &today)
{
    try {
        // The cutoff is kKeepDays (400) days before today, bound as yyyy-MM-dd to the delete
        // statement.
        QSqlQuery q = runStatement(connection(), Sql::deleteAsRunBefore,
                                   {{"rq", today.addDays(-kKeepDays).toString(QStringLiteral("yyyy-MM-dd"))}});
        // QSqlQuery gives -1 here when the driver cannot report the count, the same value as the
        // error path.
        return q.numRowsAffected();
    } catch (const std::exception &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("as-run log not pruned: %1").arg(QString::fromUtf8(e.what()));
        return -1;
    }
}

QString AsRunLog::csv(const QList<AsRunRecord> &records)
{
    // Fourteen header columns, in the same order as the fields built for each record below.
    QString out = QStringLiteral(
        "日期,时间,时间表,节目,开始时间,事件,播放内容,项目数,原因,播放秒数,峰值(dBFS),有效值(dBFS),断音次数,设备故障\n");
    for (const AsRunRecord &r : records) {
        // The last column joins the device error and the seconds played before it failed, one
        // decimal, only when deviceFailed() holds.
        const QStringList fields = {r.at.date().toString(QStringLiteral("yyyy-MM-dd")),
                                    r.at.time().toString(QStringLiteral("HH:mm:ss")),
                                    r.sjmc,
                                    r.jmmc,
                                    r.kssj,
                                    r.event,
                                    r.content,
                                    r.items < 0 ? QString() : QString::number(r.items),
                                    r.reason,
                                    levelField(r.level, &RingLevel::seconds, false),
                                    levelField(r.level, &RingLevel::peakDbfs, true),
                                    levelField(r.level, &RingLevel::rmsDbfs, true),
                                    r.level ? QString::number(r.level->underruns) : QString(),
                                    r.level && r.level->deviceFailed()
                                        ? QStringLiteral("%1（播放%2秒后）")
                                              .arg(r.level->deviceError)
                                              .arg(r.level->failedAfter, 0, 'f', 1)
                                        : QString()};
        QStringList quoted;
        for (const QString &f : fields)
            quoted.append(csvField(f));
        // Each record ends with a newline, including the last, so the text always ends with one.
        out += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

AsRunLog &asRunLog()
{
    // Built on first call with no data module and no connection name, so every call resolves the
    // program-wide module afresh; it lives until the program exits.
    static AsRunLog log;
    return log;
}
