#pragma once
// The one check of a programme before it is saved, whichever way it comes (the programme
// dialog, the web console, an import): the required fields in screen order with the messages
// the user knows, what it plays (the kind), an end after its start, an existing file or
// folder, and the warnings told after the save (windows that overlap other programmes of the
// timetable, a folder with nothing to play).

#include "db/plan_store.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

// The play-mode texts a programme may have, in the order the dialog offers them.
const QStringList &programmePlayModes();

// True when the upper-cased extension of `path` (the text after the last dot of its name)
// contains "QK": the path names a song list.
bool isSongListPath(const QString &path);

// A programme as the user gave it.
struct ProgrammeDraft
{
    QString sjmc;              // timetable
    QString jmmc;              // programme name
    QTime start;               // whole seconds
    QTime end;                 // whole seconds
    QString path;              // file, song list, folder or network address
    bool folderChosen = false; // the path came from the folder chooser
    QString duration;          // "HH:MM:SS", as measured
    QString volume;            // percent as typed; empty means 100
    QString playMode;          // one of programmePlayModes(); empty when none was chosen
};

struct ProgrammeCheck
{
    // The first thing wrong, as the user is told it; empty when the programme may be saved.
    QString error;
    // What is saved (kind decided, volume a number, state "未播放"), when it may be.
    TodayEntry programme;
    // Told after the save: overlapping windows, a folder with nothing to play.
    QStringList warnings;
};

// `timetable`: the programmes of the draft's timetable as they are; `replacedIid`: the row the
// save replaces (0 when adding: then a programme of the same name is the one replaced).
ProgrammeCheck checkProgramme(const ProgrammeDraft &draft, const QList<TodayEntry> &timetable, int replacedIid);
