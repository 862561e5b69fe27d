#pragma once
// Statements of the catalogue (db/sql_catalogue.h) run on a named connection of the calling
// thread, for the typed stores: prepare, bind the named parameters (":name" in the text, values
// in the database's text forms), execute, collect what it gave. Failures throw DbError with the
// database's own text and code.

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

class DbError : public std::runtime_error
{
public:
    // `nativeCode`: the database's own error code, when it gave one (SQLite's result code).
    explicit DbError(const QString &text, const QString &nativeCode = QString())
        : std::runtime_error(text.toStdString()),
          text_(text),
          nativeCode_(nativeCode)
    {}
    const QString &text() const { return text_; }
    const QString &nativeCode() const { return nativeCode_; }
    // Whether the same statement may succeed later: a lock, a full disk, a read-only or
    // unreachable file, a closed connection. A statement the database cannot run at all (a
    // table or column missing, bad SQL) never will.
    bool transient() const;
    // What went wrong as the user reads it: the usual causes in Chinese (a full disk, a lock,
    // a read-only file), else the first line of the database's own text.
    QString userText() const;

private:
    QString text_;
    QString nativeCode_;
};

// What a statement gave: its columns and rows (a SELECT) or the rows it changed.
struct StatementResult
{
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
    int affected = 0;

    // The first column of every row as text (a list of names).
    QStringList firstColumn() const
    {
        QStringList out;
        for (const auto &row : rows)
            out.append(row.front().toString());
        return out;
    }
};

// Named parameters of a statement (without the colon), in the database's text forms.
using StatementParams = std::vector<std::pair<QString, QVariant>>;

// Runs a statement on a connection of the calling thread and collects what it gave; throws
// DbError (with the database's text and code).
StatementResult runLocalStatement(const QString &connectionName, const QString &sql, const StatementParams &params,
                                  bool select);

// Converts Qt date/time values to the database's text forms; other values pass unchanged.
QVariant toDbValue(const QVariant &value);
// Reads a time-of-day column ('HH:MM:SS', or a date-time text whose date is ignored);
// invalid QTime when the text cannot be read.
QTime timeFromDb(const QVariant &value);
// Reads a date or date-time column; invalid when the text cannot be read.
QDateTime dateTimeFromDb(const QVariant &value);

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
