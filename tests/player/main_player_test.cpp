#include "player/main_player.h"

#include "qstring_printer.h"

#include "platform/gst_media_player.h"

#include "player_fakes.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class Player : public ::testing::Test
{
protected:
    Player()
        : list(dir.filePath(QStringLiteral("mplay.dll"))),
          player(list, library, media)
    {
        player.setTitleAccess([this] { return title; }, [this](const QString &t) { title = t; });
        library.journal = &calls;
        media.journal = &calls;
    }

    // Appends paths; every one plays for `secs` seconds on its engine (the library knows
    // whole seconds, the media layer milliseconds).
    void fill(const QStringList &paths, int secs = 5)
    {
        for (const QString &path : paths) {
            list.append(path);
            setLength(path, secs);
        }
    }
    void setLength(const QString &path, int secs)
    {
        library.lengthsMs[path] = qint64(secs) * 1000;
        media.lengthsMs[path] = qint64(secs) * 1000 + 400;
    }
    QString listFile() const
    {
        QFile file(list.filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Paths started so far, in order, on either engine.
    QStringList started() const
    {
        QStringList paths;
        for (const QString &entry : calls) {
            for (const QLatin1String prefix : {QLatin1String("lib:open:"), QLatin1String("media:open:")})
                if (entry.startsWith(prefix))
                    paths.append(entry.mid(prefix.size()));
        }
        return paths;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            player.Timer1Timer();
    }
    // What the engines tell from the event loop arrives.
    static void settle() { QCoreApplication::processEvents(); }
    // The engine of the current track has played it to its end.
    void endTrack()
    {
        settle();
        (player.mp3Engine() ? library : media).finish();
        settle();
    }
    void expectIdle() const
    {
        EXPECT_FALSE(player.playing());
        EXPECT_FALSE(player.timer1Active());
        EXPECT_FALSE(player.playCaptionRed());
        EXPECT_FALSE(player.pauseCaptionRed());
        EXPECT_TRUE(player.currentPath().isEmpty());
        EXPECT_EQ(player.Edit1Text(), QStringLiteral("00:00:00"));
        EXPECT_EQ(player.Edit2Text(), QStringLiteral("00:00:00"));
        EXPECT_EQ(player.gaugeValue(), 0);
    }

    QTemporaryDir dir;
    QStringList calls; // both engines' calls, in order
    FakePlayback library{QStringLiteral("lib")};
    FakePlayback media{QStringLiteral("media")};
    PlayList list;
    MainPlayer player;
    QString title = QStringLiteral("Chimecastr");
};

class PlayerStates : public Player, public ::testing::WithParamInterface<const char *>
{};

TEST_P(PlayerStates, IdlePlayingPausedPlayingIdle)
{
    const QString path = QString::fromLatin1(GetParam());
    const bool onLibrary = path.endsWith(QLatin1String(".mp3"));
    const QStringList &log = onLibrary ? library.log : media.log;
    const QString prefix = onLibrary ? QStringLiteral("lib:") : QStringLiteral("media:");
    fill({path}, 65);
    expectIdle();

    player.BitBtn2Click();
    settle();
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(player.timer1Active());
    EXPECT_TRUE(player.playCaptionRed());
    EXPECT_FALSE(player.pauseCaptionRed());
    EXPECT_EQ(player.currentPath(), path);
    EXPECT_EQ(player.mp3Engine(), onLibrary);
    EXPECT_EQ(player.totalSecs(), 65);
    EXPECT_EQ(player.Edit1Text(), QStringLiteral("00:01:05"));
    EXPECT_EQ(player.gaugeMax(), 65);
    EXPECT_EQ(started(), QStringList{path});

    player.BitBtn3Click();
    EXPECT_EQ(log.last(), prefix + QStringLiteral("pause"));
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.timer1Active());
    EXPECT_FALSE(player.playCaptionRed());
    EXPECT_TRUE(player.pauseCaptionRed());

    player.BitBtn2Click();
    EXPECT_EQ(log.last(), prefix + QStringLiteral("resume"));
    EXPECT_TRUE(player.timer1Active());
    EXPECT_TRUE(player.playCaptionRed());
    EXPECT_FALSE(player.pauseCaptionRed());
    EXPECT_EQ(started(), QStringList{path}) << "resume started the track again";

    player.Timer1Timer();
    EXPECT_EQ(player.Edit2Text(), QStringLiteral("00:00:01"));
    player.BitBtn4Click();
    EXPECT_EQ(log.last(), onLibrary ? QStringLiteral("lib:stop") : QStringLiteral("media:close"));
    expectIdle();

    // In Idle, Stop and Pause do nothing at all.
    const QStringList before = library.log + media.log;
    player.BitBtn4Click();
    player.BitBtn3Click();
    EXPECT_EQ(library.log + media.log, before);
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(Engines, PlayerStates, ::testing::Values("/m/a.mp3", "/m/a.wma"), [](const auto &info) {
    return std::string(QString::fromLatin1(info.param).endsWith(QLatin1String(".mp3")) ? "Library" : "MediaLayer");
});

TEST_F(Player, TheClockCountsToTheLengthAndTheEngineEndsTheTrack)
{
    fill({QStringLiteral("/m/a.mp3")}, 3);
    player.BitBtn2Click();
    for (int tick = 1; tick <= 3; ++tick) {
        player.Timer1Timer();
        EXPECT_EQ(player.elapsedSecs(), tick);
        EXPECT_EQ(player.gaugeValue(), tick);
        EXPECT_EQ(player.Edit2Text(), playerTimeText(tick));
        EXPECT_TRUE(player.timer1Active());
        EXPECT_EQ(title, tick % 2 ? QStringLiteral("musicChimecastr") : QStringLiteral("Chimecastr"));
    }
    // The clock holds at the length (a track of 3.4 s still sounds) and ends nothing.
    ticks(3);
    EXPECT_EQ(player.elapsedSecs(), 3);
    EXPECT_EQ(title, QStringLiteral("musicChimecastr"));
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/a.mp3"));
    EXPECT_TRUE(player.timer1Active());

    endTrack(); // the engine has played it: the list has run out
    EXPECT_EQ(library.log.last(), QStringLiteral("lib:stop"));
    EXPECT_FALSE(player.timer1Active());
    EXPECT_TRUE(player.currentPath().isEmpty());
    EXPECT_EQ(player.Edit1Text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(player.Edit2Text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(player.gaugeValue(), 0);
    // Ended: still "playing" with the captions as they were, until Stop.
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(player.playCaptionRed());
    player.BitBtn4Click();
    expectIdle();
}

// The next track starts the moment the engine says the last one is over, whatever the
// clock shows: no waiting for a tick.
TEST_F(Player, TheNextTrackStartsOnTheEndOfTheLast)
{
    fill({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.wma"), QStringLiteral("/m/c.wav")}, 60);
    player.BitBtn2Click();
    player.Timer1Timer();
    endTrack(); // a ends after one tick of the clock (its length was read short)
    EXPECT_EQ(started(), (QStringList{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.wma")}));
    EXPECT_EQ(player.elapsedSecs(), 0);
    EXPECT_EQ(player.totalSecs(), 60);
    EXPECT_EQ(list.itemIndex(), 1);
    endTrack();
    EXPECT_EQ(started().last(), QStringLiteral("/m/c.wav"));
    EXPECT_TRUE(player.timer1Active());
}

TEST_F(Player, OrderOfTracks)
{
    struct Case
    {
        const char *name;
        bool random;
        bool loop;
        int items;
        std::vector<int> startedItems; // the first comes from Play, then one per track end
        bool stoppedAfter;
    };
    const Case cases[] = {
        {"in order", false, false, 3, {0, 1, 2}, true},
        {"looping", false, true, 3, {0, 1, 2, 0, 1}, false},
        {"looping, one item", false, true, 1, {0, 0, 0}, false},
        // The generator's sequence from seed 0, never the first item.
        {"random", true, false, 4, {0, 3, 1, 2, 1, 1, 1}, false},
        {"random, two items", true, true, 2, {0, 1, 1, 1}, false},
        {"random, one item", true, false, 1, {0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        FakePlayback lib(QStringLiteral("lib"));
        FakePlayback med(QStringLiteral("media"));
        PlayList caseList(caseDir.filePath(QStringLiteral("mplay.dll")));
        MainPlayer p(caseList, lib, med);
        p.setRandomMode(c.random);
        p.setLoopMode(c.loop);
        QStringList expected;
        for (int i = 0; i < c.items; ++i) {
            const QString path = QStringLiteral("/m/%1.mp3").arg(i);
            caseList.append(path);
            lib.lengthsMs[path] = 1000;
        }
        for (int index : c.startedItems)
            expected.append(caseList.item(index));

        p.BitBtn2Click();
        // Each track is played to its end by the engine.
        for (size_t i = 0; i < c.startedItems.size(); ++i)
            lib.finish();
        QCoreApplication::processEvents();
        QStringList played;
        for (const QString &entry : lib.log) {
            if (entry.startsWith(QLatin1String("lib:open:")))
                played.append(entry.mid(9));
        }
        if (c.stoppedAfter) {
            EXPECT_EQ(played, expected);
            EXPECT_TRUE(p.currentPath().isEmpty());
            EXPECT_FALSE(p.timer1Active());
        } else {
            EXPECT_EQ(played.mid(0, expected.size()), expected);
            EXPECT_EQ(played.size(), expected.size() + 1);
            EXPECT_TRUE(p.timer1Active());
        }
    }
}

TEST(PlayerRandomTest, LinearCongruentialSequenceFromSeedZero)
{
    PlayerRandom random;
    std::vector<int> picks;
    for (int i = 0; i < 5; ++i)
        picks.push_back(random.next(10));
    EXPECT_EQ(picks, (std::vector<int>{0, 0, 8, 2, 2}));
    EXPECT_EQ(PlayerRandom().next(1000), 0);
}

TEST_F(Player, EmptyListIgnoresPlayNextPreviousAndDoubleClick)
{
    player.BitBtn2Click();
    player.nextClick();
    player.BitBtn29Click();
    player.lastClick();
    player.CheckListBox1DblClick();
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
    expectIdle();
}

TEST_F(Player, TransportPicksTheItem)
{
    struct Case
    {
        const char *name;
        std::function<void(MainPlayer &)> press;
        int selectedBefore;
        int startedItem;
    };
    const Case cases[] = {
        {"Next from the first", &MainPlayer::nextClick, 0, 1},
        {"Next on the last replays it", &MainPlayer::nextClick, 2, 2},
        {"Next with no selection", &MainPlayer::nextClick, -1, 0},
        {"Previous from the last", &MainPlayer::BitBtn29Click, 2, 1},
        {"Previous on the first replays it", &MainPlayer::BitBtn29Click, 0, 0},
        {"Previous (Ctrl+L) with no selection", &MainPlayer::lastClick, -1, 0},
        {"Play the selected", &MainPlayer::BitBtn2Click, 1, 1},
        {"Play with no selection", &MainPlayer::BitBtn2Click, -1, 0},
        {"double-click the selected", &MainPlayer::CheckListBox1DblClick, 2, 2},
        {"double-click with no selection", &MainPlayer::CheckListBox1DblClick, -1, 0},
    };
    fill({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.wav"), QStringLiteral("/m/c.wma")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.BitBtn4Click();
        list.setItemIndex(c.selectedBefore);
        const int before = int(started().size());
        c.press(player);
        ASSERT_EQ(started().size(), before + 1);
        EXPECT_EQ(started().last(), list.item(c.startedItem));
        EXPECT_EQ(list.itemIndex(), c.startedItem);
        EXPECT_EQ(player.currentPath(), list.item(c.startedItem));
        EXPECT_TRUE(player.playing());
        EXPECT_TRUE(player.timer1Active());
    }
}

TEST_F(Player, PauseThenNextThenPlayOnlyResumes)
{
    fill({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
    player.BitBtn2Click();
    player.BitBtn3Click();
    player.nextClick();
    EXPECT_EQ(started().last(), QStringLiteral("/m/b.mp3"));
    EXPECT_TRUE(player.timer1Active());
    EXPECT_TRUE(player.pauseCaptionRed()) << "starting a track keeps the paused indicator";
    EXPECT_FALSE(player.playCaptionRed());

    // The scheduler refills the list and presses Play: the paused player only resumes.
    list.clear();
    fill({QStringLiteral("/m/x.mp3")});
    list.setItemIndex(0);
    player.BitBtn2Click();
    // b already plays: asking its engine to play only lets it go on.
    EXPECT_EQ(library.log.last(), QStringLiteral("lib:play"));
    EXPECT_TRUE(library.playing());
    EXPECT_EQ(started().size(), 2);
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/b.mp3"));
    EXPECT_TRUE(player.playCaptionRed());
    EXPECT_FALSE(player.pauseCaptionRed());

    // Now not paused: Play starts the selected item.
    player.BitBtn2Click();
    EXPECT_EQ(started().last(), QStringLiteral("/m/x.mp3"));
}

// A track shorter than a second (a bell) has a length of 0 and is played like any other:
// it stays in the list and ends when its engine says so. Its length is no sign of trouble.
TEST_F(Player, ATrackOfNoLengthPlaysAndStays)
{
    fill({QStringLiteral("/m/bell.wav"), QStringLiteral("/m/a.mp3")}, 0);
    player.BitBtn2Click();
    EXPECT_EQ(player.totalSecs(), 0);
    ticks(2);
    EXPECT_EQ(player.elapsedSecs(), 0) << "the clock holds at the length";
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/bell.wav"));
    endTrack();
    EXPECT_EQ(started().last(), QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(list.items(), (QStringList{QStringLiteral("/m/bell.wav"), QStringLiteral("/m/a.mp3")}));
    EXPECT_EQ(listFile(), QStringLiteral("/m/bell.wav\n/m/a.mp3\n"));
    EXPECT_TRUE(player.statusText().isEmpty());
}

// A file that cannot be played, refused at once or failing once it was taken, on either
// engine: named with the reason in Chinese, dropped from the list (and its file), and the
// list goes on with the next item; the last one stops the player. The engines' English
// detail is for the program's log only.
TEST_F(Player, AFileThatCannotPlayIsNamedDroppedAndTheLastOneStopsThePlayer)
{
    const QString bad = QStringLiteral("/m/bad.mp3");
    const QString noWma = QStringLiteral("/m/gone.wma");
    const QString a = QStringLiteral("/m/a.mp3");
    const QString late = QStringLiteral("/m/late.mp3");
    const QString last = QStringLiteral("/m/last.mp3");
    fill({bad, noWma, a, late, last}, 1);
    library.refuse[bad] = PlaybackFault::Format;
    media.unopenable.append(noWma);
    library.failAfterStart[late] = PlaybackFault::Format;
    library.refuse[last] = PlaybackFault::SoundDevice;
    QSignalSpy failed(&player, &MainPlayer::trackFailed);
    QSignalSpy sounded(&player, &MainPlayer::trackStarted);

    // Two failures in a row at Play: both named and dropped, and a plays.
    player.BitBtn2Click();
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed[0][0].toString(), bad);
    EXPECT_EQ(failed[0][1].toString(), QStringLiteral("文件已损坏或不是音频文件：") + bad);
    EXPECT_FALSE(failed[0][2].toBool());
    EXPECT_EQ(failed[1][1].toString(), QStringLiteral("文件不存在：") + noWma);
    EXPECT_EQ(player.statusText(), QStringLiteral("无法播放 gone.wma：文件不存在"));
    EXPECT_EQ(player.currentPath(), a);
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(player.playCaptionRed());
    EXPECT_TRUE(player.timer1Active());
    settle();
    EXPECT_EQ(sounded.count(), 1);
    EXPECT_EQ(listFile(), a + QLatin1Char('\n') + late + QLatin1Char('\n') + last + QLatin1Char('\n'));

    // After a: a file taken by the engine that then says it has no sound goes the same
    // way, and the last item fails on the sound device: the player stops and says why
    // instead of showing "playing".
    endTrack();
    settle();
    ASSERT_EQ(failed.count(), 4);
    EXPECT_EQ(failed[2][0].toString(), late);
    EXPECT_EQ(sounded.count(), 1) << "a failed file never counts as heard";
    EXPECT_EQ(failed[3][0].toString(), last);
    EXPECT_TRUE(failed[3][2].toBool());
    EXPECT_EQ(player.statusText(), QStringLiteral("无法播放 last.mp3：没有声卡或声卡被占用"));
    EXPECT_TRUE(player.soundDeviceFailed());
    expectIdle();
    EXPECT_EQ(list.items(), QStringList{a});
}

// A track that breaks off after it sounded (the sound device failed, a file damaged in its
// middle) is named, stays in the list, and the list goes on.
TEST_F(Player, ATrackThatBreaksOffIsNamedAndTheListGoesOn)
{
    fill({QStringLiteral("/m/a.wma"), QStringLiteral("/m/b.mp3")});
    player.BitBtn2Click();
    settle();
    media.breakOff(QStringLiteral("decoder error"));
    EXPECT_EQ(player.statusText(), QStringLiteral("a.wma 播放中断"));
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/b.mp3"));
    EXPECT_EQ(list.count(), 2);
}

TEST_F(Player, SwitchingEnginesSilencesTheOtherOne)
{
    fill({QStringLiteral("/m/a.wma"), QStringLiteral("/m/b.mp3"), QStringLiteral("/m/c.mid")});
    player.BitBtn2Click();
    EXPECT_EQ(media.log, (QStringList{QStringLiteral("media:open:/m/a.wma"), QStringLiteral("media:play")}));
    EXPECT_TRUE(library.log.isEmpty());
    settle();

    media.log.clear();
    player.nextClick();
    EXPECT_EQ(library.log, (QStringList{QStringLiteral("lib:open:/m/b.mp3"), QStringLiteral("lib:play")}));
    EXPECT_EQ(media.log, QStringList{QStringLiteral("media:close")});
    EXPECT_FALSE(media.isOpen());
    settle();

    library.log.clear();
    media.log.clear();
    player.nextClick();
    EXPECT_EQ(library.log, QStringList{QStringLiteral("lib:close")});
    EXPECT_EQ(media.log, (QStringList{QStringLiteral("media:open:/m/c.mid"), QStringLiteral("media:play")}));
    EXPECT_FALSE(player.mp3Engine());
    // The engine left behind says nothing that moves the list on.
    library.finish();
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/c.mid"));
}

TEST_F(Player, EngineByExtensionWithoutRegardToCase)
{
    struct Case
    {
        const char *path;
        const char *firstCall; // nullptr: refused
    };
    const Case cases[] = {
        {"/m/Song.Mp3", "lib:open:/m/Song.Mp3"},
        {"/m/bell.WAV", "lib:open:/m/bell.WAV"},
        {"/m/x.mp3s/y.wma", "media:open:/m/x.mp3s/y.wma"},
        {"/m/tune.MID", "media:open:/m/tune.MID"},
        {"/m/tune.midi", "media:open:/m/tune.midi"},
        {"/m/list.qk", nullptr},
        {"/m/film.AVI", nullptr},
        {"/m/film.mpg", nullptr},
        {"/m/mp3", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        setLength(path, 5);
        library.log.clear();
        media.log.clear();
        list.clear();
        player.openFile(path);
        const QStringList calls = library.log + media.log;
        if (c.firstCall) {
            EXPECT_TRUE(calls.contains(QString::fromLatin1(c.firstCall)));
            EXPECT_EQ(list.items(), QStringList{path});
            EXPECT_EQ(listFile(), path + QLatin1Char('\n'));
            EXPECT_EQ(player.currentPath(), path);
        } else {
            EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(list.isEmpty());
            EXPECT_EQ(listFile(), QString());
            EXPECT_TRUE(player.currentPath().isEmpty());
        }
    }
}

TEST_F(Player, ListFileFollowsOpenAndEmptying)
{
    player.openFile(QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(listFile(), QStringLiteral("/m/a.mp3\n"));
    EXPECT_EQ(list.itemIndex(), 0);
    player.openFile(QStringLiteral("/m/b.wav"));
    EXPECT_EQ(listFile(), QStringLiteral("/m/a.mp3\n/m/b.wav\n"));
    EXPECT_EQ(list.itemIndex(), 1);

    player.BitBtn7Click();
    EXPECT_EQ(listFile(), QString());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(player.playing()) << "emptying the list does not touch playback";
    EXPECT_EQ(player.currentPath(), QStringLiteral("/m/b.wav"));
    player.N18Click();
    EXPECT_EQ(listFile(), QString());
}

TEST(MainPlayerWithMediaLayer, PlaysWmaAndMidiFixturesToTheEnd)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    for (const char *name : {"tone_2s.wma", "tone_2s.mid"}) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral(CHIMECAST_MEDIA_FIXTURES "/") + QString::fromLatin1(name);
        FakePlayback library(QStringLiteral("lib"));
        GstMediaPlayer media;
        PlayList list;
        list.append(path);
        MainPlayer player(list, library, media);
        QSignalSpy sounded(&player, &MainPlayer::trackStarted);

        player.BitBtn2Click();
        EXPECT_TRUE(player.playing());
        EXPECT_FALSE(player.mp3Engine());
        EXPECT_TRUE(media.isOpen());
        EXPECT_EQ(player.totalSecs(), 2);
        EXPECT_EQ(player.Edit1Text(), QStringLiteral("00:00:02"));
        EXPECT_TRUE(sounded.wait(5000));
        // The media layer tells the end of the track: the list has run out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentPath().isEmpty(); }, 10000));
        EXPECT_FALSE(media.isOpen());
        EXPECT_TRUE(library.log.isEmpty());
    }
}

} // namespace
