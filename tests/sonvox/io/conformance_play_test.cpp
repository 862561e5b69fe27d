// The conformance streams through sonvox-play into a WAV file: the whole output path
// (codec, engine, file output), not the decoder alone. A file holds one format, the
// first frame's: a stream that switches between mono and stereo (l3-he_mode) is written
// whole in that format, its other frames converted (stereo mixed down to the mean,
// mono copied to both channels), so the reference is converted frame by frame in the
// same way before the comparison. The criteria are those of the conformance suite: RMS
// difference at most 2^-15/sqrt(12) of full scale (0.2887 of one step), no difference
// above 2 steps, over the whole reference content.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sonvox/modules/codec_mpeg/mpa_decoder.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Frame
{
    int samples, channels;
};

// The frames of a clean stream, by walking its headers (a byte that starts no frame is
// passed over).
std::vector<Frame> frames_of(const std::string &bytes)
{
    std::vector<Frame> frames;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t i = 0;
    while (i + 4 <= bytes.size()) {
        mpa_header h;
        const uint32_t word = uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
        if (mpa_parse_header(word, &h) != 0) {
            ++i;
            continue;
        }
        frames.push_back({h.samples, h.channels});
        i += static_cast<size_t>(h.frame_bytes);
    }
    return frames;
}

std::vector<int16_t> to_samples(const std::string &bytes, size_t from = 0)
{
    std::vector<int16_t> v((bytes.size() - std::min(from, bytes.size())) / 2);
    std::memcpy(v.data(), bytes.data() + from, v.size() * 2);
    return v;
}

// The reference (frames from `first` on, each in its own channel count) in `channels`.
std::vector<int16_t> reference_in(const std::vector<int16_t> &ref, const std::vector<Frame> &frames, size_t first,
                                  int channels)
{
    std::vector<int16_t> out;
    size_t at = 0;
    for (size_t k = first; k < frames.size() && at < ref.size(); ++k) {
        const Frame f = frames[k];
        for (int s = 0; s < f.samples && at + static_cast<size_t>(f.channels) <= ref.size(); ++s) {
            const int16_t *x = &ref[at];
            if (channels == f.channels)
                out.insert(out.end(), x, x + channels);
            else if (channels == 1)
                out.push_back(static_cast<int16_t>((x[0] + x[1]) / 2));
            else
                out.insert(out.end(), {x[0], x[0]});
            at += static_cast<size_t>(f.channels);
        }
    }
    return out;
}

std::vector<std::string> stream_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(CHIMECAST_CONFORMANCE_DIR, ec))
        if (e.path().extension() == ".bit")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PlayConformance : public ::testing::TestWithParam<std::string>
{};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PlayConformance);

TEST_P(PlayConformance, IntoAWavFileAtFullAccuracy)
{
    const fs::path dir(CHIMECAST_CONFORMANCE_DIR);
    const std::string name = GetParam();
    TempDir tmp;
    const std::string wav = tmp.file("out.wav");
    const std::string cmd = "SONVOX_ALSA_DEVICE=null '" SONVOX_PLAY "' -q -o wav:'" + wav + "' '"
                            + (dir / (name + ".bit")).string() + "' 2> '" + tmp.file("err.txt") + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(tmp.file("err.txt"));

    const std::string file = read_file(wav);
    ASSERT_GT(file.size(), 44u);
    const int channels = static_cast<uint8_t>(file[22]);
    const std::vector<int16_t> ours = to_samples(file, 44);
    const std::vector<Frame> frames = frames_of(read_file((dir / (name + ".bit")).string()));
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(channels, frames[0].channels); // the first frame's format
    const std::vector<int16_t> ref = to_samples(read_file((dir / (name + ".pcm")).string()));

    // A reference may start later by whole frames (those a decoder outputs as silence
    // while the bit reservoir fills): try each start, keep the closest.
    double best_rms = 1e9;
    int best_max = 0;
    size_t best_compared = 0, best_content = 0;
    for (size_t skip = 0; skip <= 3 && skip < frames.size(); ++skip) {
        const std::vector<int16_t> expected = reference_in(ref, frames, skip, channels);
        size_t offset = 0;
        for (size_t k = 0; k < skip; ++k)
            offset += static_cast<size_t>(frames[k].samples * channels);
        const size_t n = std::min(ours.size() - std::min(offset, ours.size()), expected.size());
        double sum = 0;
        int most = 0;
        for (size_t i = 0; i < n; ++i) {
            const int d = ours[offset + i] - expected[i];
            sum += double(d) * d;
            most = std::max(most, std::abs(d));
        }
        const double rms = n ? std::sqrt(sum / double(n)) : 1e9;
        if (rms < best_rms) {
            best_rms = rms;
            best_max = most;
            best_compared = n;
            best_content = expected.size();
            while (best_content > 0 && expected[best_content - 1] == 0)
                best_content--;
        }
    }
    std::printf("%-22s %d channel(s), rms %.4f max %d over %zu samples\n", name.c_str(), channels, best_rms, best_max,
                best_compared);
    // The whole reference content is there, but for its last frame and the filter tail
    // some references flush at the end.
    const size_t frame_values = static_cast<size_t>(frames[0].samples * channels);
    EXPECT_GE(best_compared + 2 * frame_values, best_content);
    EXPECT_LE(best_rms, 0.2887);
    EXPECT_LE(best_max, 2);
}

INSTANTIATE_TEST_SUITE_P(Streams, PlayConformance, ::testing::ValuesIn(stream_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string s = info.param;
                             for (char &c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

// Keeps the suite visible on clones without the streams: a skip, not a silent pass.
TEST(PlayConformanceFolder, PresentOrSkipped)
{
    if (!fs::exists(CHIMECAST_CONFORMANCE_DIR))
        GTEST_SKIP() << "no conformance streams at " << CHIMECAST_CONFORMANCE_DIR;
    EXPECT_EQ(stream_names().size(), 33u);
}

} // namespace
