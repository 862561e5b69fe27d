/*
 * Builds every window, the typed stores over the data module and the main window wiring in the
 * constructor, then fills the main window's tabs and hands the auxiliary windows the wiring. The
 * web console and site status come later, through startWebConsole, and only once the scheduler
 * runs. The destructor resets members one by one in its own order instead of leaving it to the
 * reverse of declaration.
 */
#include "app/program_windows.h"

#include "app/main_window.h"
#include "app/main_window_as_run.h"
#include "app/main_window_editors.h"
#include "app/main_window_settings_tabs.h"
#include "app/main_window_song_lists.h"
#include "app/main_window_windows.h"
#include "app/main_window_wiring.h"
#include "app/web_console_wiring.h"
#include "core/message_box.h"
#include "db/dbhouse.h"
#include "db/stores.h"
#include "editors/system_settings.h"
#include "windows/about_window.h"
#include "windows/add_folder_dialog.h"
#include "windows/compact_player.h"
#include "windows/control_window.h"
#include "windows/effect_window.h"
#include "windows/help_window.h"
#include "windows/message_window.h"
#include "web/site_sync.h"
#include "web/web_console.h"

ProgramWindows::ProgramWindows()
    : main_(std::make_unique<TForm1>()),
      control_(std::make_unique<TForm2>()),
      effects_(std::make_unique<TForm3>()),
      message_(std::make_unique<TForm5>()),
      compact_(std::make_unique<TForm6>()),
      about_(std::make_unique<TForm7>()),
      help_(std::make_unique<TForm8>()),
      addFolder_(std::make_unique<TForm9>()),
      stores_(std::make_unique<StoreSet>(dbhouse()))
{
    main_->setApplicationTitle(kApplicationTitle);
    // The player on the first tab now; the scheduler once the first show opened the database.
    wiring_ = std::make_unique<MainWindowWiring>(*main_, *control_, *effects_, nullptr);
    installEditors(*main_, *stores_);
    installSongLists(*main_, *stores_);
    // The settings tab's save restarts the console only once it exists; before startWebConsole
    // web_ is null and the save leaves the console alone.
    settingsTab_ = installSettingsTabs(*main_, *stores_, control_->TrackBar1, [this] {
        if (web_)
            restartWebConsole(*web_);
    });
    // Needs wiring_ already made, since the auxiliary windows are hooked to its player.
    installAuxiliaryWindows(
        *main_, *wiring_,
        {control_.get(), message_.get(), compact_.get(), about_.get(), help_.get(), addFolder_.get()});
    asRunLog_ = installAsRunLog(*main_);
}

ProgramWindows::~ProgramWindows()
{
    // The console first (a client of everything below); scheduler, player and audio library
    // go before the windows they live in; the windows go in the reverse of their making.
    site_.reset();
    web_.reset();
    wiring_.reset();
    addFolder_.reset();
    help_.reset();
    about_.reset();
    compact_.reset();
    message_.reset();
    effects_.reset();
    control_.reset();
    main_.reset();
    // The stores go last, after the main window; plain reverse declaration order would free them
    // before the windows and editors built over them.
    stores_.reset();
}

void ProgramWindows::startWebConsole()
{
    // Calling this too early or a second time does nothing, so the caller must call again after
    // startScheduler.
    if (web_ || !wiring_->schedulerStarted())
        return;
    web_ = makeWebConsole(*main_, *stores_);
    // Null without a timetable server, so site_ may stay empty.
    site_ = makeSiteSync(*main_);
    SystemSettingsTab *tab = settingsTab_;
    WebConsole *console = web_.get();
    // The status is shown once at once and then on each change; using tab as the connection's
    // context ends the link when the tab goes.
    tab->setWebConsoleStatus(console->status(), console->statusIsProblem());
    QObject::connect(console, &WebConsole::statusChanged, tab,
                     [tab, console](const QString &text) { tab->setWebConsoleStatus(text, console->statusIsProblem()); });
}
