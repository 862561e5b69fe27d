#pragma once
// Puts the editors into the main window's tabs and registers what each tab loads when it
// is selected.

class StoreSet;
class TForm1;

// "时间表编辑": the timetable editor and, through it, the programme editor. Every change of
// the timetable store is passed on to today's plan.
void installEditors(TForm1 &main, StoreSet &stores);
