/*
 * Shows TfrnMyPlay with every outside dependency handed in through a ManualPlayerContext: the
 * balance, the playback and recorder factories, the file chooser, a ProgrammeGate and a
 * recording-dialog runner. The tests then click its buttons and trigger its actions, checking the
 * caption, the list, the process volume, the seek knob, the recording indicator and the message
 * texts collected in boxes.shown. HOME is pointed at a per-test user folder that has a Music
 * folder, so the default recording places can be predicted. The dialog runner first records what
 * the dialog offered, then applies the scripted answers and returns `confirm`, so every answer
 * must be set before NStart fires.
 */
#include "recorder/manual_player_window.h"
#include "scheduler/programme_gate.h"

#include "core/settings.h"
#include "player/system_volume.h"
#include "recorder/record_file_dialog.h"
#include "recorder_fakes.h"
#include "support/program_test.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QToolButton>

#include <functional>
#include <optional>

namespace {

// The window in a program folder whose home has a music folder; the recording dialog
// is answered by `answerDialog`.
class ManualPlayerWindowTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // HOME is saved and replaced, and XDG_CONFIG_HOME is removed, so locations derived from
        // the environment follow the test's user folder; TearDown restores HOME.
        oldHome = qgetenv("HOME");
        qputenv("HOME", path(QStringLiteral("user")).toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QDir().mkpath(music());
    }
    void TearDown() override
    {
        // The window is destroyed before HOME is restored, so anything it does while closing still
        // sees the test's folders.
        window.reset();
        qputenv("HOME", oldHome);
        ProgramTest::TearDown();
    }
    QString music() const { return path(QStringLiteral("user/Music")); }
    void open()
    {
        ManualPlayerContext c;
        c.balance = [this] { return balance; };
        c.player = [this] { return media.make(); };
        c.recorder = [this] { return std::make_unique<FakeRecorder>(rec); };
        c.chooseFiles = [this] { return chosen; };
        c.gate = &gate;
        c.runRecordDialog = [this](TFormlyts &d) {
            // The combo box and the name are read after show and before any answer, so
            // dialogPlaces and dialogName hold what the dialog offered on its own.
            d.show(); // the dialog's own defaults first
            dialogPlaces.clear();
            for (int i = 0; i < d.ComboBox1->count(); ++i)
                dialogPlaces.append(d.ComboBox1->itemText(i));
            dialogName = d.Edit1->text();
            if (answerName)
                d.Edit1->setText(*answerName);
            if (answerPlace)
                d.ComboBox1->setCurrentText(*answerPlace);
            d.hide();
            // Runs after the dialog is hidden but before its answer returns, so a test can change
            // the disk between the user's choice and the window's use of it.
            if (whileDialogOpen)
                whileDialogOpen();
            return confirm;
        };
        window = std::make_unique<TfrnMyPlay>(c);
        window->show();
    }

    QByteArray oldHome;
    ProgrammeGate gate;
    // kBalanceCentre unless a test sets another value before open(); the volume test uses 5, which
    // it describes as left only.
    int balance = kBalanceCentre;
    QStringList chosen;
    FakeMedia media;
    FakeRecorderState rec;
    bool confirm = true;
    // Left empty, the dialog's own default name and place stand.
    std::optional<QString> answerName;
    std::optional<QString> answerPlace;
    std::function<void()> whileDialogOpen;
    QStringList dialogPlaces;
    QString dialogName;
    std::unique_ptr<TfrnMyPlay> window;
};

TEST_F(ManualPlayerWindowTest, OpensQuietlyOnTheMusicFolderElseTheHomeFolder)
{
    open();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(window->KsMediaplayer1->RecordOption().FilePath(), music());
    EXPECT_EQ(window->KsMediaplayer1->RecordOption().FileName(), QStringLiteral("test.wav"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("手工播放器"));
    // The first window is destroyed before the second open(), so the two never exist together.
    window.reset();

    // No music folder (a fresh account): the home folder, and no unexplained message.
    QDir(music()).removeRecursively();
    open();
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(QLatin1Char('|')));
    // With Music removed, the recording folder falls back to the user folder itself.
    EXPECT_EQ(window->KsMediaplayer1->RecordOption().FilePath(), path(QStringLiteral("user")));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ManualPlayerWindowTest, AddPlayAndDoubleClickShowTheTrackInTheCaptionAndList)
{
    open();
    chosen = {QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.wma")};
    // BitBtn7 sets the list to a and b; NAdd then adds b and c, where b is already present, so
    // three rows remain.
    window->BitBtn7->click();
    chosen = {QStringLiteral("/m/b.wma"), QStringLiteral("/m/c.mid")};
    window->NAdd->trigger();
    ASSERT_EQ(window->List->count(), 3);
    EXPECT_EQ(window->List->item(2)->text(), QStringLiteral("c.mid"));

    // BitBtn3 toggles: the first click plays from row 0, the second pauses (state 2), the third
    // resumes (state 1).
    window->BitBtn3->click();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("正在播放 a.mp3"));
    EXPECT_EQ(window->List->currentRow(), 0);
    window->BitBtn3->click();
    EXPECT_EQ(window->KsMediaplayer1->playState(), 2);
    window->BitBtn3->click();
    EXPECT_EQ(window->KsMediaplayer1->playState(), 1);

    // A double click plays that row directly, and the list selection follows it to row 2.
    window->ListDblClick(window->List->item(2));
    EXPECT_EQ(media.opened().last(), QStringLiteral("/m/c.mid"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("正在播放 c.mid"));
    EXPECT_EQ(window->List->currentRow(), 2);
    window->modeRandom->trigger();
    EXPECT_EQ(window->KsMediaplayer1->PlayMode, TPlayMode::pmRandom);
    EXPECT_TRUE(window->modeRandom->isChecked());
    EXPECT_FALSE(window->modeOrder->isChecked());
    window->BitBtn2->click();
    EXPECT_EQ(window->KsMediaplayer1->playState(), 3);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("手工播放器")) << "stopped: nothing is said to play";
}

TEST_F(ManualPlayerWindowTest, AFileThatCannotPlayIsShownByName)
{
    open();
    media.player->unopenable = QStringList{QStringLiteral("/m/film.avi")};
    chosen = {QStringLiteral("/m/film.avi")};
    window->BitBtn7->click();
    window->BitBtn3->click();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("目前视频文件只能播放mpg（film.avi）")});
}

TEST_F(ManualPlayerWindowTest, VolumeSliderMuteAndMarkerSetTheProcessVolume)
{
    // The saved main volume of 130 sets the slider. With balance 5 the word is 50000 on the left
    // and 0 on the right.
    appSettings().strposr = QStringLiteral("130");
    balance = 5; // left only
    open();
    EXPECT_EQ(window->TrackBar1->value(), 130);
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(50000, 0)) << "the saved main volume, through the balance";
    // 26 gives 10000, the same ratio as 130 to 50000.
    window->TrackBar1->setValue(26);
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(10000, 0));

    window->BtnVolume->click();
    EXPECT_EQ(ProcessVolume::instance().word(), 0u);
    EXPECT_EQ(window->BtnVolume->accessibleName(), QStringLiteral("取消静音"));
    window->BtnVolume->click();
    // Unmuting sets 2560 on both channels, whatever the slider and the balance say.
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(2560, 2560)) << "unmuting gives 2560, not the old level";

    // Play while silent: the marker drops to 0 and its change sets 2560 again.
    chosen = {QStringLiteral("/m/a.mp3")};
    window->BitBtn7->click();
    // The word is forced to 0 before play, so the test checks that starting playback brings the
    // marker to 0 and sets 2560 again.
    ProcessVolume::instance().setWord(0);
    window->BitBtn3->click();
    EXPECT_EQ(window->TrackBar2->value(), 0);
    EXPECT_EQ(ProcessVolume::instance().word(), volumeWord(2560, 2560));
}

TEST_F(ManualPlayerWindowTest, KnobFollowsProgressAndSeeksOnRelease)
{
    open();
    window->resize(600, 300);
    // Pending layout events are processed so the widths read next are the laid-out ones.
    QCoreApplication::processEvents();
    const int width = window->SeekBar1->width();
    const int knob = window->SeekBarSlider->width();
    ASSERT_GT(width, 100);
    // placeKnob(position, length): the knob's x is offset by its own width. For example, with a
    // width of 501, placeKnob(1, 2) gives roundHalfEven(250.5) = 250, plus the knob width.
    window->placeKnob(0, 0);
    EXPECT_EQ(window->SeekBarSlider->x(), knob) << "a length of 0 keeps the knob at the left end";
    window->placeKnob(1, 2);
    EXPECT_EQ(window->SeekBarSlider->x(), int(roundHalfEven(width / 2.0)) + knob);
    EXPECT_EQ(window->SeekBar2->x(), window->SeekBarSlider->x());
    // Ties round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);

    // Nothing open: releasing the knob does nothing.
    window->knobPressed();
    window->knobReleased();
    EXPECT_EQ(media.player->seekedTo, -1);
    EXPECT_EQ(window->KsMediaplayer1->playState(), 0);

    chosen = {QStringLiteral("/m/a.mp3")};
    window->BitBtn7->click();
    window->BitBtn3->click();
    // A known length makes the seek target computable: with a width of 500 and the knob at x 120,
    // roundHalfEven(100000.0 / 500 * 120) = 24000.
    media.player->defaultLengthMs = 100000;
    window->knobPressed();
    window->knobMoved(20);
    // The tick comes while the knob is held, and the knob keeps the position the drag gave it, so
    // `left` is the dragged place.
    window->KsMediaplayer1->TimerTick(); // progress does not move a dragged knob
    const int left = window->SeekBarSlider->x();
    window->knobReleased();
    EXPECT_FALSE(window->dragging());
    EXPECT_EQ(media.player->seekedTo, roundHalfEven(100000.0 / width * left));
    EXPECT_EQ(window->KsMediaplayer1->playState(), 1) << "playing goes on from the new position";
    window->KsMediaplayer1->TimerTick();
    // After the release, ticks drive the time label again, and it shows the component's
    // PositionText.
    EXPECT_EQ(window->LabTime->text(), window->KsMediaplayer1->PositionText());
}

TEST_F(ManualPlayerWindowTest, RecordingDialogOffersTheWritablePlacesAndTheDefaultName)
{
    open();
    answerName = QStringLiteral("abc");
    // Places are offered as Music, then the user folder, then the program's recordings folder. The
    // default name is music1.wav, and the default format is 16-bit mono at 11025 Hz.
    window->NStart->trigger();
    ASSERT_GE(dialogPlaces.size(), 3);
    EXPECT_EQ(dialogPlaces[0], music());
    EXPECT_EQ(dialogPlaces[1], path(QStringLiteral("user")));
    EXPECT_EQ(dialogPlaces[2], path(QStringLiteral("recordings")));
    EXPECT_EQ(dialogName, QStringLiteral("music1.wav"));

    EXPECT_EQ(rec.path, music() + QStringLiteral("/abc.wav"));
    EXPECT_EQ(rec.format.bits, 16);
    EXPECT_EQ(rec.format.channels, 1);
    EXPECT_EQ(rec.format.rate, 11025);
    EXPECT_TRUE(window->LabRecord->isVisible());
    EXPECT_TRUE(window->ImgRecord->isVisible());
    // Stopping hides the indicator and reports the saved path in a single message.
    window->NStop->trigger();
    EXPECT_FALSE(window->LabRecord->isVisible());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("录音文件保存到：") + music() + QStringLiteral("/abc.wav")});

    // A folder typed into the place box is recorded into and offered again next time.
    const QString typed = path(QStringLiteral("user/录音"));
    // The typed folder must exist before it is chosen; the missing-folder case below expects a
    // refusal otherwise.
    QDir().mkpath(typed);
    answerPlace = typed;
    window->NStart->trigger();
    EXPECT_EQ(rec.path, typed + QStringLiteral("/abc.wav"));
    window->NStop->trigger();
    answerPlace.reset();
    window->NStart->trigger();
    // A folder used once is added to the end of the offered places.
    EXPECT_EQ(dialogPlaces.last(), typed);
    window->NStop->trigger();
}

TEST_F(ManualPlayerWindowTest, BadRecordingRequestsSayWhyAndStartNothing)
{
    open();
    struct Case
    {
        bool confirm;
        QString name;
        QString expectedBox; // empty: ends quietly
    };
    // A cancelled dialog and a blank name end without any message. A name containing "/" is
    // refused with a message. None of the three may start the recorder.
    const Case cases[] = {
        {false, QStringLiteral("a.wav"), {}},
        {true, QStringLiteral("   "), {}},
        {true, QStringLiteral("sub/a.wav"), QStringLiteral("文件名不能包含“/”！")},
    };
    for (const Case &k : cases) {
        boxes.shown.clear();
        confirm = k.confirm;
        answerName = k.name;
        window->NStartClick();
        EXPECT_EQ(boxes.shown, k.expectedBox.isEmpty() ? QStringList() : QStringList{k.expectedBox}) << qPrintable(k.name);
        EXPECT_EQ(rec.starts, 0) << qPrintable(k.name);
    }

    // The chosen folder went away while the dialog was open.
    confirm = true;
    answerName = QStringLiteral("a.wav");
    // The folder vanishes after the dialog has answered, so the window must check it again before
    // starting; it shows one message and starts nothing.
    whileDialogOpen = [this] { QDir(music()).removeRecursively(); };
    boxes.shown.clear();
    window->NStartClick();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("目录不存在")});
    EXPECT_EQ(rec.starts, 0);
    EXPECT_FALSE(window->LabRecord->isVisible());
}

TEST_F(ManualPlayerWindowTest, NoInputStopWithoutRecordingAndASecondStartAreAnswered)
{
    open();
    // Stop with no recording shows a message rather than calling the recorder.
    window->NStopClick();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("没有正在进行的录音！")});

    rec.startSucceeds = false;
    boxes.shown.clear();
    // The message wraps the recorder's start error, and the indicator stays hidden.
    window->NStartClick();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("录音无法开始：录音设备无法打开！")});
    EXPECT_FALSE(window->LabRecord->isVisible());

    rec.startSucceeds = true;
    window->NStartClick();
    boxes.shown.clear();
    // `starts` counts every call the fake received: the failed start and the successful one make
    // 2. The third request is refused by the window and never reaches the recorder.
    window->NStartClick();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("正在录音，请先停止！")});
    EXPECT_EQ(rec.starts, 2);

    // The fake's stop error text is included in the window's message.
    rec.stopSucceeds = false;
    boxes.shown.clear();
    window->NStopClick();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("录音文件保存失败：磁盘空间不足！")});
}

TEST_F(ManualPlayerWindowTest, ClosingWhileRecordingSavesAndSaysWhere)
{
    open();
    chosen = {QStringLiteral("/m/a.mp3")};
    window->BitBtn7->click();
    window->BitBtn3->click();
    window->NStartClick();
    ASSERT_TRUE(rec.recording);
    // Closing stops the recording once, reports the default file in Music, and stops playback.
    window->close();
    EXPECT_EQ(rec.stops, 1);
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("录音文件保存到：") + music() + QStringLiteral("/music1.wav")});
    EXPECT_EQ(window->KsMediaplayer1->playState(), 3) << "closing stops playback";
}

TEST_F(ManualPlayerWindowTest, ARecordingThatEndsByItselfIsReportedAndTheIndicatorGoes)
{
    open();
    window->NStartClick();
    // Each Timer1Timer call switches the indicator picture, so two calls give different images.
    window->Timer1Timer();
    const QPixmap first = window->ImgRecord->pixmap();
    window->Timer1Timer();
    EXPECT_NE(window->ImgRecord->pixmap().toImage(), first.toImage()) << "the indicator blinks";

    rec.failure = QStringLiteral("录音来源已停止");
    // The fake reports its failure once and stops recording. The window then hides the indicator
    // and names both the reason and the file that was kept.
    window->KsMediaplayer1->RecordCheckTick();
    EXPECT_FALSE(window->LabRecord->isVisible());
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("录音已中断（录音来源已停止），已录下的声音保存到：") + music()
                                       + QStringLiteral("/music1.wav")});
}

} // namespace

// A bell goes out alone: the music pauses while a scheduled programme sounds and goes on when
// it has ended; music asked for meanwhile waits for the end; pressing play while it waits
// keeps it paused.
TEST_F(ManualPlayerWindowTest, MusicGivesWayToAScheduledProgrammeAndGoesOnAfterIt)
{
    open();
    chosen = {QStringLiteral("/m/a.mp3")};
    window->BitBtn7->click();
    window->BitBtn3->click();
    ASSERT_EQ(window->KsMediaplayer1->playState(), 1);
    // waitingChanged is expected twice: once when the bell starts and once when it ends.
    QSignalSpy waiting(&gate, &ProgrammeGate::waitingChanged);

    TodayEntry bell;
    bell.jmmc = QStringLiteral("上课铃");
    // The gate's start pauses the playing track, and its end resumes it.
    gate.started(bell);
    EXPECT_EQ(window->KsMediaplayer1->playState(), 2) << "paused while the bell sounds";
    EXPECT_TRUE(gate.waiting());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("节目结束后继续")));
    gate.ended();
    EXPECT_EQ(window->KsMediaplayer1->playState(), 1) << "goes on after it";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("正在播放 a.mp3"));
    EXPECT_FALSE(gate.waiting());
    ASSERT_EQ(waiting.count(), 2);

    // Asked for while a programme sounds: it starts when the programme has ended.
    window->BitBtn3->click();
    gate.started(bell);
    window->BitBtn3->click();
    EXPECT_NE(window->KsMediaplayer1->playState(), 1);
    EXPECT_TRUE(gate.waiting());
    gate.ended();
    EXPECT_EQ(window->KsMediaplayer1->playState(), 1);

    // Play pressed while it waits: it stays paused, and the end of the programme leaves it so.
    gate.started(bell);
    // Pressing play while the music waits cancels the wait, so the programme's end leaves the
    // track paused.
    window->BitBtn3->click();
    EXPECT_FALSE(gate.waiting());
    gate.ended();
    EXPECT_NE(window->KsMediaplayer1->playState(), 1);
}
