#pragma once
// How a typed store's statements reach their database. A store says of each statement which
// tables it is on: this player's own (today's plan, the as-run log, the song-list scratch
// table) always run on the local file; the shared ones (timetables, weekly assignment,
// holidays, song lists, broadcast addresses) run on the timetable server while it answers,
// and while it does not, reads come from the local mirror and changes are refused. No SQL
// text is looked into to decide.
//
// Error convention of the db layer: a statement that fails throws DbError (the database's
// text and native code; DbError::userText() for the user); nothing here returns an error
// code. AsRunLog::write() alone returns false instead, for writers that go on regardless.
//
// Thread ownership: a source is used on the thread of its connection (the window's data
// module, or a LocalSource on the bell core's thread).

#include "db/statement.h"

#include <QString>

enum class Tables {
    own,    // this player's own tables: always the local file
    shared, // the tables players share: the server while it answers, else the mirror (read only)
};

class StoreSource
{
public:
    virtual ~StoreSource() = default;
    // Runs one statement; throws DbError.
    virtual StatementResult run(Tables tables, const QString &sql, const StatementParams &params, bool select) = 0;
    // A transaction over every statement run meanwhile (on the server too while it answers).
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    StatementResult select(Tables tables, const QString &sql, const StatementParams &params = {})
    {
        return run(tables, sql, params, true);
    }
    int change(Tables tables, const QString &sql, const StatementParams &params = {})
    {
        return run(tables, sql, params, false).affected;
    }
    // Runs fn inside one transaction: committed when fn returns, rolled back when it throws.
    // Called inside another one (a store's save within a caller's import), it joins it: the
    // outer one commits or rolls back the whole.
    template <typename Fn> void inTransaction(Fn &&fn)
    {
        if (transactionDepth_ > 0) {
            ++transactionDepth_;
            try {
                fn();
            } catch (...) {
                --transactionDepth_;
                throw;
            }
            --transactionDepth_;
            return;
        }
        begin();
        transactionDepth_ = 1;
        try {
            fn();
        } catch (...) {
            transactionDepth_ = 0;
            rollback();
            throw;
        }
        transactionDepth_ = 0;
        commit();
    }

private:
    int transactionDepth_ = 0;
};

// Every statement on one local connection (the bell core's own, a tool's, a test's).
class LocalSource final : public StoreSource
{
public:
    explicit LocalSource(QString connectionName)
        : connection_(std::move(connectionName))
    {}
    StatementResult run(Tables, const QString &sql, const StatementParams &params, bool select) override
    {
        return runLocalStatement(connection_, sql, params, select);
    }
    void begin() override;
    void commit() override;
    void rollback() override;

private:
    QString connection_;
};

// The value of a named column in a row of a result; null when the column is not there.
QVariant columnValue(const StatementResult &result, size_t row, const QString &column);
