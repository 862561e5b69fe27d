/*
 * Builds the song-list editor on the second tab sheet and leaves its loading to the window's tab
 * loader, which runs it when that tab is selected.
 */
#include "app/main_window_song_lists.h"

#include "app/main_window.h"
#include "editors/song_list_tab.h"

void installSongLists(TForm1 &main, StoreSet &stores)
{
    SongListTabContext context;
    context.tab = main.TabSheet2;
    context.stores = &stores;
    // Owned by its tab page.
    auto *songLists = new SongListTab(std::move(context), main.TabSheet2);
    main.setTabLoader(main.TabSheet2, [songLists] { songLists->load(); });
}
