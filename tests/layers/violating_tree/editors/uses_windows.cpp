// Planted for the layer check's own test: editors/ may not include windows/.
#include "windows/control_window.h"
