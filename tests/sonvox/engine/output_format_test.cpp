// One output format per stream: the conversions themselves (channels, the resampler) and
// the engine keeping an output's format while a stream switches between mono and stereo
// or changes its rate.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "client_helper.h"
#include "sonvox/engine/format_convert.h"

namespace {

std::vector<int16_t> sine(double freq, int rate, int frames, int channels = 1, double amplitude = 16000)
{
    std::vector<int16_t> v(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * freq * i / rate + c)));
    return v;
}

// Amplitude of the component at `freq` in channel `c` of `x` (a single-bin DFT through a
// Hann window, so that a strong tone does not leak far).
double amplitude_at(const std::vector<int16_t> &x, int channels, int c, double freq, int rate)
{
    double re = 0, im = 0, gain = 0;
    const size_t n = x.size() / static_cast<size_t>(channels);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        const double v = w * x[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        re += v * std::cos(2 * M_PI * freq * double(i) / rate);
        im += v * std::sin(2 * M_PI * freq * double(i) / rate);
        gain += w;
    }
    return 2 * std::sqrt(re * re + im * im) / gain;
}

std::vector<int16_t> resample(const std::vector<int16_t> &in, int from, int to, int channels,
                              const std::vector<int> &pieces = {})
{
    sv::Resampler r;
    r.configure(from, to, channels);
    std::vector<int16_t> out;
    const int frames = static_cast<int>(in.size()) / channels;
    int at = 0;
    for (size_t k = 0; at < frames; ++k) {
        const int n = pieces.empty() ? frames : std::min(pieces[k % pieces.size()], frames - at);
        r.process(in.data() + at * channels, n, out);
        at += n;
    }
    r.flush(out);
    return out;
}

TEST(FormatConvert, ChannelsAreCopiedOrMixed)
{
    const int16_t stereo[] = {3, 4, -3, -4, 32767, 32767, -32768, -32768, 1000, -1000};
    std::vector<int16_t> mono;
    sv::convert_channels(stereo, 5, 2, 1, mono);
    // The mean, truncated toward zero so that the mix has no offset.
    EXPECT_EQ(mono, (std::vector<int16_t>{3, -3, 32767, -32768, 0}));
    std::vector<int16_t> back;
    sv::convert_channels(mono.data(), 5, 1, 2, back);
    EXPECT_EQ(back, (std::vector<int16_t>{3, 3, -3, -3, 32767, 32767, -32768, -32768, 0, 0}));
}

// A tone keeps its pitch and loudness through each conversion, the output has the
// length the rates give, and the signal starts where it should (no added delay).
TEST(FormatConvert, TheResamplerKeepsPitchLoudnessLengthAndTiming)
{
    const struct
    {
        int from, to, channels;
        double freq;
    } cases[] = {
        {48000, 44100, 2, 1000}, {44100, 48000, 1, 3000}, {8000, 48000, 1, 440},
        {44100, 22050, 2, 9500}, {22050, 44100, 2, 9500}, {32000, 44100, 1, 14000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " Hz, " + std::to_string(c.freq) + " Hz");
        const int frames = c.from / 2; // 0.5 s
        const auto in = sine(c.freq, c.from, frames, c.channels);
        const auto out = resample(in, c.from, c.to, c.channels);
        const int64_t expected = (static_cast<int64_t>(frames) * c.to + c.from - 1) / c.from;
        ASSERT_EQ(static_cast<int64_t>(out.size()) / c.channels, expected);
        // The steady middle: the tone at full amplitude and nothing else of note.
        const size_t skip = static_cast<size_t>(c.to / 20 * c.channels);
        const std::vector<int16_t> middle(out.begin() + static_cast<long>(skip), out.end() - static_cast<long>(skip));
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_NEAR(amplitude_at(middle, c.channels, ch, c.freq, c.to), 16000, 16000 * 0.02) << ch;
            EXPECT_LT(amplitude_at(middle, c.channels, ch, c.freq * 1.1, c.to), 16000 * 0.01);
        }
        // Timing: output frame n is input time n * from / to; compare with the tone there.
        const size_t n = static_cast<size_t>(expected / 2);
        const double t = double(n) * c.from / c.to;
        EXPECT_NEAR(out[n * static_cast<size_t>(c.channels)], 16000 * std::sin(2 * M_PI * c.freq * t / c.from), 160);
    }
}

TEST(FormatConvert, PiecesGiveTheSameOutputAsTheWhole)
{
    const auto in = sine(997, 44100, 30000, 2);
    const auto whole = resample(in, 44100, 48000, 2);
    EXPECT_EQ(resample(in, 44100, 48000, 2, {1, 1152, 7, 4096, 333}), whole);
}

TEST(FormatConvert, ToneAboveTheNewNyquistIsRemoved)
{
    // 15 kHz at 48 kHz cannot be held at 22.05 kHz: it must not fold back to 7.05 kHz.
    const auto out = resample(sine(15000, 48000, 24000), 48000, 22050, 1);
    const std::vector<int16_t> middle(out.begin() + 2000, out.end() - 2000);
    EXPECT_LT(amplitude_at(middle, 1, 0, 22050 - 15000, 22050), 16000 * 1e-3); // below -60 dB
}

// ---- the engine ----

std::string address(sv_module_register_fn fn)
{
    char name[64];
    sv_module_address_name(fn, name, sizeof name);
    return name;
}

// Plays "mem:<bytes>" (64 frames a block) to `output` and returns what it was given.
std::vector<int16_t> play(Client &c, const std::string &output, long bytes)
{
    sv_send_string(c.engine, SV_CMD_REGISTER_OUTPUT, address(testmod::fixed_output_register).c_str());
    EXPECT_EQ(c.answer(SV_CMD_REGISTER_OUTPUT), 0);
    sv_send_string(c.engine, SV_CMD_OUTPUT_OPEN, output.c_str());
    EXPECT_EQ(c.answer(SV_CMD_OUTPUT_OPEN), 0);
    sv_send_string(c.engine, SV_CMD_INPUT_OPEN, ("mem:" + std::to_string(bytes)).c_str());
    sv_send_none(c.engine, SV_CMD_PLAY);
    EXPECT_TRUE(c.state_is(SV_STATE_END_OF_STREAM, 10000));
    return testmod::capture().take_samples();
}

int channel_controls()
{
    std::lock_guard<std::mutex> lock(testmod::capture().mutex);
    int n = 0;
    for (int f : testmod::capture().control_flags)
        n += (f & SV_CTL_CHANNELS) != 0;
    return n;
}

// Stereo, mono, stereo again: a sound card (an output with controls) and a file (one
// without) both keep stereo, the mono part on both channels; the card is set once.
TEST(OutputFormat, AModeSwitchIsConvertedNotReopened)
{
    for (const char *output : {"card", "fixed:file"}) {
        SCOPED_TRACE(output);
        Client c;
        ASSERT_TRUE(c.wait_code(SV_NOTE_READY));
        testmod::format_plan() = {{2, 8000, 10}, {1, 8000, 10}, {2, 8000, 10}};
        const long frames = 30 * 64;
        const std::vector<int16_t> got = play(c, output, frames);
        ASSERT_EQ(got.size(), static_cast<size_t>(2 * frames));
        for (long i = 0; i < frames; ++i) {
            const bool mono = i >= 640 && i < 1280;
            ASSERT_EQ(got[2 * i], testmod::pattern_left(i)) << i;
            ASSERT_EQ(got[2 * i + 1], mono ? testmod::pattern_left(i) : -testmod::pattern_left(i)) << i;
        }
        EXPECT_EQ(testmod::capture().channels, 2);
        EXPECT_LE(channel_controls(), 1);
    }
}

// Mono first: the stereo part is mixed down (left and its negation: silence).
TEST(OutputFormat, AStreamThatStartsInMonoStaysMono)
{
    Client c;
    ASSERT_TRUE(c.wait_code(SV_NOTE_READY));
    testmod::format_plan() = {{1, 8000, 5}, {2, 8000, 5}};
    const std::vector<int16_t> got = play(c, "fixed:file", 10 * 64);
    ASSERT_EQ(got.size(), 640u);
    for (long i = 0; i < 640; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)], i < 320 ? testmod::pattern_left(i) : 0) << i;
    EXPECT_EQ(testmod::capture().channels, 1);
}

// A rate change inside a stream: the card follows it (it may reopen at the new rate), a
// file keeps the first rate and gets the rest resampled to it.
TEST(OutputFormat, ARateChangeIsFollowedByACardAndResampledForAFile)
{
    for (const char *output : {"card", "fixed:file"}) {
        SCOPED_TRACE(output);
        const bool card = std::string(output) == "card";
        Client c;
        ASSERT_TRUE(c.wait_code(SV_NOTE_READY));
        testmod::format_plan() = {{2, 8000, 10}, {2, 16000, 20}};
        const std::vector<int16_t> got = play(c, output, 30 * 64);
        // 640 frames at 8 kHz, then 1280 at 16 kHz: as they are, or as 640 at 8 kHz.
        EXPECT_EQ(got.size(), static_cast<size_t>(2 * (card ? 1920 : 1280)));
        EXPECT_EQ(testmod::capture().frequency, card ? 16000 : 8000);
        EXPECT_EQ(testmod::capture().saw_control(SV_CTL_FREQUENCY), card); // a file has no controls
        for (long i = 0; i < 640; ++i)
            ASSERT_EQ(got[static_cast<size_t>(2 * i)], testmod::pattern_left(i)) << i; // before the change
    }
}

} // namespace
