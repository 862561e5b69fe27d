/*
 * Runs SQL for the query objects and for the plain statement helper, and converts between Qt date
 * and time values and the database's text forms. A TQuery asks its router for a connection on each
 * statement. A remote connection gets the whole text and its bound parameters through runRemote().
 * A local one goes through run(), which keeps one prepared forward-only QSqlQuery and prepares
 * again only when the text or the connection changes. open() copies every row into rows_ at once,
 * so the cursor, field() and the grid model read that buffer, never the live statement. Every
 * failure becomes a DbError carrying the driver's native code, which transient() and userText()
 * read.
 */
#include "db/query.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool DbError::transient() const
{
    bool ok = false;
    const int code = nativeCode_.toInt(&ok) & 0xff; // an extended code's primary part
    if (!ok)
        return true; // no code (a closed connection, another driver): assume it may pass
    // SQLITE_BUSY, SQLITE_LOCKED, SQLITE_NOMEM, SQLITE_READONLY, SQLITE_IOERR, SQLITE_FULL,
    // SQLITE_CANTOPEN, SQLITE_PROTOCOL
    switch (code) {
    // Each listed code is a condition outside the statement, so a later retry may succeed; any
    // other code, such as bad SQL or a missing table, is final. Example: the extended code 261
    // masks to 5 and gives true.
    case 5: case 6: case 7: case 8: case 10: case 13: case 14: case 15: return true;
    default: return false;
    }
}

QString DbError::userText() const
{
    bool ok = false;
    // ok is not checked: a missing or non-numeric code converts to 0, which matches no case, so
    // the driver's text is used.
    switch (nativeCode_.toInt(&ok) & 0xff) {
    // Codes 5 and 6 share the message that another program is using the database.
    case 5:
    case 6: return QStringLiteral("数据库正被其他程序使用");
    case 8: return QStringLiteral("数据库是只读的");
    case 10: return QStringLiteral("磁盘读写出错");
    case 13: return QStringLiteral("磁盘已满");
    case 14: return QStringLiteral("数据库文件无法打开");
    default: break;
    }
    // A multi-line driver message is cut to its trimmed first line.
    return text_.section(QLatin1Char('\n'), 0, 0).trimmed();
}

TQuery::TQuery(const QString &name, QObject *parent)
    : QAbstractTableModel(parent)
{
    setObjectName(name);
}

void TQuery::close()
{
    // When there is nothing to clear, the model reset is skipped, so a bound grid is not reset
    // needlessly.
    if (!active_ && rows_.empty() && columns_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    columns_.clear();
    current_ = 0;
    active_ = false;
    endResetModel();
}

void TQuery::release()
{
    close();
    // Clearing the cached text and connection as well forces the next run() to prepare afresh.
    statement_.reset();
    statementSql_.clear();
    statementConnection_.clear();
}

void TQuery::setSql(const QString &text)
{
    sql_ = text;
    // Parameters go with the old text, so each setSql needs fresh setParam calls.
    params_.clear();
}

void TQuery::setSql(const QString &line1, const QString &line2)
{
    setSql(line1 + QLatin1Char('\n') + line2);
}

void TQuery::setParam(const QString &name, const QVariant &value)
{
    // A repeated name overwrites its earlier value instead of adding a second pair; values are
    // stored already converted.
    for (auto &p : params_) {
        if (p.first == name) {
            p.second = toDbValue(value);
            return;
        }
    }
    params_.emplace_back(name, toDbValue(value));
}

QString TQuery::connection()
{
    // Asked again on each open or exec, because the router may send different texts to different
    // connections and may throw when none can take it.
    return router_ ? router_->connectionFor(sql_) : connectionName_;
}

StatementParams TQuery::boundParams() const
{
    StatementParams out;
    for (const auto &p : params_) {
        // A parameter is passed only when ":name" appears somewhere in the current text; one that
        // is set but not named is left out.
        if (sql_.contains(QLatin1Char(':') + p.first))
            out.push_back(p);
    }
    return out;
}

QSqlQuery &TQuery::run(const QString &connection)
{
    auto failed = [&](const QString &why, const QString &code = QString()) {
        return DbError(router_ ? router_->failureText(connection, why) : why, code);
    };
    // false looks the connection up without opening it, so a closed connection fails here and is
    // not reopened.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        throw failed(QStringLiteral("database is not open"));
    // The prepared statement is reused while the text and the connection stay the same; otherwise
    // a new forward-only one is prepared, since rows are read once.
    if (!statement_ || statementSql_ != sql_ || statementConnection_ != connection) {
        statement_ = std::make_unique<QSqlQuery>(db);
        statement_->setForwardOnly(true);
        if (!statement_->prepare(sql_)) {
            const QSqlError error = statement_->lastError();
            // The failed statement is dropped so the next call prepares again instead of reusing
            // it; the exec failure below does the same.
            statement_.reset();
            throw failed(error.text(), error.nativeErrorCode());
        }
        statementSql_ = sql_;
        statementConnection_ = connection;
    }
    QSqlQuery &q = *statement_;
    // Parameters are bound on every run because a reused statement carries new values.
    for (const auto &p : boundParams())
        q.bindValue(QLatin1Char(':') + p.first, p.second);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        statement_.reset();
        throw failed(error.text(), error.nativeErrorCode());
    }
    return q;
}

void TQuery::open()
{
    close();
    const QString on = connection();
    if (router_ && router_->isRemote(on)) {
        // The timetable server's statements run on its own thread; the rows come back whole.
        StatementResult result = router_->runRemote(on, sql_, boundParams(), true);
        beginResetModel();
        columns_ = result.columns;
        rows_ = std::move(result.rows);
        current_ = 0;
        active_ = true;
        endResetModel();
        Q_EMIT currentRowChanged(current_);
        return;
    }
    // run() throws before any model reset, so a prepare or exec failure leaves the model as
    // close() above left it.
    QSqlQuery &q = run(on);
    beginResetModel();
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        columns_.append(rec.fieldName(i));
    while (q.next()) {
        std::vector<QVariant> row;
        row.reserve(static_cast<size_t>(rec.count()));
        for (int i = 0; i < rec.count(); ++i)
            row.push_back(q.value(i));
        rows_.push_back(std::move(row));
    }
    // A fetch error is seen only after the loop; partial rows are then dropped and the query stays
    // inactive, so the grid never shows half a result.
    const bool failed = q.lastError().isValid();
    const QString failure = q.lastError().text();
    q.finish();
    if (failed) {
        rows_.clear();
        columns_.clear();
    }
    current_ = 0;
    active_ = !failed;
    endResetModel();
    // Thrown only after endResetModel, so the reset bracket is always closed.
    if (failed)
        throw DbError(router_ ? router_->failureText(statementConnection_, failure) : failure);
    Q_EMIT currentRowChanged(current_);
}

int TQuery::execSql()
{
    const QString on = connection();
    if (router_ && router_->isRemote(on))
        return router_->runRemote(on, sql_, boundParams(), false).affected;
    QSqlQuery &q = run(on);
    const int changed = q.numRowsAffected();
    q.finish();
    return changed;
}

void TQuery::first()
{
    moveTo(0);
}

void TQuery::next()
{
    moveTo(current_ + 1);
}

void TQuery::moveTo(int row)
{
    // Clamped to 0..recordCount, so stepping past the last row lands on eof. Example: with 3 rows,
    // next() from row 2 gives 3 and eof() is true.
    current_ = qBound(0, row, recordCount());
    Q_EMIT currentRowChanged(current_);
}

QVariant TQuery::field(const QString &name) const
{
    // At eof, which includes an empty result, there is no current row.
    if (eof())
        throw DbError(QStringLiteral("%1: no current record").arg(objectName()));
    return value(current_, name);
}

QVariant TQuery::value(int row, const QString &name) const
{
    qsizetype col = -1;
    // Column names match case-insensitively, so "JMMC" finds jmmc.
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) {
            col = i;
            break;
        }
    }
    if (col < 0)
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(objectName(), name));
    if (row < 0 || row >= recordCount())
        throw DbError(QStringLiteral("%1: no record %2").arg(objectName()).arg(row));
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

QStringList TQuery::fieldNames() const
{
    return columns_;
}

void TQuery::setFieldLabel(const QString &field, const QString &label)
{
    for (auto &l : labels_) {
        if (l.first == field) {
            l.second = label;
            return;
        }
    }
    labels_.emplace_back(field, label);
}

int TQuery::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : recordCount();
}

int TQuery::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TQuery::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= recordCount() || index.column() >= columns_.size())
        return {};
    // Only the display and edit roles carry values; the model supplies no colours or alignment.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant TQuery::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // A label from setFieldLabel that matches the column case-insensitively wins; otherwise the
    // raw column name is shown, and rows are numbered from 1.
    if (orientation == Qt::Horizontal && section >= 0 && section < columns_.size()) {
        for (const auto &l : labels_) {
            if (l.first.compare(columns_[section], Qt::CaseInsensitive) == 0)
                return l.second;
        }
        return columns_[section];
    }
    if (orientation == Qt::Vertical)
        return section + 1;
    return {};
}

QVariant toDbValue(const QVariant &value)
{
    switch (value.typeId()) {
    // Times and dates become fixed-width text; for example, QTime(7,5,0) gives "07:05:00".
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return value;
    }
}

QTime timeFromDb(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    // The stored form is tried first. The ISO fallback accepts fractional seconds and drops them:
    // "12:30:05.250" gives 12:30:05.
    QTime t = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (t.isValid())
        return t;
    t = QTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        return QTime(t.hour(), t.minute(), t.second());
    // Last, a full date-time text is read and only its time of day is kept.
    const QDateTime dt = dateTimeFromDb(value);
    if (dt.isValid())
        return QTime(dt.time().hour(), dt.time().minute(), dt.time().second());
    return {};
}

QDateTime dateTimeFromDb(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    // A date-only text is checked first and read as midnight of that day.
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (dt.isValid())
        return dt;
    // ISO forms, such as one with a 'T' separator, are the last attempt; an unreadable text yields
    // an invalid value.
    dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    return dt;
}

StatementResult runLocalStatement(const QString &connectionName, const QString &sql, const StatementParams &params,
                                  bool select)
{
    // Unlike TQuery::run, each call prepares a fresh statement and keeps nothing afterwards.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        throw DbError(QStringLiteral("database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    for (const auto &p : params)
        q.bindValue(QLatin1Char(':') + p.first, p.second);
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
        // A fetch error is seen only after the loop and discards the collected rows by throwing.
        if (q.lastError().isValid())
            throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    } else {
        // A non-SELECT returns only the changed-row count; columns and rows stay empty.
        result.affected = q.numRowsAffected();
    }
    return result;
}
