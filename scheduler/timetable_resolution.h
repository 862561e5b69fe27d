#pragma once
// What a day's timetable is, as the resolution decides it (tomorrow's check and the terminal
// ask it for other days): whether the day is a holiday and which timetable its weekday has.
// Read from the local file, which holds the mirror of the shared tables when a server is used.

#include <QDate>
#include <QString>

class Tdbhouse;

// True when some holiday date of x_jrb equals the date (a holiday stored with a time part
// other than midnight never does). Throws DbError.
bool isHoliday(Tdbhouse &db, const QDate &date);

// The timetable assigned to a weekday name: the x_sjbsz column's text; empty when the table
// has no row. Throws DbError.
QString timetableNameFor(Tdbhouse &db, const QString &weekdayName);
