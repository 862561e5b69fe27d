#pragma once
// One statement of the catalogue run on a named connection, for the typed stores: prepare,
// bind the named parameters (":name" in the text, values in the database's text forms),
// execute. Failures throw DbError with the database's own text.

#include "db/query.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

using SqlParams = std::initializer_list<std::pair<const char *, QVariant>>;

// Runs the statement and returns the active query (a SELECT is positioned before its first row).
QSqlQuery runStatement(const QString &connection, const QString &sql, SqlParams params = {});

// Runs fn inside one transaction of the connection: committed when fn returns, rolled back
// when it throws (the exception is passed on).
template <typename Fn> void inLocalTransaction(const QString &connection, Fn &&fn);

void beginLocalTransaction(const QString &connection);
void commitLocalTransaction(const QString &connection);
void rollbackLocalTransaction(const QString &connection);

template <typename Fn> void inLocalTransaction(const QString &connection, Fn &&fn)
{
    beginLocalTransaction(connection);
    try {
        fn();
    } catch (...) {
        rollbackLocalTransaction(connection);
        throw;
    }
    commitLocalTransaction(connection);
}
