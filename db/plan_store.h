#pragma once
// Today's plan as the database keeps it: the rows of b_sjbjr (one per programme of today's
// timetable, with its state) and today's state b_jrzt (the date the rows were resolved for,
// today's timetable name, the programme playing now). The bell core keeps the plan in memory
// and writes every change here; nothing here decides anything.
//
// Thread ownership: a store is used on the thread that opened its connection. Every call
// throws DbError when the database refuses (locked, full, read-only, gone).

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One programme of today's plan: a row of b_sjbjr (and, read by the resolution, of b_sjb).
struct TodayEntry
{
    int iid = 0;       // key of the row (b_sjbjr; b_sjb for a timetable row)
    QString sjmc;      // timetable name
    QString jmmc;      // programme name
    QString kssj;      // start time of day "HH:MM:SS", as stored
    QString jssj;      // end time of day "HH:MM:SS", as stored
    QString wjpath;    // file, song list name, folder or network address, by wjbz
    QString bfsc;      // play duration "HH:MM:SS"
    QString bffs;      // play mode
    QString bfzt;      // play state text: "未播放", "已播放", "未能播放"
    QString wjbz;      // kind: "1" file, "2" song list, "3" folder, "4" network address
    QString over;      // "N" waiting, "Y" done or past
    double yldx = 100; // volume in percent
    int ixh = 0;       // position in today's timetable
    // Key of the timetable row (b_sjb) it was resolved from; 0 when not known (read back from
    // b_sjbjr). Kept in memory only, to tell an edited programme from a new one.
    int sourceIid = 0;
    // What went partly wrong with it today (songs of its list missing), for the grid's orange;
    // kept in memory and found again in the as-run log at a start.
    QString problem;

    bool waiting() const { return over == QStringLiteral("N"); }
    friend bool operator==(const TodayEntry &, const TodayEntry &) = default;
};
Q_DECLARE_METATYPE(TodayEntry)

// The programme that was playing when today's state was last written; empty iid when none.
struct PlayingNote
{
    int iid = 0;
    QString jmmc;
    QString kssj;
    QDateTime since; // when it started
};

struct TodayState
{
    QDate date;      // the day today's rows were resolved for; invalid when unknown
    QString sjmc;    // today's timetable name as the resolution chose it
    PlayingNote playing;
};

struct StatementResult;
// A row of a result over b_sjbjr or b_sjb as an entry; times in the "HH:MM:SS" form.
TodayEntry todayEntryFromResult(const StatementResult &result, size_t row);

class PlanStore
{
public:
    explicit PlanStore(QString connectionName)
        : connection_(std::move(connectionName))
    {}

    TodayState state();
    // Every row of b_sjbjr by start time (rows of one start time by key).
    QList<TodayEntry> rows();

    // Replaces today's rows and the date they belong to, in one transaction: a failure leaves
    // the previous rows and date as they were.
    void replace(const QDate &date, const QString &sjmc, const QList<TodayEntry> &rows);
    // Sets the state of one row.
    void mark(int iid, const QString &over, const QString &bfzt);
    // Notes the programme playing now (iid 0: none).
    void notePlaying(const PlayingNote &note);

private:
    QString connection_;
};
