#include "scheduler/stream_player.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/sonvox/net/loopback_server.h"

namespace {

// One second of silence as a WAV file.
QString writeSilence(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("silence.wav"));
    const quint32 rate = 8000;
    const QByteArray data(int(rate * 2), '\0');
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("RIFF" + u32(36 + quint32(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2)
            + u16(2) + u16(16) + "data" + u32(quint32(data.size())) + data);
    return path;
}

} // namespace

TEST(StreamPlayer, PlaysAnAddressAndStopsByItselfAtItsEnd)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink sync=true");
    QTemporaryDir dir;
    StreamPlayer player;
    QSignalSpy stopped(&player, &StreamPlayer::stopped);
    ASSERT_TRUE(player.play(QUrl::fromLocalFile(writeSilence(dir)).toString())) << player.lastError().toStdString();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.positionMs() > 0; }, 5000));
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_FALSE(player.isPlaying());
    player.stop(); // harmless once stopped
}

TEST(StreamPlayer, BadOrDeadAddressesNeverThrowOrHang)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink");
    StreamPlayer player;
    EXPECT_FALSE(player.play(QStringLiteral("not an address")));
    EXPECT_FALSE(player.lastError().isEmpty());
    EXPECT_FALSE(player.isPlaying());

    // Nothing listens on port 1 of the loopback: the stream fails and releases itself.
    QSignalSpy stopped(&player, &StreamPlayer::stopped);
    ASSERT_TRUE(player.play(QStringLiteral("http://127.0.0.1:1/live")));
    ASSERT_TRUE(stopped.wait(10000));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.lastError().isEmpty());
}

namespace {

// A WAV header for a stream of 8 kHz mono 16-bit samples whose length is not known.
QByteArray streamingWavHeader()
{
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    return "RIFF" + u32(0xFFFFFFFFu) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2)
           + u16(16) + "data" + u32(0xFFFFFFFFu);
}

} // namespace

// A live stream (no length) whose server closes it after 0.6 s, answers 503 to the first
// try and streams again to the second: the tries are signalled, the stream plays on, and
// when the server is gone for good the stream stops with the count of failed tries.
TEST(StreamPlayer, ALostLiveStreamIsConnectedAgainAndEachTryIsSignalled)
{
    qputenv("CHIMECAST_AUDIO_SINK", "fakesink sync=true");
    const QByteArray wav = streamingWavHeader() + QByteArray(8000 * 2 * 6 / 10, '\x10');
    nettest::LoopbackServer server([&](int fd, nettest::LoopbackServer &s) {
        nettest::read_until(fd);
        const int n = s.connections();
        if (n == 1 || n == 3) {
            nettest::send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\n\r\n");
            nettest::send_all(fd, wav.constData(), size_t(wav.size()));
        } else {
            nettest::send_all(fd, "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
        }
    });
    StreamPlayer player;
    player.setReconnect(2, 50, 100);
    QSignalSpy sounding(&player, &StreamPlayer::sounding);
    QSignalSpy reconnecting(&player, &StreamPlayer::reconnecting);
    QSignalSpy reconnected(&player, &StreamPlayer::reconnected);
    QSignalSpy stopped(&player, &StreamPlayer::stopped);
    ASSERT_TRUE(player.play(QString::fromStdString(server.url("http", "/live"))));
    ASSERT_TRUE(stopped.wait(20000)) << server.connections();
    EXPECT_EQ(sounding.count(), 1);
    ASSERT_EQ(reconnected.count(), 1);
    EXPECT_EQ(reconnected.at(0).at(0).toInt(), 2);
    // Two tries for each of the two losses: 1 of 2 after 50 ms, 2 of 2 after 100 ms.
    ASSERT_EQ(reconnecting.count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reconnecting.at(i).at(0).toInt(), i % 2 + 1);
        EXPECT_EQ(reconnecting.at(i).at(1).toInt(), 2);
        EXPECT_EQ(reconnecting.at(i).at(2).toInt(), i % 2 ? 100 : 50);
    }
    EXPECT_EQ(server.connections(), 5);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(stopped.at(0).at(0).toString().endsWith(QStringLiteral("(2 reconnect tries failed)")))
        << stopped.at(0).at(0).toString().toStdString();
}
