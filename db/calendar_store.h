#pragma once
// The calendar: special days and holidays that cover one date or a range of dates (x_rlb),
// beside the weekly assignment and the single holidays of x_jrb. Decides what a day plays:
// a special day first (its own timetable, or "无"), then a holiday, then the weekday's
// timetable. Today's resolution, tomorrow's check, the month view and the calendar import
// all ask it. A shared table (see StoreSource).
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/store_source.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Why a day plays what it plays.
enum class DayKind {
    weekday, // the weekly assignment
    holiday, // a holiday (a single date of x_jrb or a range): nothing plays
    special, // a special day: its own timetable, or "无"
};

// x_rlb.lx of a kind ("特殊日", "节假日").
QString dayKindText(DayKind kind);

struct CalendarRange
{
    int iid = 0;
    QDate first;
    QDate last;                      // included
    DayKind kind = DayKind::holiday; // holiday or special
    QString sjmc;                    // a special day's timetable, or "无"; empty for a holiday
    QString note;                    // "期末考试", "寒假"

    bool covers(const QDate &date) const { return first <= date && date <= last; }
    bool sameAs(const CalendarRange &o) const
    {
        return first == o.first && last == o.last && kind == o.kind && sjmc == o.sjmc && note == o.note;
    }
};

// What one day plays and why.
struct DayAssignment
{
    QDate date;
    QString weekday;          // "星期一" ... "星期日"
    DayKind kind = DayKind::weekday;
    QString timetable;        // what plays: a timetable name, "无" or empty for nothing
    QString weekdayTimetable; // the weekday's own timetable (also on a holiday or special day)
    QString note;

    bool plays() const { return kind != DayKind::holiday && !timetable.isEmpty() && timetable != QStringLiteral("无"); }
    // "正常作息（星期一）", "节假日：寒假", "特殊日：考试（期末考试）", "无（星期六）"
    QString describe() const;
    bool operator==(const DayAssignment &o) const
    {
        return date == o.date && kind == o.kind && timetable == o.timetable && note == o.note;
    }
};

// Everything that decides the days of a period, read at once: the weekly assignment, the
// single holidays and the calendar's ranges. Plain values, so a preview can add ranges
// without writing them.
struct CalendarRules
{
    QStringList weekly; // Monday first; empty without the assignment's row
    QSet<QDate> singleHolidays;
    QList<CalendarRange> ranges; // in order of entry: a later one wins over an earlier of its kind

    DayAssignment dayOf(const QDate &date) const;
};

class CalendarStore : public QObject
{
    Q_OBJECT
public:
    explicit CalendarStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    // The rules of the days from first to last.
    CalendarRules rules(const QDate &first, const QDate &last);
    DayAssignment dayOf(const QDate &date) { return rules(date, date).dayOf(date); }
    QList<CalendarRange> ranges();

    // Sets first..last to a special day or a holiday: what the calendar held on those days is
    // taken off first (ranges reaching beyond are cut, single holidays stay), so the new
    // setting is what the days show. One transaction.
    void setRange(const CalendarRange &range);
    // Takes every special day and holiday off first..last, single holidays too. One
    // transaction.
    void clearRange(const QDate &first, const QDate &last);
    // Adds ranges as they are (an import), in one transaction; one the calendar already holds
    // alike is not added twice. Returns how many were added.
    int addRanges(const QList<CalendarRange> &ranges);

Q_SIGNALS:
    void changed();

private:
    QList<CalendarRange> rangesBetween(const QDate &first, const QDate &last);
    void insert(const CalendarRange &range);
    // Cuts first..last out of the ranges that reach into it.
    void cut(const QDate &first, const QDate &last);

    StoreSource &source_;
};
