// Starts the real program on a fresh program folder (offscreen, dry-run power-off) whose
// timetable for today holds one programme starting three seconds after launch and lasting
// ten seconds, with ALSA writing the program's sound to a file. Checks that sound was
// written inside the programme's window and that the entry ends up "已播放".

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// A mono 16-bit 440 Hz tone, `seconds` long, of the given amplitude (0.5012 of full scale is
// -6 dBFS; 0 is silence).
void writeTone(const QString &path, int seconds, double amplitude)
{
    const int rate = 22050;
    const quint32 samples = quint32(rate * seconds);
    QByteArray data;
    data.reserve(int(samples * 2));
    for (quint32 i = 0; i < samples; ++i) {
        const qint16 v = qint16(std::lround(amplitude * 32768.0 * std::sin(2 * M_PI * 440.0 * i / rate)));
        data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + u32(36 + quint32(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate)
                     + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

// Today's timetable: the tone as "铃声" from `start` to `end`, then the silence as "静音" from a
// second after `end` for eight seconds.
void createDatabase(const QString &path, const QString &tone, const QString &silence, const QTime &start,
                    const QTime &end)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QFile schema(QStringLiteral(CHIMECAST_SCHEMA));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(schema.readAll());
        for (const QString &statement : text.split(QStringLiteral("\n;"))) {
            QStringList lines;
            for (const QString &line : statement.split(QLatin1Char('\n')))
                if (!line.trimmed().startsWith(QStringLiteral("--")))
                    lines.append(line);
            const QString sql = lines.join(QLatin1Char('\n')).trimmed();
            if (!sql.isEmpty()) {
                ASSERT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
            }
        }
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("delete from x_sjbsz")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into x_sjbsz(xq1,xq2,xq3,xq4,xq5,xq6,xq7) "
                                          "values('联调','联调','联调','联调','联调','联调','联调')")));
        const struct
        {
            QString name, file;
            QTime from, to;
        } programmes[] = {{QStringLiteral("铃声"), tone, start, end},
                          {QStringLiteral("静音"), silence, end.addSecs(1), end.addSecs(9)}};
        for (const auto &p : programmes) {
            q.prepare(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz)"
                                     " values('联调',:jmmc,:kssj,:jssj,:wjpath,'00:00:10',100,'顺序播放','未播放','1')"));
            q.bindValue(QStringLiteral(":jmmc"), p.name);
            q.bindValue(QStringLiteral(":kssj"), p.from.toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(QStringLiteral(":jssj"), p.to.toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(QStringLiteral(":wjpath"), p.file);
            ASSERT_TRUE(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
}

// What the database says of programme `name`: its state in today's table, and the peak level
// and reason of its end row in the as-run log.
struct Outcome
{
    QString state;
    QVariant peak;
    QString reason;
};

Outcome outcomeOf(const QString &path, const QString &name)
{
    Outcome o;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-read"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select bfzt from b_sjbjr where jmmc = :jmmc"));
            q.bindValue(QStringLiteral(":jmmc"), name);
            if (q.exec() && q.next())
                o.state = q.value(0).toString();
            q.prepare(QStringLiteral("select fzdb, yy from b_bfrz where jmmc = :jmmc and fzdb is not null"));
            q.bindValue(QStringLiteral(":jmmc"), name);
            if (q.exec() && q.next()) {
                o.peak = q.value(0);
                o.reason = q.value(1).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-read"));
    return o;
}

bool hasNonZeroSample(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(1 << 20);
    for (char b : bytes)
        if (b != 0)
            return true;
    return false;
}

} // namespace

TEST(EndToEndDispatch, ProgrammeSoundsInItsWindowAndIsMarkedPlayed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("dat"));
    const QString tone = home.filePath(QStringLiteral("tone.wav"));
    writeTone(tone, 3, 0.5012); // -6 dBFS
    const QString silence = home.filePath(QStringLiteral("silence.wav"));
    writeTone(silence, 3, 0.0);
    const QString output = home.filePath(QStringLiteral("sound.raw"));
    const QString alsaConf = home.filePath(QStringLiteral("asound.conf"));
    {
        QFile conf(alsaConf);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("pcm.chimecast_test {\n  type file\n  slave.pcm { type null }\n"
                                  "  file \"%1\"\n  format \"raw\"\n}\n")
                       .arg(output)
                       .toUtf8());
    }
    // A saved date of yesterday makes the program resolve today's timetable at start.
    {
        QFile ini(home.filePath(QStringLiteral("chimecast.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Judge]\nstrrqr=%1\n")
                      .arg(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")))
                      .toUtf8());
    }
    const QDateTime launch = QDateTime::currentDateTime();
    // Stored times have whole seconds: the programme's window starts at the second itself.
    const QTime later = launch.time().addSecs(3);
    const QTime start(later.hour(), later.minute(), later.second());
    const QTime end = start.addSecs(10);
    if (start < launch.time() || end.addSecs(9) < start)
        GTEST_SKIP() << "too close to midnight";
    const QString database = home.filePath(QStringLiteral("dat/qvrDemo.db"));
    createDatabase(database, tone, silence, start, end);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CHIMECAST_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CHIMECAST_POWEROFF"), QStringLiteral("dry-run"));
    env.insert(QStringLiteral("CHIMECAST_TEST_HARNESS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsaConf);
    env.insert(QStringLiteral("SONVOX_ALSA_DEVICE"), QStringLiteral("chimecast_test"));
    env.insert(QStringLiteral("CHIMECAST_AUDIO_SINK"), QStringLiteral("fakesink"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(CHIMECAST_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));

    const QDateTime startAt(launch.date(), start);
    const QDateTime endAt(launch.date(), end);
    QDateTime firstSound;
    while (QDateTime::currentDateTime() < endAt.addSecs(12) && program.state() == QProcess::Running) {
        if (!firstSound.isValid() && hasNonZeroSample(output))
            firstSound = QDateTime::currentDateTime();
        if (outcomeOf(database, QStringLiteral("静音")).peak.isValid())
            break;
        QThread::msleep(50);
    }
    const Outcome bell = outcomeOf(database, QStringLiteral("铃声"));
    const Outcome quiet = outcomeOf(database, QStringLiteral("静音"));
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();

    ASSERT_TRUE(firstSound.isValid()) << "no sound was written";
    const qint64 delay = startAt.msecsTo(firstSound);
    std::cout << "start delay (start time to first sound): " << delay << " ms" << std::endl;
    // Inside the programme's window: from its start to four seconds before its end.
    EXPECT_GE(delay, 0);
    EXPECT_LE(firstSound, endAt.addSecs(-4));
    EXPECT_EQ(bell.state, QStringLiteral("已播放"));
    // What went to the device, measured where the samples leave for it, at full volume.
    ASSERT_TRUE(bell.peak.isValid()) << "no level on the end row";
    EXPECT_NEAR(bell.peak.toDouble(), -6.0, 0.5);
    EXPECT_TRUE(bell.reason.isEmpty()) << bell.reason.toStdString();
    // A programme of silence played, and nothing could be heard: a problem of its own.
    EXPECT_EQ(quiet.state, QStringLiteral("播放无声"));
    ASSERT_TRUE(quiet.peak.isValid());
    EXPECT_LT(quiet.peak.toDouble(), -60.0);
    EXPECT_FALSE(quiet.reason.isEmpty());
}
