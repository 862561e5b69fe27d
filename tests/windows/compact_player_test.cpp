/*
 * Checks TForm6, the small player window, against a real MainPlayer over the fake engines and
 * in-memory play list of WindowsTest. SetUp builds the form and hands it the player, a bare
 * QWidget as main window, and a quit callback that only counts its calls, so closing can be
 * observed without ending the test run. The form's timer tick, Timer1Timer, is called directly to
 * copy the player's path and time texts into Edit1, Edit3 and Edit2. Button clicks are checked by
 * reading the player's state back.
 */
#include "windows/compact_player.h"

#include "tests/windows/windows_fixture.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

class CompactPlayer : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        mainWindow = std::make_unique<QWidget>();
        form = std::make_unique<TForm6>();
        form->setPlayer(player.get());
        form->setMainWindow(mainWindow.get());
        // Counting instead of quitting lets BackToTheMainWindow and ClosingItEndsTheProgram tell
        // the two exits apart by the value of quits.
        form->setQuit([this] { ++quits; });
    }
    void TearDown() override
    {
        // The form goes first because it was given raw pointers to the main window and to the
        // player, and the base TearDown releases the player.
        form.reset();
        mainWindow.reset();
        WindowsTest::TearDown();
    }

    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<TForm6> form;
    int quits = 0;
};

TEST_F(CompactPlayer, RefreshMirrorsTheCurrentItemAndTimes)
{
    const QString a = path(QStringLiteral("a.mp3"));
    const QString b = path(QStringLiteral("b.mp3"));
    writeFile(QStringLiteral("a.mp3"), "x");
    writeFile(QStringLiteral("b.mp3"), "x");
    library.lengthsMs[b] = 75000;
    list->append(QStringList{a, b});
    list->setItemIndex(1);
    // The player is started and ticked once so its own time texts are current before the form
    // copies them.
    player->BitBtn2Click();
    player->Timer1Timer();
    form->Timer1Timer();
    EXPECT_EQ(form->Edit1->text(), b);
    EXPECT_EQ(form->Edit3->text(), player->Edit1Text());
    // The fake library reports 75000 ms for b, which is 75 s, shown as 00:01:15.
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("00:01:15"));
    EXPECT_EQ(form->Edit2->text(), player->Edit2Text());

    // Items but none selected: no current item, the path stays.
    list->setItemIndex(-1);
    form->Timer1Timer();
    EXPECT_EQ(form->Edit1->text(), b);

    // An empty list: the path keeps its last text while the times follow.
    player->BitBtn4Click();
    list->clear();
    form->Timer1Timer();
    EXPECT_EQ(form->Edit1->text(), b);
    EXPECT_EQ(form->Edit3->text(), player->Edit1Text());
    EXPECT_EQ(form->Edit2->text(), player->Edit2Text());
}

TEST_F(CompactPlayer, ShownAtTheScreensCornerWithItsClockOn)
{
    form->move(200, 200);
    form->show();
    // The earlier move to 200,200 does not last: on show the form sits at the top-left of the main
    // window's screen.
    EXPECT_EQ(form->pos(), mainWindow->screen()->geometry().topLeft());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // Fields take no typing.
    QTest::keyClicks(form->Edit1, QStringLiteral("xyz"));
    EXPECT_TRUE(form->Edit1->text().isEmpty());
}

TEST_F(CompactPlayer, BackToTheMainWindow)
{
    int returned = 0;
    QObject::connect(form.get(), &TForm6::returnedToMain, [&returned] { ++returned; });
    form->show();
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(quits, 0);
}

TEST_F(CompactPlayer, ClosingItEndsTheProgram)
{
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(quits, 1);
}

TEST_F(CompactPlayer, ButtonsDriveTheMainPlayer)
{
    const QString a = path(QStringLiteral("a.mp3"));
    const QString b = path(QStringLiteral("b.mp3"));
    writeFile(QStringLiteral("a.mp3"), "x");
    writeFile(QStringLiteral("b.mp3"), "x");
    library.lengthsMs[a] = library.lengthsMs[b] = 30000;
    list->append(QStringList{a, b});
    list->setItemIndex(0);
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(player->currentPath(), a);
    QTest::mouseClick(form->BitBtn5, Qt::LeftButton);
    EXPECT_EQ(player->currentPath(), b);
    QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
    EXPECT_EQ(player->currentPath(), a);
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(player->pauseCaptionRed());
}

} // namespace
