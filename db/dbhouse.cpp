/*
 * Opens the window's SQLite connection to the data file. It creates the file from the bundled
 * schema when it is absent, or checks an existing file's header, integrity and required tables,
 * then upgrades an older schema or falls back to read-only for a newer one. Every open starts with
 * close(), which resets the version and read-only reason, so nothing from an earlier file carries
 * over. run() routes each statement: shared tables go to the attached server while it is up and
 * changes are refused while it is down; everything else runs on the local connection. Transactions
 * pair the local connection with the server's, committing the server first.
 */
#include "db/dbhouse.h"

#include "core/logging.h"
#include "core/program_folder.h"
#include "db/shared_server.h"
#include "db/sql_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a plain static function
// that the anonymous namespace below calls.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// Numbers each instance's connection name (democnn-1, democnn-2, ...), so two data modules do not
// register under one name in Qt's connection registry.
int connectionCounter = 0;

struct TableDef
{
    const char *name;
    std::initializer_list<const char *> columns;
};

// The tables and columns validate() requires. Only their presence is checked, not column types,
// and extra tables or columns are accepted.
const TableDef tables[] = {
    {"b_sjb", {"iid", "sjmc", "jmmc", "kssj", "jssj", "wjpath", "bfsc", "yldx", "bffs", "bfzt", "wjbz", "over", "ixh"}},
    {"b_sjbjr",
     {"iid", "sjmc", "jmmc", "kssj", "jssj", "wjpath", "bfsc", "yldx", "bffs", "bfzt", "wjbz", "over", "ixh"}},
    {"b_gqlbmx", {"iid", "wjpath", "wjmc", "lbmc", "zsc"}},
    {"b_gqlbmxbak", {"iid", "wjpath", "wjmc", "lbmc", "zsc"}},
    {"b_gbb", {"iid", "bt", "strwz"}},
    {"x_jrb", {"iid", "rq"}},
    {"x_sjbsz", {"xq1", "xq2", "xq3", "xq4", "xq5", "xq6", "xq7"}},
};

// The schema's statements: separated by lines holding only ';', comment lines dropped.
QStringList schemaStatements(QString *error)
{
    // The resource is registered before the schema file is opened, so the ":/" path resolves.
    initSchemaResource();
    QFile f(QStringLiteral(":/chimecast/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("schema not found");
        return {};
    }
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        // Only a line that begins with "--" after trimming is dropped; a "--" after code stays
        // part of the statement.
        if (t.startsWith(QStringLiteral("--")))
            continue;
        // A ';' at the end of a line of code does not split. Only a line holding nothing but ';'
        // does, so "CREATE TABLE a(...)\n;\nCREATE INDEX i ...\n;" gives two statements.
        if (t == QStringLiteral(";")) {
            // Blank text between separators yields no empty statement.
            if (!current.trimmed().isEmpty())
                statements.append(current);
            current.clear();
            continue;
        }
        current += line + QLatin1Char('\n');
    }
    // A last statement with no closing ';' line is still kept.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

bool looksLikeSqlite(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // Every SQLite 3 file starts with these 16 header bytes. A shorter or foreign file reads other
    // bytes and is rejected without being touched.
    const QByteArray head = f.read(16);
    if (head != QByteArray("SQLite format 3\0", 16)) {
        *error = QStringLiteral("%1: not a database").arg(path);
        return false;
    }
    // Writability is checked here because open() goes on to write to the file (upgrade) and opens
    // it read-write.
    if (!QFileInfo(path).isWritable()) {
        *error = QStringLiteral("%1: not writable").arg(path);
        return false;
    }
    return true;
}

} // namespace

Tdbhouse::Tdbhouse(QObject *parent)
    : QObject(parent),
      connectionName_(QStringLiteral("democnn-%1").arg(++connectionCounter))
{
    setObjectName(QStringLiteral("dbhouse"));
}

const QString Tdbhouse::kCannotSaveText = QStringLiteral("时间表服务器无法连接，修改没有保存！请在服务器恢复后再试。");

void Tdbhouse::attachServer(std::unique_ptr<SharedServer> server)
{
    server_ = std::move(server);
}

// Only errors from the server's connection are rewritten. When the server no longer answers, the
// user gets kCannotSaveText plus the first line of the driver error in brackets; "lost\ndetail"
// gives kCannotSaveText followed by "（lost）".
QString Tdbhouse::failureText(const QString &connectionName, const QString &error)
{
    if (!server_ || connectionName != server_->connectionName())
        return error;
    // A failing statement on the server: tell a lost server apart from a refused statement.
    if (!server_->stillAlive())
        return kCannotSaveText + QStringLiteral("（%1）").arg(error.trimmed().section(QLatin1Char('\n'), 0, 0));
    return error;
}

StatementResult Tdbhouse::run(Tables tables, const QString &sql, const StatementParams &params, bool select)
{
    // The server branch is taken only for shared tables with a server attached; with no server,
    // shared tables run on the local file too.
    if (tables == Tables::shared && server_) {
        if (server_->isUp()) {
            // Writes are refused before reaching the server when the server reports a read-only
            // reason.
            if (!select && !server_->readOnlyReason().isEmpty())
                throw DbError(server_->readOnlyReason());
            try {
                return server_->run(sql, params, select);
            } catch (const DbError &e) {
                // The native code is kept so callers can still tell driver errors apart after the
                // text is rewritten.
                throw DbError(failureText(server_->connectionName(), e.text()), e.nativeCode());
            }
        }
        // With the server down, reads fall through to the local mirror and writes throw, so no
        // change is kept locally to be sent later.
        if (!select) {
            qCWarning(lcDb).noquote()
                << QStringLiteral("change refused, timetable server not reachable: %1").arg(sql.simplified());
            throw DbError(kCannotSaveText);
        }
    }
    return runLocalStatement(connectionName_, sql, params, select);
}

Tdbhouse::~Tdbhouse()
{
    close();
}

bool Tdbhouse::isOpen() const
{
    // contains() is asked first, so a module that was never opened, or was closed, reports false
    // without looking up an unregistered name.
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

bool Tdbhouse::openDefault(QString *error)
{
    return open(programPath(QStringLiteral("dat/qvrDemo.db")), error);
}

bool Tdbhouse::open(const QString &path, QString *error)
{
    // Closing first frees the connection name for addDatabase and resets the version and read-only
    // reason.
    close();
    path_ = path;
    QString why;
    // A missing file is built from the schema, then opened and validated like any existing one.
    if (!QFileInfo::exists(path)) {
        if (!createFromSchema(path, &why)) {
            if (error)
                *error = why;
            return false;
        }
    } else if (!looksLikeSqlite(path, &why)) {
        if (error)
            *error = why;
        return false;
    }

    if (openConnection(path, false, &why) && validate(&why)) {
        // This reads the version only after the connection opened and quick_check plus the table
        // checks passed.
        schemaVersion_ = readSchemaVersion();
        if (schemaVersion_ > kSchemaVersion) {
            // Made by a newer program: read it, never change it.
            const int found = schemaVersion_;
            close();
            // If the read-only reopen fails, control falls through to close() and the reason is
            // reported.
            if (openConnection(path, true, &why)) {
                schemaVersion_ = found;
                readOnlyReason_ =
                    QStringLiteral("数据库由更新版本的程序建立（版本%1），本程序只能查看，不能修改！").arg(found);
                qCWarning(lcDb).noquote() << QStringLiteral("%1 has schema version %2, newer than %3: opened read-only")
                                                 .arg(path)
                                                 .arg(found)
                                                 .arg(kSchemaVersion);
                return true;
            }
        } else if (schemaVersion_ == kSchemaVersion || upgrade(&why)) {
            return true;
        }
    }
    close();
    if (error)
        *error = why;
    return false;
}

// No creation, header check or upgrade: the version is recorded as found, older or newer, and a
// read-only reason is set so readOnlyReason() is non-empty.
bool Tdbhouse::openReadOnly(const QString &path, QString *error)
{
    close();
    path_ = path;
    QString why;
    if (!QFileInfo::exists(path))
        why = QStringLiteral("%1: no such database").arg(path);
    else if (openConnection(path, true, &why) && validate(&why)) {
        schemaVersion_ = readSchemaVersion();
        readOnlyReason_ = QStringLiteral("只读打开");
        return true;
    }
    close();
    if (error)
        *error = why;
    return false;
}

bool Tdbhouse::openConnection(const QString &path, bool readOnly, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(path);
    // With the busy timeout, a file locked by another connection makes a statement wait up to 3000
    // ms before it fails.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000;QSQLITE_OPEN_READONLY")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (db.open())
        return true;
    *error = db.lastError().text();
    return false;
}

int Tdbhouse::readSchemaVersion()
{
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    // A failing query or a missing row gives 0, which open() treats as the oldest version and
    // upgrades.
    if (!q.exec(Sql::selectSchemaVersion) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Tdbhouse::upgrade(QString *error)
{
    // Version 0 (the first builds) and 1 (the delivered schema) hold the seven tables;
    // version 2 adds the as-run log, version 3 today's state (the date today's table was
    // resolved for, the programme playing), version 4 the as-run log's record of what went
    // to the sound device, version 5 the calendar, version 6 the web console's accounts. All
    // steps run in one transaction: a failure leaves the file as it was.
    const int from = schemaVersion_;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QStringList steps;
    // Steps accumulate from the found version. From 3, only the version 4, 5 and 6 steps run, each
    // followed by its version update.
    if (from < 2)
        steps << Sql::createAsRunLog << Sql::createAsRunLogIndex << Sql::setSchemaVersion2;
    if (from < 3)
        steps << Sql::createTodayState << Sql::insertTodayState << Sql::setSchemaVersion3;
    if (from < 4)
        steps << Sql::addAsRunLevel << Sql::setSchemaVersion4;
    // Version 5: the calendar (special days, holiday ranges).
    if (from < 5)
        steps << Sql::createCalendar << Sql::setSchemaVersion5;
    if (from < 6)
        steps << Sql::createUsers << Sql::setSchemaVersion6;
    bool ok = true;
    {
        QSqlQuery q(db);
        for (const QString &s : steps) {
            if (!q.exec(s)) {
                *error =
                    QStringLiteral("schema upgrade to version %1: %2").arg(kSchemaVersion).arg(q.lastError().text());
                ok = false;
                break;
            }
        }
    }
    // A failed commit is handled like a failed step: rolled back and logged.
    if (ok && !db.commit()) {
        *error = db.lastError().text();
        ok = false;
    }
    if (!ok) {
        db.rollback();
        qCWarning(lcDb).noquote() << *error;
        return false;
    }
    // The last step sets the file to version 6, so the member matches kSchemaVersion.
    schemaVersion_ = kSchemaVersion;
    qCInfo(lcDb).noquote()
        << QStringLiteral("database upgraded from schema version %1 to %2").arg(from).arg(kSchemaVersion);
    return true;
}

bool Tdbhouse::validate(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery q(db);
    // quick_check returns one row "ok" for a healthy file; otherwise the first row describes a
    // problem.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    if (q.value(0).toString() != QStringLiteral("ok")) {
        *error = QStringLiteral("damaged: %1").arg(q.value(0).toString());
        return false;
    }
    q.finish();
    for (const TableDef &t : tables) {
        const QString table = QString::fromLatin1(t.name);
        const QSqlRecord rec = db.record(table);
        // db.record() returns an empty record for a table that does not exist.
        if (rec.isEmpty()) {
            *error = QStringLiteral("table %1 missing").arg(table);
            return false;
        }
        for (const char *c : t.columns) {
            if (!rec.contains(QString::fromLatin1(c))) {
                *error = QStringLiteral("column %1.%2 missing").arg(table, QString::fromLatin1(c));
                return false;
            }
        }
    }
    return true;
}

bool Tdbhouse::createFromSchema(const QString &path, QString *error)
{
    const QStringList statements = schemaStatements(error);
    // An empty statement list counts as failure, so no empty database file is ever created.
    if (statements.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Built under a temporary name and renamed when complete, so an interrupted first
    // start never leaves a half-made database behind.
    const QString temp = path + QStringLiteral(".new");
    // A ".new" file left by an earlier interrupted attempt is discarded first.
    QFile::remove(temp);
    // A separate connection name keeps the main name free for the openConnection() that follows.
    const QString name = connectionName_ + QStringLiteral("-create");
    bool ok = true;
    {
        // The braces end this handle's life before removeDatabase, which Qt expects when a
        // connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temp);
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        } else {
            db.transaction();
            QSqlQuery q(db);
            for (const QString &s : statements) {
                if (!q.exec(s)) {
                    *error = q.lastError().text();
                    ok = false;
                    break;
                }
            }
            q.finish();
            if (ok && !db.commit()) {
                *error = db.lastError().text();
                ok = false;
            }
            if (!ok)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // QFile::rename does not overwrite, so a file that appeared at path meanwhile makes creation
    // fail and the temp file is removed.
    if (ok && !QFile::rename(temp, path)) {
        *error = QStringLiteral("cannot create %1").arg(path);
        ok = false;
    }
    if (!ok)
        QFile::remove(temp);
    return ok;
}

void Tdbhouse::close()
{
    schemaVersion_ = 0;
    readOnlyReason_.clear();
    if (QSqlDatabase::contains(connectionName_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool Tdbhouse::serverInTransaction() const
{
    return server_ && server_->isUp();
}

void Tdbhouse::beginTransaction()
{
    // The local transaction is begun first; if the server's begin fails, it is rolled back so
    // neither side is left half-begun.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen())
        throw DbError(QStringLiteral("database is not open"));
    if (!db.transaction())
        throw DbError(db.lastError().text());
    // Reset on every begin, so a flag from an earlier transaction never sends commit or rollback
    // to the server.
    serverTransaction_ = false;
    if (serverInTransaction()) {
        try {
            server_->begin();
        } catch (const DbError &e) {
            db.rollback();
            throw DbError(failureText(server_->connectionName(), e.text()));
        }
        serverTransaction_ = true;
    }
}

void Tdbhouse::commitTransaction()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (serverTransaction_) {
        // Cleared before the server commit, so after a failed commit a following
        // rollbackTransaction() does not roll the server back again.
        serverTransaction_ = false;
        try {
            // The server commits first; if it fails, the local transaction is rolled back and
            // nothing is written on either side.
            server_->commit();
        } catch (const DbError &e) {
            db.rollback();
            throw DbError(failureText(server_->connectionName(), e.text()));
        }
    }
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        throw DbError(why);
    }
}

void Tdbhouse::rollbackTransaction()
{
    if (serverTransaction_) {
        serverTransaction_ = false;
        // The server is rolled back only when beginTransaction() actually began a transaction
        // there.
        server_->rollback();
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.rollback();
}

namespace {
std::unique_ptr<Tdbhouse> &dbInstance()
{
    // One instance for the program, held in a function-local static so it is made lazily on first
    // use.
    static std::unique_ptr<Tdbhouse> instance;
    return instance;
}
} // namespace

Tdbhouse &dbhouse()
{
    auto &d = dbInstance();
    // Made on first call but not opened; callers open it.
    if (!d)
        d = std::make_unique<Tdbhouse>();
    return *d;
}

Tdbhouse *dbhouseIfMade()
{
    return dbInstance().get();
}

void destroyDbhouse()
{
    // Destroying the instance closes its connection through the destructor; a later dbhouse() call
    // makes a fresh, unopened module.
    dbInstance().reset();
}
