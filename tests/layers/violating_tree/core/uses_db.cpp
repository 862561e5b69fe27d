// Planted for the layer check's own test: core/ may include nothing of the program.
#include "db/dbhouse.h"
