#include "app/program_windows.h"

#include "app/main_window.h"
#include "app/main_window_as_run.h"
#include "app/main_window_editors.h"
#include "app/main_window_settings_tabs.h"
#include "app/main_window_song_lists.h"
#include "app/main_window_windows.h"
#include "app/main_window_wiring.h"
#include "core/message_box.h"
#include "db/dbhouse.h"
#include "windows/about_window.h"
#include "windows/add_folder_dialog.h"
#include "windows/compact_player.h"
#include "windows/control_window.h"
#include "windows/effect_window.h"
#include "windows/help_window.h"
#include "windows/message_window.h"

ProgramWindows::ProgramWindows()
{
    Form1 = new TForm1;
    Form1->setApplicationTitle(kApplicationTitle);
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form5 = new TForm5;
    Form6 = new TForm6;
    Form7 = new TForm7;
    Form8 = new TForm8;
    Form9 = new TForm9;
    dbhouse();
    // The player on the first tab now; the scheduler once the first show opened the database.
    wiring_ = std::make_unique<MainWindowWiring>(*Form1, *Form2, *Form3, nullptr);
    installEditors(*Form1);
    installSongLists(*Form1);
    installSettingsTabs(*Form1, Form2->TrackBar1);
    installAuxiliaryWindows(*Form1, *wiring_, {Form2, Form5, Form6, Form7, Form8, Form9});
    asRunLog_ = installAsRunLog(*Form1);
}

ProgramWindows::~ProgramWindows()
{
    // Scheduler, player and audio library go before the windows they live in.
    wiring_.reset();
    delete Form9;
    delete Form8;
    delete Form7;
    delete Form6;
    delete Form5;
    delete Form3;
    delete Form2;
    delete Form1;
    Form9 = nullptr;
    Form8 = nullptr;
    Form7 = nullptr;
    Form6 = nullptr;
    Form5 = nullptr;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}

TForm1 &ProgramWindows::main()
{
    return *Form1;
}
