// Planted for the layer check's own test: platform/ may include only core/.
#include "player/main_player.h"
