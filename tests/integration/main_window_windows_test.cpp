// The auxiliary windows hooked to the main window the way the program does it: closing
// the compact player ends the program, "添加目录" opens the add-folder dialog on the
// player's list, about and help are offered in the tray menu and on the help tab.

#include "app/main_window.h"
#include "app/main_window_settings_tabs.h"
#include "app/main_window_windows.h"
#include "app/main_window_wiring.h"
#include "editors/help_folder.h"
#include "player/main_player.h"
#include "player/main_player_panel.h"
#include "player/play_list.h"
#include "support/program_test.h"
#include "windows/about_window.h"
#include "windows/add_folder_dialog.h"
#include "windows/compact_player.h"
#include "windows/control_window.h"
#include "windows/effect_window.h"
#include "windows/help_window.h"
#include "windows/message_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include "db/dbhouse.h"
#include "db/stores.h"

#include <QTest>
#include <QTimer>

namespace {

// Builds the main window, the control, effect, message, compact, about, help and add-folder
// windows, the wiring and the stores. Each window is then hooked in the same order the program
// uses. The effect window reaches the wiring only through its constructor.
class MainWindowWindows : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        form = std::make_unique<TForm1>();
        control = std::make_unique<TForm2>();
        effect = std::make_unique<TForm3>();
        message = std::make_unique<TForm5>();
        compact = std::make_unique<TForm6>();
        about = std::make_unique<TForm7>();
        help = std::make_unique<TForm8>();
        addFolder = std::make_unique<TForm9>();
        // The wiring is created before the settings tabs and auxiliary windows, since
        // installAuxiliaryWindows takes the wiring.
        wiring = std::make_unique<MainWindowWiring>(*form, *control, *effect, nullptr);
        stores = std::make_unique<StoreSet>(dbhouse());
        // The settings tabs are installed into the main window with the stores and the control
        // window's TrackBar1.
        installSettingsTabs(*form, *stores, control->TrackBar1);
        installAuxiliaryWindows(
            *form, *wiring, {control.get(), message.get(), compact.get(), about.get(), help.get(), addFolder.get()});
        form->show();
    }
    void TearDown() override
    {
        // The wiring goes first because it holds references to the form, control and effect
        // windows. The stores go last because the form's settings tabs were given them.
        wiring.reset();
        addFolder.reset();
        help.reset();
        about.reset();
        compact.reset();
        message.reset();
        effect.reset();
        control.reset();
        form.reset();
        stores.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<StoreSet> stores;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> control;
    std::unique_ptr<TForm3> effect;
    std::unique_ptr<TForm5> message;
    std::unique_ptr<TForm6> compact;
    std::unique_ptr<TForm7> about;
    std::unique_ptr<TForm8> help;
    std::unique_ptr<TForm9> addFolder;
    std::unique_ptr<MainWindowWiring> wiring;
};

TEST_F(MainWindowWindows, CompactModeAndBackThenClosingTheStripEndsTheProgram)
{
    QSignalSpy closed(form.get(), &TForm1::closed);
    control->show();
    // Ticking CheckBox2 swaps the main window for the compact strip.
    QTest::mouseClick(control->CheckBox2, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(compact->isVisible());
    // The strip's BitBtn3 brings the main window back and unticks CheckBox2 to match.
    QTest::mouseClick(compact->BitBtn3, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(control->CheckBox2->isChecked());

    QTest::mouseClick(control->CheckBox2, Qt::LeftButton);
    ASSERT_TRUE(compact->isVisible());
    compact->close();
    // Closing the strip emits the main window's `closed` signal exactly once.
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainWindowWindows, LoopAndRandomLiveInThePlayer)
{
    QPushButton *loop = wiring->panel().loop;
    const auto loopColour = [loop] { return loop->palette().color(QPalette::ButtonText); };
    // The loop button's text is green (0,128,0) while looping is off and red (255,0,0) while it is
    // on.
    EXPECT_EQ(loopColour(), QColor(0, 128, 0)) << "green while not looping";
    QTest::mouseClick(control->CheckBox1, Qt::LeftButton);
    EXPECT_TRUE(wiring->player().loopMode());
    EXPECT_EQ(loopColour(), QColor(255, 0, 0)) << "the main window's loop button turns red";
    // The button switches it as well; the control window's box follows.
    QTest::mouseClick(loop, Qt::LeftButton);
    EXPECT_FALSE(wiring->player().loopMode());
    EXPECT_FALSE(control->CheckBox1->isChecked());
    EXPECT_EQ(loopColour(), QColor(0, 128, 0));
    QTest::mouseClick(loop, Qt::LeftButton);
    // Clicking the button again turns looping on and re-ticks the control window's box, so the two
    // stay in step both ways.
    EXPECT_TRUE(control->CheckBox1->isChecked());

    wiring->player().setRandomMode(true);
    // RadioButton2 turns random play off after it was turned on directly.
    QTest::mouseClick(control->RadioButton2, Qt::LeftButton);
    EXPECT_FALSE(wiring->player().randomMode());
}

// The control window and the compact player are found in the play list's menus and in
// the tray menu, not only behind Ctrl+K.
TEST_F(MainWindowWindows, ControlWindowAndCompactPlayerFromTheMenus)
{
    // Finds an action by its exact text, or returns null when the menu has none.
    auto item = [](QMenu *menu, const QString &text) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    // The same checks run on the play list's menu and both popup menus of the main window.
    for (QMenu *menu : {wiring->panel().listMenu, form->PopupMenu1, form->PopupMenu2}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        QAction *controlItem = item(menu, QStringLiteral("控制窗口"));
        QAction *compactItem = item(menu, QStringLiteral("迷你播放器"));
        ASSERT_NE(controlItem, nullptr);
        ASSERT_NE(compactItem, nullptr);
        // The control window is closed first, so its visibility afterwards comes from the menu
        // item.
        control->close();
        controlItem->trigger();
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(wiring->panel().BitBtn5->isVisibleTo(&wiring->panel())) << "the panel's pair follows";
        compactItem->trigger();
        EXPECT_TRUE(compact->isVisible());
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(control->CheckBox2->isChecked());
        QTest::mouseClick(compact->BitBtn3, Qt::LeftButton); // back to the main window
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(control->CheckBox2->isChecked());
    }
}

TEST_F(MainWindowWindows, AddFolderFromThePlayListsMenu)
{
    const QString folder = path(QStringLiteral("songs"));
    QDir().mkpath(folder);
    writeFile(QStringLiteral("songs/one.mp3"), "x");
    writeFile(QStringLiteral("songs/two.wav"), "x");
    bool shown = false;
    // Queued before the trigger, this runs while the modal dialog is open. Clicking BitBtn1 closes
    // it, so the trigger returns.
    QTimer::singleShot(0, addFolder.get(), [&] {
        shown = addFolder->isVisible() && addFolder->isModal();
        // The dialog opens at the main window frame's top-left corner.
        EXPECT_EQ(addFolder->pos(), form->frameGeometry().topLeft());
        addFolder->chooseFolder(folder);
        addFolder->BitBtn1->click();
    });
    wiring->panel().N16->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(addFolder->isVisible());
    // Both files in the folder are added to the player's list, in name order.
    EXPECT_EQ(wiring->playList().items(),
              (QStringList{folder + QStringLiteral("/one.mp3"), folder + QStringLiteral("/two.wav")}));
    // The new list is written to mplay.dll.
    EXPECT_TRUE(readFile(QStringLiteral("mplay.dll")).contains("two.wav"));
}

TEST_F(MainWindowWindows, AboutAndHelpFromTheTrayMenuAndTheHelpTab)
{
    const QList<QAction *> items = form->PopupMenu2->actions();
    // About and help are the two items just before the separator N1, so at least two items must
    // come before it.
    const qsizetype separator = items.indexOf(form->N1);
    ASSERT_GE(separator, 2);
    QAction *aboutItem = items.at(separator - 2);
    QAction *helpItem = items.at(separator - 1);
    EXPECT_EQ(aboutItem->text(), QStringLiteral("关于"));
    EXPECT_EQ(helpItem->text(), QStringLiteral("帮助说明"));
    aboutItem->trigger();
    helpItem->trigger();
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(help->isVisible());
    about->hide();
    help->hide();

    // The help tab is found as a child of TabSheet6, and its two buttons open the same two
    // windows.
    auto *tab = form->TabSheet6->findChild<HelpTab *>();
    ASSERT_NE(tab, nullptr);
    tab->aboutButton->click();
    tab->helpButton->click();
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(help->isVisible());
}

} // namespace
