// Song lists: the archive's bytes, the song-list dialog (adding, measuring, saving, the
// refusals and failed saves that keep what was there, closing), the song-list tab and the
// programme editor's list chooser, and the play list reading back what a save wrote.
#include "editor_fixture.h"
#include "editors/song_list_archive.h"
#include "editors/song_list_chooser.h"
#include "editors/song_list_tab.h"
#include "editors/song_selection.h"
#include "db/song_list_store.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

// Returns an empty array when the file cannot be opened, so a missing archive compares equal to an
// empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The field is the decimal length padded to four bytes with 'a'. 10000 needs five digits, so it
// gives an empty field.
TEST(SongListArchive, LengthFieldIsPaddedWithA)
{
    EXPECT_EQ(songListLengthField(7), QByteArray("7aaa"));
    EXPECT_EQ(songListLengthField(13), QByteArray("13aa"));
    EXPECT_EQ(songListLengthField(123), QByteArray("123a"));
    EXPECT_EQ(songListLengthField(9999), QByteArray("9999"));
    EXPECT_TRUE(songListLengthField(10000).isEmpty());
}

// Dialogs opened here take their chosen files and save path from chosenFiles and savePath through
// the hooks.
class SongListTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        hooks.chooseFiles = [this](QWidget *, const QString &) { return chosenFiles; };
        hooks.chooseSavePath = [this](QWidget *, const QString &, const QString &) { return savePath; };
    }

    // Opens the dialog on the scratch list as the tab does.
    std::unique_ptr<TFormxzgqlb> openDialog() { return std::make_unique<TFormxzgqlb>(stores(), nullptr, hooks); }

    // "wjpath wjmc zsc" of the saved rows of a list, in iid order.
    QStringList savedRows(const QString &lbmc)
    {
        QStringList rows;
        QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
        q.prepare(QStringLiteral("select wjpath,wjmc,zsc from b_gqlbmxbak where lbmc=? order by iid"));
        q.addBindValue(lbmc);
        q.exec();
        while (q.next())
            rows.append(q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ')
                        + q.value(2).toString());
        return rows;
    }

    // b_gqlbmx is the dialog's working list; this reads its zsc column in row order.
    QStringList scratchDurations()
    {
        QStringList rows;
        QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
        q.exec(QStringLiteral("select zsc from b_gqlbmx order by iid"));
        while (q.next())
            rows.append(q.value(0).toString());
        return rows;
    }

    qint64 scratchCount() { return scalar(QStringLiteral("select count(*) from b_gqlbmx")).toLongLong(); }

    // Makes and saves a list of `files` at `target`, answering "No" to "continue?".
    void saveList(const QStringList &files, const QString &target)
    {
        auto dialog = openDialog();
        dialog->addSongs(files);
        savePath = target;
        // Answering No to "continue adding?" makes the dialog close after the save.
        boxes.answers.push_back(false);
        ASSERT_TRUE(dialog->BitBtn4Click()) << boxes.shown.join(QLatin1Char('|')).toStdString();
    }

    SongSelectionHooks hooks;
    QStringList chosenFiles;
    QString savePath;
};

TEST_F(SongListTest, ArchiveOfOneThreeByteSongIsTheTwentyBytesOfTheExample)
{
    writeFile(QStringLiteral("m/x.mp3"), "abc");
    // The header "1\r\nx.mp3\r\n3\r\n" is 13 bytes, hence "13aa"; 4 + 13 + 3 content bytes makes
    // 20.
    ASSERT_TRUE(writeSongListArchive(path(QStringLiteral("l.qk")), {path(QStringLiteral("m/x.mp3"))}, nullptr));
    EXPECT_EQ(readFile(QStringLiteral("l.qk")), QByteArray("13aa1\r\nx.mp3\r\n3\r\nabc"));
    EXPECT_EQ(readFile(QStringLiteral("l.qk")).size(), 20);
}

TEST_F(SongListTest, DialogSavesTwoSongsFromTwoFoldersUnderOneNameByteForByte)
{
    // Two files share one name with a space, an apostrophe and Chinese characters, in different
    // folders. The target name has a space and double quotes.
    const QString a = writeWav(QStringLiteral("one/铃 声's.wav"), 1000);
    const QString b = writeWav(QStringLiteral("two/铃 声's.wav"), 2000);
    const QString target = path(QStringLiteral("lists/早操 \"A\".qk"));
    QDir().mkpath(path(QStringLiteral("lists")));
    auto dialog = openDialog();
    dialog->addSongs({a, b});
    // sb1Panel2 shows how many songs the working list holds; the 1 s and 2 s songs are measured as
    // they are added.
    EXPECT_EQ(dialog->sb1Panel2->text(), QStringLiteral("2"));
    EXPECT_EQ(scratchDurations(), (QStringList{QStringLiteral("00:00:01"), QStringLiteral("00:00:02")}));

    savePath = target;
    boxes.answers.push_back(false);
    ASSERT_TRUE(dialog->BitBtn4Click());
    const QByteArray name = QStringLiteral("铃 声's.wav").toUtf8();
    // The header gives each song's bare file name and then its byte size. writeWav makes 44 header
    // bytes plus 16 bytes a millisecond, so 1000 ms gives 16044 and 2000 ms gives 32044. The song
    // bytes follow the header in list order.
    const QByteArray header = "2\r\n" + name + "\r\n16044\r\n" + name + "\r\n32044\r\n";
    const QByteArray expected =
        QByteArray::number(header.size()).leftJustified(4, 'a') + header + fileBytes(a) + fileBytes(b);
    EXPECT_EQ(fileBytes(target), expected);
    // Each saved row holds the full path and the list's total of 1 + 2 = 3 s, not the song's own
    // length.
    EXPECT_EQ(savedRows(target),
              (QStringList{a + QStringLiteral(" 铃 声's.wav 00:00:03"), b + QStringLiteral(" 铃 声's.wav 00:00:03")}));
    EXPECT_EQ(boxes.questions.last(), QStringLiteral("询问|保存成功，要继续添加歌列表吗？"));
    // After a save answered No, the working list is empty, the dialog is hidden, and the list is
    // named by its full path.
    EXPECT_EQ(scratchCount(), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(stores().songLists.listNames(), QStringList{target});
    // The play list of a programme of kind "2" reads the songs back in list order.
    EXPECT_EQ(stores().songLists.songPaths(target), (QStringList{a, b}));
}

TEST_F(SongListTest, SavingAgainUnderTheSamePathReplacesTheList)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    const QString b = writeWav(QStringLiteral("b.wav"), 1000);
    const QString c = writeWav(QStringLiteral("c.wav"), 3000);
    const QString target = path(QStringLiteral("l.qk"));
    // The second save under the same path replaces the rows and the archive with those of c.wav
    // alone.
    saveList({a, b}, target);
    saveList({c}, target);
    EXPECT_EQ(savedRows(target), QStringList{c + QStringLiteral(" c.wav 00:00:03")});
    const QByteArray header = "1\r\nc.wav\r\n" + QByteArray::number(fileBytes(c).size()) + "\r\n";
    EXPECT_EQ(fileBytes(target), QByteArray::number(header.size()).leftJustified(4, 'a') + header + fileBytes(c));
    // No file starting with l.qk. is left beside the archive, hidden files included.
    EXPECT_TRUE(QDir(home()).entryList({QStringLiteral("l.qk.*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SongListTest, ATotalOfTwentyFiveHoursIsStoredAsATimeOfDay)
{
    // Every song measures 5 hours, so five make 25 hours; each row is written as 01:00:00, with
    // the full day dropped.
    hooks.measure = [](const QString &) { return 5 * 3600; };
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files.append(writeWav(QStringLiteral("s%1.wav").arg(i), 10));
    saveList(files, path(QStringLiteral("day.qk")));
    const QStringList rows = savedRows(path(QStringLiteral("day.qk")));
    ASSERT_EQ(rows.size(), 5);
    for (const QString &row : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral(" 01:00:00"))) << row.toStdString();
}

TEST_F(SongListTest, AddingSkipsSongsThatCannotBeMeasuredAndSaysHowMany)
{
    writeFile(QStringLiteral("bad.mp3"), "not audio");
    const QString good = writeWav(QStringLiteral("good.wav"), 1000);
    auto dialog = openDialog();
    // One file is not audio, one is good and one is missing. The two failures are skipped and
    // counted in the note, and no message box is shown.
    dialog->addSongs({path(QStringLiteral("bad.mp3")), good, path(QStringLiteral("gone.wav"))});
    EXPECT_EQ(scratchCount(), 1);
    EXPECT_EQ(dialog->DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(dialog->sb1Panel2->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog->sb1Note->text(), QStringLiteral("2 首歌曲无法读取，已跳过"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(SongListTest, AHeaderPastTheLengthFieldIsRefusedBeforeAnythingIsWritten)
{
    QStringList files;
    // Each file name is 60 n's, a three-digit number and .mp3, which makes 67 characters.
    const QString stem = QString(60, QLatin1Char('n'));
    for (int i = 0; i < 200; ++i) {
        const QString relative = QStringLiteral("many/%1%2.mp3").arg(stem).arg(i, 3, 10, QLatin1Char('0'));
        writeFile(relative, "x");
        files.append(path(relative));
    }
    // The files hold a single byte and are not audio, so the measure hook reports 1 s for each to
    // let all 200 in.
    hooks.measure = [](const QString &) { return 1; };
    auto dialog = openDialog();
    dialog->addSongs(files);
    savePath = path(QStringLiteral("big.qk"));
    // The header would take 5 + 200 × 72 = 14405 bytes, past the four-digit field. With 138 songs
    // it is 9941 bytes; with 139 it would be 10013.
    EXPECT_FALSE(dialog->BitBtn4Click());
    // "200" CR LF, then 72 bytes a song ("nn…nnn000.mp3" CR LF "1" CR LF): 138 fit in 9999.
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("歌曲太多，列表文件最多能保存约 138 首歌曲！")});
    EXPECT_FALSE(QFile::exists(savePath));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from b_gqlbmxbak")).toInt(), 0);
    // The working list keeps all 200 songs for another try.
    EXPECT_EQ(scratchCount(), 200);
}

// A save that fails leaves the archive and the rows saved earlier under that name, and no
// temporary file beside them.
TEST_F(SongListTest, AFailedSaveKeepsTheOldArchiveAndRows)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    const QString target = path(QStringLiteral("keep.qk"));
    // The first save under keep.qk gives the archive and the rows that every failing case must
    // leave alone.
    saveList({a}, target);
    const QByteArray before = fileBytes(target);
    const QStringList rows = savedRows(target);

    struct Case
    {
        const char *what;
        std::function<void(TFormxzgqlb &)> spoil;
        QString target;
        const char *message;
    };
    // 8000 ms is 128000 data bytes, past the 64 KiB file size limit of the full-disk case.
    const QString big = writeWav(QStringLiteral("big.wav"), 8000); // 128 KB
    // Three failures are tried: a song removed after it was added, a target folder that does not
    // exist, and a file size limit that makes writes fail as they would on a full disk.
    const Case cases[] = {
        {"a song deleted after it was added", [this](TFormxzgqlb &) { QFile::remove(path(QStringLiteral("b.wav"))); },
         target, "以下歌曲文件已找不到"},
        {"a folder that was removed", [](TFormxzgqlb &) {}, path(QStringLiteral("gone/keep.qk")), "列表没有保存"},
        {"a full disk",
         [](TFormxzgqlb &) {
             // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the
             // process.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{64 * 1024, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         target, "无法写入列表文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        auto dialog = openDialog();
        // b.wav is written again each round, because the first case removes it.
        dialog->addSongs({writeWav(QStringLiteral("b.wav"), 1000), big});
        c.spoil(*dialog);
        savePath = c.target;
        const bool saved = dialog->BitBtn4Click();
        // The limit is lifted straight after the save, so the checks and the next case's writeWav
        // can write again.
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_FALSE(saved);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].contains(QString::fromUtf8(c.message))) << boxes.shown[0].toStdString();
        EXPECT_EQ(fileBytes(target), before);
        EXPECT_EQ(savedRows(target), rows);
        // Only keep.qk itself matches, hidden files included, so no partial file is left.
        EXPECT_EQ(QDir(home()).entryList({QStringLiteral("keep.qk*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("keep.qk")});
        EXPECT_EQ(scratchCount(), 2); // the working list is kept for another try
    }
}

// A song that shrinks while it is copied: the writer names it and leaves nothing behind.
TEST_F(SongListTest, ASongThatCannotBeReadWholeIsNamed)
{
    writeFile(QStringLiteral("old.qk"), "old");
    // On the first progress report the callback shrinks second.mp3 from 1000 bytes to 10, so the
    // writer reads fewer bytes than the song had.
    writeFile(QStringLiteral("first.mp3"), QByteArray(3 << 20, 'a'));
    writeFile(QStringLiteral("second.mp3"), QByteArray(1000, 'b'));
    QString error;
    bool cut = false;
    // The fourth argument is the cancel flag, which this test does not use.
    const bool ok = writeSongListArchive(path(QStringLiteral("old.qk")),
                                         {path(QStringLiteral("first.mp3")), path(QStringLiteral("second.mp3"))},
                                         &error, nullptr, [&](qint64, qint64) {
                                             if (!cut)
                                                 QFile::resize(path(QStringLiteral("second.mp3")), 10);
                                             cut = true;
                                         });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(QStringLiteral("second.mp3"))) << error.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("old.qk")), QByteArray("old"));
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("old.qk*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.qk")});
}

// The saved name always carries "qk" in its extension, which is how a programme knows a
// song list; a song of the list is never overwritten by its own archive.
TEST_F(SongListTest, TheSavedNameIsASongListPathAndNeverASongOfTheList)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    // A name without qk in its extension gets .qk added; morning.QK is kept as it is, so the check
    // ignores case.
    const std::pair<QString, QString> names[] = {
        {path(QStringLiteral("morning")), path(QStringLiteral("morning.qk"))},
        {path(QStringLiteral("morning.mp3")), path(QStringLiteral("morning.mp3.qk"))},
        {path(QStringLiteral("morning.QK")), path(QStringLiteral("morning.QK"))},
    };
    for (const auto &[chosen, saved] : names) {
        SCOPED_TRACE(chosen.toStdString());
        saveList({a}, chosen);
        EXPECT_EQ(savedRows(saved).size(), 1);
    }
    // odd.qk holds text, so the measure hook has to report 1 s for it to be added as a song.
    hooks.measure = [](const QString &) { return 1; };
    writeFile(QStringLiteral("odd.qk"), "a song named like a list");
    auto dialog = openDialog();
    dialog->addSongs({path(QStringLiteral("odd.qk"))});
    savePath = path(QStringLiteral("odd.qk"));
    boxes.shown.clear();
    // Saving the list over its own only song is refused with one message, and the file keeps its
    // bytes.
    EXPECT_FALSE(dialog->BitBtn4Click());
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(readFile(QStringLiteral("odd.qk")), QByteArray("a song named like a list"));
}

TEST_F(SongListTest, ACancelledSaveLeavesTheOldArchive)
{
    writeFile(QStringLiteral("old.qk"), "old");
    writeFile(QStringLiteral("first.mp3"), QByteArray(3 << 20, 'a'));
    std::atomic<bool> cancel{false};
    QString error;
    // The callback sets the cancel flag at the first progress report, so the write stops mid-copy
    // and returns false.
    EXPECT_FALSE(writeSongListArchive(path(QStringLiteral("old.qk")), {path(QStringLiteral("first.mp3"))}, &error,
                                      &cancel, [&](qint64, qint64) { cancel.store(true); }));
    EXPECT_EQ(readFile(QStringLiteral("old.qk")), QByteArray("old"));
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("old.qk*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.qk")});
}

// Closing while songs are still being measured stops the measurement, adds none of them
// and closes once it has stopped, with the working list empty.
TEST_F(SongListTest, ClosingWhileSongsAreMeasuredStopsAndEmptiesTheList)
{
    std::atomic<int> measured{0};
    // Each song takes 20 ms to measure. The 200 paths do not exist, but the hook answers 1 s for
    // each of them.
    hooks.measure = [&](const QString &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a slow file
        ++measured;
        return 1;
    };
    QStringList files;
    for (int i = 0; i < 200; ++i)
        files.append(path(QStringLiteral("s%1.wav").arg(i)));
    auto dialog = openDialog();
    dialog->show();
    // Once two songs are done the dialog is busy and save is disabled; closing it at that point
    // must stop the work.
    QObject::connect(dialog->pgWork, &QProgressBar::valueChanged, dialog.get(), [&](int done) {
        if (done == 2) {
            EXPECT_TRUE(dialog->busy());
            EXPECT_FALSE(dialog->BitBtn4->isEnabled());
            dialog->close();
        }
    });
    // addSongs returns only after the measurement stopped. Fewer than 200 songs were measured, and
    // none were added.
    dialog->addSongs(files);
    EXPECT_FALSE(dialog->busy());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_LT(measured.load(), 200);
    EXPECT_EQ(scratchCount(), 0);
}

TEST_F(SongListTest, EveryWayOfClosingEmptiesTheWorkingList)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    // There are four ways out: 返回, close(), Escape, and destroying the dialog while it is still
    // open.
    const std::pair<const char *, std::function<void(TFormxzgqlb &)>> ways[] = {
        {"返回", [](TFormxzgqlb &d) { d.BitBtn5Click(); }},
        {"the window's close button", [](TFormxzgqlb &d) { d.close(); }},
        {"Escape", [](TFormxzgqlb &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"destroyed while open", [](TFormxzgqlb &) {}},
    };
    for (const auto &[what, close] : ways) {
        SCOPED_TRACE(what);
        auto dialog = openDialog();
        dialog->show();
        dialog->addSongs({a});
        ASSERT_EQ(scratchCount(), 1);
        close(*dialog);
        // The dialog is destroyed after each way, so in the last case the working list is emptied
        // by destruction alone.
        dialog.reset();
        EXPECT_EQ(scratchCount(), 0);
    }
}

TEST_F(SongListTest, ClearAllAndDeleteOneAskFirst)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    const QString b = writeWav(QStringLiteral("b.wav"), 1000);
    auto dialog = openDialog();
    dialog->addSongs({a, b});
    // Each pair of answers is No then Yes, so the first click of each button must leave the list
    // as it was.
    boxes.answers = {false, true};
    dialog->BitBtn3Click();
    EXPECT_EQ(scratchCount(), 2);
    // Yes removes the current row, which is the first, leaving b.wav.
    dialog->BitBtn3Click(); // the current row is the first
    EXPECT_EQ(scalar(QStringLiteral("select wjmc from b_gqlbmx")).toString(), QStringLiteral("b.wav"));
    EXPECT_EQ(dialog->sb1Panel2->text(), QStringLiteral("1"));
    boxes.answers = {false, true};
    dialog->BitBtn2Click();
    EXPECT_EQ(scratchCount(), 1);
    dialog->BitBtn2Click();
    EXPECT_EQ(scratchCount(), 0);
    // With no songs the count panel is blank, not 0.
    EXPECT_TRUE(dialog->sb1Panel2->text().isEmpty());
    EXPECT_EQ(boxes.questions,
              (QStringList{QStringLiteral("询问|您确定要删除选择的一条记录吗？"),
                           QStringLiteral("询问|您确定要删除选择的一条记录吗？"),
                           QStringLiteral("询问|您确定要清除全部吗？"), QStringLiteral("询问|您确定要清除全部吗？")}));
    // An empty list saves nothing and asks nothing.
    savePath = path(QStringLiteral("empty.qk"));
    // An empty list is not saved and asks no question, so the question count stays at four.
    EXPECT_FALSE(dialog->BitBtn4Click());
    EXPECT_FALSE(QFile::exists(savePath));
    EXPECT_EQ(boxes.questions.size(), 4);
}

class SongListTabTest : public SongListTest
{
protected:
    // The tab is built over a plain page widget with the test's dialog hooks. showDialog runs
    // drive on each dialog the tab opens, so a test chooses what the user does inside it.
    void SetUp() override
    {
        SongListTest::SetUp();
        page = std::make_unique<QWidget>();
        SongListTabContext context;
        context.tab = page.get();
        context.stores = &stores();
        context.dialogHooks = hooks;
        context.showDialog = [this](TFormxzgqlb &d) {
            if (drive)
                drive(d);
        };
        tab = std::make_unique<SongListTab>(std::move(context));
    }
    void TearDown() override
    {
        // The tab holds page.get(), so it is destroyed before the page.
        tab.reset();
        page.reset();
        SongListTest::TearDown();
    }

    std::unique_ptr<QWidget> page;
    std::unique_ptr<SongListTab> tab;
    std::function<void(TFormxzgqlb &)> drive;

    int listRows() const { return tab->DBGrid1->model()->rowCount(); }
};

TEST_F(SongListTabTest, ShowsListsAndTheirSongsByName)
{
    // With no lists, the cell click and the open, delete and clear buttons do nothing and ask
    // nothing.
    tab->load();
    tab->DBGrid1CellClick();
    tab->BitBtn13Click();
    tab->BitBtn14Click();
    tab->BitBtn15Click();
    EXPECT_TRUE(boxes.questions.isEmpty()); // nothing to act on

    const QString z = writeWav(QStringLiteral("one/z.wav"), 1000);
    const QString a1 = writeWav(QStringLiteral("one/a.wav"), 1000);
    const QString a2 = writeWav(QStringLiteral("two/a.wav"), 1000);
    saveList({z, a1, a2}, path(QStringLiteral("b.qk")));
    saveList({z}, path(QStringLiteral("a.qk")));
    // Lists saved outside the tab show in its grid before load is called again.
    EXPECT_EQ(listRows(), 2) << "the grid follows the lists as they are saved";
    tab->load();
    ASSERT_EQ(listRows(), 2);
    // Lists are ordered by name, so a.qk comes first even though it was saved second.
    EXPECT_EQ(tab->DBGrid1->model()->data(tab->DBGrid1->model()->index(0, 0)).toString(), path(QStringLiteral("a.qk")));
    tab->DBGrid1->selectRow(1);
    tab->DBGrid1CellClick();
    // The songs of b.qk are shown by bare name in name order, not list order; z.wav was added
    // first.
    EXPECT_EQ(tab->Memo1->toPlainText(), QStringLiteral("a.wav\na.wav\nz.wav"));

    // A song whose file is gone is marked as such.
    QFile::remove(z);
    tab->DBGrid1CellClick();
    // The mark is added to a name only when its file is gone.
    EXPECT_EQ(tab->Memo1->toPlainText(), QStringLiteral("a.wav\na.wav\nz.wav（文件找不到）"));
}

TEST_F(SongListTabTest, DeletingAListInUseNamesItsTimetables)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    const QString list = path(QStringLiteral("l.qk"));
    saveList({a}, list);
    // A kind 2 programme in timetable 冬季 plays the list.
    exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj,wjpath,bfsc,yldx,bffs,bfzt,wjbz) "
                        "values('冬季','早操','08:00:00','08:10:00','%1','00:00:01',80,'顺序播放','未播放','2')")
             .arg(list));
    tab->load();
    tab->DBGrid1CellClick();
    boxes.questions.clear();
    boxes.answers = {false};
    // With No, neither the rows nor the archive are touched.
    tab->BitBtn14Click();
    ASSERT_EQ(boxes.questions.size(), 1);
    EXPECT_TRUE(boxes.questions[0].contains(QStringLiteral("冬季"))) << boxes.questions[0].toStdString();
    EXPECT_EQ(savedRows(list).size(), 1);
    EXPECT_TRUE(QFile::exists(list));

    boxes.answers = {true};
    // Yes removes the rows, the archive file, the song view and the grid row.
    tab->BitBtn14Click();
    EXPECT_TRUE(savedRows(list).isEmpty());
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_TRUE(tab->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(listRows(), 0);
}

TEST_F(SongListTabTest, ClearAllKeepsTheArchives)
{
    const QString a = writeWav(QStringLiteral("a.wav"), 1000);
    saveList({a}, path(QStringLiteral("1.qk")));
    saveList({a}, path(QStringLiteral("2.qk")));
    tab->load();
    boxes.answers = {false, true};
    // The first answer is No and keeps both lists. Yes clears the rows but leaves both .qk files
    // on disk.
    tab->BitBtn15Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from b_gqlbmxbak")).toInt(), 2);
    tab->BitBtn15Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from b_gqlbmxbak")).toInt(), 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("1.qk"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("2.qk"))));
    EXPECT_EQ(boxes.questions.last(), QStringLiteral("询问|您确定要清除全部记录吗？"));
}

// An opened list gets each song's own length back, so a save adds real lengths; a song
// whose file is gone shows 00:00:00 and is named once.
TEST_F(SongListTabTest, OpenEditSaveKeepsEachSongsLength)
{
    const QString one = writeWav(QStringLiteral("one.wav"), 1000);
    const QString two = writeWav(QStringLiteral("two.wav"), 2000);
    const QString gone = writeWav(QStringLiteral("gone.wav"), 5000);
    const QString four = writeWav(QStringLiteral("four.wav"), 4000);
    const QString list = path(QStringLiteral("l.qk"));
    // The songs are saved with lengths of 1, 2 and 5 s, and gone.wav is removed before the list is
    // opened.
    saveList({one, two, gone}, list);
    QFile::remove(gone);
    tab->load();
    boxes.shown.clear();
    // The tab's open button runs this inside the dialog: it removes the third row (gone.wav), adds
    // the 4 s song and saves under the same path.
    drive = [&](TFormxzgqlb &d) {
        d.FormShow();
        EXPECT_EQ(scratchDurations(),
                  (QStringList{QStringLiteral("00:00:01"), QStringLiteral("00:00:02"), QStringLiteral("00:00:00")}));
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].contains(gone));
        d.DBGrid1->selectRow(2);
        boxes.answers = {true};
        d.BitBtn3Click();
        d.addSongs({four});
        savePath = list;
        boxes.answers = {false};
        EXPECT_TRUE(d.BitBtn4Click());
    };
    tab->BitBtn13Click();
    // The new total is 1 + 2 + 4 = 7 s, written on every row.
    EXPECT_EQ(savedRows(list),
              (QStringList{one + QStringLiteral(" one.wav 00:00:07"), two + QStringLiteral(" two.wav 00:00:07"),
                           four + QStringLiteral(" four.wav 00:00:07")}));
    EXPECT_EQ(scratchCount(), 0);
}

TEST_F(SongListTabTest, OpeningAndClosingWithoutSavingLeavesTheListAlone)
{
    const QString one = writeWav(QStringLiteral("one.wav"), 1000);
    const QString list = path(QStringLiteral("l.qk"));
    saveList({one}, list);
    const QByteArray archive = fileBytes(list);
    tab->load();
    // Opening the list and pressing 返回 leaves the saved rows and the archive bytes as they were.
    drive = [](TFormxzgqlb &d) {
        d.FormShow();
        d.BitBtn5Click();
    };
    tab->BitBtn13Click();
    EXPECT_EQ(savedRows(list), QStringList{one + QStringLiteral(" one.wav 00:00:01")});
    EXPECT_EQ(fileBytes(list), archive);
    EXPECT_EQ(scratchCount(), 0);
}

TEST_F(SongListTest, TheProgrammeEditorsChooserMakesAndPicksAList)
{
    const QString one = writeWav(QStringLiteral("one.wav"), 1000);
    saveList({one}, path(QStringLiteral("old.qk")));
    // The chooser lists the saved lists and shows the songs of the current one.
    SongListChooser chooser(stores(), nullptr, hooks);
    ASSERT_EQ(chooser.lbLists->count(), 1);
    EXPECT_EQ(chooser.mmSongs->toPlainText(), QStringLiteral("one.wav"));
    chooser.showDialog = [&](TFormxzgqlb &d) {
        // The same song added twice is kept as two entries.
        d.addSongs({one, one});
        savePath = path(QStringLiteral("new.qk"));
        boxes.answers = {false};
        d.BitBtn4Click();
    };
    // After the new list is saved, the chooser picks it and shows its songs.
    chooser.btnNewClick();
    EXPECT_EQ(chooser.chosen(), path(QStringLiteral("new.qk")));
    EXPECT_EQ(chooser.mmSongs->toPlainText(), QStringLiteral("one.wav\none.wav"));
}

} // namespace
