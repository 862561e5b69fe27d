// Planted for the layer check's own test: windows/ may not include recorder/.
#include "recorder/manual_player.h"
