/*
 * Tests the media layer's playback and length query. The parameterised tests run once for each
 * fixture file, WMA and MIDI, and separate tests cover unplayable, missing and unreachable
 * sources. Output is steered through the CHIMECAST_AUDIO_SINK environment variable: a filesink
 * writes raw interleaved stereo float that readEnergy sums per channel, and fakesink discards it.
 * The process-wide volume word and the sink setting outlive a test, so the fixture resets them
 * around each one. Signals are recorded by lambdas and waited for with QTest helpers, which run
 * the event loop that delivers them.
 */
#include "platform/media_player.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

QString fixture(const char *name)
{
    // The directory comes from the compile-time macro CHIMECAST_MEDIA_FIXTURES, joined to the name
    // by string-literal concatenation.
    return QStringLiteral(CHIMECAST_MEDIA_FIXTURES "/") + QString::fromLatin1(name);
}

// Sends every media player's output, as raw interleaved stereo float, to `path`.
void sinkToFile(const QString &path)
{
    // The path is quoted so that a directory containing spaces stays one property value in the
    // pipeline description.
    qputenv("CHIMECAST_AUDIO_SINK", "filesink location=\"" + QFile::encodeName(path) + '"');
}

// Holds a sum of squared samples per channel, not an average, so any sound at all gives a value
// above zero.
struct ChannelEnergy
{
    double left = 0;
    double right = 0;
    size_t frames = 0;
};

ChannelEnergy readEnergy(const QString &path)
{
    QFile file(path);
    ChannelEnergy energy;
    if (!file.open(QIODevice::ReadOnly))
        return energy;
    const QByteArray bytes = file.readAll();
    // Integer division drops a trailing partial float: a 10-byte file gives 2 floats and so 1
    // frame. Copying into a vector avoids reading floats straight from the byte buffer.
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    // An odd trailing sample without its right-channel partner is left out of both sums.
    energy.frames = samples.size() / 2;
    for (size_t i = 0; i < energy.frames; ++i) {
        // Each sample is widened to double before squaring, so the sums do not lose precision over
        // tens of thousands of frames.
        energy.left += double(samples[2 * i]) * samples[2 * i];
        energy.right += double(samples[2 * i + 1]) * samples[2 * i + 1];
    }
    return energy;
}

// The fake and file sinks are not paced, so a two-second file plays through in a
// moment; this only bounds a failure. The end comes through the bus watch, which the
// event loop runs.
bool playToEnd(Playback &player)
{
    // qWaitFor keeps processing events while it polls, and returns false once 20000 ms pass
    // without the player finishing.
    return QTest::qWaitFor([&] { return player.finished(); }, 20000);
}

class MediaLayer : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The low 16 bits are the left gain and the high 16 bits the right, so all ones means both
        // channels at full.
        setMediaVolumeWord(0xFFFFFFFFu);
    }
    void TearDown() override
    {
        setMediaVolumeWord(0xFFFFFFFFu);
        // Putting the sink back to fakesink keeps later tests from writing into this test's
        // temporary directory after it has been deleted.
        qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    }
    QString out() const { return dir_.filePath(QStringLiteral("out.raw")); }
    QTemporaryDir dir_;
};

TEST_P(MediaLayer, ReadsLengthWithoutMakingASound)
{
    sinkToFile(out());
    QString error;
    const qint64 length = mediaFileLengthMs(fixture(GetParam()), &error);
    EXPECT_NEAR(double(length), 2000.0, 100.0) << error.toStdString();
    // A filesink creates its file when it starts, so the file's absence shows that no output
    // pipeline ran.
    EXPECT_FALSE(QFile::exists(out())) << "the length query reached the audio sink";
}

TEST_P(MediaLayer, OpenIsSilentAndPlayOutputsTheWholeFile)
{
    sinkToFile(out());
    auto player = createMediaPlayback();
    QString error;
    ASSERT_TRUE(player->open(fixture(GetParam()), &error)) << error.toStdString();
    EXPECT_NEAR(double(player->lengthMs()), 2000.0, 100.0);
    // QFileInfo reports size 0 for a missing file as well, so this passes whether the sink never
    // opened or opened and wrote nothing.
    EXPECT_EQ(QFileInfo(out()).size(), 0) << "open made a sound";

    ASSERT_TRUE(player->play(&error)) << error.toStdString();
    ASSERT_TRUE(playToEnd(*player));
    EXPECT_NEAR(double(player->positionMs()), 2000.0, 150.0);
    player->close();
    EXPECT_FALSE(player->isOpen());

    const ChannelEnergy energy = readEnergy(out());
    // Every sink's rate is the file's own: about two seconds of frames came out.
    EXPECT_GT(energy.frames, 20000u);
    // A threshold of 1.0 only separates sound from silence; it says nothing about level.
    EXPECT_GT(energy.left, 1.0);
    EXPECT_GT(energy.right, 1.0);
}

// What the playback tells, in order: it sounds, what the sink was handed, it has ended; a
// stop while it sounds ends it as stopped, also with its level; a paused file continues
// where it was.
TEST_P(MediaLayer, TellsThatItSoundsAndThatItEnded)
{
    // With sync=true the fakesink keeps to the clock, so the file takes its real two seconds,
    // which leaves time to pause and to stop it while it sounds.
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink sync=true");
    auto player = createMediaPlayback();
    QStringList events;
    QObject::connect(player.get(), &Playback::started, [&] { events.append(QStringLiteral("started")); });
    QObject::connect(player.get(), &Playback::ended, [&](PlaybackEnd reason, const QString &) {
        events.append(reason == PlaybackEnd::EndOfData ? QStringLiteral("end")
                      : reason == PlaybackEnd::Stopped  ? QStringLiteral("stopped")
                                                         : QStringLiteral("error"));
    });
    QObject::connect(player.get(), &Playback::failed, [&] { events.append(QStringLiteral("failed")); });
    RingLevel level;
    QObject::connect(player.get(), &Playback::deviceReport, [&](const RingLevel &l) {
        events.append(QStringLiteral("level"));
        level = l;
    });

    ASSERT_TRUE(player->open(fixture(GetParam())));
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(events.isEmpty()) << "signals come from the event loop, not from play()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->sounding(); }, 5000));
    player->pause();
    const qint64 held = player->positionMs();
    QTest::qWait(200);
    // A 30 ms tolerance allows for the position that was reported just before the pause took
    // effect.
    EXPECT_NEAR(double(player->positionMs()), double(held), 30.0) << "a paused file moved on";
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(playToEnd(*player));
    EXPECT_EQ(events, (QStringList{QStringLiteral("started"), QStringLiteral("level"), QStringLiteral("end")}));
    EXPECT_NEAR(level.seconds, 2.0, 0.2);
    EXPECT_FALSE(level.silent()) << level.text().toStdString();
    EXPECT_LT(level.rmsDbfs, level.peakDbfs);
    EXPECT_FALSE(level.deviceFailed());

    // Played again and stopped while it sounds.
    events.clear();
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->sounding(); }, 5000));
    player->stop();
    // These are checked right after stop() without running the event loop, so stop() must emit its
    // level and stopped signals before it returns.
    EXPECT_EQ(events, (QStringList{QStringLiteral("started"), QStringLiteral("level"), QStringLiteral("stopped")}));
    // Stopping before the end of a two-second file gives fewer than 1.9 seconds only if the count
    // restarted at the second play.
    EXPECT_LT(level.seconds, 1.9) << "the level counts from the new start";
    QTest::qWait(100);
    EXPECT_EQ(events.size(), 3) << "a stopped file said more";
}

TEST_P(MediaLayer, VolumeWordIsAGainPerChannel)
{
    sinkToFile(out());
    // Left half 0xFFFF, right half 0x0000.
    setMediaVolumeWord(0x0000FFFFu); // left unchanged, right silent
    auto player = createMediaPlayback();
    ASSERT_TRUE(player->open(fixture(GetParam())));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(playToEnd(*player));
    player->close();

    const ChannelEnergy energy = readEnergy(out());
    EXPECT_GT(energy.left, 1.0);
    // A gain of zero produces exact zero floats, so the comparison can be exact.
    EXPECT_EQ(energy.right, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MediaLayer, ::testing::Values("tone_2s.wma", "tone_2s.mid"), [](const auto &info) {
    // Test names cannot contain a dot, so each fixture file is named by its kind.
    return std::string(std::strstr(info.param, ".wma") ? "Wma" : "Midi");
});

TEST(MediaLayerErrors, RefusesWhatItCannotPlay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("notes.wma"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a media file\n");
    file.close();

    // The first path is a text file with a media extension and the second does not exist; both
    // must fail in open() and in the length query.
    for (const QString &path : {text, dir.filePath(QStringLiteral("missing.mid"))}) {
        SCOPED_TRACE(path.toStdString());
        auto player = createMediaPlayback();
        QString error;
        EXPECT_FALSE(player->open(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(player->isOpen());
        EXPECT_FALSE(player->play());
        EXPECT_EQ(player->lengthMs(), -1);
        error.clear();
        EXPECT_EQ(mediaFileLengthMs(path, &error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
}

// An address nobody answers on: play() takes it without waiting for the network, and the
// failure comes later, as a failure of the source (nothing was heard).
TEST(MediaLayerErrors, AnUnreachableStreamFailsAfterPlay)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Once the listener is closed, a connection to this port is refused rather than left waiting.
    closed.close(); // the port is now refused
    auto player = createMediaPlayback();
    QSignalSpy failed(player.get(), &Playback::failed);
    QSignalSpy started(player.get(), &Playback::started);
    ASSERT_TRUE(player->open(QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(port)));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(failed.wait(10000));
    // The first signal argument is the fault kind and the second is the message.
    EXPECT_EQ(failed[0][0].value<PlaybackFault>(), PlaybackFault::Source);
    EXPECT_FALSE(failed[0][1].toString().isEmpty());
    EXPECT_EQ(started.count(), 0);
}

TEST(MediaLayerErrors, PlayAfterTheEndStartsAgainAndStopRewinds)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    auto player = createMediaPlayback();
    ASSERT_TRUE(player->open(fixture("tone_2s.wma")));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(playToEnd(*player));
    ASSERT_TRUE(player->play());
    // A new play() clears finished at once, before the event loop runs.
    EXPECT_FALSE(player->finished());
    ASSERT_TRUE(playToEnd(*player));
    player->stop();
    EXPECT_FALSE(player->finished());
    // stop() rewinds to near zero but keeps the file open, unlike close().
    EXPECT_LT(player->positionMs(), 100);
    EXPECT_TRUE(player->isOpen());
}

TEST(MediaLayerErrors, SeekMovesTheOpenFileAndNeedsOne)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    auto player = createMediaPlayback();
    EXPECT_FALSE(player->seek(500)) << "nothing is open";
    ASSERT_TRUE(player->open(fixture("tone_2s.wma")));
    ASSERT_TRUE(player->seek(1500));
    QElapsedTimer t;
    t.start();
    // Here the position is polled with sleeps and no event loop, so a seek on an open, unplayed
    // file must become visible without events being processed.
    while (std::abs(player->positionMs() - 1500) > 100 && t.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_NEAR(double(player->positionMs()), 1500.0, 100.0);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(playToEnd(*player));
    EXPECT_TRUE(player->finished());
}

} // namespace
