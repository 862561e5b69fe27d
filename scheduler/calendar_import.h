#pragma once
// Importing a calendar file (.ics, RFC 5545, read with libical) into the calendar: every
// event becomes a holiday over its dates, or, when its summary contains the word of a mapping
// rule, a special day with the rule's timetable. All-day events take their dates; timed
// events the local date(s) they fall on; RRULE repeats (any frequency, UNTIL, COUNT) with
// EXDATE taken out; an event of several days stays one range. Dates before today are left
// out (they no longer change what plays); a repeat without an end is followed for two years.
//
// The preview tells every date whose day would change (what it is now, what it would be);
// nothing is written until applyImport, which adds the ranges in one transaction.

#include "db/calendar_store.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// One occurrence of an event: the days it covers (local dates).
struct CalendarEvent
{
    QDate first;
    QDate last; // included
    QString summary;
    int line = 0; // the line of its BEGIN:VEVENT
};

struct CalendarFile
{
    bool ok = false;
    QString error;  // why the file is refused ("" when ok)
    int line = 0;   // the line the error is on (0: the whole file)
    QList<CalendarEvent> events;
    int pastLeftOut = 0; // occurrences that ended before `from`

    // "第12行：……" or the reason alone.
    QString errorText() const;
};

// Reads calendar text (UTF-8, else GB18030); occurrences that end before `from` are left
// out, and repeats are followed up to `until`.
CalendarFile parseCalendar(const QByteArray &text, const QDate &from, const QDate &until);
// Reads a file; a file that cannot be opened is refused with the system's reason.
CalendarFile readCalendarFile(const QString &path, const QDate &from, const QDate &until);

// An event whose summary contains `word` becomes a special day with `timetable` ("无": nothing
// plays). The first rule that matches wins; no rule: a holiday.
struct MappingRule
{
    QString word;
    QString timetable;
};
// "考试=考试时间表" (the terminal's --rule); false when there is no "=" or a side is empty.
bool parseMappingRule(const QString &text, MappingRule *rule);

CalendarRange mapEvent(const CalendarEvent &event, const QList<MappingRule> &rules);

struct PreviewDay
{
    QDate date;
    DayAssignment now;
    DayAssignment after;
    QString summary;
};

struct CalendarImport
{
    QList<CalendarRange> ranges; // what applyImport adds
    QList<PreviewDay> changes;   // every date whose day changes, in date order
    int dates = 0;               // dates the file covers (from today on)
    int pastLeftOut = 0;
};

// What importing the events would do; reads the calendar, writes nothing.
CalendarImport previewImport(CalendarStore &calendar, const QList<CalendarEvent> &events,
                             const QList<MappingRule> &rules);
// Adds the ranges of a preview in one transaction; returns how many were added (a range the
// calendar already holds alike is not added again).
int applyImport(CalendarStore &calendar, const CalendarImport &import);

// The preview as lines: a heading with the counts, then "2027-01-20 星期三  正常作息（星期三） → 节假日：寒假".
QString importPreviewText(const CalendarImport &import);
