#pragma once
// The timetables as the resolution of today's plan reads them: the holidays (x_jrb), the
// weekly assignment (x_sjbsz), the programmes of one timetable (b_sjb) and the songs of a
// saved song list (b_gqlbmxbak). Read from the local file, which holds the mirror of the
// shared tables when a timetable server is used.
//
// Thread ownership: used on the thread that opened its connection. Every call throws
// DbError when the database refuses.

#include "db/plan_store.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class TimetableStore
{
public:
    explicit TimetableStore(QString connectionName)
        : connection_(std::move(connectionName))
    {}

    // True when some holiday date equals `date` (a date stored with a time of day other than
    // midnight never does).
    bool isHoliday(const QDate &date);
    // The timetable assigned to a weekday ("星期一" ... "星期日"): the text of its column, "无"
    // for none; empty when the weekly assignment has no row.
    QString timetableFor(const QString &weekdayName);
    // The programmes of one timetable by start time; iid is the key in b_sjb.
    QList<TodayEntry> programmesOf(const QString &sjmc);
    // The songs of a saved song list, in play order.
    QStringList songListPaths(const QString &lbmc);

private:
    QString connection_;
};
