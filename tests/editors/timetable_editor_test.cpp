// The tab "时间表编辑": name lists, the grid following the name, import, add, change and
// the two deletes, driven as a user drives them with the answering message boxes.
#include "editor_fixture.h"
#include "editors/timetable_editor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>
#include <QWidget>

#include <memory>

namespace {

// Each test gets a fresh host widget and a TimetableEditorTab built over the fixture's stores.
// Whenever the tab opens the programme dialog, the dialog goes to the test's `fill` callback, so
// the test plays the user inside it.
class TimetableEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        tab = std::make_unique<QWidget>();
        TimetableEditorContext context;
        context.tab = tab.get();
        context.stores = &stores();
        // The lambda captures `this` and reads `fill` only when it is called. A `fill` assigned
        // later in a test body therefore applies to the next dialog. While `fill` is empty, the
        // dialog is left as the tab built it.
        context.showProgrammeEditor = [this](TFormbjjm &dialog) {
            if (fill)
                fill(dialog);
        };
        // The context holds only the raw pointer to `tab`; the fixture keeps ownership of the
        // widget itself.
        editor = std::make_unique<TimetableEditorTab>(std::move(context));
    }
    void TearDown() override
    {
        // The editor was handed `tab`'s raw pointer, so it is released first, while that widget
        // still exists.
        editor.reset();
        tab.reset();
        EditorTest::TearDown();
    }

    // Returns the texts in index order; an empty box gives an empty list.
    QStringList items(QComboBox *box)
    {
        QStringList all;
        for (int i = 0; i < box->count(); ++i)
            all.append(box->itemText(i));
        return all;
    }
    // Both grid helpers go through the view's current model, so they see whatever the tab has put
    // in DBGrid2 after a reload or a store change.
    int gridRows() { return editor->DBGrid2->model()->rowCount(); }
    QString gridText(int row, int column)
    {
        const QAbstractItemModel *m = editor->DBGrid2->model();
        return m->data(m->index(row, column)).toString();
    }

    std::unique_ptr<QWidget> tab;
    std::function<void(TFormbjjm &)> fill;
    std::unique_ptr<TimetableEditorTab> editor;
};

TEST_F(TimetableEditorTest, LoadListsTheNamesAndTheGridFollowsTheTypedName)
{
    // On an empty database both name lists and the grid are empty, and the editable name box shows
    // no text.
    editor->load();
    EXPECT_TRUE(items(editor->ComboBox1).isEmpty());
    EXPECT_EQ(editor->ComboBox1->currentText(), QString());
    EXPECT_EQ(gridRows(), 0);

    addProgramme(QStringLiteral("夏季"), QStringLiteral("起床"), "06:30:00", "06:35:00");
    addProgramme(QStringLiteral("冬季"), QStringLiteral("起床"), "07:00:00", "07:05:00");
    addProgramme(QStringLiteral("冬季"), QStringLiteral("早操"), "06:50:00", "06:55:00");
    editor->load();
    const QStringList names = items(editor->ComboBox1);
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(items(editor->ComboBox2), names);
    // The import source box starts with no choice after load. The target box starts on the first
    // name.
    EXPECT_EQ(editor->ComboBox2->currentIndex(), -1);
    EXPECT_EQ(editor->ComboBox1->currentText(), names.first());
    // Nine columns with their titles, in order.
    QStringList titles;
    // `v` walks visual positions and maps each one to its logical column, so the titles come in
    // the order the user sees them, with hidden columns skipped.
    for (int v = 0; v < editor->DBGrid2->model()->columnCount(); ++v) {
        const int logical = editor->DBGrid2->horizontalHeader()->logicalIndex(v);
        if (!editor->DBGrid2->isColumnHidden(logical))
            titles.append(editor->DBGrid2->model()->headerData(logical, Qt::Horizontal).toString());
    }
    EXPECT_EQ(
        titles.join(QLatin1Char(',')),
        QStringLiteral("节目名称,开始时间,结束时间,歌曲列表或歌曲或文件夹,时长,音量,播放方式,播放状态,时间表名称"));

    editor->ComboBox1->setEditText(QStringLiteral("冬"));
    // The grid matches the typed name exactly: the prefix "冬" of "冬季" finds no rows.
    EXPECT_EQ(gridRows(), 0);
    editor->ComboBox1->setEditText(QStringLiteral("冬季"));
    // Rows come in start-time order. 早操 at 06:50 is row 0 and 起床 at 07:00 is row 1, although 起床
    // was added first. The ASSERT guards the row reads below.
    ASSERT_EQ(gridRows(), 2);
    EXPECT_EQ(gridText(0, 0), QStringLiteral("早操"));
    EXPECT_EQ(gridText(1, 1), QStringLiteral("07:00:00"));

    // A programme saved elsewhere (another way in than this tab) shows at once.
    TodayEntry more;
    more.sjmc = QStringLiteral("冬季");
    more.jmmc = QStringLiteral("午休");
    more.kssj = QStringLiteral("12:00:00");
    more.jssj = QStringLiteral("12:05:00");
    more.wjbz = QStringLiteral("1");
    // The row is saved through the store, not the tab, and no load() follows. It still appears,
    // and at 12:00 it sorts last, as row 2.
    stores().timetables.saveProgramme(more, 0);
    ASSERT_EQ(gridRows(), 3);
    EXPECT_EQ(gridText(2, 0), QStringLiteral("午休"));

    // An empty name shows nothing, not every programme.
    editor->ComboBox1->setEditText(QString());
    EXPECT_EQ(gridRows(), 0);
}

TEST_F(TimetableEditorTest, ImportReplacesTheTargetKeepsTimesAndRoundsVolumes)
{
    // The volumes 50.5 and 51.5 are copied as 50 and 52, so halves round to the even neighbour.
    addProgramme(QStringLiteral("A"), QStringLiteral("一"), "08:00:00", "08:10:00", 50.5);
    addProgramme(QStringLiteral("A"), QStringLiteral("二"), "09:00:01", "09:10:59", 51.5);
    addProgramme(QStringLiteral("B"), QStringLiteral("旧"), "10:00:00", "10:10:00");
    addProgramme(QStringLiteral("空"), QStringLiteral("x"), "10:00:00", "10:10:00");
    exec(QStringLiteral("delete from b_sjb where sjmc='空'"));
    editor->load();

    // Empty target name, then no source chosen: nothing happens.
    editor->ComboBox1->setEditText(QString());
    // With no target name, only the empty-name warning appears and nothing is imported.
    editor->BitBtn17Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("编辑时间表不能为空！")});
    editor->ComboBox1->setEditText(QStringLiteral("B"));
    // With a target but no source chosen, the click does nothing and shows no second message.
    editor->BitBtn17Click();
    EXPECT_EQ(boxes.shown.size(), 1);

    editor->ComboBox2->setCurrentIndex(editor->ComboBox2->findText(QStringLiteral("A")));
    editor->BitBtn17Click();
    // B's old programme 旧 is gone, not merged. Times keep their seconds, for example 09:00:01, and
    // every status becomes 未播放.
    const QStringList expected = {QStringLiteral("一 08:00:00-08:10:00 50 未播放 1"),
                                  QStringLiteral("二 09:00:01-09:10:59 52 未播放 1")};
    EXPECT_EQ(programmes(QStringLiteral("B")), expected);
    EXPECT_EQ(gridRows(), 2);

    // Onto itself: the same programmes again with new numbers and every status reset.
    const int maxBefore = scalar(QStringLiteral("select max(iid) from b_sjb")).toInt();
    editor->ComboBox1->setEditText(QStringLiteral("A"));
    editor->BitBtn17Click();
    EXPECT_EQ(programmes(QStringLiteral("A")), expected);
    EXPECT_GT(scalar(QStringLiteral("select min(iid) from b_sjb where sjmc='A'")).toInt(), maxBefore);

    // A new name typed as the target becomes a timetable.
    editor->ComboBox1->setEditText(QStringLiteral("新表"));
    editor->BitBtn17Click();
    EXPECT_EQ(programmes(QStringLiteral("新表")), expected);
    EXPECT_EQ(gridRows(), 2);
}

TEST_F(TimetableEditorTest, ImportFromAnEmptySourceLeavesTheTargetAlone)
{
    addProgramme(QStringLiteral("A"), QStringLiteral("一"), "08:00:00", "08:10:00");
    addProgramme(QStringLiteral("B"), QStringLiteral("二"), "09:00:00", "09:10:00");
    editor->load();
    // The source is emptied after the lists were filled. The click checks the source rows at that
    // moment, not the list entry.
    exec(QStringLiteral("delete from b_sjb where sjmc='B'")); // gone since the lists were filled
    editor->ComboBox1->setEditText(QStringLiteral("A"));
    editor->ComboBox2->setCurrentIndex(editor->ComboBox2->findText(QStringLiteral("B")));
    editor->BitBtn17Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("B没有记录，不能导入数据！")});
    EXPECT_EQ(programmes(QStringLiteral("A")).size(), 1);
}

TEST_F(TimetableEditorTest, DeleteOneAndDeleteAllAskFirst)
{
    addProgramme(QStringLiteral("A"), QStringLiteral("一"), "08:00:00", "08:10:00");
    addProgramme(QStringLiteral("A"), QStringLiteral("二"), "09:00:00", "09:10:00");
    addProgramme(QStringLiteral("B"), QStringLiteral("三"), "09:00:00", "09:10:00");
    editor->load();
    // After load the target box is on A, so grid row 1 is A's 09:00 programme 二.
    editor->DBGrid2->selectRow(1);
    // The first confirmation is declined and leaves both rows; the second is accepted.
    boxes.answers = {false, true};
    editor->BitBtn19Click();
    EXPECT_EQ(programmes(QStringLiteral("A")).size(), 2);
    editor->BitBtn19Click();
    EXPECT_EQ(boxes.questions.last(), QStringLiteral("询问|您确定要删除选中的这条记录吗？"));
    ASSERT_EQ(programmes(QStringLiteral("A")).size(), 1);
    EXPECT_TRUE(programmes(QStringLiteral("A")).first().startsWith(QStringLiteral("一 ")));
    EXPECT_EQ(gridRows(), 1);

    boxes.answers = {false, true};
    // Deleting all removes only the current timetable's rows; B keeps its programme.
    editor->BitBtn21Click();
    EXPECT_EQ(programmes(QStringLiteral("A")).size(), 1);
    editor->BitBtn21Click();
    EXPECT_EQ(boxes.questions.last(), QStringLiteral("询问|您确定要删除全部记录吗？"));
    EXPECT_TRUE(programmes(QStringLiteral("A")).isEmpty());
    EXPECT_EQ(programmes(QStringLiteral("B")).size(), 1);
    EXPECT_EQ(gridRows(), 0);
    // With nothing left, neither asks.
    const qsizetype asked = boxes.questions.size();
    // With the grid empty, neither delete shows a question.
    editor->BitBtn19Click();
    editor->BitBtn21Click();
    EXPECT_EQ(boxes.questions.size(), asked);
}

TEST_F(TimetableEditorTest, AddUnderANewNameAndChangeFromTheGridRow)
{
    const QString song = writeWav(QStringLiteral("m/bell.wav"), 1000);
    editor->load();
    // With no name typed, the add button warns and does not open the dialog.
    editor->BitBtn18Click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("编辑时间表不能为空！")});

    editor->ComboBox1->setEditText(QStringLiteral("新学期"));
    // A new programme opens with replacedIid 0 and the typed timetable name already in Edit5.
    fill = [&](TFormbjjm &d) {
        EXPECT_EQ(d.replacedIid(), 0);
        EXPECT_EQ(d.Edit5->text(), QStringLiteral("新学期"));
        d.Edit1->setText(QStringLiteral("上课铃"));
        d.dtp1->setTime(QTime(8, 0));
        d.dtp2->setTime(QTime(8, 1));
        d.Edit2->setText(song);
        d.Edit4->setText(QStringLiteral("90"));
        d.ComboBox1->setCurrentIndex(1);
        // One "no" is queued for the message box the dialog's save may ask, before BitBtn3Click
        // runs.
        boxes.answers = {false};
        EXPECT_TRUE(d.BitBtn3Click());
    };
    editor->BitBtn18Click();
    // The new name joins the list and stays current, so the grid shows the added row at once.
    EXPECT_EQ(items(editor->ComboBox1), QStringList{QStringLiteral("新学期")});
    EXPECT_EQ(editor->ComboBox1->currentText(), QStringLiteral("新学期"));
    EXPECT_EQ(gridRows(), 1);

    const int oldIid = scalar(QStringLiteral("select iid from b_sjb")).toInt();
    fill = [&](TFormbjjm &d) {
        // The change button fills the dialog from the grid row's stored values and passes that
        // row's iid as the one to replace.
        EXPECT_EQ(d.replacedIid(), oldIid);
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("上课铃"));
        EXPECT_EQ(d.dtp1->time(), QTime(8, 0));
        EXPECT_EQ(d.dtp2->time(), QTime(8, 1));
        EXPECT_EQ(d.Edit2->text(), song);
        EXPECT_EQ(d.Edit4->text(), QStringLiteral("90"));
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("顺序播放"));
        d.dtp2->setTime(QTime(8, 2));
        boxes.answers = {false};
        EXPECT_TRUE(d.BitBtn3Click());
    };
    editor->BitBtn20Click();
    EXPECT_EQ(programmes(QStringLiteral("新学期")),
              QStringList{QStringLiteral("上课铃 08:00:00-08:02:00 90 未播放 1")});
    // The changed programme ends at 08:02 but holds a new iid, so a change stores a new row in
    // place of the old one.
    EXPECT_NE(scalar(QStringLiteral("select iid from b_sjb")).toInt(), oldIid);
}

} // namespace

namespace {

TEST_F(TimetableEditorTest, AFailedImportKeepsTheTargetsProgrammes)
{
    addProgramme(QStringLiteral("A"), QStringLiteral("一"), "08:00:00", "08:10:00");
    addProgramme(QStringLiteral("B"), QStringLiteral("二"), "09:00:00", "09:10:00");
    editor->load();
    // The trigger makes every insert into b_sjb fail, so the import can delete the target's rows
    // but cannot add any.
    exec(QStringLiteral(
        "create trigger refuse before insert on b_sjb begin select raise(abort, 'database is locked'); end"));
    editor->ComboBox1->setEditText(QStringLiteral("B"));
    editor->ComboBox2->setCurrentIndex(editor->ComboBox2->findText(QStringLiteral("A")));
    editor->BitBtn17Click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("导入失败："))) << boxes.shown[0].toStdString();
    // B still has its one original row with its old volume and status. A failed import therefore
    // leaves the target as it was, not emptied.
    EXPECT_EQ(programmes(QStringLiteral("B")), QStringList{QStringLiteral("二 09:00:00-09:10:00 80 已播放 1")});
}

} // namespace
