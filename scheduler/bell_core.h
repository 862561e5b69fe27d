#pragma once
// The bell core: today's plan in memory, the start and stop of every programme on its second,
// the marks of today's table and the as-run log. It decides bells from the plan alone: it never
// reads a widget, never waits on the network, waits on a database lock at most its busy
// timeout, and keeps ringing when the database refuses its writes (they wait in order and are
// written when the database takes them again).
//
// The players, the window, the pop-up menu's overrides and any other client talk to it through
// its slots (queued calls) and its signals. It drives the player that sounds a programme with
// playRequested()/stopRequested() and is told the outcome through the report slots.
//
// Thread ownership: a BellCore lives on the bell core's thread (BellCoreThread moves it there
// before start()). Its slots run there and its signals are emitted there; its connection,
// stores, timers, plan and write queue belong to that thread. Clients call its slots only
// queued (QMetaObject::invokeMethod with Qt::QueuedConnection, or a queued connection) and
// never read its state directly while the thread runs. In tests it lives on the test's thread
// with timers off, and the test calls tick() with a clock it moves.
//
// Error convention of the scheduler layer: what fails while the day runs is never thrown out
// of a slot; it becomes an as-run row (a programme that did not play and why) and a notice in
// the user's words (notice(), cleared with an empty text when the trouble ends). Helpers that
// read the database (today_plan.h, tomorrow_check.h) pass the database's DbError on to their
// caller, which reports it.

#include "db/as_run_log.h"
#include "db/plan_store.h"
#include "scheduler/broadcast_player.h"
#include "scheduler/programme_outcome.h"
#include "scheduler/programme_request.h"
#include "scheduler/today_plan.h"
#include "scheduler/write_queue.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class LocalConnection;
class LocalSource;
class PlanStore;
class ServiceNotifier;
class QTimer;
class SongListStore;
class TimetableStore;
class WeekStore;

struct BellCoreConfig
{
    // The database file; the core opens a connection of its own on its thread. Tests give
    // instead the name of a connection already open on their thread.
    QString databasePath;
    QString connectionName;
    // Longest wait on a database lock held elsewhere, per statement.
    int busyTimeoutMs = 200;
    // A database that must not be changed (made by a newer program): read, never written.
    bool readOnly = false;

    // The wall clock (appClock() when empty), and a clock in milliseconds that neither a
    // step of the wall clock nor a suspend moves out of step with real time (CLOCK_BOOTTIME
    // when empty): a programme's length is measured on it, and a wall clock that moves
    // differently from it was stepped.
    std::function<QDateTime()> now;
    std::function<qint64()> steadyMs;

    // What the settings file said at start about the last resolution (strrqr), and whether
    // the file could be read at all. The date of today's table is kept in the database; a
    // settings file that is missing, unreadable or disagrees with it leads to a fresh
    // resolution, never to another day's rows being taken for today's.
    enum class SettingsFile { read, missing, unreadable };
    SettingsFile settingsFile = SettingsFile::read;
    QString settingsDate;

    bool usesServer = false;     // ask for the mirror of the timetable server before a resolution
    bool timers = true;          // false: nothing fires by itself (tests call tick())

    // Lists a folder's files for a mask; used on the core's thread.
    FolderScanner *scanner = nullptr;
    // Checks the first file of a programme while it is prepared: empty when it plays, else why
    // not. Used on the core's thread; none: every existing file counts as playable.
    std::function<QString(const QString &path)> checkFile;

    // The service manager: told READY once today's plan is loaded and STOPPING at the end,
    // and pinged (WATCHDOG) while the core is healthy, every watchdogIntervalMs(). Used on
    // the core's thread; none: not run as a service. Outlives the core.
    ServiceNotifier *service = nullptr;
    // systemd restarted the program because its watchdog pings stopped: the start says so,
    // and a programme the hang cut short is told with that reason.
    bool restartedByWatchdog = false;
};

class BellCore : public QObject
{
    Q_OBJECT
public:
    // A programme is prepared (files listed, first file checked) this long before its start.
    static constexpr int kPrepareSeconds = 5;
    // A wall clock that moved this much more or less than the steady clock was stepped.
    static constexpr qint64 kClockJumpMs = 2000;
    // The safety tick, which also retries refused writes.
    static constexpr int kTickMs = 1500;
    // How long a programme's end row waits for the player's last report (the level of the
    // track it stopped) before it is written with what has come.
    static constexpr int kLevelWaitMs = 2000;
    // A timer of the core that fires this much after its time means the core's thread was
    // held (a hang, a statement that would not end): no watchdog ping until one is on time.
    static constexpr int kLateMs = 2000;

    explicit BellCore(BellCoreConfig config, QObject *parent = nullptr);
    ~BellCore() override;

    // --- State, for tests and for the core's own thread ---
    const TodayPlan &plan() const { return plan_; }
    int runningIid() const { return running_ ? running_->entry.iid : 0; }
    // The running programme's stop time "H:mm:ss"; empty when none runs.
    QString stopTime() const;
    bool automatic() const { return automatic_; }
    bool halted() const { return halted_; }
    int pendingWrites() const { return writes_.pending(); }
    // When the core next wants to look at the clock (a start, a stop, a preparation, the
    // day's end); its precise timer is armed for it.
    QDateTime nextWake() const { return nextWake_; }
    bool writesFailing() const { return writes_.failing(); }
    // The last of its timers fired on time (and not too long ago): the core answers.
    bool healthy() const;

public Q_SLOTS:
    // Opens the database, takes today's plan from it or resolves it, and starts deciding.
    void start();
    // Tries the waiting writes once more and closes the connection.
    void stop();
    // Looks at the clock: ends, starts and marks what is due, retries writes, arms the timers.
    void tick();

    // "手工重导入时间表": resolves today's timetable again, keeping what already ran.
    void reimport();
    // A timetable, the weekly assignment, the holidays or the calendar were saved: today's
    // plan follows at once (with a timetable server, once the server's copy is in the
    // mirror), keeping what already ran.
    void timetablesChanged();
    // The mirror of the timetable server was refreshed (or could not be): `fromServer` when
    // the copy is the server's own; `notice` for the first tab, empty when all is well.
    void mirrorRefreshed(bool fromServer, const QString &notice);

    // The pop-up menu's overrides: play an entry now (not counted as the scheduled programme),
    // stop it, switch automatic playing off and on.
    void playByHand(int iid);
    void stopByHand();
    // Plays one file now, by hand, like a programme started from the menu (the web console's
    // "play a file now"); `who` names who asked, for the as-run row.
    void playFileByHand(const QString &path, const QString &who);
    // Ends the scheduled programme that runs now, before its stop time: logged as stopped by
    // hand (`who` names who asked) and marked as ended; without one, stops what plays by hand.
    void stopRunning(const QString &who);
    void setAutomatic(bool on);
    // The program is shutting down: nothing more is started.
    void halt();
    // For tests of the watchdog: the core's thread does nothing for `ms` (as a hang would).
    void hold(int ms);
    // A row of another part of the program (tomorrow's check, a shutdown, a sleep), written in
    // order with the core's own and kept while the database refuses.
    void logRecord(const AsRunRecord &record);

    // Reports of the player about the programme started with `run`.
    void itemPlayed(quint64 run, const QString &path);
    void itemFailed(quint64 run, const QString &path, const QString &reason);
    void outputFailed(quint64 run);
    void streamPlayed(quint64 run);
    void streamFailed(quint64 run, const QString &detail);
    // What went to the sound device since the player's last report of `run`.
    void levelMeasured(quint64 run, const RingLevel &level);
    // The player stopped the scheduled programme `run`: all its reports are in, and the
    // programme's end row is written (silent: "播放无声").
    void playerStopped(quint64 run);

Q_SIGNALS:
    // Today's plan changed (resolved, marked, edited); the window's grid shows it.
    void planChanged(const TodayPlan &plan);
    // The plan's day, timetable and holiday, whenever they become known or change (taken from
    // the database at start, resolved, edited): the settings keep the date, the header shows
    // the timetable and the holiday notice.
    void resolved(const QDate &date, const QString &timetableName, bool holiday);
    // After reimport(): how many programmes changed.
    void reimported(int changedProgrammes);

    // The player: sound this programme now; end the scheduled programme; stop everything
    // (and empty the play list).
    void playRequested(const ProgrammeStart &start);
    void stopRequested(quint64 run, const QString &kind);
    void stopAllRequested(bool stopPlayback, bool clearList);

    void programmeStarted(const TodayEntry &entry, const QString &stopTime);
    void programmeEnded(int iid, bool played);
    // A row holding a problem was logged (at the event, whether or not it is written yet).
    void problemLogged(const AsRunRecord &record);
    // What went to the sound device for programme `name`, known once it ended.
    void soundMeasured(const QString &name, const RingLevel &level);
    // A line for the first tab under a key ("database", "plan", "server"); empty clears it.
    // `warning`: something is wrong (shown in orange), else information.
    void notice(const QString &key, const QString &text, bool warning);
    // A programme ended and none is left waiting today (the day-end shutdown's moment).
    void lastProgrammeEnded();
    // Refresh the mirror of the timetable server (answered by mirrorRefreshed()).
    void mirrorRefreshRequested();

private:
    struct Running
    {
        quint64 run = 0;
        TodayEntry entry; // as it was when it started
        int stopSeconds = 0;
        QDate date;
        qint64 steadyStart = 0;
        qint64 plannedMs = 0; // from its start to its stop time, on the steady clock
        int items = -1;       // files in its play list; -1 for a stream
        bool failureLogged = false;
        ProgrammeOutcome outcome;
    };
    struct Prepared
    {
        int iid = 0;
        TodayEntry entry;
        QStringList files;
        QList<std::pair<QString, QString>> refused; // first files that failed the check, and why
        QStringList missing; // songs of its list whose files are gone
        QDateTime at;
    };
    // A programme's end row waiting for the player's last report of it.
    struct HeldEnd
    {
        quint64 run = 0;
        int iid = 0;
        QDate date;
        qint64 deadline = 0; // on the steady clock
        AsRunRecord record;  // its level so far in record.level
    };
    struct ClockStep
    {
        bool stepped = false;
        QDateTime from; // where the wall clock would be without the step
        QDateTime to;
    };

    bool openDatabase();
    void loadOrResolve(const QDateTime &now);
    // The problems of today's programmes that ran (partial, silent, a device lost), from
    // today's as-run rows.
    void restoreProblems(const QDate &today);
    void resolveDay(const QDateTime &now, const QString &why);
    // Resolves today again and carries the marks over; false when the timetables could not be read.
    bool mergeResolution(const QDateTime &now, PlanChanges *changes, bool *headerChanged);
    // Today's plan resolved again after an edit, what ran kept, the changes told.
    void applyEdits();
    void publish();

    ClockStep watchClock(const QDateTime &now, qint64 steady);
    bool endIsDue(const QDateTime &now, qint64 steady) const;
    void endProgramme(const QDateTime &now);
    void scan(const QDateTime &now, const ClockStep &step);
    void startEntry(const TodayEntry &entry, int stopSeconds, const QDateTime &now, qint64 steady);
    Prepared prepare(const TodayEntry &entry, const QDateTime &now);
    void prepareNext(const QDateTime &now);
    void arm(const QDateTime &now, qint64 steady);
    // A timer fired: how late it was decides whether the core is healthy.
    void timerFired(qint64 due);
    void watchdogTick();
    QString serviceStatus() const;
    void sweepMissedAtStart(const QDateTime &now);

    void write(const QString &what, WriteQueue::Write write);
    void mark(TodayEntry &entry, const QString &over, const QString &bfzt);
    void writePlan();
    void notePlaying(const PlayingNote &note);
    void log(const AsRunRecord &record);
    void writeRow(const AsRunRecord &record);
    // Writes the held end row (applying what its level says) and the rows behind it.
    void releaseHeldEnd();
    AsRunRecord entryRecord(const TodayEntry &entry, const QString &event, const QString &reason, int items) const;
    void logEntry(const TodayEntry &entry, const QString &event, const QString &reason, int items = -1);
    // A row about the whole plan (resolved, edited), with its number of programmes.
    void logPlan(const QDateTime &now, const QString &event, const QString &content);
    // The plan's timetable as the log names it ("节假日，不播放" on a holiday).
    QString planName() const;
    QStringList songList(const QString &lbmc);
    QString connection() const;

    BellCoreConfig c_;
    std::unique_ptr<LocalConnection> ownConnection_;
    std::unique_ptr<LocalSource> source_;
    std::unique_ptr<PlanStore> planStore_;
    std::unique_ptr<TimetableStore> timetables_;
    std::unique_ptr<WeekStore> week_;
    std::unique_ptr<SongListStore> songLists_;
    std::unique_ptr<AsRunLog> asRun_;
    WriteQueue writes_;

    QTimer *timer_ = nullptr;  // precise, single shot: the next start, stop or preparation
    QTimer *safety_ = nullptr; // the safety tick
    QTimer *watchdog_ = nullptr; // pings the service manager while healthy
    qint64 timerDue_ = 0;        // steady ms at which timer_ is due
    qint64 safetyDue_ = 0;       // likewise safety_
    qint64 lastTimerAt_ = 0;     // steady ms of the last timer that fired
    qint64 lastTimerLateMs_ = 0; // and how late it was
    bool lateReported_ = false;

    TodayPlan plan_;
    bool started_ = false;
    bool starting_ = false;
    bool databaseOpen_ = false;
    bool needsResolution_ = false; // today's plan could not be resolved yet (retried each tick)
    QString resolutionWhy_;
    int nextIid_ = 1;
    std::optional<Running> running_;
    std::optional<Prepared> prepared_;
    std::optional<HeldEnd> heldEnd_;
    QList<AsRunRecord> heldRows_; // logged while an end row waits, written after it
    quint64 runSerial_ = 0;
    bool automatic_ = true;
    bool halted_ = false;
    bool sweptAtStart_ = false;
    QSet<int> interrupted_; // entries cut short by the last run's end, told as such
    std::optional<TodayEntry> byHand_;
    QDateTime reimportWaitsForMirror_; // a re-import waiting for the server's copy, since then
    bool editWaitsForMirror_ = false;  // an edit on the server waits for its copy into the mirror
    QDateTime lastWall_;
    qint64 lastSteady_ = 0;
    QDateTime nextWake_;
};

// Owns the bell core's thread: makes the core and moves it to a thread of its own; start()
// lets it begin (once its player is connected); destruction stops the core (its last writes)
// and ends the thread.
//
// Thread ownership: made and destroyed on the window's thread.
class BellCoreThread
{
public:
    explicit BellCoreThread(BellCoreConfig config);
    ~BellCoreThread();
    BellCoreThread(const BellCoreThread &) = delete;
    BellCoreThread &operator=(const BellCoreThread &) = delete;

    void start();
    // For connections and queued calls only (see BellCore).
    BellCore *core() const { return core_; }

private:
    class QThread *thread_;
    BellCore *core_;
};

// Registers the core's value types for queued connections (idempotent).
void registerBellCoreTypes();

// Milliseconds of CLOCK_BOOTTIME: steady across steps of the wall clock, counting suspend.
qint64 boottimeMs();
