#pragma once
// The window's typed stores, made once over its data module by app/ and handed down to the
// editors that need them; each store says when its data changed.
//
// Thread ownership: the window's thread.

#include "db/broadcast_store.h"
#include "db/calendar_store.h"
#include "db/song_list_store.h"
#include "db/timetable_store.h"
#include "db/user_store.h"
#include "db/week_store.h"

class StoreSet
{
public:
    explicit StoreSet(StoreSource &source)
        : timetables(source),
          week(source),
          songLists(source),
          broadcasts(source),
          calendar(source),
          users(source)
    {}

    TimetableStore timetables;
    WeekStore week;
    SongListStore songLists;
    BroadcastStore broadcasts;
    CalendarStore calendar;
    UserStore users;
};
