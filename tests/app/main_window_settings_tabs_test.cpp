/*
 * Tests the settings tabs after installSettingsTabs has placed them in the main window, using
 * TabSheet3 (weekly assignment), TabSheet4 (system settings) and TabSheet6. The fixture points
 * XDG_CONFIG_HOME into the test folder and makes Thursday use T-Thu. It adds one T-Thu entry and
 * two T-New entries, and writes a settings file whose saved date is the fixture's Thursday. The
 * first test goes from start-up, through saving a new Thursday timetable, to the caption, working
 * table and core notice that follow. It then saves the system settings. The second test checks
 * that the operated controls on the three sheets give a screen reader a non-empty name.
 */
#include "app/main_window.h"
#include "app/main_window_settings_tabs.h"
#include "core/settings.h"
#include "db/dbhouse.h"
#include "db/stores.h"
#include "editors/help_folder.h"
#include "editors/system_settings.h"
#include "editors/weekly_assignment.h"
#include "support/program_test.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTableView>
#include <QLineEdit>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

namespace {

// Thursday 14 March 2024; Thursday plays "T-Thu".
class SettingsTabsInMainWindowTest : public ProgramTest
{
protected:
    // The base SetUp runs first because exec, path and addEntry all need the fixture's database
    // and folder.
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Redirects the user config folder into the test folder, so the autostart file that the
        // save writes (checked at the end of the first test) lands under xdg/ rather than in the
        // real user config.
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("xdg")).toUtf8());
        // Sets xq4 on every row of x_sjbsz; it is the column the weekly tab's cbxq4 shows for
        // Thursday.
        exec(QStringLiteral("update x_sjbsz set xq4='T-Thu'"));
        addEntry(QStringLiteral("T-Thu"), QStringLiteral("thursday bell"));
        // T-New gets two entries so the first test can count exactly 2 copied rows in b_sjbjr
        // after the switch.
        addEntry(QStringLiteral("T-New"), QStringLiteral("new bell"));
        addEntry(QStringLiteral("T-New"), QStringLiteral("second new bell"));
        // Runs before the file is written, so the appSettings() reads in the tests are expected to
        // come from this file rather than from an earlier test.
        destroyAppSettings();
        // The saved date equals the fixture's day, so start-up meets a date it already knows.
        writeFile(QStringLiteral("chimecast.ini"), "[Judge]\nstrrqr=2024-03-14\n");
    }
    void TearDown() override
    {
        // Undone before the base teardown so later tests in the run see the normal config
        // location.
        qunsetenv("XDG_CONFIG_HOME");
        ProgramTest::TearDown();
    }
    // Inserts one b_sjb row with fixed times 09:00–09:05, path, length and volume 80; only the
    // timetable and programme names vary. They are spliced into the SQL text by QString::arg.
    void addEntry(const QString &sjmc, const QString &jmmc)
    {
        exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz) "
                            "values('%1','%2','09:00:00','09:05:00','/music/a.mp3','00:05:00',80,'顺序播放',"
                            "'未播放','1')")
                 .arg(sjmc, jmmc));
    }
};

TEST_F(SettingsTabsInMainWindowTest, SavingTheWeekChangesTodaysPlanAtOnce)
{
    TForm1 form;
    StoreSet stores(dbhouse());
    QSlider balance(Qt::Horizontal);
    // A slider of 1..26 at 13 is handed to installSettingsTabs. The second test passes nullptr, so
    // the tabs also install without one.
    balance.setRange(1, 26);
    balance.setValue(13);
    installSettingsTabs(form, stores, &balance);
    // The help page must already exist straight after installation, before the window is shown.
    EXPECT_TRUE(QFile::exists(helpPagePath())) << "the help folder is made at start";
    // Puts the fixture's day into row 1 of b_jrzt before startBellCore runs.
    exec(QStringLiteral("update b_jrzt set rq='2024-03-14' where iid=1"));
    form.show();
    form.startBellCore();
    // The core updates the caption through the event loop, so qWaitFor keeps processing events for
    // up to 5 s instead of checking once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.lsjb->text() == QStringLiteral("T-Thu"); }, 5000));

    auto *weekly = form.TabSheet3->findChild<WeeklyAssignmentTab *>();
    ASSERT_NE(weekly, nullptr);
    // Nothing is asserted about cbxq4 before this switch; the expected text and item count come
    // from the load that the switch triggers.
    form.pg1->setCurrentWidget(form.TabSheet3);
    EXPECT_EQ(weekly->cbxq4->currentText(), QStringLiteral("T-Thu")) << "switching to the tab loads it";
    EXPECT_EQ(weekly->cbxq4->count(), 3);

    weekly->cbxq4->setCurrentText(QStringLiteral("T-New"));
    // BitBtn22 saves the tab. The box list must hold exactly the one success message, and no
    // error.
    weekly->BitBtn22->click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
    // The caption changes to T-New without a restart, showing that the save reaches the running
    // core.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.lsjb->text() == QStringLiteral("T-New"); }, 5000));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from b_sjbjr where sjmc='T-New'")).toInt(), 2);
    EXPECT_EQ(appSettings().strrqr, QStringLiteral("2024-03-14"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.coreNotices->text().contains(QStringLiteral("时间表的修改已应用到今天的节目")); }, 5000));

    // The settings tab loads from the settings on every switch.
    auto *settings = form.TabSheet4->findChild<SystemSettingsTab *>();
    ASSERT_NE(settings, nullptr);
    // Changed in memory after installation, so a checked cb4 proves the tab reloads on each switch
    // rather than only once at install.
    appSettings().strover = QStringLiteral("1");
    form.pg1->setCurrentWidget(form.TabSheet4);
    EXPECT_TRUE(settings->cb4->isChecked());
    settings->cb1->setChecked(true);
    // With cb1 checked, saving through BitBtn30 writes the autostart desktop file under the
    // redirected config folder.
    settings->BitBtn30->click();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("xdg/autostart/chimecast.desktop"))));
    EXPECT_NE(form.TabSheet6->findChild<QPushButton *>(QStringLiteral("BitBtn37")), nullptr);
}

// Walks every child widget of the three sheets. It counts buttons, combo boxes, line edits, table
// views, sliders and date-time edits, skipping unnamed ones and Qt's internal qt_ parts.
TEST_F(SettingsTabsInMainWindowTest, EveryControlOfTheTabsHasANameAScreenReaderSays)
{
    TForm1 form;
    StoreSet stores(dbhouse());
    installSettingsTabs(form, stores, nullptr);
    int checked = 0;
    for (QWidget *sheet : {form.TabSheet3, form.TabSheet4, form.TabSheet6}) {
        for (QWidget *w : sheet->findChildren<QWidget *>()) {
            const bool operated = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)
                                  || qobject_cast<QLineEdit *>(w) || qobject_cast<QTableView *>(w)
                                  || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QDateTimeEdit *>(w);
            // Parts of a compound control (a combo box's line edit, a grid's header) have theirs.
            if (!operated || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // Queries the accessibility interface for each counted control and requires a
            // non-empty trimmed Name text from it.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr) << qPrintable(w->objectName());
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << qPrintable(w->objectName());
            ++checked;
        }
    }
    // A floor of 25 checked controls, so a walk that finds nothing, or that skips too much, cannot
    // pass.
    EXPECT_GE(checked, 25);
}

} // namespace
