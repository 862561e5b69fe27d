/*
 * Drives TKsMediaplayer through its public calls, using a fake playback and a fake recorder, and
 * checks the play-state numbers, the files the fake opened, the signals emitted and the recording
 * options. The fixture builds the component with two factories. media.make() hands it a
 * FakePlayback and keeps a pointer to it, so a test can read opened files and call counts and can
 * end a track. The recorder factory wraps the shared FakeRecorderState, so start, stop and failure
 * can be scripted. Files come from the chooser set with setFileChooser, so each test fills
 * `chosen` before AddFiles or OpenFiles.
 */
#include "recorder/ks_mediaplayer.h"

#include "player/system_volume.h"
#include "recorder_fakes.h"
#include "support/program_test.h"

#include <QSignalSpy>

namespace {

class KsMediaplayerTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Both factories capture the fixture, so `media.player` always points at the playback this
        // component made, and every FakeRecorder shares `rec`.
        player = std::make_unique<TKsMediaplayer>(
            nullptr, [this] { return media.make(); },
            [this] { return std::make_unique<FakeRecorder>(rec); });
        // The chooser returns `chosen` as it is at the call; an empty list stands for a cancelled
        // choice.
        player->setFileChooser([this] { return chosen; });
    }
    void TearDown() override
    {
        // The component goes first, while the base fixture's environment still exists; its
        // destructor also finishes a running recording (see the last test).
        player.reset();
        ProgramTest::TearDown();
    }
    void addThree()
    {
        chosen = {a, b, c};
        player->AddFiles();
    }
    // The open track plays to its end; then one tick of the clock.
    void endTrack()
    {
        // FakePlayback::finish drives the end-of-track path; the component then picks the next
        // file according to PlayMode.
        media.player->finish();
    }

    // Three extensions, with c last in the list, so CurrentName and the cursor tests can tell the
    // entries apart.
    const QString a = QStringLiteral("/m/a.mp3");
    const QString b = QStringLiteral("/m/b.wma");
    const QString c = QStringLiteral("/m/c.mid");
    QStringList chosen;
    FakeMedia media;
    FakeRecorderState rec;
    std::unique_ptr<TKsMediaplayer> player;
};

// The states these tests expect are 0 with nothing chosen, 4 with files listed but none open, 1
// playing, 2 paused and 3 stopped.
TEST_F(KsMediaplayerTest, PlayBeforeChoosingDoesNothingThenAlwaysStartsAtTheFirst)
{
    EXPECT_TRUE(player->Play());
    EXPECT_EQ(player->playState(), 0);
    EXPECT_TRUE(media.opened().isEmpty());
    EXPECT_EQ(player->CurrentName(), QString());

    chosen.clear(); // cancelled: nothing changes
    player->AddFiles();
    EXPECT_EQ(player->playState(), 0);

    // The spy starts before AddFiles, so the single OnChange counted later comes from Play, not
    // from adding.
    QSignalSpy changed(player.get(), &TKsMediaplayer::OnChange);
    // The four entries become three: the padded copy of a is trimmed and matches the later plain
    // a, which is then not added again.
    chosen = {QStringLiteral("  ") + a + QStringLiteral(" "), b, a, c};
    player->AddFiles();
    EXPECT_EQ(player->playState(), 4);
    ASSERT_EQ(player->list().Count(), 3) << "the same path is added once";
    EXPECT_EQ(player->CurrentName(), QStringLiteral("c.mid")) << "the cursor is on the last added";
    EXPECT_FALSE(player->atLast());

    EXPECT_TRUE(player->Play());
    EXPECT_EQ(media.opened(), QStringList{a});
    EXPECT_EQ(player->playState(), 1);
    EXPECT_TRUE(player->atFirst());
    EXPECT_FALSE(player->atLast());
    EXPECT_TRUE(player->timerRunning());
    // Play counts for OnChange exactly once here, even though the cursor jumps from c back to a.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(player->CurrentName(), QStringLiteral("a.mp3"));
}

TEST_F(KsMediaplayerTest, PauseResumeAndStopFollowTheStateTable)
{
    addThree();
    QSignalSpy stopped(player.get(), &TKsMediaplayer::OnStop);
    player->Play();
    player->Pause();
    EXPECT_EQ(player->playState(), 2);
    EXPECT_FALSE(player->timerRunning());
    EXPECT_EQ(media.calls("pause"), 1);
    player->Play();
    EXPECT_EQ(player->playState(), 1);
    EXPECT_EQ(media.calls("resume"), 1);
    EXPECT_EQ(media.opened().size(), 1) << "resuming continues the same track";
    player->Stop();
    EXPECT_EQ(player->playState(), 3);
    EXPECT_FALSE(player->timerRunning());
    // A second Stop with nothing playing emits no OnStop, so the count stays at 1.
    player->Stop();
    EXPECT_EQ(stopped.count(), 1) << "OnStop only when a track was stopped";
    player->Play();
    EXPECT_EQ(media.opened(), (QStringList{a, a})) << "Play after Stop starts at the first item again";
    // OpenFiles with the same three files leaves the state at 3, unlike the 4 reached by the first
    // AddFiles.
    player->OpenFiles();
    EXPECT_EQ(player->playState(), 3);
}

TEST_F(KsMediaplayerTest, NothingOpenPauseSeekAndStopTouchNoDevice)
{
    chosen = {a};
    player->AddFiles();
    player->Pause();
    // With a file listed but none open, Pause and SetPosition are expected to leave the fake
    // untouched; a seekedTo of -1 means no seek reached it.
    player->SetPosition(500);
    EXPECT_EQ(player->playState(), 4);
    EXPECT_EQ(media.calls("pause") + media.calls("resume"), 0);
    EXPECT_EQ(media.player->seekedTo, -1);
    QSignalSpy stopped(player.get(), &TKsMediaplayer::OnStop);
    player->Stop();
    EXPECT_EQ(player->playState(), 3);
    EXPECT_EQ(media.calls("stop"), 0);
}

TEST_F(KsMediaplayerTest, NextAndPriorStopAtTheEnds)
{
    addThree();
    player->Play();
    // Prior on the first item and Next on the last open nothing, so the count of opened files
    // stays the same.
    player->Prior();
    EXPECT_EQ(media.opened().size(), 1);
    player->Next();
    player->Next();
    EXPECT_EQ(media.opened(), (QStringList{a, b, c}));
    EXPECT_TRUE(player->atLast());
    player->Next();
    EXPECT_EQ(media.opened().size(), 3);
    EXPECT_EQ(player->CurrentName(), QStringLiteral("c.mid"));
    player->Prior();
    EXPECT_EQ(media.opened().last(), b);
}

TEST_F(KsMediaplayerTest, EndOfTrackFollowsThePlayMode)
{
    struct Case
    {
        TPlayMode mode;
        QStringList expected; // files opened after Play and five track ends
        int finalState;
    };
    // The expected random run starts with a, because Play starts at the first item. It then takes
    // five next(3) draws from a fresh PlayerRandom, so the component's picks must follow the same
    // draws.
    PlayerRandom draws;
    QStringList random{a};
    const QStringList all{a, b, c};
    for (int i = 0; i < 5; ++i)
        random.append(all[draws.next(3)]);
    // In order mode the run ends after c with state 3. The loop modes keep playing through all
    // five ends and finish in state 1.
    const Case cases[] = {
        {TPlayMode::pmOrder, {a, b, c}, 3},
        {TPlayMode::pmLoop, {a, b, c, a, a, a}, 1}, // the cursor stays on the last item
        {TPlayMode::pmSingleLoop, {a, a, a, a, a, a}, 1},
        {TPlayMode::pmRandom, random, 1},
    };
    for (const Case &k : cases) {
        // Each case gets a fresh component and, through media.make, a fresh fake, so `opened`
        // starts empty and no mode leaks into the next case.
        player = std::make_unique<TKsMediaplayer>(
            nullptr, [this] { return media.make(); },
            [this] { return std::make_unique<FakeRecorder>(rec); });
        player->setFileChooser([this] { return chosen; });
        player->PlayMode = k.mode;
        addThree();
        player->Play();
        // The loop stops early once playback leaves state 1, as in order mode after the third
        // track.
        for (int i = 0; i < 5 && player->playState() == 1; ++i)
            endTrack();
        EXPECT_EQ(media.opened(), k.expected) << int(k.mode);
        EXPECT_EQ(player->playState(), k.finalState) << int(k.mode);
        if (k.mode == TPlayMode::pmRandom) {
            EXPECT_EQ(player->CurrentName(), QStringLiteral("a.mp3")) << "the cursor does not follow a random pick";
        }
    }
}

// The clock reports progress and ends nothing; the playback's end moves on to the next
// track, and the progress read then is the new track's.
TEST_F(KsMediaplayerTest, ClockReportsProgressAndThePlaybackEndsATrack)
{
    addThree();
    player->Play();
    QSignalSpy progress(player.get(), &TKsMediaplayer::OnPlay);
    media.player->position = 1500;
    // OnPlay carries (position, length). The length of 3000 is FakeMedia's default length for
    // every file.
    player->TimerTick();
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][0].toUInt(), 1500u);
    EXPECT_EQ(progress[0][1].toUInt(), 3000u);
    media.player->position = 3000;
    player->TimerTick();
    EXPECT_EQ(media.opened().size(), 1) << "a position at the length ends nothing";
    // The tick before counted 2, so finish must add exactly one report, and it is read after b has
    // opened, giving position 0.
    media.player->finish();
    EXPECT_EQ(media.opened().last(), b);
    ASSERT_EQ(progress.count(), 3);
    EXPECT_EQ(progress[2][0].toUInt(), 0u) << "progress is read after the next track started";
}

// A track the playback takes and then cannot play is named, and the component stops.
TEST_F(KsMediaplayerTest, ATrackThatFailsAfterItWasTakenIsNamed)
{
    addThree();
    media.player->failAfterStart[a] = PlaybackFault::Format;
    QSignalSpy errors(player.get(), &TKsMediaplayer::OnPlayError);
    ASSERT_TRUE(player->Play());
    // The fault comes after the fake has taken the file, so the test runs the event loop for up to
    // 1000 ms for the error signal.
    ASSERT_TRUE(errors.wait(1000));
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("无法播放“a.mp3”！"));
    EXPECT_EQ(player->playState(), 3);
    EXPECT_FALSE(player->timerRunning());
}

TEST_F(KsMediaplayerTest, ATrackThatCannotPlayIsNamedAndStopsTheClock)
{
    // With a unopenable, Play fails at once and returns false; lastError names the file that
    // failed.
    media.player->unopenable = QStringList{a, c};
    addThree();
    EXPECT_FALSE(player->Play());
    EXPECT_EQ(player->lastError(), QStringLiteral("目前视频文件只能播放mpg（a.mp3）"));
    EXPECT_EQ(player->playState(), 3);
    EXPECT_FALSE(player->timerRunning());

    // Now only c fails, so a plays, and loop mode carries the run on to c through two track ends.
    media.player->unopenable = QStringList{c};
    player->PlayMode = TPlayMode::pmLoop;
    ASSERT_TRUE(player->Play());
    QSignalSpy errors(player.get(), &TKsMediaplayer::OnPlayError);
    endTrack(); // a -> b
    endTrack(); // b -> c, which fails
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("无法播放“c.mid”！"));
    EXPECT_EQ(player->playState(), 3);
    EXPECT_FALSE(player->timerRunning()) << "a failing track never loops on the clock";
}

TEST_F(KsMediaplayerTest, PlayByNamePlaysTheFirstOfThatNameIgnoringCase)
{
    // The second path differs only in case and folder. The first match in list order, /m/a.mp3, is
    // the one expected to play.
    chosen = {a, QStringLiteral("/other/A.MP3"), b};
    player->AddFiles();
    player->PlayByName(QStringLiteral("A.mp3"));
    EXPECT_EQ(media.opened(), QStringList{a});
    EXPECT_EQ(player->CurrentName(), QStringLiteral("a.mp3"));
    player->PlayByName(QStringLiteral("missing.mp3"));
    EXPECT_EQ(media.opened().size(), 1);
    EXPECT_EQ(player->CurrentName(), QStringLiteral("a.mp3")) << "an unknown name leaves the cursor";
}

TEST_F(KsMediaplayerTest, FormatTimeByFileKind)
{
    struct Case
    {
        const char *file;
        quint32 t;
        const char *text;
    };
    const Case cases[] = {
        {"/m/a.mp3", 0, "00:00:00"},          {"/m/a.mp3", 3723000, "01:02:03"}, {"/m/a.mp3", 59999, "00:00:59"},
        {"/m/a.mp3", 360000000, "100:00:00"}, {"/m/film.MPG", 3723, "1:02:03"},  {"/m/film.mpg", 36005, "10:00:05"},
    };
    // Each case opens a single file and plays it, so FormatTime follows that file's kind. For mp3
    // the value is in milliseconds: 3723000 gives 01:02:03 and 59999 gives 00:00:59, truncated
    // rather than rounded. For mpg the value is in seconds and the hours are not padded: 3723
    // gives 1:02:03.
    for (const Case &k : cases) {
        chosen = {QString::fromUtf8(k.file)};
        player->OpenFiles();
        player->Play();
        EXPECT_EQ(player->FormatTime(k.t), QString::fromUtf8(k.text)) << k.file << " " << k.t;
    }
    // The last case left film.mpg open, so both parts count seconds. 61000 s gives 16:56:40, and
    // the default length of 3000 gives 0:50:00.
    media.player->position = 61000;
    EXPECT_EQ(player->PositionText(), QStringLiteral("16:56:40/0:50:00")) << "an mpg file counts seconds";
}

TEST_F(KsMediaplayerTest, MuteSilencesAndUnmuteLeavesTheVolumeAlone)
{
    // Both channels start at 30000, so a 0 word after muting shows both channels were cleared.
    ProcessVolume::instance().setWord(volumeWord(30000, 30000));
    player->SetMute(true);
    EXPECT_TRUE(player->mute());
    EXPECT_EQ(ProcessVolume::instance().word(), 0u);
    // Unmuting leaves the word at 0, so the earlier level is not restored.
    player->SetMute(false);
    EXPECT_EQ(ProcessVolume::instance().word(), 0u);
}

TEST_F(KsMediaplayerTest, RecordingUsesTheOptionsAndReportsAFailure)
{
    // RecordOption returns a reference, so these edits are the settings StartRecord uses.
    TRecordOption &o = player->RecordOption();
    o.setFilePath(home());
    o.setFileName(QStringLiteral("abc"));
    o.setChannel(TChannel::chStereo);
    o.setResolution(TResolution::re16bit);
    o.setRate(22050);
    ASSERT_TRUE(player->StartRecord());
    // The target is the folder, a slash, the name and ".wav": home() + "/abc.wav".
    EXPECT_EQ(rec.path, home() + QStringLiteral("/abc.wav"));
    EXPECT_EQ(rec.format.channels, 2);
    EXPECT_EQ(rec.format.bits, 16);
    EXPECT_EQ(rec.format.rate, 22050);

    QSignalSpy failed(player.get(), &TKsMediaplayer::OnRecordFailed);
    // An empty `rec.failure` makes checkFailure report nothing, so no OnRecordFailed is emitted.
    player->RecordCheckTick();
    EXPECT_EQ(failed.count(), 0);
    rec.failure = QStringLiteral("磁盘空间不足");
    player->RecordCheckTick();
    ASSERT_EQ(failed.count(), 1);
    // The second argument of OnRecordFailed is the path of the interrupted file.
    EXPECT_EQ(failed[0][1].toString(), home() + QStringLiteral("/abc.wav"));
    EXPECT_FALSE(player->recording());
    // The fake's stop returns true when nothing is recording, so StopRecord succeeds after the
    // failure has ended the recording.
    EXPECT_TRUE(player->StopRecord()) << "stopping after the end does nothing";

    // The failed start is expected to pass the fake's startError text through to lastError.
    rec.startSucceeds = false;
    EXPECT_FALSE(player->StartRecord());
    EXPECT_EQ(player->lastError(), QStringLiteral("录音设备无法打开"));
}

TEST_F(KsMediaplayerTest, DestroyingTheComponentFinishesARecording)
{
    player->RecordOption().setFilePath(home());
    ASSERT_TRUE(player->StartRecord());
    // Destroying the component stops the running recording exactly once.
    player.reset();
    EXPECT_EQ(rec.stops, 1);
}

} // namespace
