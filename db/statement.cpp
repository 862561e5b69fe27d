#include "db/statement.h"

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
