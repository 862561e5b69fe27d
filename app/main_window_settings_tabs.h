#pragma once
// Fills the main window's tabs "时间表设置" (weekly assignment and holidays), "系统设置"
// (system parameters and broadcast content) and "帮助", registers what each loads when it
// is selected, and puts the help folder into the program folder when it is missing. Every
// change of the week store is passed on to today's plan.

#include <functional>

class QSlider;
class StoreSet;
class SystemSettingsTab;
class TForm1;

// `balance` is the control window's channel slider the start volume goes through (may be
// null: both channels).
// `applyWebConsole` restarts the web console after the tab saved its settings; the system
// settings tab is returned (its web console line follows the console).
SystemSettingsTab *installSettingsTabs(TForm1 &main, StoreSet &stores, QSlider *balance,
                                       std::function<void()> applyWebConsole = {});
