/*
 * Builds the weekly, system settings and help tabs, each put into its sheet through a vertical
 * layout with margins of 4, and passes week and calendar store changes on to today's plan. A help
 * folder that cannot be made is only logged, and the tabs are built all the same.
 */
#include "app/main_window_settings_tabs.h"

#include "app/main_window.h"
#include "db/stores.h"
#include "editors/help_folder.h"
#include "editors/system_settings.h"
#include "editors/weekly_assignment.h"

#include <QDebug>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Gives the sheet a layout holding only this tab and returns the tab with its own type, so the
// caller can register its loader.
template <typename Tab> Tab *fill(QWidget *sheet, Tab *tab)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tab);
    return tab;
}

} // namespace

SystemSettingsTab *installSettingsTabs(TForm1 &main, StoreSet &stores, QSlider *balance,
                                       std::function<void()> applyWebConsole)
{
    QString error;
    if (!ensureHelpFolder(&error))
        qWarning().noquote() << QStringLiteral("chimecast: help folder not made:") << error;

    auto *weekly = fill(main.TabSheet3, new WeeklyAssignmentTab(stores, main.TabSheet3));
    main.setTabLoader(main.TabSheet3, [weekly] { weekly->load(); });
    // The weekly assignment or a holiday saved through the store reaches today's plan.
    QObject::connect(&stores.week, &WeekStore::changed, &main, &TForm1::timetablesChanged);
    QObject::connect(&stores.calendar, &CalendarStore::changed, &main, &TForm1::timetablesChanged);

    SystemSettingsContext context = runningProgramSettingsContext();
    context.stores = &stores;
    // QPointer becomes null once the slider is deleted; the lambda then answers 13, as it does
    // from the start when `balance` is null.
    QPointer<QSlider> balanceSlider(balance);
    context.balance = [balanceSlider] { return balanceSlider ? balanceSlider->value() : 13; };
    context.applyWebConsole = std::move(applyWebConsole);
    auto *settings = fill(main.TabSheet4, new SystemSettingsTab(std::move(context), main.TabSheet4));
    main.setTabLoader(main.TabSheet4, [settings] { settings->load(); });

    fill(main.TabSheet6, new HelpTab(main.TabSheet6));
    return settings;
}
