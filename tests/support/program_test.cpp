/*
 * Provides the shared test fixture. ensureTestApplication sets the test environment variables and
 * creates one QApplication for the whole process. SetUp gives each test a fresh temporary program
 * folder, drops the cached database and settings, and points the app clock and message-box hook at
 * the fixture's clock and boxes. TearDown undoes these steps. The file helpers resolve relative
 * paths inside that folder. exec and scalar run SQL on the database connection, opening it on
 * first use.
 */
#include "support/program_test.h"

#include "core/accessibility.h"
#include "player/player_control.h"
#include "core/settings.h"
#include "db/dbhouse.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

void ensureTestApplication()
{
    // The variables are set on every call, before the early return, so each test gets them even
    // after the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CHIMECAST_POWEROFF", "dry-run");
    // Second guard: the power-off factory never returns the real call under a test harness.
    qputenv("CHIMECAST_TEST_HARNESS", "1");
    qputenv("SONVOX_ALSA_DEVICE", "null");
    if (QApplication::instance())
        return;
    // argc and argv are static because QApplication keeps references to them for its whole life.
    static int argc = 1;
    static char name[] = "chimecast-test";
    static char *argv[] = {name, nullptr};
    // Lives until the process ends; every test of the binary shares it.
    auto *app = new QApplication(argc, argv);
    app->setApplicationName(QStringLiteral("chimecast"));
    QApplication::setQuitOnLastWindowClosed(false);
    installAccessibleNames();
}

void ProgramTest::SetUp()
{
    ensureTestApplication();
    dir_ = std::make_unique<QTemporaryDir>();
    // On failure ASSERT_TRUE returns from SetUp, skipping the rest, and the test fails.
    ASSERT_TRUE(dir_->isValid());
    qputenv("CHIMECAST_HOME", dir_->path().toUtf8());
    destroyDbhouse();
    destroyAppSettings();
    setAppClock(&clock);
    MessageBox::setHook(&boxes);
}

void ProgramTest::TearDown()
{
    // The database and settings are dropped before dir_.reset() removes the folder. The hooks are
    // cleared so no later test sees this test's clock or boxes.
    destroyDbhouse();
    destroyAppSettings();
    setPlayerControl(nullptr);
    MessageBox::setHook(nullptr);
    setAppClock(nullptr);
    qunsetenv("CHIMECAST_HOME");
    dir_.reset();
}

QString ProgramTest::home() const
{
    return dir_->path();
}

QString ProgramTest::path(const QString &relative) const
{
    return dir_->filePath(relative);
}

void ProgramTest::writeFile(const QString &relative, const QByteArray &bytes) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // Inside a void helper, an ASSERT only returns from the helper; the failing path is printed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(p);
    f.write(bytes);
}

QByteArray ProgramTest::readFile(const QString &relative) const
{
    QFile f(path(relative));
    // A missing or unreadable file reads as an empty array, not as a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void ProgramTest::exec(const QString &sql)
{
    Tdbhouse &db = dbhouse();
    if (!db.isOpen()) {
        QString error;
        // If opening fails, ASSERT_TRUE returns from exec without running the SQL.
        ASSERT_TRUE(db.openDefault(&error)) << qPrintable(error);
    }
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    ASSERT_TRUE(q.exec(sql)) << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
}

QVariant ProgramTest::scalar(const QString &sql)
{
    Tdbhouse &db = dbhouse();
    if (!db.isOpen()) {
        QString error;
        // EXPECT is used instead of ASSERT because this function returns a value. If opening
        // fails, the query below fails too and an empty QVariant is returned.
        EXPECT_TRUE(db.openDefault(&error)) << qPrintable(error);
    }
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // A statement that yields no row also counts as a failure. Only the first column of the first
    // row is returned.
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << qPrintable(sql) << ": " << qPrintable(q.lastError().text());
        return {};
    }
    return q.value(0);
}
