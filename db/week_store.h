#pragma once
// The week: which timetable plays on each weekday (x_sjbsz, one row; "无" for none) and the
// holidays (x_jrb). Read by today's resolution and tomorrow's check, read and changed by the
// weekly assignment tab. Shared tables (see StoreSource).
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/calendar_store.h"
#include "db/store_source.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

struct Holiday
{
    int iid = 0;
    QString rq; // as stored: 'YYYY-MM-DD', or with a time of day
};

class WeekStore : public QObject
{
    Q_OBJECT
public:
    explicit WeekStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    // The seven timetable names, Monday first; empty when the table has no row.
    QStringList weekly();
    // The timetable of a weekday ("星期一" ... "星期日"): its column's text; empty without a row.
    QString timetableFor(const QString &weekdayName);
    // Saves the seven names, Monday first, in one transaction; puts the row back when the
    // table lost it.
    void saveWeekly(const QStringList &monToSun);

    // What a date plays and why: a special day, else a holiday, else the weekday's timetable
    // (CalendarStore).
    DayAssignment dayOf(const QDate &date) { return CalendarStore(source_).dayOf(date); }

    QList<Holiday> holidays();
    // True when some holiday equals `date` (one stored with a time other than midnight never
    // does).
    bool isHoliday(const QDate &date);
    // `rq`: a QDate or a QDateTime, stored in the database's text forms.
    void addHoliday(const QVariant &rq);
    void deleteHoliday(int iid);

Q_SIGNALS:
    void changed();

private:
    StoreSource &source_;
};
