// Planted for the layer check's own test: nothing below app/ includes app/.
#include "app/main_window.h"
