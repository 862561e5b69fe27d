/*
 * Implements the database seeding helpers used by tests. FreshProgramFolder points the
 * program-folder variable at a new temporary directory and drops the cached database and settings,
 * both when it is built and when it goes away. Every helper goes through run, which opens the
 * database first and passes one catalogue statement with named parameters to runLocalStatement on
 * the data module's connection. Writers bind parameters named after the table columns. Readers ask
 * for rows by setting select and pick columns by name with columnValue.
 */
#include "support/today_rows.h"

#include "core/settings.h"
#include "db/dbhouse.h"
#include "db/sql_catalogue.h"
#include "support/program_test.h"

#include <gtest/gtest.h>

#include <algorithm>

FreshProgramFolder::FreshProgramFolder()
    : dir_(std::make_unique<QTemporaryDir>())
{
    ensureTestApplication();
    // Unlike ProgramTest::SetUp, this does not assert that the directory is valid; callers check
    // it with isValid().
    qputenv("CHIMECAST_HOME", dir_->path().toUtf8());
    destroyDbhouse();
    destroyAppSettings();
}

// The body runs before dir_ is destroyed, so the database and settings are dropped while their
// folder still exists.
FreshProgramFolder::~FreshProgramFolder()
{
    destroyDbhouse();
    destroyAppSettings();
    qunsetenv("CHIMECAST_HOME");
}

void openProgramDatabase()
{
    Tdbhouse &db = dbhouse();
    if (db.isOpen())
        return;
    QString error;
    // On failure ASSERT_TRUE returns from this void function only; the caller carries on.
    ASSERT_TRUE(db.openDefault(&error)) << qPrintable(error);
}

namespace {

// The data module's own file: the seeds and reads of a test never go to a server.
StatementResult run(const QString &sql, const StatementParams &params = {}, bool select = false)
{
    openProgramDatabase();
    return runLocalStatement(dbhouse().connectionName(), sql, params, select);
}

} // namespace

int insertTodayRow(const TodayRow &row)
{
    // The two catalogue lines are joined by a newline into one statement. TodayRow has no bfsc
    // field, so bfsc is always bound as an empty string.
    run(Sql::insertTodayLine1 + QLatin1Char('\n') + Sql::insertTodayLine2, {{QStringLiteral("sjmc"), row.sjmc},
                                                                            {QStringLiteral("jmmc"), row.jmmc},
                                                                            {QStringLiteral("kssj"), row.kssj},
                                                                            {QStringLiteral("jssj"), row.jssj},
                                                                            {QStringLiteral("wjpath"), row.wjpath},
                                                                            {QStringLiteral("bfsc"), QString()},
                                                                            {QStringLiteral("yldx"), row.yldx},
                                                                            {QStringLiteral("bffs"), row.bffs},
                                                                            {QStringLiteral("bfzt"), row.bfzt},
                                                                            {QStringLiteral("wjbz"), row.wjbz},
                                                                            {QStringLiteral("over"), row.over},
                                                                            {QStringLiteral("ixh"), row.ixh}});
    // The new row has the largest key of the table.
    const StatementResult all = run(Sql::selectTodayAll, {}, true);
    // Starts at 0, so an empty table gives 0. With iids 4, 9 and 7 the result is 9.
    int iid = 0;
    for (size_t r = 0; r < all.rows.size(); ++r)
        iid = std::max(iid, columnValue(all, r, QStringLiteral("iid")).toInt());
    return iid;
}

void clearToday()
{
    run(Sql::deleteToday);
}

std::pair<QString, QString> todayRowState(int iid)
{
    const StatementResult r = run(Sql::selectTodayEntry, {{QStringLiteral("iid"), iid}}, true);
    // A missing row gives a pair of empty strings, which tests can compare against directly.
    if (r.rows.empty())
        return {};
    return {columnValue(r, 0, QStringLiteral("over")).toString(), columnValue(r, 0, QStringLiteral("bfzt")).toString()};
}

void insertSavedSong(const QString &lbmc, const QString &path)
{
    // wjmc is bound empty and zsc is fixed at three minutes; only the list name and the path come
    // from the caller.
    run(Sql::insertSavedSong, {{QStringLiteral("wjpath"), path},
                               {QStringLiteral("wjmc"), QString()},
                               {QStringLiteral("lbmc"), lbmc},
                               {QStringLiteral("zsc"), QStringLiteral("00:03:00")}});
}

void setWeeklyTimetables(const QStringList &monToSun)
{
    // Any count other than seven fails the test and returns before the update runs.
    ASSERT_EQ(monToSun.size(), 7);
    StatementParams params;
    for (int day = 0; day < 7; ++day)
        params.emplace_back(QStringLiteral("xq%1").arg(day + 1), monToSun.at(day));
    run(Sql::updateWeekly, params);
}

void insertTimetableRow(const TimetableRow &row)
{
    // Unlike insertTodayRow, bfsc comes from the row, no over or ixh is bound, and nothing is read
    // back.
    run(Sql::insertEntryLine1 + QLatin1Char('\n') + Sql::insertEntryLine2, {{QStringLiteral("sjmc"), row.sjmc},
                                                                            {QStringLiteral("jmmc"), row.jmmc},
                                                                            {QStringLiteral("kssj"), row.kssj},
                                                                            {QStringLiteral("jssj"), row.jssj},
                                                                            {QStringLiteral("wjpath"), row.wjpath},
                                                                            {QStringLiteral("bfsc"), row.bfsc},
                                                                            {QStringLiteral("yldx"), row.yldx},
                                                                            {QStringLiteral("bffs"), row.bffs},
                                                                            {QStringLiteral("bfzt"), row.bfzt},
                                                                            {QStringLiteral("wjbz"), row.wjbz}});
}

QStringList todayRowsByStart()
{
    const StatementResult r = run(Sql::selectTodayAll, {}, true);
    QStringList rows;
    // Rows keep the order in which selectTodayAll returns them. A row with ixh 3 and over N
    // becomes "3", its jmmc, then "N", separated by spaces.
    for (size_t i = 0; i < r.rows.size(); ++i)
        rows.append(QStringLiteral("%1 %2 %3")
                        .arg(columnValue(r, i, QStringLiteral("ixh")).toString(),
                             columnValue(r, i, QStringLiteral("jmmc")).toString(),
                             columnValue(r, i, QStringLiteral("over")).toString()));
    return rows;
}

void insertHoliday(const QString &rq)
{
    run(Sql::insertHoliday, {{QStringLiteral("rq"), rq}});
}

void clearHolidays()
{
    // Lists the ids first, then deletes each row by its id as a separate statement. An empty table
    // runs no delete.
    const StatementResult list = run(Sql::selectHolidaysById, {}, true);
    for (size_t r = 0; r < list.rows.size(); ++r)
        run(Sql::deleteHoliday, {{QStringLiteral("iid"), columnValue(list, r, QStringLiteral("iid"))}});
}
