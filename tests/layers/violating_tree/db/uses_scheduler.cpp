// Planted for the layer check's own test: db/ may include only core/.
#include "scheduler/bell_core.h"
