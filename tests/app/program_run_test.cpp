// Runs the built program in a fresh program folder on the offscreen platform.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

QProcessEnvironment programEnvironment(const QString &home)
{
    // Starts from the caller's environment, then sets the program folder and the offscreen Qt
    // platform so no display is needed. It also sets the power-off and audio variables the program
    // reads.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CHIMECAST_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CHIMECAST_POWEROFF"), QStringLiteral("dry-run"));
    env.insert(QStringLiteral("SONVOX_ALSA_DEVICE"), QStringLiteral("null"));
    return env;
}

// Polls every 20 ms and returns false once more than timeoutMs has passed. No event loop runs
// while waiting, so a condition that needs process output must read it itself.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(ProgramRun, CreatesItsFilesRunsOnceAndEndsCleanlyOnSigterm)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString program = QStringLiteral(CHIMECAST_PROGRAM);

    QProcess first;
    first.setProcessEnvironment(programEnvironment(home.path()));
    // Forwarded channels send the program's output into the test's output.
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The database file appearing, within 15 s, marks the first instance as started.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.filePath(QStringLiteral("dat/qvrDemo.db"))); }, 15000))
        << "the database is created on first start";
    EXPECT_EQ(first.state(), QProcess::Running);

    // A second start in the same folder must exit 0 within a second while the first keeps running.
    QProcess second;
    second.setProcessEnvironment(programEnvironment(home.path()));
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    // Timed from before start, so the time to start up counts towards the one-second limit.
    QElapsedTimer elapsed;
    elapsed.start();
    second.start(program, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    const bool ended = second.waitForFinished(5000);
    const qint64 took = elapsed.elapsed();
    ASSERT_TRUE(ended);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_LT(took, 1000) << "a second start must end within a second";
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance keeps running";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.filePath(QStringLiteral("chimecast.ini"))); }, 5000))
        << "the date of the first resolution is saved at once";

    // terminate() sends SIGTERM. A normal exit with code 0 means the program handled the signal
    // and ran its own shutdown.
    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    QFile ini(home.filePath(QStringLiteral("chimecast.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "settings are saved on the way out";
    QStringList keys;
    // Keeps the key of every line with '=', in file order, so the list checks both which keys are
    // saved and their order.
    for (const QByteArray &line : ini.readAll().split('\n')) {
        if (line.contains('='))
            keys.append(QString::fromUtf8(line.left(line.indexOf('='))));
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("strrqr"), QStringLiteral("strposr"), QStringLiteral("strposr2"),
                                 QStringLiteral("strstart"), QStringLiteral("strmin"), QStringLiteral("stroff"),
                                 QStringLiteral("strover"), QStringLiteral("strvolue"), QStringLiteral("strofftime"),
                                 QStringLiteral("strchecktime"), QStringLiteral("strdbtype"),
                                 QStringLiteral("strdbhost"), QStringLiteral("strdbport"), QStringLiteral("strdbname"),
                                 QStringLiteral("strdbuser"), QStringLiteral("strdbpassfile"),
                                 QStringLiteral("strwebport"), QStringLiteral("strwebaddress"),
                                 QStringLiteral("strwebcert"), QStringLiteral("strwebkey"), QStringLiteral("strwebdirs"),
                                 QStringLiteral("strplayer"), QStringLiteral("strdirs"), QStringLiteral("strlogseen"),
                                 QStringLiteral("strwakelead")}));

    // The terminal's check and log on the folder the program left: nothing is planned
    // tomorrow, which is no problem; the only problem can be this machine's clock, when
    // it is not kept by network time (1, else 0); a date that is none is a usage error (2).
    auto run = [&home](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(programEnvironment(home.path()));
        p.start(QStringLiteral(CHIMECAST_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    const auto check = run({QStringLiteral("--check")});
    // Exit code 1 is accepted only when the output reports the single clock problem; otherwise the
    // check must return 0.
    const bool clockUnsynced = check.second.contains(QStringLiteral("发现1个问题：\n时钟没有与网络时间同步"));
    EXPECT_EQ(check.first, clockUnsynced ? 1 : 0) << qPrintable(check.second);
    EXPECT_TRUE(check.second.contains(QStringLiteral("没有安排时间表"))) << qPrintable(check.second);
    // "tomorrow" is not read as a date, so the check ends with the usage code 2.
    EXPECT_EQ(run({QStringLiteral("--check"), QStringLiteral("tomorrow")}).first, 2);
    const auto log = run({QStringLiteral("--log")});
    EXPECT_EQ(log.first, 0);
    EXPECT_TRUE(log.second.startsWith(QStringLiteral("日期,时间,时间表,节目"))) << qPrintable(log.second);
}

// --help prints every option and ends; an option the program does not know is refused
// with the usage on standard error. Neither starts the window or makes a program folder.
TEST(ProgramRun, HelpPrintsTheUsageAndUnknownOptionsAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This path is never created beforehand, so its absence at the end shows that neither run made
    // a program folder.
    const QString home = dir.filePath(QStringLiteral("home"));
    struct Result
    {
        int code;
        QString out, err;
    };
    auto run = [&home](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(programEnvironment(home));
        p.start(QStringLiteral(CHIMECAST_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(10000)) << qPrintable(args.join(QLatin1Char(' ')));
        return Result{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                      QString::fromUtf8(p.readAllStandardError())};
    };

    // Both spellings must end with 0, write nothing to standard error, and list all four options.
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Result r = run({help});
        EXPECT_EQ(r.code, 0) << qPrintable(help);
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
        for (const char *option : {"--check", "--log", "--version", "--help"})
            EXPECT_TRUE(r.out.contains(QLatin1String(option))) << option << qPrintable(r.out);
    }
    // The --help output becomes the reference text that each refusal must end with.
    const Result usage = run({QStringLiteral("--help")});
    // Each refused argument, "-platform" included, gets code 2, empty standard output, and
    // standard error that names it and then gives the usage.
    for (const char *bad : {"--bogus", "-x", "stray", "-platform"}) {
        const Result r = run({QString::fromLatin1(bad)});
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_TRUE(r.out.isEmpty()) << bad << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(bad))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.endsWith(usage.out)) << qPrintable(r.err);
    }
    EXPECT_FALSE(QFileInfo::exists(home)) << "neither started the program";
}

TEST(ProgramRun, ProgramFolderThatCannotBeCreatedIsReportedWithoutACrash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file takes the place of a folder, so the home path below it cannot be created.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("a file where the program folder should go");
    blocker.close();
    const QString home = dir.filePath(QStringLiteral("blocker/home"));

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home));
    program.start(QStringLiteral(CHIMECAST_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The program says "data error" in its log and, with nobody to close the box on the
    // offscreen platform, ends by its own exit path with a failure code (so a service
    // manager can restart it) instead of waiting forever.
    QByteArray errors;
    ASSERT_TRUE(waitFor(
        [&] {
            // Reads standard error on every poll, because waitFor runs no event loop, and collects
            // it until the process ends or 15 s pass.
            program.waitForReadyRead(50);
            errors += program.readAllStandardError();
            return program.state() != QProcess::Running;
        },
        15000))
        << errors.constData();
    // Picks up anything written between the last poll and the end of the process.
    errors += program.readAllStandardError();
    EXPECT_TRUE(errors.contains("data error")) << errors.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by its own exit path, not a crash";
    EXPECT_NE(program.exitCode(), 0);
    // The blocking file keeps its exact contents.
    QFile unchanged(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), QByteArray("a file where the program folder should go"));
}

} // namespace
