#pragma once

// Turns one entry of today's timetable into the main player's play list: a file, the
// songs of a saved song list, the MP3 then WAV then MIDI files of a folder, or a network
// address handed to the stream player. Files that do not exist are left out.

#include "db/plan_store.h"
#include "scheduler/broadcast_player.h"

#include <functional>

// The songs of a saved song list by its name, in play order (TimetableStore::songListPaths).
using SongListLookup = std::function<QStringList(const QString &lbmc)>;

// The existing files one programme plays, in play order; none for a network address or
// an unknown kind.
QStringList programmeFiles(const TodayEntry &entry, const SongListLookup &songLists, FolderScanner &scanner);

// Why a programme of kind "1" to "3" has nothing to play, in the words of the as-run log
// (file missing, folder empty or missing, song list empty); for another kind, that it
// cannot be played.
QString emptyProgrammeReason(const TodayEntry &entry, const SongListLookup &songLists);

// Empties the play list and fills it with `files` (written to the list file once, after the
// last), or, for a network address (kind "4"), starts the address on the stream player;
// selects the first item.
void applyPlayList(const TodayEntry &entry, const QStringList &files, BroadcastPlayer &player);

// programmeFiles() then applyPlayList(). Returns the number of files listed; -1 for a
// network address.
int fillPlayList(const TodayEntry &entry, BroadcastPlayer &player, const SongListLookup &songLists,
                 FolderScanner &scanner);
