// Planted for the layer check's own test: player/ reaches the library only through its
// public header, and never the scheduler.
#include "sonvox/engine/player.h"
#include "scheduler/bell_core.h"
