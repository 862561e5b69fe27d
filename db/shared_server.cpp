/*
 * Keeps one PostgreSQL connection to the shared timetable server and copies the server's shared
 * tables into a local database file. Each server statement is passed as a job to the ServerLink,
 * which runs it against a connection name with a deadline. The job fills in a shared_ptr Outcome,
 * and the caller reads that Outcome only when the wait was answered. connect() opens the
 * connection and brings the schema up to kSchemaVersion. A failed or unanswered job leads to
 * stillAlive() or markDown(), which clear up_, so later calls fail at once with lastError_. copy()
 * reads every mirrored table from one snapshot before it writes any local row, and the .mirror
 * stamp file records when the copy was made and from which server.
 */
#include "db/shared_server.h"

#include "core/logging.h"
#include "core/program_folder.h"
#include "db/dbhouse.h"
#include "db/local_connection.h"
#include "db/sql_catalogue.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <vector>

namespace {

// Counter shared by the whole process, so that each probe connection gets a distinct name.
// fetchAndAddRelaxed keeps the counter correct when probe() runs on several threads at once.
QAtomicInt serverCounter;

QString nextConnectionName(const char *what)
{
    // QSqlDatabase connection names must be unique. The first probe ends in probe-0, the next in
    // probe-1, and so on.
    return QStringLiteral("chimecast-server-%1-%2").arg(QString::fromLatin1(what)).arg(serverCounter.fetchAndAddRelaxed(1));
}

// Opens a QPSQL connection named `name` with the configuration; the caller removes it.
bool openServerConnection(const ServerConfig &config, const QString &name, QString *error)
{
    // Every false return below leaves this name registered, so the caller must remove it. Both
    // callers check contains() before calling removeDatabase.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        *error = QStringLiteral("PostgreSQL 驱动未安装（libqt6sql6-psql）");
        return false;
    }
    db.setHostName(config.host);
    db.setPort(config.port);
    db.setDatabaseName(config.database);
    db.setUserName(config.user);
    // With an empty passwordFile, no password is set on the connection at all.
    if (!config.passwordFile.isEmpty()) {
        QString password;
        // A missing file, a file open to group or others, or an unreadable file makes the whole
        // open fail with readPasswordFile's message. In that case open() is never attempted.
        if (!readPasswordFile(config.passwordFile, &password, error))
            return false;
        db.setPassword(password);
    }
    // A server that stops answering is noticed: TCP keepalives find a dead peer, unacknowledged
    // data gives up after the statement deadline, and the server itself ends a statement that
    // runs longer than that.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=chimecast;keepalives=1;"
                                        "keepalives_idle=3;keepalives_interval=2;keepalives_count=2;"
                                        "tcp_user_timeout=%2;options='-c statement_timeout=%2'")
                             .arg(kServerConnectTimeoutSeconds)
                             .arg(kServerStatementTimeoutMs));
    if (!db.open()) {
        *error = db.lastError().text().trimmed();
        return false;
    }
    return true;
}

// One table copied into the mirror, with its columns listed in the order they are selected and
// inserted. Values are bound by position, so this single list ties each selected value to its
// insert parameter.
struct MirrorTable
{
    QString name;
    QStringList columns;
};

const std::vector<MirrorTable> &mirrorTables()
{
    // The function-local static is built once, on first use. copy() reads these seven tables from
    // the server and rewrites each one locally.
    static const std::vector<MirrorTable> tables = {
        {QStringLiteral("b_sjb"),
         {QStringLiteral("iid"), QStringLiteral("sjmc"), QStringLiteral("jmmc"), QStringLiteral("kssj"),
          QStringLiteral("jssj"), QStringLiteral("wjpath"), QStringLiteral("bfsc"), QStringLiteral("yldx"),
          QStringLiteral("bffs"), QStringLiteral("bfzt"), QStringLiteral("wjbz"), QStringLiteral("over"),
          QStringLiteral("ixh")}},
        {QStringLiteral("x_sjbsz"),
         {QStringLiteral("iid"), QStringLiteral("xq1"), QStringLiteral("xq2"), QStringLiteral("xq3"),
          QStringLiteral("xq4"), QStringLiteral("xq5"), QStringLiteral("xq6"), QStringLiteral("xq7")}},
        {QStringLiteral("x_jrb"), {QStringLiteral("iid"), QStringLiteral("rq")}},
        {QStringLiteral("b_gqlbmxbak"),
         {QStringLiteral("iid"), QStringLiteral("wjpath"), QStringLiteral("wjmc"), QStringLiteral("lbmc"),
          QStringLiteral("zsc")}},
        {QStringLiteral("b_gbb"), {QStringLiteral("iid"), QStringLiteral("bt"), QStringLiteral("strwz")}},
        {QStringLiteral("x_rlb"),
         {QStringLiteral("iid"), QStringLiteral("ksrq"), QStringLiteral("jsrq"), QStringLiteral("lx"),
          QStringLiteral("sjmc"), QStringLiteral("bz")}},
        {QStringLiteral("web_users"),
         {QStringLiteral("iid"), QStringLiteral("name"), QStringLiteral("role"), QStringLiteral("hash"),
          QStringLiteral("token")}},
    };
    return tables;
}

} // namespace

// The two-argument arg fills %1 and %2 together. For example, user u, host h, port 5432 and
// database d give u@h:5432/d.
QString ServerConfig::describe() const
{
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

// The checks run in order, so only the first problem is reported. A host or database made only of
// spaces counts as empty. The user is not checked, so an empty user passes.
QString ServerConfig::problem() const
{
    if (host.trimmed().isEmpty())
        return QStringLiteral("没有填写服务器地址");
    if (port <= 0 || port > 65535)
        return QStringLiteral("服务器端口无效");
    if (database.trimmed().isEmpty())
        return QStringLiteral("没有填写数据库名");
    return {};
}

// *password is set only on success. The function fails with a message for the user when the path
// is not a regular file, carries any group or other permission bit, or cannot be opened.
bool readPasswordFile(const QString &path, QString *password, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("密码文件 %1 不存在").arg(path);
        return false;
    }
    // Any one of these six bits refuses the file. For example, mode 0640 fails on ReadGroup, while
    // 0600 passes.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & others) {
        *error = QStringLiteral("密码文件 %1 其他用户也能读写，请改为只有本人可读（chmod 600）").arg(path);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("密码文件 %1 无法读取：%2").arg(path, f.errorString());
        return false;
    }
    // Only the first line is read. An empty file gives an empty password and still succeeds.
    QString text = QString::fromUtf8(f.readLine());
    // Every trailing CR and LF is removed, so a file with Windows line ends gives the same
    // password. Spaces and tabs are kept as part of the password.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    *password = text;
    return true;
}

namespace {

// Closes and deregisters the connection if one by that name exists; a name that was never added is
// left alone. This lets callers run it unconditionally, both before opening and after a failure.
void closeConnection(const QString &name)
{
    if (QSqlDatabase::contains(name)) {
        // The handle is a temporary that is destroyed before removeDatabase, so no reference to
        // the connection is held while it is removed.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

// The connect wait covers libpq's connect timeout plus one statement deadline for the schema
// queries. For example, 3 s gives 3000 ms plus kServerStatementTimeoutMs.
const int kConnectDeadlineMs = kServerConnectTimeoutSeconds * 1000 + kServerStatementTimeoutMs;
const QString kNoAnswer = QStringLiteral("时间表服务器没有应答");

} // namespace

SharedServer::SharedServer(ServerConfig config)
    : config_(std::move(config)),
      link_(std::make_unique<ServerLink>())
{}

SharedServer::~SharedServer() = default;

bool SharedServer::connect(QString *error)
{
    // The server counts as down from the start, so a failed reconnect never leaves an old up_ set
    // to true.
    up_ = false;
    struct Outcome
    {
        bool ok = false;
        QString why;
        int schemaVersion = 0;
        QString readOnlyReason;
    };
    // The Outcome is shared with the job, so it stays alive even if the wait gives up while the
    // job is still running on the link's thread.
    auto outcome = std::make_shared<Outcome>();
    // The job gets its own copy of the configuration and never reads config_ from the link's
    // thread.
    const ServerConfig config = config_;
    ServerLink *link = link_.get();
    const bool answered = link_->runAndWait(
        [this, outcome, config, link](const QString &name) {
            // Any earlier connection under this name is dropped first, so a reconnect always
            // starts from a fresh connection.
            link->setSocket(-1);
            closeConnection(name);
            QString why = config.problem();
            if (why.isEmpty() && openServerConnection(config, name, &why)) {
                // The link is given the new connection's socket before ensureSchema runs; -1 means
                // no socket.
                link->setSocket(ServerLink::socketOf(name));
                if (ensureSchema(name, &why, &outcome->schemaVersion, &outcome->readOnlyReason)) {
                    outcome->ok = true;
                    return;
                }
            }
            // Every failure path ends here: a bad configuration, a failed open or a failed schema
            // step. The half-made connection is closed here.
            outcome->why = why;
            link->setSocket(-1);
            closeConnection(name);
        },
        kConnectDeadlineMs);
    // When the wait was not answered, the job may still write outcome->why later, so it is not
    // read; kNoAnswer is used instead.
    QString why = answered ? outcome->why : kNoAnswer;
    if (answered && outcome->ok) {
        schemaVersion_ = outcome->schemaVersion;
        readOnlyReason_ = outcome->readOnlyReason;
        up_ = true;
        lastError_.clear();
        qCInfo(lcDb).noquote() << QStringLiteral("timetable server %1 connected (schema version %2)")
                                      .arg(config_.describe())
                                      .arg(schemaVersion_);
        return true;
    }
    // copyInto and copyIntoLater hand lastError_ back while the server is down.
    lastError_ = why;
    qCWarning(lcDb).noquote() << QStringLiteral("timetable server %1 not reachable: %2").arg(config_.describe(), why);
    if (error)
        *error = why;
    return false;
}

void SharedServer::markDown(const QString &why)
{
    // The warning is logged only when the server goes from up to down, so repeated failures do not
    // repeat it. lastError_ is overwritten on every call.
    if (up_)
        qCWarning(lcDb).noquote() << QStringLiteral("timetable server %1 lost: %2").arg(config_.describe(), why);
    up_ = false;
    lastError_ = why;
    // The connection is closed on its thread, without waiting: a hung one was cut off already.
    ServerLink *link = link_.get();
    link_->abortCurrent();
    // There is no context and the completion is empty: nothing waits for the close or looks at its
    // result.
    link_->post(
        [link](const QString &name) {
            link->setSocket(-1);
            closeConnection(name);
        },
        kServerStatementTimeoutMs, nullptr, [](bool) {});
}

bool SharedServer::stillAlive()
{
    // Already down: returns false at once, with no round trip to the server.
    if (!up_)
        return false;
    struct Outcome
    {
        bool alive = false;
        QString why;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool answered = link_->runAndWait(
        [outcome](const QString &name) {
            // Fetching with open=false never reopens a closed connection. A closed one skips exec,
            // leaves the error text empty, and the fallback text below is then used.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery q(db);
            if (db.isOpen() && q.exec(Sql::Server::probe)) {
                outcome->alive = true;
                return;
            }
            // Inside a transaction a failed statement makes every later one fail with
            // "current transaction is aborted" (25P02): the server did answer.
            if (q.lastError().nativeErrorCode() == QStringLiteral("25P02")) {
                outcome->alive = true;
                return;
            }
            outcome->why = q.lastError().text().trimmed();
        },
        kServerStatementTimeoutMs);
    if (answered && outcome->alive)
        return true;
    // Three cases: no answer gives kNoAnswer; an answer with empty text (for example, a closed
    // connection) gives the fixed text; otherwise the server's own message is used.
    const QString why = !answered ? kNoAnswer : outcome->why.isEmpty() ? QStringLiteral("the server does not answer") : outcome->why;
    markDown(why);
    return false;
}

// Runs on the link's thread and takes the connection by name. Results leave only through version
// and readOnlyReason: the names schemaVersion_ and readOnlyReason_ here are locals that hide the
// members, so the members are not written on this thread.
bool SharedServer::ensureSchema(const QString &connection, QString *error, int *version, QString *readOnlyReason)
{
    int schemaVersion_ = 0;
    QString readOnlyReason_;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // Every step runs in one transaction, so a failed migration step is rolled back and leaves the
    // server's schema as it was.
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    bool ok = true;
    {
        QSqlQuery q(db);
        // run stops at the first failure. Once ok is false, later calls do nothing and return
        // false, and *error keeps the first message.
        auto run = [&](const QString &sql) {
            if (ok && !q.exec(sql)) {
                *error = QStringLiteral("server schema: %1").arg(q.lastError().text().trimmed());
                ok = false;
            }
            return ok;
        };
        // The version is read only after lockSchema and createVersionTable have run in this same
        // transaction.
        run(Sql::Server::lockSchema);
        run(Sql::Server::createVersionTable);
        schemaVersion_ = 0;
        // A version table with no row leaves version 0, which is taken to mean a fresh server.
        if (run(Sql::Server::selectVersion) && q.next())
            schemaVersion_ = q.value(0).toInt();
        // finish releases the select's result before q is reused for the migration statements.
        q.finish();
        // Runs the steps, then notes the current version with `versionSql`.
        auto migrate = [&](const QStringList &steps, const QString &versionSql, const QString &done) {
            for (const QString &step : steps)
                run(step);
            if (ok) {
                q.prepare(versionSql);
                // Whichever steps ran, the stored version is kSchemaVersion, so after any migrate
                // the server reads as 3.
                q.bindValue(QStringLiteral(":version"), kSchemaVersion);
                if (!q.exec()) {
                    *error = q.lastError().text();
                    ok = false;
                }
            }
            if (ok) {
                qCInfo(lcDb).noquote() << QStringLiteral("timetable server %1: %2 (schema version %3)")
                                              .arg(config_.describe(), done)
                                              .arg(kSchemaVersion);
                schemaVersion_ = kSchemaVersion;
            }
        };
        // Version 0 gets all the tables and an inserted version row. Versions 1 and 2 get only the
        // missing steps and an updated row; for example, version 1 runs createCalendar, then
        // upgradeTo3, and is stored as 3. A version equal to or above kSchemaVersion runs nothing.
        if (ok && schemaVersion_ == 0) {
            migrate(Sql::Server::createTables, Sql::Server::insertVersion, QStringLiteral("shared tables created"));
        } else if (ok && schemaVersion_ < kSchemaVersion) {
            // Version 2 adds the calendar; version 3 the web console's accounts and the site's
            // status and log.
            QStringList steps;
            if (schemaVersion_ < 2)
                steps << Sql::Server::createCalendar;
            steps << Sql::Server::upgradeTo3;
            migrate(steps, Sql::Server::updateVersion, QStringLiteral("upgraded"));
        }
    }
    // The commit is tried only if every step worked. A failed commit also counts as failure and is
    // rolled back.
    if (ok && !db.commit()) {
        *error = db.lastError().text();
        ok = false;
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    // An older server schema was upgraded above; a newer one is read (the mirror) and never
    // written.
    readOnlyReason_.clear();
    // A newer server still connects successfully but gets a read-only reason. For example, schema
    // version 4 against kSchemaVersion 3.
    if (schemaVersion_ > kSchemaVersion) {
        readOnlyReason_ =
            QStringLiteral("时间表服务器的数据库由更新版本的程序建立（版本%1），本程序只能读取，不能修改！").arg(schemaVersion_);
        qCWarning(lcDb).noquote() << QStringLiteral("timetable server %1 has schema version %2, newer than %3: not written")
                                         .arg(config_.describe())
                                         .arg(schemaVersion_)
                                         .arg(kSchemaVersion);
    }
    *version = schemaVersion_;
    *readOnlyReason = readOnlyReason_;
    return true;
}

// Static, and run on the link's thread. Only a connection name and a path come in, and the reason
// goes out through error. fail stores the trimmed text and returns false, so its result can be
// assigned to ok.
bool SharedServer::copy(const QString &serverConnection, const QString &localPath, QString *error)
{
    QString why;
    auto fail = [&](const QString &text) {
        why = text.trimmed();
        return false;
    };
    QSqlDatabase server = QSqlDatabase::database(serverConnection, false);
    bool ok = server.isOpen();
    if (!ok)
        fail(QStringLiteral("database is not open"));

    // Read everything first (one snapshot), then write the local copy in one transaction.
    std::vector<std::vector<std::vector<QVariant>>> rows(mirrorTables().size());
    if (ok) {
        // The server transaction only holds one snapshot across all seven selects; nothing is
        // written in it.
        ok = server.transaction();
        if (!ok)
            fail(server.lastError().text());
    }
    if (ok) {
        QSqlQuery q(server);
        q.setForwardOnly(true);
        // Runs inside the transaction before any table is selected.
        if (!q.exec(Sql::Server::snapshotRead))
            ok = fail(q.lastError().text());
        for (size_t t = 0; ok && t < mirrorTables().size(); ++t) {
            const MirrorTable &table = mirrorTables()[t];
            if (!q.exec(Sql::selectForMirror(table.name, table.columns))) {
                ok = fail(q.lastError().text());
                break;
            }
            while (q.next()) {
                std::vector<QVariant> row;
                // Each row keeps its values in the table's columns order, which matches the
                // positional binds used for the local insert.
                row.reserve(static_cast<size_t>(table.columns.size()));
                for (qsizetype c = 0; c < table.columns.size(); ++c)
                    row.push_back(q.value(static_cast<int>(c)));
                rows[t].push_back(std::move(row));
            }
            // next() returns false both at the end and on an error; lastError tells the two apart.
            if (q.lastError().isValid())
                ok = fail(q.lastError().text());
        }
        q.finish();
        server.rollback(); // read only: nothing to keep
    }

    if (ok) {
        // The local file through a connection of this thread's own.
        LocalConnection local(QStringLiteral("mirror"));
        // On failure, open fills why itself, so fail is not called here.
        if (!local.open(localPath, 2000, &why)) {
            ok = false;
        } else {
            QSqlDatabase mirror = QSqlDatabase::database(local.name(), false);
            if (!mirror.transaction()) {
                ok = fail(mirror.lastError().text());
            } else {
                QSqlQuery q(mirror);
                for (size_t t = 0; ok && t < mirrorTables().size(); ++t) {
                    const MirrorTable &table = mirrorTables()[t];
                    // Each table is emptied and then refilled inside the one local transaction. A
                    // table that is empty on the server ends up empty locally.
                    if (!q.exec(Sql::deleteForMirror(table.name))) {
                        ok = fail(q.lastError().text());
                        break;
                    }
                    if (!q.prepare(Sql::insertForMirror(table.name, table.columns))) {
                        ok = fail(q.lastError().text());
                        break;
                    }
                    for (const auto &row : rows[t]) {
                        for (size_t c = 0; c < row.size(); ++c)
                            q.bindValue(static_cast<int>(c), row[c]);
                        if (!q.exec()) {
                            ok = fail(q.lastError().text());
                            break;
                        }
                    }
                }
                q.finish();
                if (ok && !mirror.commit())
                    ok = fail(mirror.lastError().text());
                // Any failure rolls back the whole local transaction, so the local tables keep
                // their previous rows.
                if (!ok)
                    mirror.rollback();
            }
        }
    }
    if (!ok && error)
        *error = why;
    return ok;
}

bool SharedServer::copyInto(Tdbhouse &local, const QDateTime &now, QString *error)
{
    // Down: the server is not touched, and lastError_ is returned as the reason.
    QString why = up_ ? QString() : lastError_;
    bool ok = up_.load();
    if (ok) {
        struct Outcome
        {
            bool ok = false;
            QString why;
        };
        auto outcome = std::make_shared<Outcome>();
        // The path is read here, so the job never touches local on the link's thread.
        const QString path = local.path();
        const bool answered = link_->runAndWait(
            [outcome, path](const QString &name) { outcome->ok = copy(name, path, &outcome->why); },
            kServerStatementTimeoutMs);
        ok = answered && outcome->ok;
        why = answered ? outcome->why : kNoAnswer;
        if (!ok)
            stillAlive();
    }
    if (ok) {
        QString stampError;
        // A stamp that fails to write is only logged; the copy still counts as done.
        if (!writeMirrorStamp(local.path(), {now, config_.describe()}, &stampError))
            qCWarning(lcDb).noquote() << QStringLiteral("mirror stamp not written: %1").arg(stampError);
        return true;
    }
    qCWarning(lcDb).noquote() << QStringLiteral("timetable server %1: mirror not refreshed: %2")
                                     .arg(config_.describe(), why);
    if (error)
        *error = why;
    return false;
}

// Same as copyInto, but the copy is posted and the result is handled in the completion. When the
// server is down, done is called at once, before this returns.
void SharedServer::copyIntoLater(const QString &localDatabasePath, const QDateTime &now, QObject *context,
                                 std::function<void(bool, const QString &)> done)
{
    if (!up_) {
        done(false, lastError_);
        return;
    }
    struct Outcome
    {
        bool ok = false;
        QString why;
    };
    auto outcome = std::make_shared<Outcome>();
    const QString described = config_.describe();
    link_->post([outcome, localDatabasePath](const QString &name) { outcome->ok = copy(name, localDatabasePath, &outcome->why); },
                kServerStatementTimeoutMs, context,
                [this, outcome, localDatabasePath, now, described, done](bool finished) {
                    // finished is false when the deadline passed: the server is marked down and
                    // done receives kNoAnswer.
                    if (!finished) {
                        markDown(kNoAnswer);
                        done(false, kNoAnswer);
                        return;
                    }
                    if (!outcome->ok) {
                        qCWarning(lcDb).noquote()
                            << QStringLiteral("timetable server %1: mirror not refreshed: %2").arg(described, outcome->why);
                        stillAlive();
                        done(false, outcome->why);
                        return;
                    }
                    QString stampError;
                    if (!writeMirrorStamp(localDatabasePath, {now, described}, &stampError))
                        qCWarning(lcDb).noquote() << QStringLiteral("mirror stamp not written: %1").arg(stampError);
                    done(true, QString());
                });
}

// Only a DbError thrown by the job is caught on the link's thread; its text and native code are
// carried back and rethrown here, on the caller's thread.
void SharedServer::runOrThrow(const std::function<void(const QString &)> &job)
{
    struct Outcome
    {
        bool failed = false;
        QString why;
        QString code;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool answered = link_->runAndWait(
        [job, outcome](const QString &name) {
            try {
                job(name);
            } catch (const DbError &e) {
                outcome->failed = true;
                outcome->why = e.text();
                outcome->code = e.nativeCode();
            }
        },
        kServerStatementTimeoutMs);
    // A job that did not finish in time marks the server down before the throw, so later calls see
    // isUp() as false.
    if (!answered) {
        markDown(kNoAnswer);
        throw DbError(kNoAnswer);
    }
    if (outcome->failed)
        throw DbError(outcome->why, outcome->code);
}

StatementResult SharedServer::run(const QString &sql, const StatementParams &params, bool select)
{
    // The result is shared, so a job that finishes after the deadline still writes into a live
    // object. On a timeout runOrThrow throws, and the empty result is never returned.
    auto result = std::make_shared<StatementResult>();
    runOrThrow([result, sql, params, select](const QString &name) {
        *result = runLocalStatement(name, sql, params, select);
    });
    return *result;
}

void SharedServer::begin()
{
    runOrThrow([](const QString &name) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.transaction())
            throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
    });
}

void SharedServer::commit()
{
    runOrThrow([](const QString &name) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            // After a failed commit, the transaction is rolled back on the server before the error
            // is thrown, so the connection is no longer inside a transaction.
            db.rollback();
            throw DbError(error.text(), error.nativeErrorCode());
        }
    });
}

void SharedServer::rollback()
{
    try {
        // rollback never throws. Any DbError is dropped, including no answer, which has already
        // marked the server down.
        runOrThrow([](const QString &name) { QSqlDatabase::database(name, false).rollback(); });
    } catch (const DbError &) {
        // Nothing to undo on a server that is gone.
    }
}

// Uses its own uniquely named connection on the calling thread rather than the link, and never
// touches up_, lastError_ or the link.
bool SharedServer::probe(const ServerConfig &config, QString *error)
{
    const QString name = nextConnectionName("probe");
    QString why = config.problem();
    bool ok = why.isEmpty() && openServerConnection(config, name, &why);
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery q(db);
        ok = q.exec(Sql::Server::probe);
        if (!ok)
            why = q.lastError().text();
    }
    // The connection is removed whether or not it opened; db and q have gone out of scope by this
    // point.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    if (!ok && error)
        *error = why;
    return ok;
}

MirrorStamp readMirrorStamp(const QString &localDatabasePath)
{
    MirrorStamp stamp;
    bool ok = false;
    // A missing or unreadable stamp returns the default stamp, whose at is invalid. An unparsable
    // first line also gives an invalid at, and a missing second line gives an empty source.
    const QString text = readTextFile(localDatabasePath + QStringLiteral(".mirror"), &ok);
    if (!ok)
        return stamp;
    const QStringList lines = text.split(QLatin1Char('\n'));
    stamp.at = QDateTime::fromString(lines.value(0).trimmed(), Qt::ISODate);
    stamp.source = lines.value(1).trimmed();
    return stamp;
}

bool writeMirrorStamp(const QString &localDatabasePath, const MirrorStamp &stamp, QString *error)
{
    // Two lines: the ISO date-time, then the server description. Writing goes through
    // writeFileAtomically.
    const QString text = stamp.at.toString(Qt::ISODate) + QLatin1Char('\n') + stamp.source + QLatin1Char('\n');
    return writeFileAtomically(localDatabasePath + QStringLiteral(".mirror"), text.toUtf8(), error);
}

QString mirrorAgeText(const QDateTime &at, const QDateTime &now)
{
    // Negative ages (at later than now) become 0. Worked example: 1565 minutes gives 1 day and 2
    // hours, since hours are (1565/60)%24 = 2; 65 minutes gives 1 hour 5 minutes; 59 gives 59
    // minutes.
    const qint64 minutes = qMax<qint64>(0, at.secsTo(now) / 60);
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = (minutes / 60) % 24;
    const qint64 mins = minutes % 60;
    if (days > 0)
        return QStringLiteral("%1天%2小时").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1小时%2分钟").arg(hours).arg(mins);
    return QStringLiteral("%1分钟").arg(mins);
}
