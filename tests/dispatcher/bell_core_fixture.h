#pragma once

#include "fakes.h"

#include "db/as_run_log.h"
#include "scheduler/bell_core.h"
#include "scheduler/programme_player.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// The bell core over a fresh program folder's database, on the test's own thread with its
// timers off, driving the real programme player, player adapter and main player, whose
// sound devices are stand-ins (fakes.h). The test moves the wall clock and the steady clock
// and calls tick() as the core's timers would; what the devices tell arrives between ticks.
class BellCoreFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (core)
            core->stop();
    }

    // Starts the core at the clock's time (makes it only, when `begin` is false). By default
    // today's rows are taken as they stand (the database and the settings both say they are
    // today's).
    void startCore(bool begin = true)
    {
        if (rowsAreToday)
            t.belongTo(day);
        BellCoreConfig c;
        // The core's own connection (as in the program, with its short lock wait), or the
        // test's, where a test changes that connection's behaviour.
        if (ownConnection)
            c.databasePath = dbhouse().path();
        else
            c.connectionName = dbhouse().connectionName();
        c.now = [this] { return clock; };
        c.steadyMs = [this] { return steady; };
        c.settingsFile = settingsFile;
        c.settingsDate = settingsDate;
        c.timers = false;
        c.usesServer = usesServer;
        c.restartedByWatchdog = restartedByWatchdog;
        c.scanner = &scanner;
        c.checkFile = [this](const QString &path) {
            return unplayable.contains(path) ? QStringLiteral("文件已损坏或不是音频文件：%1").arg(path) : QString();
        };
        programmePlayer.reset();
        core = std::make_unique<BellCore>(c);
        programmePlayer = std::make_unique<ProgrammePlayer>(player.broadcast());
        connectPlayer(core.get(), programmePlayer.get());
        if (begin) {
            core->start();
            settle();
        }
    }

    // What the sound devices tell (a track sounds, fails) reaches the player and the core.
    static void settle() { QCoreApplication::processEvents(); }

    void setTime(int h, int m, int s, int ms = 0) { clock = QDateTime(day, QTime(h, m, s, ms), Qt::UTC); }

    // Moves both clocks on in steps of `stepMs` up to `until` (on the same day), ticking the
    // core at every step.
    void runUntil(const QTime &until, int stepMs = 500)
    {
        while (clock.time() < until && clock.date() == day) {
            clock = clock.addMSecs(stepMs);
            steady += stepMs;
            core->tick();
            settle();
        }
    }

    // "event|reason" of every row of the day naming the programme, in order.
    QStringList logOf(const QString &jmmc, const QDate &date = {})
    {
        QStringList out;
        for (const AsRunRecord &r : asRunLog().day(date.isValid() ? date : day))
            if (r.jmmc == jmmc)
                out.append(r.event + QLatin1Char('|') + r.reason);
        return out;
    }
    QStringList eventsOf(const QString &event)
    {
        QStringList out;
        for (const AsRunRecord &r : asRunLog().day(day))
            if (r.event == event)
                out.append(r.jmmc + QLatin1Char('|') + r.content);
        return out;
    }
    static QString row(const QString &event, const QString &reason = {}) { return event + QLatin1Char('|') + reason; }

    const QDate day{2026, 12, 10};
    TodayTable t;
    MainPlayerRig player{t.dir.filePath(QStringLiteral("mplay.dll"))};
    MediaFolderScanner scanner;
    QStringList unplayable; // files the library's check refuses
    QDateTime clock{day, QTime(7, 0), Qt::UTC};
    qint64 steady = 1000000; // the steady clock: moves with `clock` unless a test steps the wall clock
    bool rowsAreToday = true;
    bool ownConnection = true;
    bool usesServer = false;
    bool restartedByWatchdog = false;
    BellCoreConfig::SettingsFile settingsFile = BellCoreConfig::SettingsFile::read;
    QString settingsDate = QStringLiteral("2026-12-10");
    std::unique_ptr<BellCore> core;
    std::unique_ptr<ProgrammePlayer> programmePlayer;
};

inline std::pair<QString, QString> playedState()
{
    return {QStringLiteral("Y"), QStringLiteral("已播放")};
}
inline std::pair<QString, QString> waitingState()
{
    return {QStringLiteral("N"), QStringLiteral("未播放")};
}
inline std::pair<QString, QString> pastState()
{
    return {QStringLiteral("Y"), QStringLiteral("未播放")};
}
inline std::pair<QString, QString> failedState()
{
    return {QStringLiteral("Y"), QStringLiteral("未能播放")};
}
