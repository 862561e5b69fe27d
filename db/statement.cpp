#include "db/statement.h"
#include "db/store_source.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {

QSqlDatabase openDatabase(const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        throw DbError(QStringLiteral("database is not open"));
    return db;
}

} // namespace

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
        const QSqlError error = db.lastError();
        db.rollback();
        throw DbError(error.text(), error.nativeErrorCode());
    }
}

void rollbackLocalTransaction(const QString &connection)
{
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
        if (result.columns[c].compare(column, Qt::CaseInsensitive) == 0)
            return row < result.rows.size() ? result.rows[row][size_t(c)] : QVariant();
    }
    return {};
}
