// Planted for the layer check's own test: the web console may not include the editors.
#include "editors/timetable_editor.h"
