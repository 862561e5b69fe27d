/*
 * Tests the add-folder dialog against the fixture's play list. SetUp creates the dialog, points it
 * at that list and collects messages instead of showing them. Each test builds a folder of small
 * files inside the temporary program folder, chooses it and calls the confirm handler. It then
 * checks the list, the list file mplay.dll, the dialog result and the messages. The reopen tests
 * call N16Click, which does not return until the dialog is rejected, so they read and reject it
 * from a zero timer.
 */
#include "windows/add_folder_dialog.h"

#include "tests/windows/windows_fixture.h"

#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

class AddFolder : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        form = std::make_unique<TForm9>();
        form->setPlayList(list.get());
        form->setMessageShower([this](const QString &text) { messages.append(text); });
    }
    void TearDown() override
    {
        // The dialog is destroyed before the fixture tears down, because it holds a pointer to the
        // fixture's list.
        form.reset();
        WindowsTest::TearDown();
    }
    // A folder inside the program folder with these (empty) files; names with a '/' make
    // subfolders.
    QString folderWith(const QString &name, const QStringList &files)
    {
        // The folder is created even when no files are given; writeFile creates any subfolder that
        // a name with '/' needs.
        QDir().mkpath(path(name));
        for (const QString &file : files)
            writeFile(name + QLatin1Char('/') + file, "x");
        return path(name);
    }
    QStringList fileLines() const
    {
        // Empty lines are skipped, so a trailing newline in the file adds no entry.
        return QString::fromUtf8(readFile(QStringLiteral("mplay.dll"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<TForm9> form;
    QStringList messages;
};

TEST_F(AddFolder, AppendsThePlayableFilesAndSelectsByFolderPosition)
{
    // With five old items, the new files land at positions 5 and 6.
    for (int i = 0; i < 5; ++i)
        list->append(QStringLiteral("/music/old%1.mp3").arg(i));
    const QString folder = folderWith(QStringLiteral("songs"),
                                      {QStringLiteral("A.MP3"), QStringLiteral("b.txt"), QStringLiteral("c.wma")});
    form->chooseFolder(folder);
    form->BitBtn1Click();

    ASSERT_EQ(list->count(), 7);
    EXPECT_EQ(list->item(5), folder + QStringLiteral("/A.MP3"));
    EXPECT_EQ(list->item(6), folder + QStringLiteral("/c.wma"));
    // c.wma is the third file of the folder.
    EXPECT_EQ(list->itemIndex(), 2);
    // The list file is rewritten and matches the list line for line.
    EXPECT_EQ(fileLines(), list->items());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddFolder, MatchesTheExtensionWithoutRegardToCaseAndStaysOutOfSubfolders)
{
    const QString folder = folderWith(QStringLiteral("mixed"), {QStringLiteral("Song.Mp3"), QStringLiteral("a.mp3.txt"),
                                                                QStringLiteral("bell.Wav"), QStringLiteral("tune.MID"),
                                                                QStringLiteral("notes.midi"), QStringLiteral("mp3"),
                                                                QStringLiteral("inner/deep.mp3")});
    form->chooseFolder(folder);
    form->BitBtn1Click();
    // The expected order ignores case (bell, notes, Song, tune). a.mp3.txt, the bare name mp3 and
    // the file inside inner are left out, while .midi counts as playable.
    EXPECT_EQ(list->items(), (QStringList{folder + QStringLiteral("/bell.Wav"), folder + QStringLiteral("/notes.midi"),
                                          folder + QStringLiteral("/Song.Mp3"), folder + QStringLiteral("/tune.MID")}));
}

TEST_F(AddFolder, AFolderWithoutFilesGetsTheMessageAndTheDialogStaysOpen)
{
    // The only file lies in a subfolder, so the folder itself has no files.
    const QString folder = folderWith(QStringLiteral("empty"), {QStringLiteral("sub/x.mp3")});
    form->chooseFolder(folder);
    // The result is set to Rejected first, so an unchanged result shows the dialog did not accept.
    form->setResult(QDialog::Rejected);
    form->BitBtn1Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("没有播放文件存在！　　")});
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(AddFolder, FilesButNonePlayableAddNothingAndStillWriteTheList)
{
    list->append(QStringLiteral("/music/kept.mp3"));
    // The list file is removed first to show that the handler writes it even when nothing is
    // added.
    QFile::remove(path(QStringLiteral("mplay.dll")));
    const QString folder = folderWith(QStringLiteral("docs"), {QStringLiteral("readme.txt")});
    form->chooseFolder(folder);
    form->BitBtn1Click();
    EXPECT_EQ(list->items(), QStringList{QStringLiteral("/music/kept.mp3")});
    EXPECT_EQ(fileLines(), list->items());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(AddFolder, AFolderThatVanishedIsSaidSoAndNothingChanges)
{
    list->append(QStringLiteral("/music/kept.mp3"));
    const QString folder = folderWith(QStringLiteral("gone"), {QStringLiteral("a.mp3")});
    form->chooseFolder(folder);
    // The folder is removed after it was chosen, so the handler finds it missing only at confirm
    // time.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    form->setResult(QDialog::Rejected);
    form->BitBtn1Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("所选目录已不存在！")});
    EXPECT_EQ(list->items(), QStringList{QStringLiteral("/music/kept.mp3")});
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(AddFolder, ReopenedItKeepsTheFolderChosenLastTimeWhileItIsThere)
{
    const QString folder = folderWith(QStringLiteral("kept"), {QStringLiteral("a.mp3")});
    form->chooseFolder(folder);
    QString seen;
    QTimer::singleShot(0, form.get(), [&] {
        seen = form->chosenFolder();
        form->reject();
    });
    form->N16Click();
    EXPECT_EQ(seen, folder);
    EXPECT_TRUE(list->isEmpty());

    ASSERT_TRUE(QDir(folder).removeRecursively());
    QTimer::singleShot(0, form.get(), [&] {
        seen = form->chosenFolder();
        form->reject();
    });
    form->N16Click();
    // Once the folder is gone, the dialog shows the place box's current text instead.
    EXPECT_EQ(seen, form->DriveComboBox1->currentText());
}

// A folder typed or pasted into the place list is shown with its subfolders in the tree
// (its name only: no hidden size, type or date columns); "确定" remembers it, and the
// place list offers it the next time, after the home folder.
TEST_F(AddFolder, ATypedFolderShowsItsSubfoldersAndIsOfferedAgain)
{
    const QString folder = folderWith(QStringLiteral("typed"), {QStringLiteral("a.mp3"), QStringLiteral("sub/in.mp3"),
                                                                QStringLiteral("other/x.wav")});
    form->show();
    form->DriveComboBox1->setEditText(folder);
    // Return here only moves the view; the visibility check below shows the dialog was not
    // confirmed.
    QTest::keyClick(form->DriveComboBox1, Qt::Key_Return);
    EXPECT_EQ(form->chosenFolder(), folder);
    EXPECT_TRUE(form->isVisible()) << "Enter in the place box shows the folder, it does not press 确定";
    EXPECT_TRUE(list->isEmpty());
    const QAbstractItemModel *tree = form->DirectoryListBox1->model();
    QTreeView *view = form->DirectoryListBox1;
    EXPECT_EQ(view->rootIndex().data().toString(), QStringLiteral("typed"));
    // The rows may arrive later, so the test waits up to 5 s for sub and other; files such as
    // a.mp3 are not rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->rowCount(view->rootIndex()) == 2; }, 5000));
    EXPECT_EQ(tree->columnCount(view->rootIndex()), 1);

    form->BitBtn1Click();
    // Only a.mp3 is added, because the files in sub and other stay out.
    EXPECT_EQ(list->items(), QStringList{folder + QStringLiteral("/a.mp3")});

    QStringList offered;
    QTimer::singleShot(0, form.get(), [&] {
        for (int i = 0; i < form->DriveComboBox1->count(); ++i)
            offered.append(form->DriveComboBox1->itemText(i));
        form->reject();
    });
    form->N16Click();
    ASSERT_FALSE(offered.isEmpty());
    // The home folder is offered first and the remembered folder last.
    EXPECT_EQ(offered.first(), QDir::cleanPath(QDir::homePath()));
    EXPECT_EQ(offered.last(), folder);

    // A folder typed that is not there: "确定" says so and adds nothing.
    form->DriveComboBox1->setEditText(path(QStringLiteral("nowhere")));
    // This time Return goes to the box's line edit. The folder never existed, so confirming shows
    // the vanished-folder message and the list keeps its one item.
    QTest::keyClick(form->DriveComboBox1->lineEdit(), Qt::Key_Return);
    form->BitBtn1Click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("所选目录已不存在！")});
    EXPECT_EQ(list->count(), 1);
}

} // namespace
