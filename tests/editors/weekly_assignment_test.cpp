/*
 * Drives the weekly assignment tab as a user would. Seven weekday boxes each pick a timetable name
 * or 无, and saving writes them to the single x_sjbsz row. A holiday date typed in Edit3 or filled
 * from the picker is checked and added to x_jrb, then listed in DBGrid3. The fixture seeds
 * programme rows under two timetable names, then builds a StoreSet and the tab over the test
 * database; each test calls load() before it reads the lists. The helpers read back the seven
 * stored names joined by commas and the holiday dates in insertion order, while the fixture's
 * `boxes` record messages and answer questions.
 */
#include "core/settings.h"
#include "core/program_folder.h"
#include "db/db_grid.h"
#include "db/dbhouse.h"
#include "db/stores.h"
#include "editors/weekly_assignment.h"
#include "support/program_test.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>

#include <memory>

namespace {

// Thursday 14 March 2024, 08:00; timetables "A-week" and "B-week" exist.
class WeeklyAssignmentTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // B-week is added before A-week, and A-week twice. The lists still show "A-week, B-week"
        // once each, so the names are de-duplicated and sorted, not kept in insertion order.
        addEntry(QStringLiteral("B-week"));
        addEntry(QStringLiteral("A-week"));
        addEntry(QStringLiteral("A-week"));
        stores = std::make_unique<StoreSet>(dbhouse());
        // The tab is given the stores by reference, which is why TearDown releases the tab before
        // the stores.
        tab = std::make_unique<WeeklyAssignmentTab>(*stores);
    }
    void TearDown() override
    {
        tab.reset();
        stores.reset();
        ProgramTest::TearDown();
    }

    void addEntry(const QString &sjmc)
    {
        // The name is pasted into the SQL text, so only the fixed names used here go through it.
        exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj) values('%1','bell','08:00:00','08:01:00')")
                 .arg(sjmc));
    }

    QStringList items(QComboBox *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->itemText(i));
        return texts;
    }

    QString weekly()
    {
        // Gives the columns xq1 to xq7, Monday first, as one comma-joined string, for example
        // "A-week,无,无,B-week,无,无,无".
        return scalar(QStringLiteral("select xq1||','||xq2||','||xq3||','||xq4||','||xq5||','||xq6||','||xq7 "
                                     "from x_sjbsz"))
            .toString();
    }

    QStringList holidays()
    {
        QStringList rows;
        // Uses dbhouse's named connection, so it reads the same database the tab writes.
        QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
        // Ordering by iid gives insertion order, which is what the holiday checks compare against.
        q.exec(QStringLiteral("select rq from x_jrb order by iid"));
        while (q.next())
            rows.append(q.value(0).toString());
        return rows;
    }

    int gridRows() const { return tab->DBGrid3->model()->rowCount(); }

    std::unique_ptr<StoreSet> stores;
    std::unique_ptr<WeeklyAssignmentTab> tab;
};

TEST_F(WeeklyAssignmentTest, ListsOfferEveryTimetableThenNoneAndShowTheStoredChoice)
{
    // xq3 names a timetable that no longer exists, and xq4, xq6 and xq7 keep their stored 无.
    exec(QStringLiteral("update x_sjbsz set xq1='A-week', xq2='B-week', xq3='Gone', xq5='A-week'"));
    tab->load();
    const QStringList expected{QStringLiteral("A-week"), QStringLiteral("B-week"), QStringLiteral("无")};
    // Every weekday box offers the sorted names with 无 last.
    for (QComboBox *list : tab->weekdayLists())
        EXPECT_EQ(items(list), expected) << qPrintable(list->objectName());
    EXPECT_EQ(tab->cbxq1->currentText(), QStringLiteral("A-week"));
    EXPECT_EQ(tab->cbxq2->currentText(), QStringLiteral("B-week"));
    EXPECT_EQ(tab->cbxq3->currentIndex(), -1) << "a name that no longer exists shows no selection";
    EXPECT_EQ(tab->cbxq4->currentText(), QStringLiteral("无"));
    EXPECT_EQ(tab->cbxq7->currentText(), QStringLiteral("无"));
    // Label8 is the buddy label of Wednesday's box, so the box takes its name from that label.
    EXPECT_EQ(tab->Label8->buddy(), tab->cbxq3);
    EXPECT_EQ(tab->Label8->text(), QStringLiteral("星期三"));

    // Loading again does not pile up items.
    tab->load();
    EXPECT_EQ(items(tab->cbxq7), expected);
}

TEST_F(WeeklyAssignmentTest, AWeekdayWithoutAChoiceIsRefusedAndNothingIsWritten)
{
    exec(QStringLiteral("update x_sjbsz set xq3='Gone', xq6='Gone too'"));
    appSettings().strrqr = QStringLiteral("2024-03-14");
    tab->load();
    // Days are checked Monday first and the first unset day stops the save. Nothing is stored and
    // the settings date keeps its value.
    tab->BitBtn22Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("星期三不能为空！")}) << "the first empty day, Monday first";
    EXPECT_EQ(weekly(), QStringLiteral("无,无,Gone,无,无,Gone too,无"));
    EXPECT_EQ(appSettings().strrqr, QStringLiteral("2024-03-14"));

    tab->cbxq3->setCurrentText(QStringLiteral("B-week"));
    tab->BitBtn22Click();
    // Once Wednesday has a choice, the next unset day is Saturday, and the stored row is still
    // unchanged.
    EXPECT_EQ(boxes.shown.last(), QStringLiteral("星期六不能为空！"));
    EXPECT_EQ(weekly(), QStringLiteral("无,无,Gone,无,无,Gone too,无"));
}

TEST_F(WeeklyAssignmentTest, SavingStoresAllSevenAndTellsTodaysPlanToFollow)
{
    appSettings().strrqr = QStringLiteral("2024-03-14");
    tab->load();
    QSignalSpy changed(&stores->week, &WeekStore::changed);
    tab->cbxq4->setCurrentText(QStringLiteral("B-week"));
    tab->cbxq1->setCurrentText(QStringLiteral("A-week"));
    tab->BitBtn22Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
    EXPECT_EQ(weekly(), QStringLiteral("A-week,无,无,B-week,无,无,无"));
    // One save emits exactly one `changed` from the week store.
    EXPECT_EQ(changed.count(), 1);
    // The settings' date is left alone: the day's plan is no longer re-made through it.
    EXPECT_EQ(appSettings().strrqr, QStringLiteral("2024-03-14"));
}

TEST_F(WeeklyAssignmentTest, WithNoTimetablesOnlyNoneIsOfferedAndSaves)
{
    exec(QStringLiteral("delete from b_sjb"));
    // With no timetables, each box holds only 无 and has it selected, so the save passes the
    // empty-day check.
    tab->load();
    for (QComboBox *list : tab->weekdayLists()) {
        EXPECT_EQ(items(list), QStringList{QStringLiteral("无")});
        EXPECT_EQ(list->currentIndex(), 0);
    }
    tab->BitBtn22Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
}

TEST_F(WeeklyAssignmentTest, AMissingWeeklyRowIsPutBackInsteadOfReportingASaveThatStoredNothing)
{
    // With the row missing, each box shows no selection until the user picks one.
    exec(QStringLiteral("delete from x_sjbsz"));
    tab->load();
    for (QComboBox *list : tab->weekdayLists()) {
        EXPECT_EQ(list->currentIndex(), -1);
        list->setCurrentText(QStringLiteral("A-week"));
    }
    tab->BitBtn22Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("数据保存成功！")});
    // The save puts back exactly one row rather than writing into a missing one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from x_sjbsz")).toInt(), 1);
    EXPECT_EQ(weekly(), QStringLiteral("A-week,A-week,A-week,A-week,A-week,A-week,A-week"));
}

TEST_F(WeeklyAssignmentTest, AReadOnlyDatabaseIsReportedAndNothingCountsAsSaved)
{
    appSettings().strrqr = QStringLiteral("2024-03-14");
    tab->load();
    QSignalSpy changed(&stores->week, &WeekStore::changed);
    tab->cbxq1->setCurrentText(QStringLiteral("A-week"));
    exec(QStringLiteral("pragma query_only = 1"));
    tab->BitBtn22Click();
    tab->Edit3->setText(QStringLiteral("2024-05-01"));
    tab->BitBtn24Click();
    exec(QStringLiteral("pragma query_only = 0"));
    ASSERT_EQ(boxes.shown.size(), 2);
    for (const QString &text : boxes.shown)
        EXPECT_TRUE(text.startsWith(QStringLiteral("数据库操作失败："))) << qPrintable(text);
    EXPECT_EQ(weekly(), QStringLiteral("无,无,无,无,无,无,无"));
    // On failure no `changed` is emitted, no holiday is added and the typed date stays in Edit3.
    EXPECT_EQ(changed.count(), 0) << "a failed save changes nothing of today";
    EXPECT_TRUE(holidays().isEmpty());
    EXPECT_EQ(tab->Edit3->text(), QStringLiteral("2024-05-01"));
}

TEST_F(WeeklyAssignmentTest, HolidayTextsAreCheckedThenStoredAsTyped)
{
    // One row per typed text. A null `message` means the text is accepted, and `stored` is then
    // the text x_jrb must hold.
    struct Case
    {
        const char *typed;
        const char *message; // null: stored
        const char *stored;
    };
    // The cases show the rules. Blank or space-only text is refused as empty. 2023-02-29 is
    // refused because 2023 has no leap day, and hour 25 is refused too. Accepted text is trimmed
    // and zero-padded: "2024-5-2" becomes 2024-05-02 and "8:30" becomes 08:30:00. The repeated
    // 2024-05-01 is stored again.
    const Case cases[] = {
        {"", "日期不能为空！", nullptr},
        {"   ", "日期不能为空！", nullptr},
        {"2024-13-01", "日期格式不对！", nullptr},
        {"2023-02-29", "日期格式不对！", nullptr},
        {"2024-05-01 25:00", "日期格式不对！", nullptr},
        {"1.5.2024", "日期格式不对！", nullptr},
        {"tomorrow", "日期格式不对！", nullptr},
        {"2024-05-01", nullptr, "2024-05-01"},
        {"2024-5-2", nullptr, "2024-05-02"},
        {" 2024-05-03 ", nullptr, "2024-05-03"},
        {"2013-10-01 08:00:00", nullptr, "2013-10-01 08:00:00"},
        {"2013-10-02 8:30", nullptr, "2013-10-02 08:30:00"},
        {"2024-05-01", nullptr, "2024-05-01"},
    };
    tab->load();
    // `expected` grows over the cases, so each check compares the whole table and a refused case
    // must add nothing.
    QStringList expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared per case, so each check sees only that click's messages.
        boxes.shown.clear();
        tab->Edit3->setText(QString::fromUtf8(c.typed));
        tab->BitBtn24Click();
        if (c.message) {
            EXPECT_EQ(boxes.shown, QStringList{QString::fromUtf8(c.message)});
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(QLatin1Char('|')));
            expected.append(QString::fromLatin1(c.stored));
        }
        EXPECT_EQ(tab->Edit3->text(), QString::fromUtf8(c.typed)) << "the text stays";
        EXPECT_EQ(holidays(), expected);
        EXPECT_EQ(gridRows(), expected.size()) << "the grid is refilled";
    }
}

TEST_F(WeeklyAssignmentTest, DeleteAsksAndRemovesTheSelectedHoliday)
{
    // Nothing listed: nothing asked.
    tab->BitBtn25Click();
    tab->load();
    tab->BitBtn25Click();
    EXPECT_TRUE(boxes.questions.isEmpty());

    exec(QStringLiteral("insert into x_jrb(rq) values('2024-05-01')"));
    exec(QStringLiteral("insert into x_jrb(rq) values('2024-10-01')"));
    exec(QStringLiteral("insert into x_jrb(rq) values('2024-10-02')"));
    tab->load();
    ASSERT_EQ(gridRows(), 3);
    // Row 1 is 2024-10-01, the middle of the three dates.
    tab->DBGrid3->selectRow(1);

    boxes.answers = {false};
    tab->BitBtn25Click();
    EXPECT_EQ(boxes.questions, QStringList{QStringLiteral("询问|您确定要删除选择了的这条记录吗？")});
    EXPECT_EQ(holidays().size(), 3);

    // The one queued "no" is used up, and the test expects this click to delete. This relies on
    // the fixture's box accepting once its queue is empty.
    tab->BitBtn25Click();
    EXPECT_EQ(holidays(), (QStringList{QStringLiteral("2024-05-01"), QStringLiteral("2024-10-02")}));
    EXPECT_EQ(gridRows(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(WeeklyAssignmentTest, ThePickerButtonAppearsOnFocusAndFillsTheDate)
{
    std::optional<QDate> answer = QDate(2024, 2, 29);
    int asked = 0;
    // The injected chooser replaces the real picker. It returns the date to fill in, or nothing
    // when the picker is closed without one.
    tab->setDateChooser([&] {
        ++asked;
        return answer;
    });
    tab->show();
    EXPECT_FALSE(tab->BitBtn23->isVisible());
    tab->Edit3->setFocus();
    tab->Edit3Enter(); // the offscreen window may not be active, so focus events are not certain
    EXPECT_TRUE(tab->BitBtn23->isVisible());

    tab->BitBtn23->click();
    EXPECT_EQ(asked, 1);
    // 2024-02-29 is a valid leap day, written as yyyy-MM-dd. The picker button hides again after
    // filling it.
    EXPECT_EQ(tab->Edit3->text(), QStringLiteral("2024-02-29"));
    EXPECT_FALSE(tab->BitBtn23->isVisible());

    // An empty answer stands for closing the picker: the text stays and the button still hides.
    answer.reset();
    tab->Edit3Enter();
    tab->BitBtn23Click();
    EXPECT_EQ(tab->Edit3->text(), QStringLiteral("2024-02-29")) << "closing the picker keeps the text";
    EXPECT_FALSE(tab->BitBtn23->isVisible());
}

TEST_F(WeeklyAssignmentTest, HintSaysWhenAHolidayTakesEffect)
{
    EXPECT_EQ(tab->Label28->text(), QStringLiteral("提示：设置好每天播放时间表后，点上面的保存按钮！"));
    EXPECT_TRUE(tab->Label17->text().contains(QStringLiteral("立即生效")));
    // The label is Edit3's buddy and names it, and the grid's only title is the holiday date
    // column.
    EXPECT_EQ(tab->Label13->buddy(), tab->Edit3);
    EXPECT_EQ(tab->DBGrid3->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("不播放日期(节假日)"));
}

} // namespace
