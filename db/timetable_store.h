#pragma once
// The timetables: the programmes of every named timetable (b_sjb; one timetable is the rows
// sharing one sjmc). Read by today's resolution (programmesOf), and read and changed by the
// timetable editor, the programme dialog and any other way a programme is saved. A shared
// table: with a timetable server its statements go there while it answers (see StoreSource).
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/plan_store.h"
#include "db/store_source.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TimetableStore : public QObject
{
    Q_OBJECT
public:
    explicit TimetableStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    // The names of every timetable, in order.
    QStringList timetableNames();
    // The programmes of one timetable by start time (today's resolution); iid is b_sjb's key.
    QList<TodayEntry> programmesOf(const QString &sjmc);
    // The same in the editor's order (by timetable, then start time).
    QList<TodayEntry> programmesForEditor(const QString &sjmc);
    // The timetables with a programme that plays a saved song list.
    QStringList timetablesUsingList(const QString &lbmc);

    // Saves a programme: with `replacedIid` it replaces that row, else a programme of the same
    // timetable and name; the old row goes only together with the new one coming in.
    void saveProgramme(const TodayEntry &programme, int replacedIid);
    void deleteProgramme(int iid);
    void deleteTimetable(const QString &sjmc);
    // Copies every programme of `source` into `target`, whose programmes it replaces (volumes
    // rounded to whole numbers, halves to the even one); false when `source` has none.
    bool importTimetable(const QString &source, const QString &target);

Q_SIGNALS:
    // A programme or timetable was saved, changed or deleted through this store.
    void changed();

private:
    StoreSource &source_;
};
