#include "player/library_playback.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A mono 16-bit PCM WAVE file of `secs` seconds of a 440 Hz tone at 8000 Hz.
QByteArray toneWav(int secs)
{
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate * secs; ++i) {
        const qint16 sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        pcm.append(reinterpret_cast<const char *>(&sample), 2);
    }
    auto le32 = [](quint32 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char *>(&v), 4);
    };
    auto le16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char *>(&v), 2);
    };
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
           + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

QString writeTone(const QTemporaryDir &dir, const QString &name, int secs)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(toneWav(secs));
    return path;
}

// The library tells that a track sounds, what the device was handed (after the volume), and
// that the device has played it to its end; the length is known once it plays. (ALSA's null PCM takes sound as fast as it comes, so a
// track plays through in a moment.)
TEST(LibraryPlaybackTest, TellsThatATrackSoundsAndEnds)
{
    qputenv("SONVOX_ALSA_DEVICE", "null"); // never the sound card
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = writeTone(dir, QStringLiteral("bell 铃.wav"), 2);
    LibraryPlayback playback;
    QStringList events;
    QObject::connect(&playback, &Playback::started, [&] { events.append(QStringLiteral("started")); });
    QObject::connect(&playback, &Playback::ended, [&](PlaybackEnd reason, const QString &) {
        events.append(reason == PlaybackEnd::EndOfData ? QStringLiteral("end") : QStringLiteral("other end"));
    });
    QObject::connect(&playback, &Playback::failed, [&] { events.append(QStringLiteral("failed")); });
    RingLevel level;
    QObject::connect(&playback, &Playback::deviceReport, [&](const RingLevel &l) {
        events.append(QStringLiteral("level"));
        level = l;
    });

    ASSERT_TRUE(playback.open(wav));
    EXPECT_EQ(playback.source(), wav);
    ASSERT_TRUE(playback.play());
    EXPECT_EQ(playback.lengthMs(), 2000);
    EXPECT_TRUE(events.isEmpty()) << "signals come from the event loop, not from play()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback.finished(); }, 10000));
    EXPECT_EQ(events, (QStringList{QStringLiteral("started"), QStringLiteral("level"), QStringLiteral("end")}));
    // A tone of amplitude 8000: peak 20·log10(8000/32768), RMS 3 dB below.
    EXPECT_NEAR(level.seconds, 2.0, 0.05);
    EXPECT_NEAR(level.peakDbfs, -12.25, 0.3);
    EXPECT_NEAR(level.rmsDbfs, -15.26, 0.3);
    EXPECT_FALSE(level.deviceFailed());

    // Played again on the same instance, it sounds and ends again.
    events.clear();
    ASSERT_TRUE(playback.play());
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback.finished(); }, 10000));
    EXPECT_EQ(events, (QStringList{QStringLiteral("started"), QStringLiteral("level"), QStringLiteral("end")}));
}

// A file without audio is taken and then fails for its format; a missing sound device is
// refused at once.
TEST(LibraryPlaybackTest, FailuresAndStopsAreTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.mp3"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString wav = writeTone(dir, QStringLiteral("tone.wav"), 1);
    qputenv("SONVOX_ALSA_DEVICE", "null");
    LibraryPlayback playback;
    QSignalSpy failed(&playback, &Playback::failed);
    QSignalSpy ended(&playback, &Playback::ended);

    ASSERT_TRUE(playback.open(empty));
    ASSERT_TRUE(playback.play()); // opened; nothing decoded yet
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(failed[0][0].value<PlaybackFault>(), PlaybackFault::Format);
    EXPECT_TRUE(failed[0][1].toString().contains(QStringLiteral("no audio decoded"))) << failed[0][1].toString().toStdString();
    EXPECT_EQ(ended.count(), 0) << "a track that never sounded does not end";

    qputenv("SONVOX_ALSA_DEVICE", "sonvox_test_no_such_pcm");
    ASSERT_TRUE(playback.open(wav));
    QString why;
    PlaybackFault fault = PlaybackFault::Source;
    EXPECT_FALSE(playback.play(&why, &fault));
    EXPECT_EQ(fault, PlaybackFault::SoundDevice);
    EXPECT_TRUE(why.startsWith(QStringLiteral("no such device"))) << why.toStdString();
}

TEST(LibraryPlaybackTest, VolumeWordReachesTheLibrary)
{
    SonvoxVolume output;
    ProcessVolume &volume = ProcessVolume::instance();
    volume.addOutput(&output);
    ASSERT_TRUE(volume.applySlider(85, 26));
    EXPECT_EQ(svGetVolume(), volumeWord(0, 30000));
    volume.removeOutput(&output);
    volume.setWord(0xFFFFFFFFu);
    EXPECT_EQ(svGetVolume(), volumeWord(0, 30000)) << "a removed output hears nothing more";
    svSetVolume(0xFFFFFFFFu);
}

} // namespace
