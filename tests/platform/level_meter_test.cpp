// The level meter on GStreamer test pipelines: a tone of known level, the same tone at
// volume 0, and a sink that fails midway, each played to its end or its error while the
// test reads the bus as a player does.
#include "platform/level_meter.h"

#include <gst/gst.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Played
{
    RingLevel level;
    bool ended = false;  // end of stream
    bool failed = false; // an error ended it
};

// Builds `description`, attaches a meter to it, plays it to its end or its first error
// and returns what the meter took.
Played play(const std::string &description)
{
    Played out;
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &err);
    EXPECT_NE(pipeline, nullptr) << (err ? err->message : "");
    if (err)
        g_error_free(err);
    if (!pipeline)
        return out;
    LevelMeter meter;
    QString why;
    EXPECT_TRUE(meter.attach(pipeline, &why)) << why.toStdString();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    while (!out.ended && !out.failed) {
        GstMessage *m = gst_bus_timed_pop(bus, 10 * GST_SECOND);
        if (!m)
            break;
        if (!meter.takeMessage(m)) {
            out.ended = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
            out.failed = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    out.level = meter.take();
    EXPECT_EQ(meter.level().seconds, 0.0) << "take() starts again";
    return out;
}

class LevelMeterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// 44 100 Hz, 1024 samples a buffer: 100 buffers are 2.32 s.
constexpr double kSeconds = 100 * 1024 / 44100.0;

TEST_F(LevelMeterTest, MeasuresAToneAfterItsVolume)
{
    struct Case
    {
        const char *volume;
        double peak, rms; // dBFS
    } cases[] = {
        {"0.5012", -6.0, -9.0},
        {"0.25", -12.0, -15.1},
        {"0", RingLevel::kSilenceDbfs, RingLevel::kSilenceDbfs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        const Played p = play(std::string("audiotestsrc num-buffers=100 wave=sine freq=440 volume=1 ! volume volume=")
                              + c.volume + " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! fakesink");
        ASSERT_TRUE(p.ended);
        EXPECT_NEAR(p.level.seconds, kSeconds, 0.001);
        EXPECT_NEAR(p.level.peakDbfs, c.peak, 0.5);
        EXPECT_NEAR(p.level.rmsDbfs, c.rms, 0.5);
        EXPECT_FALSE(p.level.deviceFailed());
        EXPECT_EQ(p.level.silent(), c.peak < -60);
    }
}

TEST_F(LevelMeterTest, ASinkThatFailsMidwayKeepsTheSecondsItTook)
{
    // The sink is a bin whose first element gives up after 40 buffers (0.93 s), as a
    // device that goes away.
    const Played p = play("audiotestsrc num-buffers=100 ! audio/x-raw,rate=44100,channels=2 ! "
                          "( name=sinkbin identity error-after=40 ! fakesink )");
    ASSERT_TRUE(p.failed);
    ASSERT_TRUE(p.level.deviceFailed());
    // Counted in reports every 50 ms: what the last report had not covered is lost.
    EXPECT_NEAR(p.level.failedAfter, 40 * 1024 / 44100.0, 0.06);
    EXPECT_LT(p.level.seconds, kSeconds / 2);
}

// As the media layer uses it: attached to the sink bin that playbin is given, on a file.
TEST_F(LevelMeterTest, MeasuresAPlaybinThroughItsSinkBin)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    {
        // 1 s of a 1 kHz sine at -6 dBFS, mono 16-bit at 8 kHz.
        QByteArray pcm;
        for (int i = 0; i < 8000; ++i) {
            const auto s = qint16(std::lround(0.5012 * 32767 * std::sin(2 * M_PI * 1000 * i / 8000.0)));
            pcm.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
        }
        QByteArray h("RIFF");
        auto put32 = [&h](quint32 v) { for (int k = 0; k < 4; ++k) h.append(char((v >> (8 * k)) & 0xFF)); };
        auto put16 = [&h](quint16 v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
        put32(36 + quint32(pcm.size()));
        h.append("WAVEfmt ");
        put32(16);
        put16(1); // PCM
        put16(1); // mono
        put32(8000);
        put32(16000);
        put16(2);
        put16(16);
        h.append("data");
        put32(quint32(pcm.size()));
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(h + pcm);
    }
    GstElement *sinkBin = gst_parse_bin_from_description("audioconvert ! audioresample ! fakesink", TRUE, nullptr);
    ASSERT_NE(sinkBin, nullptr);
    LevelMeter meter;
    QString why;
    ASSERT_TRUE(meter.attach(sinkBin, &why)) << why.toStdString();
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    gchar *uri = gst_filename_to_uri(QFile::encodeName(wav).constData(), nullptr);
    g_object_set(playbin, "uri", uri, "audio-sink", sinkBin, nullptr);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(playbin);
    bool ended = false;
    while (!ended) {
        GstMessage *m = gst_bus_timed_pop(bus, 10 * GST_SECOND);
        ASSERT_NE(m, nullptr);
        if (!meter.takeMessage(m)) {
            ASSERT_NE(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
            ended = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    EXPECT_NEAR(meter.level().seconds, 1.0, 0.01);
    EXPECT_NEAR(meter.level().peakDbfs, -6.0, 0.5);
}

TEST_F(LevelMeterTest, RefusesWhatHasNoLinkedSink)
{
    LevelMeter meter;
    QString why;
    GstElement *alone = gst_parse_launch("audiotestsrc", nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(meter.attach(alone, &why)); // a single element, no bin
    EXPECT_FALSE(why.isEmpty());
    gst_object_unref(alone);
    GstElement *bin = gst_bin_new("empty");
    EXPECT_FALSE(meter.attach(bin, &why));
    EXPECT_FALSE(meter.attached());
    gst_object_unref(bin);
}

} // namespace
