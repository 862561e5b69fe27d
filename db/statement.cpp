/*
 * Runs SQL on a named Qt database connection and turns every failure into a DbError carrying the
 * driver's text and native code. runLocalStatement prepares the statement, binds each named
 * parameter (dates and times converted to text first) and executes it. It then either copies all
 * rows with their column names into a StatementResult or records the affected count; runStatement
 * returns the live forward-only query instead. The transaction helpers act on the same connection,
 * and LocalSource forwards its begin, commit and rollback to them.
 */
#include "db/statement.h"
#include "db/store_source.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>

namespace {

QSqlDatabase openDatabase(const QString &connection)
{
    // Passing false means a closed connection is not reopened here; it is reported as an error
    // instead.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        throw DbError(QStringLiteral("database is not open"));
    return db;
}

} // namespace

bool DbError::transient() const
{
    bool ok = false;
    // Masking keeps the primary result code of an extended one, e.g. 261 & 0xff = 5 (SQLITE_BUSY).
    const int code = nativeCode_.toInt(&ok) & 0xff; // an extended code's primary part
    if (!ok)
        return true; // no code (a closed connection, another driver): assume it may pass
    // SQLITE_BUSY, SQLITE_LOCKED, SQLITE_NOMEM, SQLITE_READONLY, SQLITE_IOERR, SQLITE_FULL,
    // SQLITE_CANTOPEN, SQLITE_PROTOCOL
    switch (code) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 13:
    case 14:
    // These count as conditions that may clear on retry; any other code is treated as lasting.
    case 15: return true;
    default: return false;
    }
}

QString DbError::userText() const
{
    bool ok = false;
    // A code that is not a number converts to 0 and so falls through to the driver's own text.
    switch (nativeCode_.toInt(&ok) & 0xff) {
    case 5:
    case 6: return QStringLiteral("数据库正被其他程序使用");
    case 8: return QStringLiteral("数据库是只读的");
    case 10: return QStringLiteral("磁盘读写出错");
    case 13: return QStringLiteral("磁盘已满");
    case 14: return QStringLiteral("数据库文件无法打开");
    default: break;
    }
    // Only the first line of the driver message is kept, trimmed, e.g. "no such table: x\nmore"
    // gives "no such table: x".
    return text_.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QVariant toDbValue(const QVariant &value)
{
    switch (value.typeId()) {
    // Time values are stored as text matching the schema's 'HH:MM:SS', e.g. QTime(7,5,0) becomes
    // "07:05:00".
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return value;
    }
}

QTime timeFromDb(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    // "H:mm:ss" accepts both "7:05:00" and "07:05:00"; the ISO and date-time fallbacks that follow
    // drop milliseconds.
    QTime t = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (t.isValid())
        return t;
    t = QTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        return QTime(t.hour(), t.minute(), t.second());
    const QDateTime dt = dateTimeFromDb(value);
    if (dt.isValid())
        return QTime(dt.time().hour(), dt.time().minute(), dt.time().second());
    return {};
}

QDateTime dateTimeFromDb(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    // A bare date is tried first and yields midnight, so timeFromDb gives 00:00:00 for such text.
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (dt.isValid())
        return dt;
    dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    return dt;
}

StatementResult runLocalStatement(const QString &connectionName, const QString &sql, const StatementParams &params,
                                  bool select)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        throw DbError(QStringLiteral("database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    // Parameter names are given without the colon, which is added here to match the ":name"
    // markers.
    for (const auto &p : params)
        q.bindValue(QLatin1Char(':') + p.first, toDbValue(p.second));
    if (!q.exec())
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    StatementResult result;
    if (select) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            result.columns.append(rec.fieldName(i));
        while (q.next()) {
            std::vector<QVariant> row;
            row.reserve(static_cast<size_t>(rec.count()));
            for (int i = 0; i < rec.count(); ++i)
                row.push_back(q.value(i));
            result.rows.push_back(std::move(row));
        }
        // An error raised while stepping through rows only shows after the loop, so it is checked
        // here.
        if (q.lastError().isValid())
            throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    } else {
        // Qt reports -1 when the driver cannot tell how many rows changed.
        result.affected = q.numRowsAffected();
    }
    return result;
}

QSqlQuery runStatement(const QString &connection, const QString &sql, SqlParams params)
{
    QSqlQuery q(openDatabase(connection));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    for (const auto &[name, value] : params)
        q.bindValue(QLatin1Char(':') + QLatin1String(name), toDbValue(value));
    if (!q.exec())
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    return q;
}

void beginLocalTransaction(const QString &connection)
{
    QSqlDatabase db = openDatabase(connection);
    if (!db.transaction())
        throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
}

void commitLocalTransaction(const QString &connection)
{
    QSqlDatabase db = openDatabase(connection);
    if (!db.commit()) {
        // The error is copied before the rollback so that the rollback cannot replace it.
        const QSqlError error = db.lastError();
        db.rollback();
        throw DbError(error.text(), error.nativeErrorCode());
    }
}

void rollbackLocalTransaction(const QString &connection)
{
    // Unlike begin and commit this never throws, so it can run during error cleanup.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (db.isOpen())
        db.rollback();
}

void LocalSource::begin()
{
    beginLocalTransaction(connection_);
}

void LocalSource::commit()
{
    commitLocalTransaction(connection_);
}

void LocalSource::rollback()
{
    rollbackLocalTransaction(connection_);
}

QVariant columnValue(const StatementResult &result, size_t row, const QString &column)
{
    for (qsizetype c = 0; c < result.columns.size(); ++c) {
        // Names match without regard to case and the first match wins; an unknown column or a row
        // out of range gives an invalid QVariant.
        if (result.columns[c].compare(column, Qt::CaseInsensitive) == 0)
            return row < result.rows.size() ? result.rows[row][size_t(c)] : QVariant();
    }
    return {};
}
