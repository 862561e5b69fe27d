/*
 * Tests for Tdbhouse, the program's SQLite store. openDefault creates dat/qvrDemo.db with the
 * delivered content when it is missing, and refuses a file that is not a usable database without
 * changing it or leaving anything beside it. Every statement in the Sql catalogue is run against
 * the schema with its named parameters. change returns the number of rows it affected, select
 * returns a StatementResult that columnValue reads by column name, and inTransaction commits or
 * rolls back as a whole, with an inner call joining the outer one.
 */
#include "db/dbhouse.h"
#include "db/sql_catalogue.h"
#include "support/program_test.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

using DbhouseTest = ProgramTest;

TEST_F(DbhouseTest, MissingDatabaseIsCreatedWithTheDeliveredContent)
{
    Tdbhouse db;
    QString error;
    ASSERT_TRUE(db.openDefault(&error)) << qPrintable(error);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("dat/qvrDemo.db"))));
    // No leftover "qvrDemo.db.new" file is found beside the database after creation.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dat/qvrDemo.db.new"))));

    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // The delivered x_sjbsz has one row, and its xq1 and xq7 hold the value expected below.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*), min(xq1), max(xq7) from x_sjbsz")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("无"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("无"));

    // over defaults to 'N'; keys count up.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into b_sjb(sjmc) values('a')")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into b_sjb(sjmc) values('b')")));
    ASSERT_TRUE(q.exec(QStringLiteral("select iid, over from b_sjb order by iid")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("N"));
    const int first = q.value(0).toInt();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), first + 1);
    // Ends the statement before close, so no active query still holds the connection.
    q.finish();

    // Reopening finds the same file, not a fresh one.
    db.close();
    // The two rows inserted before closing are still counted after reopening, so the existing file
    // was opened and not replaced.
    ASSERT_TRUE(db.openDefault(&error)) << qPrintable(error);
    QSqlQuery again(QSqlDatabase::database(db.connectionName()));
    ASSERT_TRUE(again.exec(QStringLiteral("select count(*) from b_sjb")) && again.next());
    EXPECT_EQ(again.value(0).toInt(), 2);
}

TEST_F(DbhouseTest, UnusableFilesAreReportedAndLeftUntouched)
{
    // A database holding only some of the tables.
    {
        // Builds a database with only b_sjb through a separate connection, which is closed and
        // removed before its bytes are read.
        const QString name = QStringLiteral("partial-db");
        {
            QSqlDatabase p = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            QDir().mkpath(path(QStringLiteral("fixtures")));
            p.setDatabaseName(path(QStringLiteral("fixtures/partial.db")));
            ASSERT_TRUE(p.open());
            QSqlQuery q(p);
            ASSERT_TRUE(q.exec(QStringLiteral("create table b_sjb(iid integer primary key, sjmc text)")));
            p.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QByteArray partial = readFile(QStringLiteral("fixtures/partial.db"));
    ASSERT_FALSE(partial.isEmpty());

    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *reason;
    };
    // A text file, an empty file, the 16-byte SQLite header (its text and terminating NUL)
    // followed by filler, and the partial database. Each case gives the words its error must
    // contain.
    const Case cases[] = {
        {"not a database", "[Judge]\nstrmin=1\n", "not a database"},
        {"empty file", QByteArray(), "not a database"},
        {"damaged", QByteArray("SQLite format 3", 16) + QByteArray(8192, '\x5a'), ""},
        {"tables missing", partial, "missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("dat/qvrDemo.db"), c.bytes);
        Tdbhouse db;
        QString error;
        EXPECT_FALSE(db.openDefault(&error));
        EXPECT_FALSE(db.isOpen());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << qPrintable(error);
        // The file's bytes are unchanged and no other file appears in dat.
        EXPECT_EQ(readFile(QStringLiteral("dat/qvrDemo.db")), c.bytes);
        EXPECT_EQ(QDir(path(QStringLiteral("dat"))).entryList(QDir::Files), QStringList{QStringLiteral("qvrDemo.db")});
    }

    // A folder in the file's place cannot be read as a database either.
    QFile::remove(path(QStringLiteral("dat/qvrDemo.db")));
    // A directory where the database file should be.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dat/qvrDemo.db"))));
    Tdbhouse db;
    QString error;
    EXPECT_FALSE(db.openDefault(&error));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dat/qvrDemo.db"))).isDir());
}

TEST_F(DbhouseTest, EveryCatalogueStatementRunsOnTheSchema)
{
    Tdbhouse db;
    ASSERT_TRUE(db.openDefault());
    // A time given as a QVariant is used for each time parameter.
    const QVariant t = QTime(8, 0);
    struct Case
    {
        QString sql;
        std::vector<std::pair<const char *, QVariant>> params;
    };
    // Each case pairs a statement with its named parameters, and params turns those into the
    // StatementParams that change and select take.
    auto s = [](const char *n, const QVariant &v) { return std::pair<const char *, QVariant>(n, v); };
    const QString text = QStringLiteral("x");
    const std::vector<Case> selects = {
        {Sql::selectTimetableForEditor, {s("sjmc", text)}},
        {Sql::selectTimetableNames, {}},
        {Sql::selectTimetableByStart, {s("sjmc", text)}},
        {Sql::selectTimetableImportSource, {s("sjmc", text)}},
        {Sql::selectTodayByName, {s("sjmc", text)}},
        {Sql::selectTodayAll, {}},
        {Sql::selectTodayForDispatch, {s("sjmc", text)}},
        {Sql::selectTodayEntry, {s("iid", 1)}},
        {Sql::countTodayByState, {s("over", QStringLiteral("N"))}},
        {Sql::selectTodayEntryManual, {s("iid", 1)}},
        {Sql::selectScratchDurations, {}},
        {Sql::selectScratch, {}},
        {Sql::selectSavedListNames, {}},
        {Sql::selectSavedListForEdit, {s("lbmc", text)}},
        {Sql::selectSavedListSongNames, {s("lbmc", text)}},
        {Sql::selectSavedList, {s("lbmc", text)}},
        {Sql::selectSavedListForPlay, {s("lbmc", text)}},
        {Sql::selectBroadcasts, {}},
        {Sql::selectHolidays, {}},
        {Sql::selectHolidaysById, {}},
        {Sql::selectWeekly, {}},
        {Sql::selectWeeklyForEditor, {}},
    };
    const std::vector<Case> changes = {
        {Sql::insertEntryLine1 + QLatin1Char('\n') + Sql::insertEntryLine2,
         {s("sjmc", text), s("jmmc", text), s("kssj", t), s("jssj", t), s("wjpath", text), s("bfsc", text),
          s("yldx", 80.0), s("bffs", text), s("bfzt", text), s("wjbz", text)}},
        {Sql::insertTodayLine1 + QLatin1Char('\n') + Sql::insertTodayLine2,
         {s("sjmc", text), s("jmmc", text), s("kssj", t), s("jssj", t), s("wjpath", text), s("bfsc", text),
          s("yldx", 80.0), s("bffs", text), s("bfzt", text), s("wjbz", text), s("over", QStringLiteral("N")),
          s("ixh", 1)}},
        {Sql::markTodayEntry, {s("over", QStringLiteral("Y")), s("iid", 1)}},
        {Sql::markTodayBefore, {s("over", QStringLiteral("Y")), s("bfzt", text), s("t0", t)}},
        {Sql::markTodayEntryPlayed, {s("over", QStringLiteral("Y")), s("bfzt", text), s("iid", 1)}},
        {Sql::insertScratchSong, {s("wjpath", text), s("wjmc", text), s("zsc", t)}},
        {Sql::deleteScratchSong, {s("iid", 1)}},
        {Sql::deleteScratch, {}},
        {Sql::insertSavedSong, {s("wjpath", text), s("wjmc", text), s("lbmc", text), s("zsc", t)}},
        {Sql::insertScratchFromSaved, {s("wjpath", text), s("wjmc", text), s("lbmc", text), s("zsc", t)}},
        {Sql::deleteSavedListForSave, {s("lbmc", text)}},
        {Sql::deleteSavedList, {s("lbmc", text)}},
        {Sql::deleteAllSavedLists, {}},
        {Sql::insertBroadcast, {s("bt", text), s("strwz", text)}},
        {Sql::deleteBroadcast, {s("iid", 1)}},
        {Sql::insertHoliday, {s("rq", QDate(2024, 3, 14))}},
        {Sql::deleteHoliday, {s("iid", 1)}},
        {Sql::updateWeekly,
         {s("xq1", text), s("xq2", text), s("xq3", text), s("xq4", text), s("xq5", text), s("xq6", text),
          s("xq7", text)}},
        {Sql::deleteTimetable, {s("sjmc", text)}},
        {Sql::deleteEntry, {s("iid", 1)}},
        {Sql::deleteEntryByName, {s("sjmc", text), s("jmmc", text)}},
        {Sql::deleteEntryFromEditor, {s("iid", 1)}},
        {Sql::deleteToday, {}},
    };
    auto params = [](const Case &c) {
        StatementParams out;
        for (const auto &p : c.params)
            out.emplace_back(QString::fromLatin1(p.first), p.second);
        return out;
    };
    // Each statement only has to run with its parameters without throwing, and the results are not
    // checked. The changes run first and end with deleteToday.
    for (const Case &c : changes)
        EXPECT_NO_THROW(db.change(Tables::own, c.sql, params(c))) << qPrintable(c.sql);
    for (const Case &c : selects)
        EXPECT_NO_THROW(db.select(Tables::own, c.sql, params(c))) << qPrintable(c.sql);
    // The waiting count is read from its named column.
    const StatementResult waiting =
        db.select(Tables::own, Sql::countTodayByState, {{QStringLiteral("over"), QStringLiteral("N")}});
    ASSERT_EQ(waiting.rows.size(), 1u);
    EXPECT_EQ(columnValue(waiting, 0, QStringLiteral("expr1001")).toInt(), 0);
}

TEST_F(DbhouseTest, StatementsStoreTextFormsAndReturnTheirRows)
{
    Tdbhouse db;
    ASSERT_TRUE(db.openDefault());
    const struct
    {
        const char *name;
        QTime start;
    } rows[] = {{"c", QTime(14, 0, 5, 700)}, {"a", QTime(7, 30)}, {"b", QTime(9, 0)}};
    for (const auto &r : rows) {
        const StatementParams params = {{QStringLiteral("sjmc"), QStringLiteral("T")},
                                        {QStringLiteral("jmmc"), QString::fromLatin1(r.name)},
                                        {QStringLiteral("kssj"), r.start},
                                        {QStringLiteral("jssj"), r.start.addSecs(60)},
                                        {QStringLiteral("yldx"), 50.5},
                                        {QStringLiteral("over"), QStringLiteral("N")},
                                        {QStringLiteral("ixh"), 1}};
        // change returns the number of rows affected, 1 for each insert.
        EXPECT_EQ(db.change(Tables::own, Sql::insertTodayLine1 + QLatin1Char('\n') + Sql::insertTodayLine2, params), 1);
    }
    const StatementResult r =
        db.select(Tables::own, Sql::selectTodayByName, {{QStringLiteral("sjmc"), QStringLiteral("T")}});
    ASSERT_EQ(r.rows.size(), 3u);
    QStringList seen;
    for (size_t i = 0; i < r.rows.size(); ++i)
        seen.append(columnValue(r, i, QStringLiteral("jmmc")).toString() + QLatin1Char(' ')
                    + columnValue(r, i, QStringLiteral("kssj")).toString());
    // Rows come back sorted by kssj, and times are stored as "HH:mm:ss" text, so 14:00:05.700
    // reads back as "14:00:05".
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("a 07:30:00"), QStringLiteral("b 09:00:00"), QStringLiteral("c 14:00:05")}));
    EXPECT_DOUBLE_EQ(columnValue(r, 0, QStringLiteral("yldx")).toDouble(), 50.5);
    // wjpath was not among the parameters, so it is NULL. An unknown column name gives a null
    // value, and a statement on a missing table throws DbError.
    EXPECT_TRUE(columnValue(r, 0, QStringLiteral("wjpath")).isNull()) << "an unset parameter stores NULL";
    EXPECT_TRUE(columnValue(r, 0, QStringLiteral("nosuch")).isNull());
    EXPECT_THROW(db.select(Tables::own, QStringLiteral("select * from no_such_table")), DbError);
}

TEST_F(DbhouseTest, TransactionsCommitOrRollBackAsAWhole)
{
    Tdbhouse db;
    ASSERT_TRUE(db.openDefault());
    auto insert = [&](const char *name) {
        db.change(Tables::shared, Sql::insertHoliday, {{QStringLiteral("rq"), QString::fromLatin1(name)}});
    };
    auto count = [&] { return db.select(Tables::shared, Sql::selectHolidays).rows.size(); };
    db.inTransaction([&] { insert("2024-01-01"); });
    EXPECT_EQ(count(), 1u);
    // The insert is followed by a failing statement. DbError reaches the caller and the insert is
    // rolled back, so the count stays at 1.
    EXPECT_THROW(db.inTransaction([&] {
        insert("2024-01-02");
        db.change(Tables::own, QStringLiteral("delete from no_such_table"));
    }),
                 DbError);
    EXPECT_EQ(count(), 1u);
    // The connection is usable after the rollback.
    db.inTransaction([&] { insert("2024-01-03"); });
    EXPECT_EQ(count(), 2u);
    // A store's transaction inside a caller's joins it: a failure after it undoes both.
    EXPECT_THROW(db.inTransaction([&] {
        db.inTransaction([&] { insert("2024-01-04"); });
        throw DbError(QStringLiteral("interrupted"));
    }),
                 DbError);
    EXPECT_EQ(count(), 2u);
    // Nested transactions that both succeed commit the insert: 3 rows.
    db.inTransaction([&] { db.inTransaction([&] { insert("2024-01-05"); }); });
    EXPECT_EQ(count(), 3u);
}

} // namespace
