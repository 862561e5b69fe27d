// Planted for the layer check's own test: scheduler/ may not include the editors.
#include "editors/timetable_editor.h"
