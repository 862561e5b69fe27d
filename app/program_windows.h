#pragma once
// The program's windows as the entry routine makes them: the main window with its tabs
// filled (editors, song lists, settings, help, manual player), the secondary windows in
// their order, the typed stores over the data module, the main player and the auxiliary
// windows wired to it, and the as-run log. It owns them all and hands each window what it
// needs; nothing is reached through a program-wide pointer. Destroying it takes the
// scheduler, player and library down before the windows they live in.
//
// Tests make the same set, so whatever the program shows is what they walk.

#include <memory>

class AsRunLogWindow;
class MainWindowWiring;
class StoreSet;
class SystemSettingsTab;
class TForm1;
class TForm2;
class TForm3;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class SiteSync;
class WebConsole;

class ProgramWindows
{
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    TForm1 &main() { return *main_; }
    TForm2 &control() { return *control_; }
    TForm7 &about() { return *about_; }
    MainWindowWiring &wiring() { return *wiring_; }
    StoreSet &stores() { return *stores_; }
    AsRunLogWindow *asRunLog() const { return asRunLog_; }
    // Makes the web console once the scheduler runs (started when the settings ask for it),
    // and with a timetable server the site status.
    void startWebConsole();
    WebConsole *webConsole() const { return web_.get(); }

private:
    std::unique_ptr<TForm1> main_;
    std::unique_ptr<TForm2> control_;
    std::unique_ptr<TForm3> effects_;
    std::unique_ptr<TForm5> message_;
    std::unique_ptr<TForm6> compact_;
    std::unique_ptr<TForm7> about_;
    std::unique_ptr<TForm8> help_;
    std::unique_ptr<TForm9> addFolder_;
    std::unique_ptr<StoreSet> stores_;
    std::unique_ptr<MainWindowWiring> wiring_;
    std::unique_ptr<WebConsole> web_;
    std::unique_ptr<SiteSync> site_; // with a timetable server: this player's status and log there
    SystemSettingsTab *settingsTab_ = nullptr; // owned by the main window
    AsRunLogWindow *asRunLog_ = nullptr; // owned by the main window
};
