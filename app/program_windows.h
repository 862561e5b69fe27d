#pragma once
// The program's windows as the entry routine makes them: the main window with its tabs
// filled (editors, song lists, settings, help, manual player), the secondary windows in
// their order, the data module, the main player and the auxiliary windows wired to it,
// and the as-run log. The program-wide pointers (Form1 ... Form9) point at them while
// they live. Destroying it takes the scheduler, player and library down before the
// windows they live in.
//
// Tests make the same set, so whatever the program shows is what they walk.

#include <memory>

class AsRunLogWindow;
class MainWindowWiring;
class TForm1;

class ProgramWindows
{
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    TForm1 &main();
    MainWindowWiring &wiring() { return *wiring_; }
    AsRunLogWindow *asRunLog() const { return asRunLog_; }

private:
    std::unique_ptr<MainWindowWiring> wiring_;
    AsRunLogWindow *asRunLog_ = nullptr; // owned by the main window
};
