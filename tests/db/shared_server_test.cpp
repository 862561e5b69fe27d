// The shared timetable server, on a private PostgreSQL of the test's own: the editors' query
// objects reach the server for the shared tables and the local file for the rest; a server
// that is gone refuses changes plainly and keeps nothing back; the password file; a newer
// server schema; an import that fails part-way leaves the server as it was.

#include "db/calendar_store.h"
#include "db/dbhouse.h"
#include "db/song_list_store.h"
#include "db/timetable_store.h"
#include "db/shared_server.h"
#include "db/sql_catalogue.h"
#include "support/private_pg.h"
#include "support/program_test.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <stdexcept>

namespace {

// Each test gets a database of its own on the suite's one PostgreSQL, so rows never pass from one
// test to the next; every player opened with openPlayer in a test reaches that same database
// through config.
class SharedServerTest : public ProgramTest
{
protected:
    // The server process lives for the whole suite and goes in TearDownTestSuite; the test that
    // stops it restarts it before it ends, so later tests find it running.
    static void SetUpTestSuite() { pg = std::make_unique<PrivatePg>(); }
    static void TearDownTestSuite() { pg.reset(); }

    void SetUp() override
    {
        ProgramTest::SetUp();
        CHIMECAST_REQUIRE_PG(*pg);
        QString why;
        // The counter is raised before use, so the databases are shared_1, shared_2 and so on,
        // each name new within the run; an empty database name is how a failure shows, with the
        // reason left in why.
        config = pg->newDatabase(QStringLiteral("shared_%1").arg(++counter), &why);
        ASSERT_FALSE(config.database.isEmpty()) << qPrintable(why);
    }

    // A player: its own local file, the shared server attached and connected.
    void openPlayer(Tdbhouse &db, const QString &name)
    {
        QString why;
        // Each player name gets its own folder, so players "a" and "b" never share a local file
        // even though they share the server.
        ASSERT_TRUE(db.open(path(name + QStringLiteral("/dat/qvrDemo.db")), &why)) << qPrintable(why);
        // The server is handed to db as it is attached, and only then connected; connecting is
        // what sets the schema version and read-only reason the tests check.
        db.attachServer(std::make_unique<SharedServer>(config));
        ASSERT_TRUE(db.server()->connect(&why)) << qPrintable(why);
    }

    static void addEntry(Tdbhouse &db, const QString &sjmc, const QString &jmmc)
    {
        // Tables::shared sends the statement to the attached server rather than the local file;
        // the two catalogue parts are joined by a newline and every value is bound by name, giving
        // a 30-second entry from 08:00:00 to 08:00:30.
        db.change(Tables::shared, Sql::insertEntryLine1 + QLatin1Char('\n') + Sql::insertEntryLine2,
                  {{QStringLiteral("sjmc"), sjmc},
                   {QStringLiteral("jmmc"), jmmc},
                   {QStringLiteral("kssj"), QStringLiteral("08:00:00")},
                   {QStringLiteral("jssj"), QStringLiteral("08:00:30")},
                   {QStringLiteral("wjpath"), QStringLiteral("/bells/bell.wav")},
                   {QStringLiteral("bfsc"), QStringLiteral("00:00:30")},
                   {QStringLiteral("yldx"), 80.0},
                   {QStringLiteral("bffs"), QStringLiteral("顺序播放")},
                   {QStringLiteral("bfzt"), QStringLiteral("未播放")},
                   {QStringLiteral("wjbz"), QStringLiteral("1")}});
    }

    static QStringList entryNames(Tdbhouse &db, const QString &sjmc)
    {
        QStringList names;
        // Goes through the editor's read path: with the server up it sees a server edit at once,
        // with the server gone it reads the mirror.
        for (const TodayEntry &p : TimetableStore(db).programmesForEditor(sjmc))
            names.append(p.jmmc);
        return names;
    }

    static int count(const QString &connection, const QString &sql)
    {
        // false asks Qt not to open the connection, so this reads the player's already-open local
        // file; a failed query or no row gives -1, so a missing table reads as -1 and never as 0.
        QSqlQuery q(QSqlDatabase::database(connection, false));
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toInt();
    }
    // The same on the server, through its own thread.
    static int serverCount(SharedServer &server, const QString &sql)
    {
        try {
            // Runs on the server's own connection; no row or a DbError gives -1, so a failure can
            // never match an expected count.
            const StatementResult r = server.run(sql, {}, true);
            return r.rows.empty() ? -1 : r.rows.front().front().toInt();
        } catch (const DbError &) {
            return -1;
        }
    }

    static inline std::unique_ptr<PrivatePg> pg;
    static inline int counter = 0;
    ServerConfig config;
};

TEST_F(SharedServerTest, SharedTablesGoToTheServerTheWorkingTablesStayLocal)
{
    Tdbhouse a;
    openPlayer(a, QStringLiteral("a"));
    // A fresh database is made at kSchemaVersion on connect, and an empty readOnlyReason means
    // changes are allowed.
    EXPECT_EQ(a.server()->schemaVersion(), SharedServer::kSchemaVersion);
    EXPECT_TRUE(a.server()->readOnlyReason().isEmpty());

    addEntry(a, QStringLiteral("时间表1"), QStringLiteral("上课铃"));
    SongListStore(a).addToScratch(
        {0, QStringLiteral("/m/a.mp3"), QStringLiteral("a.mp3"), {}, QStringLiteral("00:03:00")});

    EXPECT_EQ(serverCount(*a.server(), QStringLiteral("select count(*) from b_sjb")), 1);
    // The entry sits only on the server until copyInto runs, while the scratch list in b_gqlbmx is
    // a working table and lands in the local file.
    EXPECT_EQ(count(a.connectionName(), QStringLiteral("select count(*) from b_sjb")), 0) << "not mirrored yet";
    EXPECT_EQ(count(a.connectionName(), QStringLiteral("select count(*) from b_gqlbmx")), 1) << "scratch stays local";

    // A second player sees the edit at once in its editor, and in its mirror after a copy.
    Tdbhouse b;
    openPlayer(b, QStringLiteral("b"));
    EXPECT_EQ(entryNames(b, QStringLiteral("时间表1")), QStringList{QStringLiteral("上课铃")});
    // A fixed time, so the stamp written by the copy can be compared exactly.
    const QDateTime now(QDate(2024, 3, 14), QTime(7, 0));
    QString why;
    ASSERT_TRUE(b.server()->copyInto(b, now, &why)) << qPrintable(why);
    EXPECT_EQ(count(b.connectionName(), QStringLiteral("select count(*) from b_sjb")), 1);
    EXPECT_EQ(count(b.connectionName(), QStringLiteral("select count(*) from x_sjbsz")), 1);
    // The stamp is read back from the file itself: the copy's time and a description of the server
    // it came from.
    const MirrorStamp stamp = readMirrorStamp(b.path());
    EXPECT_EQ(stamp.at, now);
    EXPECT_EQ(stamp.source, config.describe());
}

TEST_F(SharedServerTest, ServerGoneReadsTheMirrorAndRefusesChangesWithoutKeepingThem)
{
    Tdbhouse a;
    openPlayer(a, QStringLiteral("a"));
    addEntry(a, QStringLiteral("时间表1"), QStringLiteral("上课铃"));
    QString why;
    ASSERT_TRUE(a.server()->copyInto(a, QDateTime(QDate(2024, 3, 14), QTime(7, 0)), &why)) << qPrintable(why);

    ASSERT_TRUE(pg->stop());
    // The first statement after the loss meets the dead connection and says so; from then
    // on reads come from the mirror and changes are refused before they are tried.
    try {
        // The first change after the stop meets the dead connection, so its text only starts with
        // kCannotSaveText; the later delete is refused before it is tried and carries exactly that
        // text.
        addEntry(a, QStringLiteral("时间表1"), QStringLiteral("放学铃"));
        ADD_FAILURE() << "a change was accepted with the server gone";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().startsWith(Tdbhouse::kCannotSaveText)) << qPrintable(e.text());
    }
    EXPECT_FALSE(a.server()->isUp());
    // The read falls back to the mirror copied before the stop, which holds only 上课铃.
    EXPECT_EQ(entryNames(a, QStringLiteral("时间表1")), QStringList{QStringLiteral("上课铃")});
    try {
        a.inTransaction([&] {
            a.change(Tables::shared, Sql::deleteTimetable, {{QStringLiteral("sjmc"), QStringLiteral("时间表1")}});
        });
        ADD_FAILURE() << "a delete was accepted with the server gone";
    } catch (const DbError &e) {
        EXPECT_EQ(e.text(), Tdbhouse::kCannotSaveText);
    }
    // Still one row: neither the refused insert nor the refused delete reached the local mirror.
    EXPECT_EQ(count(a.connectionName(), QStringLiteral("select count(*) from b_sjb")), 1) << "mirror untouched";
    // Local tables are still written.
    EXPECT_NO_THROW(a.change(Tables::own, Sql::deleteToday));

    // After restart and reconnect the server still holds only 上课铃, so neither 放学铃 nor the delete
    // was kept and sent later.
    ASSERT_TRUE(pg->restart(&why)) << qPrintable(why);
    ASSERT_TRUE(a.server()->connect(&why)) << qPrintable(why);
    EXPECT_EQ(entryNames(a, QStringLiteral("时间表1")), QStringList{QStringLiteral("上课铃")}) << "nothing was queued";
}

TEST_F(SharedServerTest, AnImportFailingPartWayLeavesTheServerAsItWas)
{
    Tdbhouse a;
    openPlayer(a, QStringLiteral("a"));
    addEntry(a, QStringLiteral("时间表1"), QStringLiteral("上课铃"));
    // The delete and the new entry both reach the server inside one transaction; the throw must
    // leave the transaction and roll both back, which player b then checks from a fresh
    // connection.
    EXPECT_THROW(a.inTransaction([&] {
        a.change(Tables::shared, Sql::deleteTimetable, {{QStringLiteral("sjmc"), QStringLiteral("时间表1")}});
        addEntry(a, QStringLiteral("时间表1"), QStringLiteral("新的铃"));
        throw DbError(QStringLiteral("interrupted"));
    }),
                 DbError);
    Tdbhouse b;
    openPlayer(b, QStringLiteral("b"));
    EXPECT_EQ(entryNames(b, QStringLiteral("时间表1")), QStringList{QStringLiteral("上课铃")});
    // An error thrown inside the transaction is not taken for a lost connection.
    EXPECT_TRUE(a.server()->isUp()) << "a refused statement is no lost server";
}

TEST_F(SharedServerTest, PasswordFileMustBeTheOwnersAlone)
{
    // A copy, so the loop below can change passwordFile without touching the fixture's config.
    ServerConfig c = config;
    SharedServer good(c);
    QString why;
    EXPECT_TRUE(good.connect(&why)) << qPrintable(why);

    const QString open = path(QStringLiteral("pw-open"));
    ASSERT_TRUE(QFile::copy(c.passwordFile, open));
    // The real password, but readable by group and others, so only the permission check can refuse
    // it.
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);
    const QString wrong = path(QStringLiteral("pw-wrong"));
    writeFile(QStringLiteral("pw-wrong"), "not-the-password\n");
    // Owner-only permissions, so only the wrong content can make this one fail.
    QFile::setPermissions(wrong, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    struct Case
    {
        QString file;
        QString expected;
    };
    // Three refusals, each told by a word in the reason: chmod 600 for loose permissions, 不存在 for
    // a missing file, password for a wrong one; none may leave the server up.
    for (const Case &k :
         {Case{open, QStringLiteral("chmod 600")}, Case{path(QStringLiteral("none")), QStringLiteral("不存在")},
          Case{wrong, QStringLiteral("password")}}) {
        c.passwordFile = k.file;
        SharedServer s(c);
        why.clear();
        EXPECT_FALSE(s.connect(&why)) << qPrintable(k.file);
        EXPECT_TRUE(why.contains(k.expected)) << qPrintable(why);
        EXPECT_FALSE(s.isUp());
    }
}

TEST_F(SharedServerTest, NewerServerSchemaIsReadNeverWritten)
{
    {
        Tdbhouse a;
        openPlayer(a, QStringLiteral("a"));
        addEntry(a, QStringLiteral("时间表1"), QStringLiteral("上课铃"));
        EXPECT_NO_THROW(a.server()->run(QStringLiteral("update chimecast_schema set version = 99"), {}, false));
    }
    Tdbhouse b;
    openPlayer(b, QStringLiteral("b"));
    EXPECT_EQ(b.server()->schemaVersion(), 99);
    // A newer schema makes the server read-only, and the refused insert's text is exactly this
    // reason; reads and copyInto still work.
    EXPECT_FALSE(b.server()->readOnlyReason().isEmpty());
    try {
        addEntry(b, QStringLiteral("时间表1"), QStringLiteral("放学铃"));
        ADD_FAILURE() << "a newer server schema was written";
    } catch (const DbError &e) {
        EXPECT_EQ(e.text(), b.server()->readOnlyReason());
    }
    EXPECT_EQ(entryNames(b, QStringLiteral("时间表1")), QStringList{QStringLiteral("上课铃")});
    QString why;
    EXPECT_TRUE(b.server()->copyInto(b, QDateTime(QDate(2024, 3, 14), QTime(7, 0)), &why)) << qPrintable(why);
}

TEST_F(SharedServerTest, TheCalendarIsSharedMirroredAndAddedToAnOlderServer)
{
    {
        // A server made by a program from before the calendar (schema version 1).
        Tdbhouse a;
        openPlayer(a, QStringLiteral("a"));
        // Version 1 plus a dropped x_rlb gives the older server; the drop goes through a separate
        // admin connection with the password from the file.
        EXPECT_NO_THROW(a.server()->run(QStringLiteral("update chimecast_schema set version = 1"), {}, false));
        // A table is dropped outside the prepared statements the player runs.
        QString password;
        QString why;
        ASSERT_TRUE(readPasswordFile(config.passwordFile, &password, &why)) << qPrintable(why);
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
            admin.setHostName(config.host);
            admin.setPort(config.port);
            admin.setDatabaseName(config.database);
            admin.setUserName(config.user);
            admin.setPassword(password);
            ASSERT_TRUE(admin.open());
            QSqlQuery q(admin);
            EXPECT_TRUE(q.exec(QStringLiteral("drop table x_rlb")));
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }
    Tdbhouse b;
    openPlayer(b, QStringLiteral("b"));
    // Connecting upgrades the older schema, and the calendar row landing in x_rlb on the server
    // shows the table was made again.
    EXPECT_EQ(b.server()->schemaVersion(), SharedServer::kSchemaVersion) << "upgraded on connect";
    CalendarRange exams;
    exams.first = QDate(2024, 3, 18);
    exams.last = QDate(2024, 3, 22);
    exams.kind = DayKind::special;
    exams.sjmc = QStringLiteral("考试");
    exams.note = QStringLiteral("期末考试");
    CalendarStore(b).setRange(exams);
    EXPECT_EQ(serverCount(*b.server(), QStringLiteral("select count(*) from x_rlb")), 1);
    // 0 and not -1: the local file has an x_rlb table, still empty until a copy.
    EXPECT_EQ(count(b.connectionName(), QStringLiteral("select count(*) from x_rlb")), 0) << "not mirrored yet";

    // Another player's mirror carries the range, and its bell core resolves from it alone.
    Tdbhouse c;
    openPlayer(c, QStringLiteral("c"));
    QString why;
    ASSERT_TRUE(c.server()->copyInto(c, QDateTime(QDate(2024, 3, 14), QTime(7, 0)), &why)) << qPrintable(why);
    // LocalSource reads only c's local connection, so dayOf answers from the mirror alone.
    LocalSource mirror(c.connectionName());
    // The range runs from the 18th to the 22nd inclusive, so the 22nd is special with 考试, while
    // the 23rd falls outside it and gets DayKind::weekday.
    const DayAssignment day = CalendarStore(mirror).dayOf(QDate(2024, 3, 22));
    EXPECT_EQ(day.kind, DayKind::special);
    EXPECT_EQ(day.timetable, QStringLiteral("考试"));
    EXPECT_EQ(day.note, QStringLiteral("期末考试"));
    EXPECT_EQ(CalendarStore(mirror).dayOf(QDate(2024, 3, 23)).kind, DayKind::weekday);
}

} // namespace
