/*
 * Wraps one named Qt SQLite connection to an existing file. The name is fixed at construction;
 * open() registers and opens it, while close() and the destructor unregister it, so each open
 * starts from an unregistered name.
 */
#include "db/local_connection.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

namespace {
// Atomic because connections are made on different threads. One counter serves all purposes, so
// names stay distinct across them.
std::atomic<int> connectionCounter{0};
} // namespace

LocalConnection::LocalConnection(const QString &purpose)
    : name_(QStringLiteral("%1-%2").arg(purpose).arg(++connectionCounter))
{}

LocalConnection::~LocalConnection()
{
    close();
}

bool LocalConnection::open(const QString &path, int busyTimeoutMs, QString *error, bool readOnly)
{
    close();
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1: no such database").arg(path);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                             .arg(busyTimeoutMs)
                             .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (db.open())
        return true;
    if (error)
        *error = db.lastError().text();
    // The handle is released before removeDatabase, so a failed open leaves no connection
    // registered under the name.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    return false;
}

void LocalConnection::close()
{
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

bool LocalConnection::isOpen() const
{
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}
