// sonvox-play as a user runs it: converting to WAV and raw files, playing to the sound
// card (ALSA null here), and failing with the engine's error text on bad inputs and
// outputs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sonvox/engine/sv_engine.h"
#include "sonvox/modules/codec_mpeg/mpeg_codec_module.h"
#include "temp_dir.h"

namespace {

// Result of one sonvox-play run: the exit code and everything the program wrote to standard error,
// which the tests search for expected lines.
struct Outcome
{
    // The program's exit code, or -1 when the shell did not exit normally, for example when a
    // signal ended it; no test expects -1.
    int status;
    std::string err;
};

// Runs sonvox-play with `args` (already quoted for the shell), standard output to
// `stdout_path` (or /dev/null).
Outcome sonvox_play(const std::string &args, const TempDir &dir, const std::string &stdout_path = "/dev/null",
                    const std::string &stdin_path = "/dev/null")
{
    // Every run in `dir` reuses this file, but its text is copied into the Outcome before
    // returning, so a later run does not change an earlier result.
    std::string err_path = dir.file("stderr.txt");
    // SONVOX_PLAY must expand to a string literal, which is joined to the literal before it at
    // compile time. The variable is set for this command only, so playback goes to ALSA's null
    // device. Each path is put in single quotes, so no path may itself contain a single quote.
    std::string cmd = "SONVOX_ALSA_DEVICE=null '" SONVOX_PLAY "' " + args + " < '" + stdin_path + "' > '" + stdout_path
                      + "' 2> '" + err_path + "'";
    // std::system returns a wait status rather than the exit code; the sys/wait.h macros below
    // decode it.
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path)};
}

// Writes the low `bytes` bytes of `v`, least significant first, as WAV headers need: le(0x1234, 2)
// gives 34 then 12. Callers pass only 2 or 4.
std::string le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; i++)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Builds a 44-byte PCM WAV header for 16-bit samples, followed by `pcm`. The RIFF size is the data
// size plus 36, the byte rate is frequency*channels*2 and the block align is channels*2. For
// example, 30000 stereo frames at 22050 Hz are 120000 data bytes, giving a RIFF size of 120036, a
// byte rate of 88200 and a block align of 4. The tests compare sonvox-play's WAV output byte for
// byte against this layout.
std::string wav_file(const std::string &pcm, int channels, int frequency)
{
    return "RIFF" + le(static_cast<uint32_t>(pcm.size() + 36), 4) + "WAVEfmt " + le(16, 4) + le(1, 2)
           + le(static_cast<uint32_t>(channels), 2) + le(static_cast<uint32_t>(frequency), 4)
           + le(static_cast<uint32_t>(frequency * channels * 2), 4) + le(static_cast<uint32_t>(channels * 2), 2)
           + le(16, 2) + "data" + le(static_cast<uint32_t>(pcm.size()), 4) + pcm;
}

// Interleaved 16-bit samples that step by 13 from -20000 (-20000, -19987, ...), wrapping when
// i*13-20000 leaves the int16_t range. Neighbouring samples always differ, so a dropped, doubled
// or reordered sample changes the bytes being compared.
std::string ramp(int frames, int channels)
{
    std::string pcm;
    for (int i = 0; i < frames * channels; i++) {
        int16_t v = static_cast<int16_t>(i * 13 - 20000);
        pcm.append(reinterpret_cast<const char *>(&v), 2);
    }
    return pcm;
}

// Decodes a whole file with the MPEG codec alone, the way the engine drives it.
class MemoryDecoder
{
public:
    // The codec reaches this object only through d_.engine, which each callback casts back from
    // void*. Both property sets created here are released in the destructor.
    explicit MemoryDecoder(std::string bytes)
        : bytes_(std::move(bytes))
    {
        stream_.properties = sv_props_new();
        d_.engine = this;
        // All or nothing: a request past the end returns 0 and leaves pos_ where it was, so with
        // 10 bytes left a read of 16 gives 0, not 10.
        d_.read = [](void *e, void *buf, int size) {
            auto *self = static_cast<MemoryDecoder *>(e);
            if (size < 0 || self->pos_ + static_cast<size_t>(size) > self->bytes_.size())
                return 0;
            std::memcpy(buf, self->bytes_.data() + self->pos_, static_cast<size_t>(size));
            self->pos_ += static_cast<size_t>(size);
            return size;
        };
        // Accepts offsets from 0 up to the size itself, so seeking exactly to the end succeeds;
        // any other offset returns -1 without moving.
        d_.seek = [](void *e, int64_t offset) {
            auto *self = static_cast<MemoryDecoder *>(e);
            if (offset < 0 || static_cast<size_t>(offset) > self->bytes_.size())
                return -1;
            self->pos_ = static_cast<size_t>(offset);
            return 0;
        };
        d_.position = [](void *e) { return static_cast<int64_t>(static_cast<MemoryDecoder *>(e)->pos_); };
        d_.size = [](void *e) { return static_cast<int64_t>(static_cast<MemoryDecoder *>(e)->bytes_.size()); };
        d_.capabilities = [](void *) { return 1; };
        d_.environment = sv_props_new();
        d_.stream = &stream_;
    }
    ~MemoryDecoder()
    {
        sv_props_free(stream_.properties);
        sv_props_free(d_.environment);
    }

    // Returns false when the codec is not built into this library.
    bool decode(const char *name, std::string *pcm, int *channels, int *frequency)
    {
        // Zero-initialised, so any hook the codec leaves unset stays null and is skipped below.
        sv_codec_module m{};
        if (sv_mpeg_codec_register(&m) != 0)
            return false;
        sv_module_entry entry{};
        void *inst = nullptr;
        // EXPECT, not ASSERT: gtest's ASSERT macros return from the enclosing function and only
        // work in functions returning void.
        EXPECT_EQ(m.create(&inst, "audio/unknown", name, &entry, &d_), 0);
        if (m.input_changed)
            m.input_changed(inst, "audio/unknown", name);
        if (m.start_stream)
            m.start_stream(inst, &stream_);
        std::vector<char> buf(65536);
        for (;;) {
            sv_output_block block{};
            block.samples = buf.data();
            block.capacity = static_cast<int>(buf.size());
            block.bytes_per_sample = 2;
            int r = m.decode(inst, &block, &stream_);
            // SV_ERR_INVALID_FRAME and SV_ERR_TIMEOUT only skip this block; any other nonzero
            // code, including the end of the input, ends decoding.
            if (r != 0 && r != SV_ERR_INVALID_FRAME && r != SV_ERR_TIMEOUT)
                break;
            if (r == 0 && block.samples_per_channel > 0) {
                // The byte count is samples per channel times channels times 2, the sample size
                // set above, so 1152 stereo samples append 4608 bytes.
                pcm->append(buf.data(), static_cast<size_t>(block.samples_per_channel * block.channels * 2));
                *channels = block.channels;
                *frequency = block.frequency;
            }
        }
        m.destroy(inst);
        return true;
    }

private:
    std::string bytes_;
    // Read position shared by the read, seek and position callbacks.
    size_t pos_ = 0;
    // Callback table handed to the codec's create; it points at stream_ and at this object.
    sv_decoder d_{};
    sv_stream_info stream_{};
};

// CHIMECAST_FIXTURES is given at build time; the tag lines expected in the MP3 test describe this
// file's contents.
const std::string bell_mp3 = std::string(CHIMECAST_FIXTURES) + "/io/bell.mp3";

// Both formats come from one input. The WAV output must equal a fresh header over the same samples
// and the raw output the samples alone, so no sample may be converted or resampled.
TEST(SonvoxPlay, ConvertsWavToWavAndRawWithTheSamplesUnchanged)
{
    TempDir dir;
    const std::string pcm = ramp(30000, 2);
    write_file(dir.file("in.wav"), wav_file(pcm, 2, 22050));
    for (const char *format : {"wav", "raw"}) {
        SCOPED_TRACE(format);
        std::string out = dir.file(std::string("out.") + format);
        // The output is given after -o as format:path.
        Outcome r = sonvox_play("-q -o " + std::string(format) + ":'" + out + "' '" + dir.file("in.wav") + "'", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "-q prints nothing";
        std::string file = read_file(out);
        EXPECT_EQ(file, std::string(format) == "wav" ? wav_file(pcm, 2, 22050) : pcm);
    }
}

// --level prints what reached the output; an output opened with "output/measure" 0 in the
// engine's environment is not measured (as sonvox-play does itself without --level).
TEST(SonvoxPlay, LevelIsMeasuredUnlessTheEnvironmentSaysNot)
{
    TempDir dir;
    write_file(dir.file("in.wav"), wav_file(ramp(22050, 2), 2, 22050));
    const std::string out = " -o raw:'" + dir.file("out.raw") + "' '" + dir.file("in.wav") + "'";
    // 22050 stereo frames at 22050 Hz last 1.00 s, the duration the level line must report.
    Outcome measured = sonvox_play("-q --level" + out, dir);
    ASSERT_EQ(measured.status, 0) << measured.err;
    EXPECT_NE(measured.err.find("Level: 1.00 s, peak "), std::string::npos) << measured.err;
    // -D puts output/measure=0 in the engine's environment, so the same conversion reports no
    // duration and a silent peak.
    Outcome unmeasured = sonvox_play("-q --level -D output/measure=0" + out, dir);
    ASSERT_EQ(unmeasured.status, 0) << unmeasured.err;
    EXPECT_NE(unmeasured.err.find("Level: 0.00 s, peak silence"), std::string::npos) << unmeasured.err;
}

// Decodes the fixture with the codec directly first. sonvox-play's WAV output must then equal
// those samples under a header with the same channels and frequency.
TEST(SonvoxPlay, Mp3ToWavHoldsTheCodecsOutputAndPrintsTheTag)
{
    std::string reference;
    int channels = 0, frequency = 0;
    MemoryDecoder decoder(read_file(bell_mp3));
    // A build without the MPEG codec skips this test instead of failing it.
    if (!decoder.decode("bell.mp3", &reference, &channels, &frequency))
        GTEST_SKIP() << "the MPEG codec is not part of this build";
    ASSERT_GT(reference.size(), 0u);

    TempDir dir;
    Outcome r = sonvox_play("-o wav:'" + dir.file("out.wav") + "' '" + bell_mp3 + "'", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("out.wav")), wav_file(reference, channels, frequency));
    // Without -q, sonvox-play prints the format, the duration and the ID3 tags on standard error.
    for (const char *line : {"Format:   audio/mpeg, 44100 Hz, stereo, 128 kbit/s", "Duration: 00:01",
                             "id3/title: Morning Bell", "id3/artist: School Band", "id3/year: 2009", "id3/genre: Jazz"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin:\n" << r.err;

    // The same stream on standard input: no size, no seeking, the same samples.
    r = sonvox_play("-o raw:'" + dir.file("stdin.raw") + "' -", dir, "/dev/null", bell_mp3);
    ASSERT_EQ(r.status, 0) << r.err;
    // The raw output from standard input holds exactly the reference samples, with no header.
    EXPECT_EQ(read_file(dir.file("stdin.raw")), reference);
    EXPECT_NE(r.err.find("Duration: unknown"), std::string::npos) << r.err;
}

TEST(SonvoxPlay, PlaysToTheSoundCard)
{
    TempDir dir;
    write_file(dir.file("in.wav"), wav_file(ramp(44100, 1), 1, 44100));
    // Naming the file twice plays it twice in a row; with no -o the output is the sound card.
    Outcome r = sonvox_play("'" + dir.file("in.wav") + "' '" + dir.file("in.wav") + "'", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // 705 kbit/s is 44100 Hz × 16 bits × 1 channel = 705600 bit/s, shown in whole kbit/s.
    EXPECT_NE(r.err.find("Format:   audio/pcm, 44100 Hz, mono, 705 kbit/s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Duration: 00:01"), std::string::npos) << r.err;
}

TEST(SonvoxPlay, FailuresExitNonZeroWithTheErrorText)
{
    TempDir dir;
    const std::string pcm = ramp(5000, 2);
    write_file(dir.file("in.wav"), wav_file(pcm, 2, 44100));
    write_file(dir.file("bad.wav"), "RIFX not a wave file at all");
    const std::string in = "'" + dir.file("in.wav") + "'";
    // Status 1 marks a failed input or output and 2 a usage error; each message is looked for as a
    // substring of standard error.
    struct Case
    {
        const char *what;
        std::string args;
        int status;
        const char *message;
    } cases[] = {
        {"missing input", "-o raw:/dev/null '" + dir.file("missing.mp3") + "'", 1,
         "missing.mp3: no such file: cannot open input file (file not found)"},
        {"folder as input", "-o raw:/dev/null '" + dir.path() + "'", 1, "open failed"},
        {"broken header", "-o raw:/dev/null '" + dir.file("bad.wav") + "'", 1, "unsupported format"},
        {"output folder missing", "-o wav:'" + dir.file("none/out.wav") + "' " + in, 1,
         "open failed: cannot open output file (No such file or directory)"},
        {"full disk", "-o wav:/dev/full " + in, 1, "write failed: cannot write output file"},
        {"sound card that does not exist", "-o /dev/wave/10 " + in, 1, "no such device"},
        {"no input", "", 2, "Usage: sonvox-play"},
        {"unknown option", "-x " + in, 2, "Usage: sonvox-play"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = sonvox_play(c.args, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // An input whose format differs from the file's first is refused, not mixed in.
    write_file(dir.file("mono.wav"), wav_file(ramp(1000, 1), 1, 22050));
    // The three inputs are stereo, mono and stereo. Only the two 44100 Hz stereo files reach the
    // output, in order, and the run still exits 1.
    Outcome mixed =
        sonvox_play("-q -o wav:'" + dir.file("mixed.wav") + "' " + in + " '" + dir.file("mono.wav") + "' " + in, dir);
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("mono.wav: unsupported format: 22050 Hz mono, the output file holds 44100 Hz stereo"),
              std::string::npos)
        << mixed.err;
    // So the file holds the 5000-frame ramp twice, under a header whose sizes cover both copies.
    EXPECT_EQ(read_file(dir.file("mixed.wav")), wav_file(pcm + pcm, 2, 44100));

    // A bad input among good ones: the others are still converted.
    Outcome r = sonvox_play("-q -o raw:'" + dir.file("both.raw") + "' '" + dir.file("missing.wav") + "' " + in, dir);
    // A missing first input makes the run fail, yet the valid second input is still written in
    // full.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("both.raw")), pcm);
}

TEST(SonvoxPlay, WritesWavToStandardOutput)
{
    TempDir dir;
    const std::string pcm = ramp(3000, 2);
    write_file(dir.file("in.wav"), wav_file(pcm, 2, 44100));
    // Standard output redirected to a file can be repositioned: the header is complete.
    Outcome r = sonvox_play("-o wav:- '" + dir.file("in.wav") + "'", dir, dir.file("stdout.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The WAV written to standard output must match one written to a named file exactly.
    EXPECT_EQ(read_file(dir.file("stdout.wav")), wav_file(pcm, 2, 44100));
}

} // namespace
