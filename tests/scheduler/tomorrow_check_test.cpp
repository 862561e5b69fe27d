// Tomorrow's check over a fresh program folder: the problems it names, the overlap and
// window rules, days with nothing to play, what it writes to the as-run log, the evening
// timer, and the terminal's --check and --log with their exit codes.

#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "scheduler/box_watch.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/terminal_modes.h"
#include "scheduler/tomorrow_check.h"
#include "support/program_test.h"
#include "support/today_rows.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Thursday 14 March 2024, 08:00; tomorrow is Friday.
class TomorrowCheckTest : public ProgramTest
{
protected:
    // The date every check() call examines; resolved from the fixture's Thursday, it is tomorrow.
    const QDate friday{2024, 3, 15};

    // A one-second silent WAV file.
    QString wav(const QString &name)
    {
        // 8000 zero samples of 16 bits: one second of mono audio at 8000 Hz, 16000 bytes.
        QByteArray pcm(8000 * 2, '\0');
        QByteArray h;
        // RIFF fields are little-endian, so the lowest byte is appended first.
        auto u32 = [&h](quint32 v) {
            for (int i = 0; i < 4; ++i)
                h.append(char((v >> (8 * i)) & 0xff));
        };
        auto u16 = [&h](quint16 v) {
            h.append(char(v & 0xff));
            h.append(char(v >> 8));
        };
        h.append("RIFF");
        // RIFF size counts everything after this field: 36 header bytes plus 16000 data bytes,
        // 16036.
        u32(36 + pcm.size());
        h.append("WAVEfmt ");
        // fmt chunk of 16 bytes: format 1 (PCM), 1 channel, 8000 Hz, byte rate 16000 (8000 × 2),
        // block align 2, 16 bits per sample.
        u32(16);
        u16(1);
        u16(1);
        u32(8000);
        u32(16000);
        u16(2);
        u16(16);
        h.append("data");
        u32(pcm.size());
        writeFile(name, h + pcm);
        return path(name);
    }

    // Adds a row to timetable 时间表1; in the tests below kind "1" pairs with a file, "2" with a
    // saved song's name, "3" with a folder and "4" with a stream URL, all held in wjpath.
    void programme(const QString &jmmc, const QString &start, const QString &end, const QString &kind,
                   const QString &what)
    {
        TimetableRow row;
        row.sjmc = QStringLiteral("时间表1");
        row.jmmc = jmmc;
        row.kssj = start;
        row.jssj = end;
        row.wjbz = kind;
        row.wjpath = what;
        insertTimetableRow(row);
    }

    // Sets all seven weekly entries, naming the timetable only fifth, the Friday entry, so no
    // other day plays anything.
    void fridayPlays(const QString &timetable)
    {
        setWeeklyTimetables({QStringLiteral("无"), QStringLiteral("无"), QStringLiteral("无"), QStringLiteral("无"),
                             timetable, QStringLiteral("无"), QStringLiteral("无")});
    }

    // Only the folder scanner is supplied; the other probe fields keep their defaults.
    DayCheck check()
    {
        CheckProbes probes;
        probes.scanner = &scanner;
        return checkDay(dbhouse(), friday, probes);
    }

    // A problem tied to no programme has empty jmmc and shows as a leading '|', as the
    // sound-device test expects.
    QStringList problems(const DayCheck &c)
    {
        QStringList out;
        for (const CheckProblem &p : c.problems)
            out.append(p.jmmc + QLatin1Char('|') + p.reason);
        return out;
    }

    // Standard output and standard error are joined, output first; the exit code is returned
    // unchanged.
    int terminal(const QStringList &args, QString *out = nullptr)
    {
        QString o, e;
        const int rc = runTerminalMode(args, o, e, box);
        if (out)
            *out = o + e;
        return rc;
    }

    // A loopback port nobody listens on.
    static quint16 closedPort()
    {
        QTcpServer s;
        EXPECT_TRUE(s.listen(QHostAddress::LocalHost));
        const quint16 port = s.serverPort();
        s.close();
        return port;
    }

    // Passed into the probes by address, so it must outlive every check() call.
    MediaFolderScanner scanner;
    // The box as --check finds it: a synchronised clock and room on the disk, unless a test
    // says otherwise.
    ClockState clockState{ClockState::Sync::yes, QStringLiteral("systemd-timedated"), true, {}};
    // 10 GiB, which --check reports as 10240 MB.
    qint64 freeBytes = 10LL * 1024 * 1024 * 1024;
    // Both lambdas read the fields at call time, so a test changes the box by assigning clockState
    // or freeBytes before calling terminal.
    BoxProbes box{[this] { return clockState; }, [this](const QString &) { return freeBytes; }};
};

TEST_F(TomorrowCheckTest, NamesTheThreeProblemsOfTheDayAndTheTerminalExitsOne)
{
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    // Four programmes are sound: the bell file, the saved song pointing at song.wav, the stream
    // whose server listens, and media/list holding song.wav.
    const QString bell = wav(QStringLiteral("media/bell.wav"));
    const QString song = wav(QStringLiteral("media/list/song.wav"));
    const QString deleted = wav(QStringLiteral("media/deleted.wav"));
    // The file is created and removed, so the path is real but nothing is there.
    QFile::remove(deleted);
    QDir().mkpath(path(QStringLiteral("media/empty")));
    insertSavedSong(QStringLiteral("晨曲"), song);
    const QString dead = QStringLiteral("http://127.0.0.1:%1/live").arg(closedPort());

    programme(QStringLiteral("上课铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), QStringLiteral("1"),
              bell);
    programme(QStringLiteral("眼保健操"), QStringLiteral("09:00:00"), QStringLiteral("09:05:00"), QStringLiteral("1"),
              deleted);
    programme(QStringLiteral("课间音乐"), QStringLiteral("10:00:00"), QStringLiteral("10:10:00"), QStringLiteral("3"),
              path(QStringLiteral("media/empty")));
    programme(QStringLiteral("新闻"), QStringLiteral("11:00:00"), QStringLiteral("11:30:00"), QStringLiteral("4"),
              dead);
    programme(QStringLiteral("午间歌曲"), QStringLiteral("12:00:00"), QStringLiteral("12:10:00"), QStringLiteral("2"),
              QStringLiteral("晨曲"));
    programme(QStringLiteral("音乐台"), QStringLiteral("13:00:00"), QStringLiteral("13:10:00"), QStringLiteral("4"),
              QStringLiteral("http://127.0.0.1:%1/").arg(live.serverPort()));
    programme(QStringLiteral("放学"), QStringLiteral("16:00:00"), QStringLiteral("16:05:00"), QStringLiteral("3"),
              path(QStringLiteral("media/list")));
    fridayPlays(QStringLiteral("时间表1"));

    const DayCheck c = check();
    EXPECT_EQ(c.timetable, QStringLiteral("时间表1"));
    EXPECT_EQ(c.programmes, 7);
    const QStringList found = problems(c);
    ASSERT_EQ(found.size(), 3) << qPrintable(found.join(QLatin1Char('\n')));
    EXPECT_EQ(found[0], QStringLiteral("眼保健操|") + AsRunReason::fileMissing(deleted));
    EXPECT_EQ(found[1], QStringLiteral("课间音乐|") + AsRunReason::folderEmpty);
    // The stream reason is matched only by prefix because the text carries more after it.
    EXPECT_TRUE(found[2].startsWith(QStringLiteral("新闻|") + AsRunReason::streamDead)) << qPrintable(found[2]);

    // One checked record is written per problem, stamped with the fixture clock, and read back for
    // that day in start order.
    logDayCheck(asRunLog(), c, clock.now());
    const QList<AsRunRecord> logged = asRunLog().day(clock.now().date(), true);
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged[0].event, AsRunEvent::checked);
    EXPECT_EQ(logged[0].jmmc, QStringLiteral("眼保健操"));

    QString out;
    // Without a date --check looks at the same Friday, named in its output; the sound bell
    // programme must not appear.
    EXPECT_EQ(terminal({QStringLiteral("--check")}, &out), kCheckFoundProblems);
    for (const QString &name : {QStringLiteral("眼保健操"), QStringLiteral("课间音乐"), QStringLiteral("新闻")})
        EXPECT_TRUE(out.contains(name)) << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("上课铃"))) << qPrintable(out);
}

// What the process writes to its standard error while `run` runs.
QByteArray stderrOf(const std::function<void()> &run)
{
    // Flushing before the redirect keeps earlier buffered text out of the capture, and flushing
    // after it pushes what run printed into the file before descriptor 2 is restored and the saved
    // copy closed.
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The write position is at the end, so reading starts again from the beginning.
    capture.seek(0);
    return capture.readAll();
}

// The sound check opens the device the bells play through (the audio library's ALSA PCM),
// whatever the media layer's sink is, and prints nothing of its own on the terminal.
TEST_F(TomorrowCheckTest, TheSoundCheckOpensTheLibrarysDeviceSilently)
{
    programme(QStringLiteral("上课铃"), QStringLiteral("08:00:00"), QStringLiteral("08:01:00"), QStringLiteral("1"),
              wav(QStringLiteral("bell.wav")));
    fridayPlays(QStringLiteral("时间表1"));
    // Both variables are saved here and set back at the end, since the cases below overwrite them.
    const QByteArray savedDevice = qgetenv("SONVOX_ALSA_DEVICE");
    const QByteArray savedSink = qgetenv("CHIMECAST_AUDIO_SINK");

    // A missing library device is found although the media layer's sink would open.
    qputenv("SONVOX_ALSA_DEVICE", "chimecast_no_such_pcm");
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    DayCheck c;
    const QByteArray printed = stderrOf([&] { c = check(); });
    EXPECT_TRUE(printed.isEmpty()) << printed.constData();
    ASSERT_EQ(problems(c), QStringList{QLatin1Char('|') + AsRunReason::noSoundDevice
                                       + QStringLiteral("（声音设备“chimecast_no_such_pcm”）")});

    // The library's device opens; a media-layer sink that does not exist is not its business.
    qputenv("SONVOX_ALSA_DEVICE", "null");
    qputenv("CHIMECAST_AUDIO_SINK", "chimecast_no_such_sink");
    EXPECT_TRUE(stderrOf([&] { c = check(); }).isEmpty());
    EXPECT_TRUE(c.ok()) << qPrintable(problems(c).join(QLatin1Char('\n')));

    qputenv("SONVOX_ALSA_DEVICE", savedDevice);
    qputenv("CHIMECAST_AUDIO_SINK", savedSink);
}

TEST_F(TomorrowCheckTest, OverlapsAndWindowsTooShortToPlay)
{
    const QString bell = wav(QStringLiteral("bell.wav"));
    // 乙 starts at 08:20 inside 甲's 08:00–08:30, so the later one is reported naming the earlier,
    // and 甲 itself is clean.
    programme(QStringLiteral("甲"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"), bell);
    programme(QStringLiteral("乙"), QStringLiteral("08:20:00"), QStringLiteral("08:40:00"), QStringLiteral("1"), bell);
    // A 4-second window is refused although the bell lasts one second.
    programme(QStringLiteral("丙"), QStringLiteral("09:00:00"), QStringLiteral("09:00:04"), QStringLiteral("1"), bell);
    // Ending at 00:10 after a 23:50 start runs past midnight and counts as invalid.
    programme(QStringLiteral("丁"), QStringLiteral("23:50:00"), QStringLiteral("00:10:00"), QStringLiteral("1"), bell);
    fridayPlays(QStringLiteral("时间表1"));
    const QStringList found = problems(check());
    ASSERT_EQ(found.size(), 3) << qPrintable(found.join(QLatin1Char('\n')));
    EXPECT_EQ(found[0], QStringLiteral("乙|与“甲”的播放时间重叠"));
    EXPECT_TRUE(found[1].startsWith(QStringLiteral("丙|播放时间无效或太短"))) << qPrintable(found[1]);
    EXPECT_TRUE(found[2].startsWith(QStringLiteral("丁|播放时间无效或太短"))) << qPrintable(found[2]);
}

TEST_F(TomorrowCheckTest, DaysWithNothingToPlayAreWellAndSaySo)
{
    // The file does not exist, yet with Friday set to 无 nothing plays, so the check passes.
    programme(QStringLiteral("甲"), QStringLiteral("08:00:00"), QStringLiteral("08:30:00"), QStringLiteral("1"),
              path(QStringLiteral("gone.mp3")));
    fridayPlays(QStringLiteral("无"));
    QString out;
    EXPECT_TRUE(check().ok());
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-03-15")}, &out), kCheckAllWell);
    EXPECT_TRUE(out.contains(QStringLiteral("没有安排时间表"))) << qPrintable(out);

    fridayPlays(QStringLiteral("时间表1"));
    // A holiday keeps the day clean even with the timetable scheduled and the file missing.
    insertHoliday(QStringLiteral("2024-03-15"));
    const DayCheck c = check();
    EXPECT_TRUE(c.holiday);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(terminal({QStringLiteral("--check")}, &out), kCheckAllWell);
    EXPECT_TRUE(out.contains(QStringLiteral("节假日"))) << qPrintable(out);
    // The day after the holiday plays the timetable and finds the missing file.
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-03-22")}), kCheckFoundProblems);
}

TEST_F(TomorrowCheckTest, UsageAndDatabaseErrorsExitTwoAndCreateNothing)
{
    // No database has been opened yet; both modes fail with the same code and must not create the
    // file.
    EXPECT_EQ(terminal({QStringLiteral("--check")}), kTerminalUsageOrDatabaseError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dat/qvrDemo.db")))) << "the terminal never creates the database";
    EXPECT_EQ(terminal({QStringLiteral("--log")}), kTerminalUsageOrDatabaseError);
    openProgramDatabase();
    QString out;
    // Month 13 is not a date, so the output carries the usage text.
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-13-01")}, &out), kTerminalUsageOrDatabaseError);
    EXPECT_TRUE(out.contains(QStringLiteral("用法"))) << qPrintable(out);
    // An extra argument after the date is a usage error too.
    EXPECT_EQ(terminal({QStringLiteral("--log"), QStringLiteral("2024-03-14"), QStringLiteral("x")}),
              kTerminalUsageOrDatabaseError);
}

TEST_F(TomorrowCheckTest, LogPrintsTheDayAsCsv)
{
    openProgramDatabase();
    AsRunRecord r;
    r.at = QDateTime(QDate(2024, 3, 14), QTime(8, 0, 1));
    r.sjmc = QStringLiteral("时间表1");
    r.jmmc = QStringLiteral("上课铃");
    r.kssj = QStringLiteral("08:00:00");
    r.event = AsRunEvent::started;
    r.items = 1;
    ASSERT_TRUE(asRunLog().write(r));
    // The stopped record is 40 seconds later, 08:00:41, and is the only one with level figures.
    AsRunRecord end = r;
    end.at = r.at.addSecs(40);
    end.event = AsRunEvent::stopped;
    RingLevel level;
    level.seconds = 39.04;
    level.peakDbfs = -6.02;
    level.rmsDbfs = -9.03;
    level.underruns = 1;
    end.level = level;
    ASSERT_TRUE(asRunLog().write(end));
    // This copy is moved to the 13th, so --log, which defaults to the fixture's day, leaves it
    // out.
    r.at = r.at.addDays(-1);
    ASSERT_TRUE(asRunLog().write(r));
    QString out;
    EXPECT_EQ(terminal({QStringLiteral("--log")}, &out), 0);
    // Level figures print with one decimal: 39.04 as 39.0, -6.02 as -6.0, -9.03 as -9.0; the
    // started row leaves those columns empty.
    EXPECT_EQ(out, QStringLiteral("日期,时间,时间表,节目,开始时间,事件,播放内容,项目数,原因,播放秒数,峰值(dBFS),"
                                  "有效值(dBFS),断音次数,设备故障\n"
                                  "2024-03-14,08:00:01,时间表1,上课铃,08:00:00,开始播放,,1,,,,,,\n"
                                  "2024-03-14,08:00:41,时间表1,上课铃,08:00:00,停止播放,,1,,39.0,-6.0,-9.0,1,\n"));
}

// The box itself: a clock that network time does not keep right and a nearly full disk are
// problems of the check whatever the day holds; --check names the clock's state always.
TEST_F(TomorrowCheckTest, AnUnsynchronisedClockAndAFullDiskAreProblems)
{
    // Nothing plays, so only the clock and disk can decide the exit code.
    fridayPlays(QStringLiteral("无"));
    QString out;
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-03-15")}, &out), kCheckAllWell);
    EXPECT_TRUE(out.contains(QStringLiteral("时钟：时钟已与网络时间同步（systemd-timedated）\n"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("磁盘：程序文件夹所在的磁盘还有10240 MB可用空间\n"))) << qPrintable(out);

    clockState.sync = ClockState::Sync::no;
    clockState.ntpEnabled = false;
    // 99 MiB is under the 100 MB floor, so with the unsynchronised clock the check counts two
    // problems.
    freeBytes = 99LL * 1024 * 1024;
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-03-15")}, &out), kCheckFoundProblems);
    EXPECT_TRUE(out.contains(QStringLiteral("发现2个问题：\n时钟没有与网络时间同步"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("程序文件夹所在的磁盘只剩99 MB可用空间（少于100 MB）"))) << qPrintable(out);

    // What cannot be told is no problem: the check says so and goes on.
    clockState = ClockState{ClockState::Sync::unknown, {}, false, QStringLiteral("adjtimex: Operation not permitted")};
    // Exactly 100 MiB passes, so the floor is strictly below 100 MB; an unknown clock state is
    // reported with its error text but not counted.
    freeBytes = 100LL * 1024 * 1024;
    EXPECT_EQ(terminal({QStringLiteral("--check"), QStringLiteral("2024-03-15")}, &out), kCheckAllWell);
    EXPECT_TRUE(out.contains(QStringLiteral("无法确定时钟是否与网络时间同步（adjtimex: Operation not permitted）")))
        << qPrintable(out);
}

// While the program runs the first tab says what is wrong with the box, and clears it when
// it is right again; the same state told twice is told once.
TEST_F(TomorrowCheckTest, TheBoxWatchPutsTheClockAndTheDiskOnTheFirstTab)
{
    // The bus connection has no timedated behind it, so the watch reads the kernel state supplied
    // next.
    ClockSyncWatch clock(QDBusConnection(QStringLiteral("no bus"))); // no timedated: the kernel
    ClockState kernel{ClockState::Sync::no, QStringLiteral("adjtimex"), false, {}};
    clock.setKernelState([&kernel] { return kernel; });
    qint64 free = 50LL * 1024 * 1024;
    // The disk function reads free through its reference, so later assignments change what
    // checkDisk sees.
    BoxWatch watch(path(QString()), &clock, nullptr, [&free](const QString &) { return free; });
    QStringList notices;
    QObject::connect(&watch, &BoxWatch::notice, [&notices](const QString &key, const QString &text, bool warning) {
        // Each notice is kept as key, first 12 characters of its text, and the warning flag as 1
        // or 0.
        notices.append(QStringLiteral("%1|%2|%3").arg(key, text.left(12)).arg(warning));
    });
    // start checks both at once and reports the disk before the clock.
    watch.start();
    EXPECT_EQ(notices, (QStringList{QStringLiteral("disk|程序文件夹所在的磁盘只剩|1"), QStringLiteral("clock|时钟没有与网络时间同步（|1")}));
    EXPECT_EQ(watch.clockProblemNow(), QStringLiteral("时钟没有与网络时间同步（adjtimex）"));
    EXPECT_TRUE(watch.diskProblemNow().startsWith(QStringLiteral("程序文件夹所在的磁盘只剩50 MB")));

    // The same states again must raise no notice.
    notices.clear();
    watch.checkDisk();
    clock.check();
    EXPECT_TRUE(notices.isEmpty()) << qPrintable(notices.join(QLatin1Char(',')));
    // Once both are right, each key is cleared once with empty text and no warning.
    free = 200LL * 1024 * 1024;
    kernel.sync = ClockState::Sync::yes;
    watch.checkDisk();
    clock.check();
    EXPECT_EQ(notices, (QStringList{QStringLiteral("disk||0"), QStringLiteral("clock||0")}));
    EXPECT_EQ(watch.clockProblemNow(), QString());
}

TEST_F(TomorrowCheckTest, EveningCheckRunsOnceADayFromTheSetTime)
{
    QDateTime now(QDate(2024, 3, 14), QTime(17, 59, 59));
    QString at = QStringLiteral("18:00:00");
    int runs = 0;
    // The three callbacks supply the time now, the set time as text, and what to run.
    EveningCheck evening([&now] { return now; }, [&at] { return at; }, [&runs] { ++runs; });
    evening.tick();
    EXPECT_EQ(runs, 0);
    now = now.addSecs(1);
    // 18:00:00 reaches the set time and runs; the tick at 18:00:30 the same day does not run
    // again.
    evening.tick();
    now = now.addSecs(30);
    evening.tick();
    EXPECT_EQ(runs, 1);
    now = QDateTime(QDate(2024, 3, 15), QTime(20, 0)); // started late the next day: checks at once
    evening.tick();
    EXPECT_EQ(runs, 2);
    // A set time that does not parse is never reached, so the next day's 20:00 tick runs nothing.
    at = QStringLiteral("six pm");
    now = now.addDays(1);
    evening.tick();
    EXPECT_EQ(runs, 2);
}

} // namespace
