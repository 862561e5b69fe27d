#pragma once
// What the bell core asks of the player that sounds a programme: one start, with everything
// the player needs already decided (the files, the volume, the modes), so that starting costs
// the player nothing but pressing Play.

#include "db/plan_store.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

struct ProgrammeStart
{
    quint64 run = 0; // serial of this start; the player's reports carry it back
    TodayEntry entry;
    QStringList files;      // the play list; empty for a network address
    bool byHand = false;    // started from the pop-up menu: the player's volume and modes stay
    int volumePosition = 0; // main volume slider 0..169 (scheduled starts)
    bool randomMode = false;
    bool loopMode = false;
};
Q_DECLARE_METATYPE(ProgrammeStart)
