// Decodes every conformance stream through every signal-processing path this machine has
// (the portable C path always, SSE2 and AVX2/FMA where present) and compares with the
// reference output by the accuracy criteria of the conformance suite: "full accuracy" =
// RMS difference at most 2^-15/sqrt(12) of full scale (0.2887 of one 16-bit step) and no
// difference above 2^-14 (2 steps). Reference files may lack trailing frames or start
// later by whole frames (frames output as silence while the bit reservoir fills), so the
// comparison runs over the common length after aligning by whole frames of silence.
// The paths must also agree with the portable one within one step, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "mpa_test_util.h"
#include "sonvox/modules/codec_mpeg/mpa_internal.h"

namespace fs = std::filesystem;

namespace {

struct Accuracy
{
    double rms = 0;
    int max_diff = 0;
    size_t compared = 0;
};

Accuracy compare(const std::vector<int16_t> &ours, size_t offset, const std::vector<int16_t> &ref)
{
    Accuracy a;
    size_t n = std::min(ours.size() - std::min(offset, ours.size()), ref.size());
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        int d = ours[offset + i] - ref[i];
        sum += double(d) * d;
        a.max_diff = std::max(a.max_diff, std::abs(d));
    }
    a.compared = n;
    a.rms = n ? std::sqrt(sum / double(n)) : 1e9;
    return a;
}

std::vector<std::string> stream_names()
{
    std::vector<std::string> names;
    fs::path dir(CHIMECAST_CONFORMANCE_DIR);
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".bit")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Conformance : public ::testing::TestWithParam<std::string>
{};
// A clone without the streams instantiates no cases; that is a skip, not a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Conformance);

TEST_P(Conformance, FullAccuracyOnEveryPath)
{
    fs::path dir(CHIMECAST_CONFORMANCE_DIR);
    if (!fs::exists(dir))
        GTEST_SKIP() << "no conformance streams at " << dir;
    std::string name = GetParam();
    auto bits = read_file((dir / (name + ".bit")).string());
    auto raw = read_file((dir / (name + ".pcm")).string());
    std::vector<int16_t> ref(raw.size() / 2);
    for (size_t i = 0; i < ref.size(); i++)
        ref[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);

    DecodeResult portable;
    for (int path = MPA_PATH_C; path < MPA_PATH_COUNT; path++) {
        const mpa_dsp *dsp = mpa_dsp_for(path);
        if (!dsp)
            continue; // not on this machine
        SCOPED_TRACE(dsp->name);
        DecodeResult r = decode_all(bits, 0, 0, path);
        ASSERT_EQ(r.end_code, SV_ERR_END_OF_STREAM);
        ASSERT_GT(r.frames, 0);

        // Try the alignments a reference may have: none, or the frames we output as silence.
        size_t frame_values = r.pcm.size() / size_t(r.frames);
        Accuracy best;
        best.rms = 1e9;
        for (int skip = 0; skip <= r.silent; skip++) {
            Accuracy a = compare(r.pcm, size_t(skip) * frame_values, ref);
            if (a.rms < best.rms)
                best = a;
        }
        std::printf("%-22s %-5s rms %.4f max %d over %zu samples\n", name.c_str(), dsp->name, best.rms, best.max_diff,
                    best.compared);
        // our output covers the whole reference content except at most its last frame and
        // the filter tail some references flush at the end (zero padding aside)
        size_t content = ref.size();
        while (content > 0 && ref[content - 1] == 0)
            content--;
        EXPECT_GE(best.compared + 2 * frame_values, content);
        EXPECT_LE(best.rms, 0.2887);
        EXPECT_LE(best.max_diff, 2);

        if (path == MPA_PATH_C) {
            portable = r;
            continue;
        }
        ASSERT_EQ(r.pcm.size(), portable.pcm.size());
        int worst = 0;
        for (size_t i = 0; i < r.pcm.size(); i++)
            worst = std::max(worst, std::abs(r.pcm[i] - portable.pcm[i]));
        EXPECT_LE(worst, 1) << "differs from the portable path";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, ::testing::ValuesIn(stream_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string s = info.param;
                             for (char &c : s)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return s;
                         });

// Keeps the suite non-empty (and the skip visible) on clones without the streams.
TEST(ConformanceFolder, PresentOrSkipped)
{
    if (!fs::exists(CHIMECAST_CONFORMANCE_DIR))
        GTEST_SKIP() << "no conformance streams";
    EXPECT_EQ(stream_names().size(), 33u);
}

} // namespace
