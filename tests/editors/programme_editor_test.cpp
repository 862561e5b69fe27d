// The programme editor: the checks of a save in screen order, the two mends (a window
// too short to play, overlapping programmes), the kind decisions, volumes, song lists,
// folder totals and the address picker.
#include "editor_fixture.h"
#include "editors/broadcast_address_query.h"
#include "editors/programme_editor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>

#include <memory>

namespace {

// Each test gets a fresh editor over timetable T. The file, folder, song-list and dialog choosers
// are hooks that hand back whatever the test put in chosenFile, chosenFolder, chosenList and pick.
class ProgrammeEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The song lasts 2.5 s, and the editor shows it as 00:00:02 with the half second dropped.
        song = writeWav(QStringLiteral("m/song.wav"), 2500);
        ProgrammeEditorHooks hooks;
        // An empty string from a chooser hook acts as a cancelled chooser, which
        // EmptyFolderAndUnreadableFile relies on.
        hooks.chooseFile = [this](QWidget *, const QString &) { return chosenFile; };
        hooks.chooseFolder = [this](QWidget *, const QString &) { return chosenFolder; };
        hooks.chooseSongList = [this](QWidget *) { return chosenList; };
        // When no pick is set, any dialog the editor runs counts as rejected.
        hooks.execDialog = [this](QDialog &d) { return pick ? pick(d) : int(QDialog::Rejected); };
        dialog = std::make_unique<TFormbjjm>(stores(), nullptr, hooks);
        // Edit5 carries the timetable name, so every save below lands under sjmc T. FormShow
        // prepares the dialog before any field is filled.
        dialog->Edit5->setText(QStringLiteral("T"));
        dialog->FormShow();
    }
    void TearDown() override
    {
        dialog.reset();
        EditorTest::TearDown();
    }

    // A complete programme that saves.
    void fillValid(const QString &name = QStringLiteral("铃声"), QTime start = QTime(8, 0), QTime end = QTime(8, 5))
    {
        dialog->Edit1->setText(name);
        dialog->dtp1->setTime(start);
        dialog->dtp2->setTime(end);
        dialog->Edit2->setText(song);
        // Edit4 is left empty, so the volume saved is 100, which is the value every expected row
        // shows; play mode index 0 is the first entry.
        dialog->Edit4->clear();
        dialog->ComboBox1->setCurrentIndex(0);
    }
    // The answer to "continue adding?" is queued before the click, because a successful save asks
    // that question after it writes.
    bool save(bool continueAdding = false)
    {
        boxes.answers.push_back(continueAdding);
        return dialog->BitBtn3Click();
    }
    QString column(const char *name, const QString &jmmc = QStringLiteral("铃声"))
    {
        // scalar gives a single value, so the tests keep only one row under the programme name
        // they read.
        return scalar(QStringLiteral("select %1 from b_sjb where jmmc='%2'").arg(QLatin1String(name), jmmc)).toString();
    }

    QString song;
    QString chosenFile, chosenFolder, chosenList;
    std::function<int(QDialog &)> pick;
    std::unique_ptr<TFormbjjm> dialog;
};

TEST_F(ProgrammeEditorTest, ChecksInScreenOrderWriteNothing)
{
    // Each case spoils one field of an otherwise valid form. Because the checks run in screen
    // order, the only message expected is the one for that field.
    struct Case
    {
        const char *what;
        std::function<void(TFormbjjm &)> spoil;
        QString message;
    };
    const Case cases[] = {
        {"no name", [](TFormbjjm &d) { d.Edit1->clear(); }, QStringLiteral("节目名称不能为空！ ")},
        {"nothing to play", [](TFormbjjm &d) { d.Edit2->clear(); }, QStringLiteral("歌曲或文件夹不能为空！ ")},
        {"no play mode", [](TFormbjjm &d) { d.ComboBox1->setCurrentIndex(-1); }, QStringLiteral("播放方式不能为空！ ")},
        {"midnight start", [](TFormbjjm &d) { d.dtp1->setTime(QTime(0, 0)); }, QStringLiteral("开始时间要选择好！")},
        {"midnight end", [](TFormbjjm &d) { d.dtp2->setTime(QTime(0, 0)); }, QStringLiteral("结束时间要选择好！")},
        {"end before start", [](TFormbjjm &d) { d.dtp2->setTime(QTime(7, 0)); },
         QStringLiteral("结束时间必须晚于开始时间！")},
        {"window of 4 s", [](TFormbjjm &d) { d.dtp2->setTime(QTime(8, 0, 4)); },
         QStringLiteral("结束时间必须晚于开始时间！")},
        {"volume not a number", [](TFormbjjm &d) { d.Edit4->setText(QStringLiteral("响")); },
         QStringLiteral("音量“响”不是有效的数字！")},
        {"file gone", [](TFormbjjm &d) { d.Edit2->setText(QStringLiteral("/no/such/song.mp3")); },
         QStringLiteral("歌曲或文件夹不存在，请重新选择！")},
    };
    // An existing 铃声 at 07:00 shows whether a refused save wrote anything, because its start time
    // must stay 07:00:00.
    addProgramme(QStringLiteral("T"), QStringLiteral("铃声"), "07:00:00", "07:10:00");
    for (const Case &c : cases) {
        boxes.shown.clear();
        fillValid();
        c.spoil(*dialog);
        // BitBtn3Click is called directly, not through save(), so no answer is queued; a refused
        // save asks nothing.
        EXPECT_FALSE(dialog->BitBtn3Click()) << c.what;
        EXPECT_EQ(boxes.shown, QStringList{c.message}) << c.what;
        EXPECT_EQ(programmes(QStringLiteral("T")).size(), 1) << c.what;
        EXPECT_EQ(column("kssj"), QStringLiteral("07:00:00")) << c.what;
    }
    // One second after midnight, for five seconds, is a programme.
    fillValid(QStringLiteral("铃声"), QTime(0, 0, 1), QTime(0, 0, 6));
    // Midnight counts as an unset time, but 00:00:01 does not. A 4 s window is refused and this 5
    // s window saves, so the shortest allowed window lies between the two.
    EXPECT_TRUE(save());
    // The new row replaced the 07:00 row of the same name. An empty volume gives 100, a new
    // programme is 未播放, and a single file has wjbz 1.
    EXPECT_EQ(programmes(QStringLiteral("T")), QStringList{QStringLiteral("铃声 00:00:01-00:00:06 100 未播放 1")});
}

TEST_F(ProgrammeEditorTest, AddingUnderAnExistingNameReplacesItAndContinuingAddsMore)
{
    fillValid();
    // 55.5 is accepted as a volume. It does not survive, because the next save under 铃声 replaces
    // this row.
    dialog->Edit4->setText(QStringLiteral("55.5"));
    EXPECT_TRUE(save(true));
    EXPECT_EQ(boxes.questions.last(), QStringLiteral("询问|保存成功，您是否要继续添加节目？"));
    // Yes: the dialog is empty again and stays an add dialog.
    EXPECT_TRUE(dialog->Edit1->text().isEmpty());
    // Continuing clears the form: both times go back to 00:00 and no play mode is chosen.
    EXPECT_EQ(dialog->dtp1->time(), QTime(0, 0));
    EXPECT_EQ(dialog->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(stores().timetables.programmesForEditor(QStringLiteral("T")).size(), 1);

    fillValid(QStringLiteral("铃声"), QTime(9, 0), QTime(9, 5));
    EXPECT_TRUE(save(true));
    fillValid(QStringLiteral("音乐"), QTime(10, 0), QTime(10, 30));
    EXPECT_TRUE(save(false));
    EXPECT_EQ(programmes(QStringLiteral("T")), (QStringList{QStringLiteral("铃声 09:00:00-09:05:00 100 未播放 1"),
                                                            QStringLiteral("音乐 10:00:00-10:30:00 100 未播放 1")}));
    // The last save answered No, so the dialog closes accepted.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ProgrammeEditorTest, ChangingReplacesTheCurrentRowOnly)
{
    addProgramme(QStringLiteral("T"), QStringLiteral("一"), "08:00:00", "08:10:00");
    addProgramme(QStringLiteral("T"), QStringLiteral("二"), "09:00:00", "09:10:00");
    // at(1) is 二, the second row in start order.
    dialog->editProgramme(stores().timetables.programmesForEditor(QStringLiteral("T")).at(1));
    EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("二"));
    EXPECT_EQ(dialog->dtp2->time(), QTime(9, 10));
    // The stored volume of 80 is shown as text.
    EXPECT_EQ(dialog->Edit4->text(), QStringLiteral("80"));
    fillValid(QStringLiteral("二改"), QTime(9, 0), QTime(9, 20));
    EXPECT_TRUE(save(true));
    // After a change is saved with Yes, replacedIid is 0, so the next save adds a row and does not
    // replace 二改.
    EXPECT_EQ(dialog->replacedIid(), 0) << "continuing adds";
    fillValid(QStringLiteral("三"), QTime(11, 0), QTime(11, 20));
    EXPECT_TRUE(save());
    // 一 keeps its 80 and 已播放. The changed row and the new one are both saved with 100 and 未播放.
    EXPECT_EQ(programmes(QStringLiteral("T")), (QStringList{QStringLiteral("一 08:00:00-08:10:00 80 已播放 1"),
                                                            QStringLiteral("二改 09:00:00-09:20:00 100 未播放 1"),
                                                            QStringLiteral("三 11:00:00-11:20:00 100 未播放 1")}));
}

// The programme being changed went away meanwhile (deleted in another window or by another
// player): the save says so and writes nothing, rather than adding it back under a new row.
TEST_F(ProgrammeEditorTest, ChangingAProgrammeThatWentAwayWritesNothing)
{
    addProgramme(QStringLiteral("T"), QStringLiteral("一"), "08:00:00", "08:10:00");
    dialog->editProgramme(stores().timetables.programmesForEditor(QStringLiteral("T")).at(0));
    // The row is deleted behind the editor's back after it was loaded for change.
    exec(QStringLiteral("delete from b_sjb"));
    fillValid(QStringLiteral("一"), QTime(8, 0), QTime(8, 20));
    EXPECT_FALSE(dialog->BitBtn3Click());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("要修改的节目已不在时间表里！")});
    EXPECT_TRUE(programmes(QStringLiteral("T")).isEmpty());
}

TEST_F(ProgrammeEditorTest, OverlapIsSavedAndNamesTheOtherProgramme)
{
    // 早操 and 课间 touch at 08:20. 午间 overlaps both, but it belongs to another timetable.
    addProgramme(QStringLiteral("T"), QStringLiteral("早操"), "08:00:00", "08:20:00");
    addProgramme(QStringLiteral("T"), QStringLiteral("课间"), "08:20:00", "08:30:00");
    addProgramme(QStringLiteral("别的表"), QStringLiteral("午间"), "08:00:00", "09:00:00");
    fillValid(QStringLiteral("广播"), QTime(8, 10), QTime(8, 20));
    // 08:10–08:20 overlaps 早操 (08:00–08:20) and only touches 课间. The programme is saved, and one
    // warning names 早操.
    EXPECT_TRUE(save());
    EXPECT_EQ(programmes(QStringLiteral("T")).size(), 3);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("节目“广播”与“早操”的时间重叠！")))
        << boxes.shown[0].toStdString();

    // Windows that only touch do not overlap; the programme being replaced does not count.
    boxes.shown.clear();
    // The old 早操 row that this save replaces is not counted, so the new window 07:50–08:15 is
    // checked against 广播 (08:10–08:20) alone.
    fillValid(QStringLiteral("早操"), QTime(7, 50), QTime(8, 15));
    EXPECT_TRUE(save());
    EXPECT_EQ(boxes.shown.size(), 1) << "overlaps 广播 only";
    EXPECT_FALSE(boxes.shown.value(0).contains(QStringLiteral("课间")));
    boxes.shown.clear();
    // 课间 at 08:20–08:30 replaces itself, and it only touches 广播, which ends at 08:20, so no
    // warning is shown.
    fillValid(QStringLiteral("课间"), QTime(8, 20), QTime(8, 30));
    EXPECT_TRUE(save());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ProgrammeEditorTest, KindVolumeAndDurationAsChosen)
{
    // The folder's name ends in .qk, and that must not make it a song list. It holds a 1.5 s song,
    // a 62.5 s song one level down, a text file and an .mp3 that is not audio.
    const QString folder = path(QStringLiteral("music.qk"));
    writeWav(QStringLiteral("music.qk/a.wav"), 1500);
    writeWav(QStringLiteral("music.qk/sub/b.wav"), 62500);
    writeFile(QStringLiteral("music.qk/readme.txt"), "not media");
    writeFile(QStringLiteral("music.qk/broken.mp3"), "not audio");
    // This is a saved song-list row whose zsc is 01:02:03. Choosing the list by the same path
    // shows that duration.
    exec(QStringLiteral(
        "insert into b_gqlbmxbak(wjpath,wjmc,lbmc,zsc) values('/m/a.mp3','a.mp3','/lists/早晨.qk','01:02:03')"));

    struct Case
    {
        const char *what;
        std::function<void(TFormbjjm &)> choose;
        const char *kind;
        QString duration;
    };
    // The wjbz codes are: 1 a file, 2 a song list, 3 a folder, 4 an address.
    const Case cases[] = {
        {"file",
         [&](TFormbjjm &d) {
             chosenFile = song;
             d.BitBtn1Click();
         },
         "1", QStringLiteral("00:00:02")},
        {"song list file",
         [&](TFormbjjm &d) {
             chosenFile = QStringLiteral("/lists/早晨.qk");
             d.BitBtn1Click();
         },
         "2", QStringLiteral("01:02:03")},
        {"unknown song list",
         [&](TFormbjjm &d) {
             // edit3 holds x first, so the empty duration expected proves that an unknown list
             // clears it; the upper-case .QK still gives kind 2.
             d.edit3->setText(QStringLiteral("x"));
             chosenFile = QStringLiteral("/lists/无.QK");
             d.BitBtn1Click();
         },
         "2", QString()},
        {"saved song list",
         [&](TFormbjjm &d) {
             chosenList = QStringLiteral("/lists/早晨.qk");
             d.BitBtn7Click();
         },
         "2", QStringLiteral("01:02:03")},
        {"folder named .qk",
         [&](TFormbjjm &d) {
             // The folder total is 1 + 62 = 63 s: each song is cut to whole seconds before adding,
             // where 1.5 + 62.5 would give 64. The total is written as H:MM:SS with no leading
             // zero, unlike a file's 00:00:02.
             chosenFolder = folder;
             d.BitBtn2Click();
         },
         "3", QStringLiteral("0:01:03")},
        {"typed after a folder",
         [&](TFormbjjm &d) {
             chosenFolder = folder;
             d.BitBtn2Click();
             // Typing a subfolder path keeps kind 3 and the earlier total; nothing is measured
             // again.
             d.Edit2->setText(path(QStringLiteral("music.qk/sub")));
         },
         "3", QStringLiteral("0:01:03")},
        {"file after a folder",
         [&](TFormbjjm &d) {
             chosenFolder = folder;
             d.BitBtn2Click();
             chosenFile = song;
             d.BitBtn1Click();
         },
         "1", QStringLiteral("00:00:02")},
        {"address ending .qk",
         [&](TFormbjjm &d) {
             chosenFolder = folder;
             d.BitBtn2Click();
             // A typed http address ending in .qk is kind 4. The folder total stays in edit3 and
             // is saved as bfsc.
             d.Edit2->setText(QStringLiteral("http://127.0.0.1/live.qk"));
         },
         "4", QStringLiteral("0:01:03")},
    };
    for (const Case &c : cases) {
        // Emptying b_sjb each round lets column() read the one row just saved.
        exec(QStringLiteral("delete from b_sjb"));
        fillValid();
        c.choose(*dialog);
        EXPECT_EQ(dialog->edit3->text(), c.duration) << c.what;
        EXPECT_TRUE(save()) << c.what << ": " << boxes.shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(column("wjbz"), QLatin1String(c.kind)) << c.what;
        // bfsc is saved exactly as edit3 shows it, which is empty for the unknown list.
        EXPECT_EQ(column("bfsc"), c.duration) << c.what;
        EXPECT_EQ(column("yldx"), QStringLiteral("100")) << c.what;
    }
    // The folder's files were listed MP3 first, then WAV, the unreadable one adding nothing.
    EXPECT_EQ(dialog->lbfiles2->count(), 3);
}

TEST_F(ProgrammeEditorTest, EmptyFolderAndUnreadableFile)
{
    // The folder holds only a text file, so it is chosen with a total of 0:00:00.
    chosenFolder = path(QStringLiteral("empty"));
    writeFile(QStringLiteral("empty/notes.txt"), "x");
    dialog->BitBtn2Click();
    EXPECT_TRUE(dialog->folderChosen);
    EXPECT_EQ(dialog->edit3->text(), QStringLiteral("0:00:00"));

    writeFile(QStringLiteral("m/broken.wav"), "RIFF and nothing");
    chosenFile = path(QStringLiteral("m/broken.wav"));
    // A file that cannot be measured still goes into Edit2 and clears folderChosen; only the
    // duration is left as it was.
    dialog->BitBtn1Click();
    EXPECT_FALSE(dialog->folderChosen);
    EXPECT_EQ(dialog->Edit2->text(), chosenFile);
    EXPECT_EQ(dialog->edit3->text(), QStringLiteral("0:00:00")) << "keeps its previous text";
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("无法读取该文件的时长，请确认它是能播放的声音文件！")});

    // Cancelling the chooser keeps what was there.
    chosenFile.clear();
    // chosenFile is empty, so the chooser hook acts as cancelled.
    dialog->BitBtn1Click();
    EXPECT_EQ(dialog->Edit2->text(), path(QStringLiteral("m/broken.wav")));
}

// A folder with nothing the folder programme plays is saved, and the user is told now
// rather than at the programme's time. One song deep in a subfolder is enough.
TEST_F(ProgrammeEditorTest, AFolderWithNothingToPlayIsSavedWithAWarning)
{
    // Nothing playable lies at any depth, only text files.
    writeFile(QStringLiteral("empty/notes.txt"), "x");
    writeFile(QStringLiteral("empty/sub/readme.txt"), "x");
    chosenFolder = path(QStringLiteral("empty"));
    fillValid();
    dialog->BitBtn2Click();
    EXPECT_TRUE(save());
    EXPECT_EQ(column("wjbz"), QStringLiteral("3"));
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("该文件夹里没有可播放的文件，到时将无法播放！")});

    boxes.shown.clear();
    // One short song in the subfolder is enough to stop the warning, so the search looks below the
    // top folder.
    writeWav(QStringLiteral("empty/sub/song.wav"), 500);
    fillValid();
    dialog->BitBtn2Click();
    EXPECT_TRUE(save());
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(QLatin1Char('|')).toStdString();
}

TEST_F(ProgrammeEditorTest, AddressPickerFillsTheChosenAddress)
{
    dialog->Edit2->setText(QStringLiteral("/old"));
    // With no stored address, Enter and double-click do nothing; "确定" gives an empty address.
    pick = [](QDialog &d) {
        // The hook sees the picker as a QDialog, hence the cast. With no address stored, a
        // double-click leaves the result at 0, which is QDialog::Rejected, and 确定 then accepts
        // with nothing chosen.
        auto &p = static_cast<TFormgbcx &>(d);
        p.DBGrid1DblClick();
        EXPECT_EQ(p.result(), 0);
        p.BitBtn1->click();
        return p.result();
    };
    dialog->BitBtn5Click();
    EXPECT_EQ(dialog->Edit2->text(), QString());

    exec(QStringLiteral("insert into b_gbb(bt,strwz) values('新闻','http://127.0.0.1:8000/news')"));
    exec(QStringLiteral("insert into b_gbb(bt,strwz) values('音乐','http://127.0.0.1:8000/music')"));
    pick = [](QDialog &d) {
        auto &p = static_cast<TFormgbcx &>(d);
        // Row 1 is the second address inserted, and a double-click on it accepts.
        p.DBGrid1->selectRow(1);
        p.DBGrid1DblClick();
        return p.result();
    };
    dialog->BitBtn5Click();
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("http://127.0.0.1:8000/music"));
    pick = [](QDialog &d) {
        // BitBtn2 closes without a choice, so Edit2 keeps the address it had before.
        static_cast<TFormgbcx &>(d).BitBtn2->click();
        return d.result();
    };
    dialog->BitBtn5Click();
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("http://127.0.0.1:8000/music"));
}

} // namespace

namespace {

// A database that refuses new rows (full, locked or read-only): the programme being
// replaced stays as it was, and the failure is reported.
TEST_F(ProgrammeEditorTest, AFailedWriteKeepsTheProgrammeItReplaces)
{
    addProgramme(QStringLiteral("T"), QStringLiteral("铃声"), "07:00:00", "07:10:00");
    // The trigger aborts every insert into b_sjb with SQLite's raise(abort), the way a full disk
    // would refuse rows.
    exec(QStringLiteral(
        "create trigger refuse before insert on b_sjb begin select raise(abort, 'database or disk is full'); end"));
    // The first round adds under the existing name and the second changes the loaded row. In both
    // rounds the 07:00 row must come through untouched, so removing it does not outlast the
    // refused insert.
    for (bool add : {true, false}) {
        boxes.shown.clear();
        if (!add)
            dialog->editProgramme(stores().timetables.programmesForEditor(QStringLiteral("T")).first());
        fillValid();
        EXPECT_FALSE(dialog->BitBtn3Click());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("节目保存失败："))) << boxes.shown[0].toStdString();
        EXPECT_EQ(programmes(QStringLiteral("T")), QStringList{QStringLiteral("铃声 07:00:00-07:10:00 80 已播放 1")});
    }
}

} // namespace

namespace {

// "取消" while a folder is measured: the measurement ends early, the folder stays chosen,
// no total is claimed, and the dialog's buttons work again.
TEST_F(ProgrammeEditorTest, CancellingAFolderMeasurementClaimsNoTotal)
{
    // 200 songs of 100 ms each, named 000 to 199, keep the measurement running long enough to
    // cancel it.
    for (int i = 0; i < 200; ++i)
        writeWav(QStringLiteral("many/%1.wav").arg(i, 3, 10, QLatin1Char('0')), 100);
    bool sawMeasuring = false;
    // When the progress bar reaches 1 during measuring, the handler records whether save is
    // disabled and the cancel button is shown, then presses cancel. BitBtn2Click returns only
    // after the measurement has ended.
    QObject::connect(dialog->pg1, &QProgressBar::valueChanged, dialog.get(), [&](int value) {
        if (value == 1 && dialog->measuring()) {
            sawMeasuring = !dialog->BitBtn3->isEnabled() && !dialog->btnCancelMeasure->isHidden();
            dialog->btnCancelMeasure->click();
        }
    });
    chosenFolder = path(QStringLiteral("many"));
    dialog->BitBtn2Click();
    EXPECT_TRUE(sawMeasuring);
    EXPECT_FALSE(dialog->measuring());
    EXPECT_TRUE(dialog->folderChosen);
    EXPECT_EQ(dialog->Edit2->text(), chosenFolder);
    // A cancelled measurement leaves edit3 empty rather than showing a partial total.
    EXPECT_EQ(dialog->edit3->text(), QString());
    EXPECT_TRUE(dialog->BitBtn3->isEnabled());
    EXPECT_TRUE(dialog->btnCancelMeasure->isHidden());
}

} // namespace
