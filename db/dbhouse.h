#pragma once
// The data module: the window's connection to dat/qvrDemo.db (made, checked and upgraded
// here) and the source of the window's typed stores (db/stores.h), which decides by the
// tables a store names where its statements run. The bell core has a connection and stores
// of its own (db/plan_store.h, db/timetable_store.h).
//
// Thread ownership: the window's thread.

#include "db/store_source.h"

#include <QObject>
#include <QString>
#include <QTime>

#include <memory>

class SharedServer;

class Tdbhouse : public QObject, public StoreSource
{
    Q_OBJECT
public:
    explicit Tdbhouse(QObject *parent = nullptr);
    ~Tdbhouse() override;

    // Opens the database file; creates it from the schema when it does not exist. A file
    // that exists but cannot be used (unreadable, read-only, corrupt, not a database, a
    // table or column missing) is left exactly as it is and false is returned.
    //
    // The schema carries a version (PRAGMA user_version). An older database is upgraded
    // in one transaction; a newer one is opened read-only and never changed, with the
    // reason in readOnlyReason().
    bool open(const QString &path, QString *error = nullptr);
    // Opens an existing database read-only, without creating or upgrading it (the
    // terminal's --check and --log, which must not touch a running instance's data).
    bool openReadOnly(const QString &path, QString *error = nullptr);
    // Opens dat/qvrDemo.db in the program folder.
    bool openDefault(QString *error = nullptr);
    void close();
    bool isOpen() const;
    QString connectionName() const { return connectionName_; }
    // The local database file last opened.
    QString path() const { return path_; }

    // The shared timetable server, when this player uses one (it then owns it). The stores'
    // statements on the shared tables run there while it is reachable. While it is not, they
    // read the local mirror and every change is refused with kCannotSaveText, so nothing is
    // kept back to be sent later. Statements on this player's own tables stay local.
    void attachServer(std::unique_ptr<SharedServer> server);
    SharedServer *server() const { return server_.get(); }
    static const QString kCannotSaveText;

    // The schema version this program writes; the version of the open database.
    static constexpr int kSchemaVersion = 6;
    int schemaVersion() const { return schemaVersion_; }
    // Why the open database may not be changed; empty when it is writable.
    QString readOnlyReason() const { return readOnlyReason_; }

    // The typed stores' statements: this player's own tables on the local file; the shared
    // ones on the server while it answers, else reads on the mirror and changes refused with
    // kCannotSaveText. A transaction (begin/commit, StoreSource::inTransaction) covers the
    // server's connection too while it answers, committed first, so an import or a weekly save
    // is seen by the other players whole or not at all.
    StatementResult run(Tables tables, const QString &sql, const StatementParams &params, bool select) override;
    void begin() override { beginTransaction(); }
    void commit() override { commitTransaction(); }
    void rollback() override { rollbackTransaction(); }

private:
    // A statement failed on that connection: the text the user is told (a lost server is told
    // apart from a refused statement).
    QString failureText(const QString &connectionName, const QString &error);
    bool createFromSchema(const QString &path, QString *error);
    bool validate(QString *error);
    bool openConnection(const QString &path, bool readOnly, QString *error);
    int readSchemaVersion();
    bool upgrade(QString *error);
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

    bool serverInTransaction() const;

    QString connectionName_;
    QString path_;
    std::unique_ptr<SharedServer> server_;
    bool serverTransaction_ = false;
    int schemaVersion_ = 0;
    QString readOnlyReason_;
};

// The program-wide data module (created on first use, not opened).
Tdbhouse &dbhouse();
// The program-wide data module when it has been made, else null (never makes it).
Tdbhouse *dbhouseIfMade();
// Destroys the program-wide data module, closing its connection.
void destroyDbhouse();
