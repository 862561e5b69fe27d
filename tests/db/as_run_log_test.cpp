// The schema's version and its upgrade, the read-only refusal of a newer database, and the
// as-run log's rows, filter, pruning and CSV.

#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "db/sql_catalogue.h"
#include "support/program_test.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Fills an AsRunRecord in field order. items defaults to -1, and content and reason default to
// empty.
AsRunRecord record(const QDateTime &at, const QString &sjmc, const QString &jmmc, const QString &kssj,
                   const QString &event, const QString &content = {}, int items = -1, const QString &reason = {})
{
    AsRunRecord r;
    r.at = at;
    r.sjmc = sjmc;
    r.jmmc = jmmc;
    r.kssj = kssj;
    r.event = event;
    r.content = content;
    r.items = items;
    r.reason = reason;
    return r;
}

class AsRunSchemaTest : public ProgramTest
{
protected:
    // The same dat/qvrDemo.db path that openDefault uses, inside the test folder.
    QString dbPath() const { return path(QStringLiteral("dat/qvrDemo.db")); }

    // Runs raw SQL on the file, outside the data module (what an older build left).
    void onFile(const QStringList &statements)
    {
        // A separate connection name, so this raw connection does not clash with the one a
        // Tdbhouse opens on the same file.
        const QString name = QStringLiteral("raw");
        {
            // The inner block destroys the database handle and the query before removeDatabase,
            // which Qt needs for a connection to be removed while nothing still uses it. An ASSERT
            // failure here returns only from this helper.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(dbPath());
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            for (const QString &s : statements)
                ASSERT_TRUE(q.exec(s)) << qPrintable(s);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A database as an older build left it: the delivered schema (version 1) or the first
    // builds (version 0) hold the seven tables and no as-run log; version 2 has the log but
    // not today's state; version 3 has both, but its log keeps no level; version 4 has no
    // calendar; version 5 has no web console's accounts. One programme in b_sjb.
    void makeOldDatabase(int version)
    {
        {
            // Makes the current schema through Tdbhouse and closes it at the end of the block,
            // before the raw connection turns the file back into an older one.
            Tdbhouse db;
            ASSERT_TRUE(db.open(dbPath()));
        }
        // web_users is dropped for every version, x_rlb below 5 and b_jrzt below 3. b_bfrz is
        // dropped below 2, and for versions 2 and 3 it is rebuilt from Sql::createAsRunLog with
        // its index.
        QStringList statements{QStringLiteral("drop table web_users")};
        if (version < 5)
            statements << QStringLiteral("drop table x_rlb");
        if (version < 3)
            statements << QStringLiteral("drop table b_jrzt");
        if (version < 2)
            statements << QStringLiteral("drop table b_bfrz");
        else if (version == 2 || version == 3)
            statements << QStringLiteral("drop table b_bfrz") << Sql::createAsRunLog << Sql::createAsRunLogIndex;
        // user_version is what marks the file's version. The one b_sjb row is checked after the
        // upgrade to show the rows are kept.
        statements << QStringLiteral("pragma user_version = %1").arg(version)
                   << QStringLiteral(
                          "insert into b_sjb(sjmc,jmmc,kssj,jssj) values('时间表1','早铃','08:00:00','08:01:00')");
        onFile(statements);
    }

    // A SHA-256 of the whole file lets a test prove a file was left byte for byte as it was.
    // EXPECT is used because gtest's ASSERT cannot be used in a function that returns a value.
    QByteArray fileHash() const
    {
        QFile f(dbPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
};

TEST_F(AsRunSchemaTest, NewDatabaseIsMadeAtTheCurrentVersionWithTheLog)
{
    Tdbhouse db;
    ASSERT_TRUE(db.open(dbPath()));
    EXPECT_EQ(db.schemaVersion(), Tdbhouse::kSchemaVersion);
    EXPECT_TRUE(db.readOnlyReason().isEmpty());
    AsRunLog log(&db);
    EXPECT_TRUE(log.write(record(QDateTime(QDate(2024, 3, 14), QTime(8, 0, 1)), QStringLiteral("时间表1"),
                                 QStringLiteral("早铃"), QStringLiteral("08:00:00"), AsRunEvent::started)));
}

TEST_F(AsRunSchemaTest, OlderDatabasesAreUpgradedKeepingTheirRows)
{
    // Each version starts from a removed file, and SCOPED_TRACE labels each failure with the
    // version that caused it.
    for (int version : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        QFile::remove(dbPath());
        makeOldDatabase(version);
        Tdbhouse db;
        QString error;
        ASSERT_TRUE(db.open(dbPath(), &error)) << qPrintable(error);
        EXPECT_EQ(db.schemaVersion(), Tdbhouse::kSchemaVersion);
        // Runs on the Tdbhouse's own connection, found by its name, so it sees the upgraded file
        // as that object opened it.
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        ASSERT_TRUE(q.exec(QStringLiteral("pragma user_version")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), Tdbhouse::kSchemaVersion);
        // The calendar and the web console's accounts start empty.
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from x_rlb")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from web_users")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec(QStringLiteral("select jmmc from b_sjb")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("早铃"));
        // Today's state starts unknown: no date, nothing playing.
        ASSERT_TRUE(q.exec(QStringLiteral("select rq,bfiid from b_jrzt where iid=1")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QString());
        EXPECT_EQ(q.value(1).toInt(), 0);
        // Ends the read statement before the log writes on the same connection.
        q.finish();
        AsRunLog log(&db);
        // A row with no level, written first so that it sorts ahead of the end row by time.
        EXPECT_TRUE(log.write(record(QDateTime(QDate(2024, 3, 14), QTime(8, 0)), {}, {}, {}, AsRunEvent::resolution)));
        // What went to the device is kept on the row that ends a programme.
        AsRunRecord end = record(QDateTime(QDate(2024, 3, 14), QTime(8, 0, 56)), QStringLiteral("时间表1"),
                                 QStringLiteral("早铃"), QStringLiteral("08:00:00"), AsRunEvent::stopped);
        // Every RingLevel field is set to a value other than its default, so the equality check
        // below covers the whole level as it is stored and read back.
        RingLevel level;
        level.seconds = 12.5;
        level.peakDbfs = RingLevel::kSilenceDbfs;
        level.rmsDbfs = RingLevel::kSilenceDbfs;
        level.underruns = 2;
        level.deviceError = QStringLiteral("no such device");
        level.failedAfter = 12.5;
        end.level = level;
        EXPECT_TRUE(log.write(end));
        const QList<AsRunRecord> rows = log.day(QDate(2024, 3, 14));
        ASSERT_EQ(rows.size(), 2);
        // Rows come back in time order: the 08:00:00 row has no level and the 08:00:56 row has the
        // full level back.
        EXPECT_FALSE(rows[0].level.has_value());
        ASSERT_TRUE(rows[1].level.has_value());
        EXPECT_EQ(*rows[1].level, level);
        // The row's last columns hold the seconds, silence written as the expected word rather
        // than a dB figure, the underrun count, and the device error followed by the seconds after
        // which it failed.
        EXPECT_TRUE(AsRunLog::csv({end}).endsWith(QStringLiteral(",12.5,无声,无声,2,no such device（播放12.5秒后）\n")))
            << qPrintable(AsRunLog::csv({end}));
    }
}

TEST_F(AsRunSchemaTest, UpgradeThatFailsLeavesTheFileAsItWas)
{
    makeOldDatabase(1);
    // Something named like the log's index is in the way: the step fails part-way.
    onFile({QStringLiteral("create table b_bfrz_rq(x)")});
    const QByteArray before = fileHash();
    Tdbhouse db;
    QString error;
    EXPECT_FALSE(db.open(dbPath(), &error));
    EXPECT_FALSE(error.isEmpty());
    // An unchanged hash shows that the failed upgrade left no half-done step in the file.
    EXPECT_EQ(fileHash(), before);
}

TEST_F(AsRunSchemaTest, NewerDatabaseIsOpenedReadOnlyAndNeverChanged)
{
    {
        Tdbhouse db;
        ASSERT_TRUE(db.open(dbPath()));
    }
    // Sets user_version to 99, marking the file as newer than this build.
    onFile({QStringLiteral("pragma user_version = 99")});
    const QByteArray before = fileHash();
    Tdbhouse db;
    QString error;
    ASSERT_TRUE(db.open(dbPath(), &error)) << qPrintable(error);
    EXPECT_EQ(db.schemaVersion(), 99);
    EXPECT_TRUE(db.readOnlyReason().contains(QStringLiteral("更新版本"))) << qPrintable(db.readOnlyReason());
    // Reads work, writes are refused.
    EXPECT_NO_THROW(db.select(Tables::shared, Sql::selectWeekly));
    EXPECT_THROW(db.change(Tables::shared, Sql::insertHoliday, {{QStringLiteral("rq"), QStringLiteral("2024-05-01")}}),
                 DbError);
    AsRunLog log(&db);
    EXPECT_FALSE(log.write(record(QDateTime(QDate(2024, 3, 14), QTime(8, 0)), {}, {}, {}, AsRunEvent::started)));
    // Closes the database before hashing, so nothing held by the connection can change the file
    // afterwards.
    db.close();
    EXPECT_EQ(fileHash(), before);
}

TEST_F(AsRunSchemaTest, DayFilterPruneAndCsv)
{
    Tdbhouse db;
    ASSERT_TRUE(db.open(dbPath()));
    AsRunLog log(&db);
    const QDate day(2024, 3, 14);
    int problems = 0;
    // Counts problemWritten signals: of the four writes, only the failed row emits one.
    QObject::connect(&log, &AsRunLog::problemWritten, [&problems] { ++problems; });
    const AsRunRecord ok =
        record(QDateTime(day, QTime(8, 0, 1)), QStringLiteral("时间表1"), QStringLiteral("早铃"),
               QStringLiteral("08:00:00"), AsRunEvent::started, QStringLiteral("/m/bell, \"a\".mp3"), 1);
    const AsRunRecord bad =
        record(QDateTime(day, QTime(9, 0, 2)), QStringLiteral("时间表1"), QStringLiteral("课间"),
               QStringLiteral("09:00:00"), AsRunEvent::failed, QStringLiteral("/m/none"), 0, AsRunReason::folderEmpty);
    // Rows 401 and 400 days before the day mark the edge of pruning: prune(day) removes the first
    // and keeps the second.
    const AsRunRecord old = record(QDateTime(day.addDays(-401), QTime(9, 0)), {}, {}, {}, AsRunEvent::resolution);
    const AsRunRecord kept = record(QDateTime(day.addDays(-400), QTime(9, 0)), {}, {}, {}, AsRunEvent::resolution);
    for (const AsRunRecord &r : {ok, bad, old, kept})
        ASSERT_TRUE(log.write(r));
    EXPECT_EQ(problems, 1);

    // day() returns only that date's rows, in time order, so the two old rows are left out.
    const QList<AsRunRecord> all = log.day(day);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].at, ok.at);
    EXPECT_EQ(all[0].content, ok.content);
    EXPECT_EQ(all[0].items, 1);
    EXPECT_EQ(all[1].reason, AsRunReason::folderEmpty);
    // With the second argument true, only the failed row is returned.
    const QList<AsRunRecord> onlyProblems = log.day(day, true);
    ASSERT_EQ(onlyProblems.size(), 1);
    EXPECT_EQ(onlyProblems[0].jmmc, QStringLiteral("课间"));

    // prune returns the number of rows it removed, here 1.
    EXPECT_EQ(log.prune(day), 1);
    EXPECT_TRUE(log.day(old.at.date()).isEmpty());
    EXPECT_EQ(log.day(kept.at.date()).size(), 1);

    // The header is fixed. A field with a comma is quoted and its inner quotes are doubled. Rows
    // without a level leave the last five columns empty, and each row ends with LF.
    EXPECT_EQ(
        AsRunLog::csv(all),
        QStringLiteral("日期,时间,时间表,节目,开始时间,事件,播放内容,项目数,原因,播放秒数,峰值(dBFS),有效值(dBFS),"
                       "断音次数,设备故障\n"
                       "2024-03-14,08:00:01,时间表1,早铃,08:00:00,开始播放,\"/m/bell, \"\"a\"\".mp3\",1,,,,,,\n"
                       "2024-03-14,09:00:02,时间表1,课间,09:00:00,未能播放,/m/none,0,文件夹里没有可播放的文件,,,,,\n"));
}

TEST_F(AsRunSchemaTest, WriteWithoutATableFailsQuietly)
{
    Tdbhouse db;
    ASSERT_TRUE(db.open(dbPath()));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // With b_bfrz gone, write returns false, prune returns -1 and hasEntry returns false. None of
    // them throws.
    ASSERT_TRUE(q.exec(QStringLiteral("drop table b_bfrz")));
    AsRunLog log(&db);
    EXPECT_FALSE(log.write(record(QDateTime(QDate(2024, 3, 14), QTime(8, 0)), {}, {}, {}, AsRunEvent::started)));
    EXPECT_EQ(log.prune(QDate(2024, 3, 14)), -1);
    EXPECT_FALSE(log.hasEntry(QDate(2024, 3, 14), {}, {}, {}));
}

} // namespace
