#include "app/main_window_editors.h"

#include "app/main_window.h"
#include "db/stores.h"
#include "editors/timetable_editor.h"

void installEditors(TForm1 &main, StoreSet &stores)
{
    TimetableEditorContext context;
    context.tab = main.TabSheet7;
    context.stores = &stores;
    // Owned by its tab page.
    auto *timetable = new TimetableEditorTab(std::move(context), main.TabSheet7);
    main.setTabLoader(main.TabSheet7, [timetable] { timetable->load(); });
    // A programme saved, changed or deleted through the store, whichever way, reaches today's plan.
    QObject::connect(&stores.timetables, &TimetableStore::changed, &main, &TForm1::timetablesChanged);
}
