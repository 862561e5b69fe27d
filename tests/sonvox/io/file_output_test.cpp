// "Output To File" through its descriptor: formats, the WAV header, standard output and
// the failures of a missing folder, a denied folder and a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "fake_decoder.h"
#include "sonvox/engine/output_meter.h"
#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/output_file/sv_file_output.h"
#include "temp_dir.h"

namespace {

struct FileOutput
{
    sv_output_module m{};
    sv_module_entry entry{};
    FileOutput() { EXPECT_EQ(sv_file_output_register(&m), 0); }
};

uint32_t le32(const std::string &s, size_t at)
{
    // Assembles the value from the least significant byte up, as WAV stores it; each char is cast
    // to unsigned char first so bytes of 0x80 and above are not sign-extended into the high bits.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at]))
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

unsigned le16(const std::string &s, size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(s[at]))
           | static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
}

// A recognisable stereo ramp of `frames` frames.
std::string samples(int frames, int seed = 0)
{
    std::string out;
    for (int i = 0; i < frames * 2; i++) {
        // Index 0 gives -9000 and each later value is 37 higher, so left and right samples of one
        // frame differ by 37 and any dropped, doubled or reordered sample changes the bytes
        // compared.
        int16_t v = static_cast<int16_t>((i + seed) * 37 - 9000);
        out.append(reinterpret_cast<const char *>(&v), 2);
    }
    return out;
}

// Writes `pcm` in pieces of 4608 bytes (one MPEG frame) and closes.
int write_all(FileOutput &out, void *inst, const std::string &pcm, int channels, int frequency)
{
    // 4608 bytes are 1152 stereo frames of 2-byte samples; the last piece is whatever remains, so
    // the 4000-byte ramp of 1000 frames goes in a single write. The first nonzero status stops the
    // loop, so nothing is written after a failure.
    for (size_t at = 0; at < pcm.size(); at += 4608) {
        size_t n = std::min<size_t>(4608, pcm.size() - at);
        int r = out.m.write(inst, pcm.data() + at, static_cast<int>(n), 2, channels, frequency);
        if (r != 0)
            return r;
    }
    return 0;
}

uint32_t be32(const std::string &s, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

unsigned be16(const std::string &s, size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(s[at])) << 8
           | static_cast<unsigned>(static_cast<unsigned char>(s[at + 1]));
}

std::string byte_swapped(std::string pcm)
{
    // Reverses each 2-byte pair in the copy it was given; this is the big-endian form AIFF and Sun
    // files hold. An odd trailing byte would be left as it is.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        std::swap(pcm[i], pcm[i + 1]);
    return pcm;
}

std::string convert(const char *prefix, const std::string &path, const std::string &pcm)
{
    // Runs one whole life of an instance, create, open, write, close and destroy, always as stereo
    // at 44100 Hz; the prefix on the name picks the format. EXPECT rather than ASSERT lets it
    // still return the file so the caller's comparison shows what went wrong.
    FileOutput out;
    FakeDecoder fd;
    void *inst = nullptr;
    EXPECT_EQ(out.m.create(&inst, (std::string(prefix) + path).c_str(), &out.entry, fd.get()), 0);
    EXPECT_EQ(out.m.open(inst), 0);
    EXPECT_EQ(write_all(out, inst, pcm, 2, 44100), 0);
    EXPECT_EQ(out.m.close(inst), 0);
    out.m.destroy(inst);
    return read_file(path);
}

TEST(FileOutput, RawFilesHoldTheSamplesUnchanged)
{
    const std::string pcm = samples(1000);
    // No prefix and "raw:" must both give the plain sample bytes, with no header.
    for (const char *prefix : {"", "raw:"}) {
        SCOPED_TRACE(prefix);
        TempDir dir;
        EXPECT_EQ(convert(prefix, dir.file("out.pcm"), pcm), pcm);
    }
}

TEST(FileOutput, WavFileOfOneSecond)
{
    TempDir dir;
    const std::string pcm = samples(44100); // 1 s of stereo at 44 100 Hz
    std::string file = convert("wav:", dir.file("out.wav"), pcm);
    // 44100 frames of 4 bytes give 176400 data bytes. The RIFF size is 36 + 176400 = 176436, the
    // byte rate is 44100 × 4 = 176400 and the block align is 2 channels × 2 bytes = 4.
    ASSERT_EQ(file.size(), 44 + pcm.size());
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 176436u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(file, 16), 16u);
    EXPECT_EQ(le16(file, 20), 1u);
    EXPECT_EQ(le16(file, 22), 2u);
    EXPECT_EQ(le32(file, 24), 44100u);
    EXPECT_EQ(le32(file, 28), 176400u);
    EXPECT_EQ(le16(file, 32), 4u);
    EXPECT_EQ(le16(file, 34), 16u);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(le32(file, 40), 176400u);
    EXPECT_EQ(file.substr(44), pcm);
}

TEST(FileOutput, AiffAndSunFilesCarryTheirHeadersAndBigEndianSamples)
{
    const std::string pcm = samples(1000); // 4000 bytes
    TempDir dir;

    std::string aiff = convert("aiff:", dir.file("out.aif"), pcm);
    ASSERT_EQ(aiff.size(), 54 + pcm.size());
    EXPECT_EQ(aiff.substr(0, 4), "FORM");
    // The FORM size counts everything after its own 8 bytes: 54 header bytes - 8 + 4000 samples.
    EXPECT_EQ(be32(aiff, 4), 46u + 4000u);
    EXPECT_EQ(aiff.substr(8, 8), "AIFFCOMM");
    EXPECT_EQ(be32(aiff, 16), 18u);
    EXPECT_EQ(be16(aiff, 20), 2u);    // channels
    EXPECT_EQ(be32(aiff, 22), 1000u); // sample frames
    EXPECT_EQ(be16(aiff, 26), 16u);   // bits
    // 44100 as an 80-bit extended number: exponent 16383 + 15, mantissa 44100 << 48.
    EXPECT_EQ(be16(aiff, 28), 16398u);
    // These 32 bits are the top half of the 64-bit mantissa: 44100 lies between 2^15 and 2^16, so
    // shifting it left by 16 puts its leading bit at bit 31. The low half at offset 34 is zero.
    EXPECT_EQ(be32(aiff, 30), 44100u << 16);
    EXPECT_EQ(be32(aiff, 34), 0u);
    EXPECT_EQ(aiff.substr(38, 4), "SSND");
    // The SSND size is the 4000 sample bytes plus its 8 bytes of offset and block size, both zero.
    EXPECT_EQ(be32(aiff, 42), 4008u);
    EXPECT_EQ(be32(aiff, 46), 0u);
    EXPECT_EQ(be32(aiff, 50), 0u);
    EXPECT_EQ(aiff.substr(54), byte_swapped(pcm));

    std::string sun = convert("sun:", dir.file("out.au"), pcm);
    ASSERT_EQ(sun.size(), 28 + pcm.size());
    EXPECT_EQ(sun.substr(0, 4), ".snd");
    // The data offset is the 24 fixed header bytes plus a 4-byte annotation.
    EXPECT_EQ(be32(sun, 4), 28u);
    EXPECT_EQ(be32(sun, 8), 4000u);
    EXPECT_EQ(be32(sun, 12), 3u); // 16-bit linear
    EXPECT_EQ(be32(sun, 16), 44100u);
    EXPECT_EQ(be32(sun, 20), 2u);
    EXPECT_EQ(be32(sun, 24), 0u); // empty annotation
    EXPECT_EQ(sun.substr(28), byte_swapped(pcm));
}

TEST(FileOutput, WavHeaderTakesTheFormatOfTheFirstWrite)
{
    TempDir dir;
    FileOutput out;
    FakeDecoder fd;
    void *inst = nullptr;
    ASSERT_EQ(out.m.create(&inst, ("wav:" + dir.file("m.wav")).c_str(), &out.entry, fd.get()), 0);
    ASSERT_EQ(out.m.open(inst), 0);
    const std::string pcm = samples(500); // 2000 bytes, read as 1000 mono frames
    // The header follows the first write's channels and rate, not a default. 2000 bytes as mono at
    // 22050 Hz give a byte rate of 22050 × 2 = 44100 and a file of 44 + 2000 bytes.
    ASSERT_EQ(write_all(out, inst, pcm, 1, 22050), 0);
    ASSERT_EQ(out.m.close(inst), 0);
    out.m.destroy(inst);
    std::string file = read_file(dir.file("m.wav"));
    ASSERT_EQ(file.size(), 2044u);
    EXPECT_EQ(le16(file, 22), 1u);
    EXPECT_EQ(le32(file, 24), 22050u);
    EXPECT_EQ(le32(file, 28), 44100u);
    EXPECT_EQ(le32(file, 40), 2000u);
}

TEST(FileOutput, WavToAPipeOnStandardOutputKeepsAZeroSizeHeader)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Flushing before the redirect keeps the test's own buffered output out of the pipe. Closing
    // pipe_fds[1] leaves standard output as the only write end. The 444 bytes written fit in a
    // pipe's buffer, so the write cannot block while no one reads.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(pipe_fds[1], STDOUT_FILENO), STDOUT_FILENO);
    close(pipe_fds[1]);

    const std::string pcm = samples(100);
    FileOutput out;
    FakeDecoder fd;
    void *inst = nullptr;
    ASSERT_EQ(out.m.create(&inst, "wav:-", &out.entry, fd.get()), 0);
    ASSERT_EQ(out.m.open(inst), 0);
    EXPECT_EQ(out.m.write(inst, pcm.data(), static_cast<int>(pcm.size()), 2, 2, 44100), 0);
    EXPECT_EQ(out.m.close(inst), 0);
    out.m.destroy(inst);
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << "standard output stays open";

    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The buffer is 10 bytes longer than expected, so any extra bytes the module wrote would show
    // in the count. Everything was written before this read, so one read returns it all.
    std::string got(44 + pcm.size() + 10, '\0');
    ssize_t n = read(pipe_fds[0], got.data(), got.size());
    close(pipe_fds[0]);
    ASSERT_EQ(n, static_cast<ssize_t>(44 + pcm.size()));
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    // A pipe cannot be rewound to patch the sizes, so they stay as first written: RIFF 36 + 0 and
    // data 0.
    EXPECT_EQ(le32(got, 4), 36u);
    EXPECT_EQ(le32(got, 40), 0u);
    EXPECT_EQ(got.substr(44), pcm);
}

TEST(FileOutput, OpenFailuresAreReported)
{
    TempDir dir;
    // Root writes into read-only folders; /sys refuses new files even to root.
    std::string denied;
    // As a normal user, a folder of mode 0500 (read and search only) refuses new files to its
    // owner.
    if (geteuid() != 0) {
        mkdir(dir.file("ro").c_str(), 0500);
        denied = dir.file("ro/out.wav");
    } else {
        denied = "/sys/sonvox-io-test.wav";
    }
    struct Case
    {
        const char *what;
        std::string name;
        int expected;
        const char *detail;
    } cases[] = {
        {"missing folder", "wav:" + dir.file("no/such/folder/out.wav"), SV_ERR_OPEN_FAILED,
         "No such file or directory"},
        {"folder that refuses new files", "wav:" + denied, SV_ERR_PERMISSION_DENIED, "permission denied"},
        {"a folder as the file", "raw:" + dir.path(), SV_ERR_OPEN_FAILED, "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FileOutput out;
        FakeDecoder fd;
        void *inst = nullptr;
        ASSERT_EQ(out.m.create(&inst, c.name.c_str(), &out.entry, fd.get()), 0);
        int r = out.m.open(inst);
        // Running as root, /sys can fail with the plain open error instead of a denial; that case
        // is dropped, not failed.
        if (c.expected == SV_ERR_PERMISSION_DENIED && r == SV_ERR_OPEN_FAILED && geteuid() == 0) {
            out.m.destroy(inst);
            continue; // /sys mounted read-only here: the case cannot be produced as root
        }
        EXPECT_EQ(r, c.expected);
        ASSERT_FALSE(fd.reports.empty());
        EXPECT_EQ(fd.reports.back().kind, 'e');
        EXPECT_EQ(fd.reports.back().text, "cannot open output file");
        EXPECT_EQ(fd.reports.back().detail, c.detail);
        // After a failed open the instance still refuses writes with a negative status, while
        // close and destroy succeed, so callers can tear it down as usual.
        EXPECT_LT(out.m.write(inst, "abcd", 4, 2, 2, 44100), 0);
        EXPECT_EQ(out.m.close(inst), 0);
        EXPECT_EQ(out.m.destroy(inst), 0);
    }

    FileOutput out;
    FakeDecoder fd;
    void *inst = nullptr;
    // An empty name is refused at create itself, before any open, with exactly one report.
    EXPECT_EQ(out.m.create(&inst, "", &out.entry, fd.get()), SV_ERR_INVALID_PARAMETERS);
    ASSERT_EQ(fd.reports.size(), 1u);
    EXPECT_EQ(fd.reports[0].detail, "null params or null/empty output name");
}

// Runs `body` in a child process whose files may grow to `limit` bytes, the way a disk
// that fills up behaves; returns the child's exit status.
template <typename Body> int with_file_size_limit(rlim_t limit, Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit leaves the child without running exit handlers or flushing the stdio buffers
        // copied from the parent, which would duplicate the test's output.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100, a value none of the body's returns use.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(FileOutput, FullDiskKeepsAHeaderThatDescribesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("full.wav");
    const std::string pcm = samples(4000); // 16 000 bytes
    // 44 header bytes and 9 001 sample bytes fit: the partial frame is cut off again.
    int status = with_file_size_limit(44 + 9001, [&] {
        FileOutput out;
        FakeDecoder fd;
        void *inst = nullptr;
        if (out.m.create(&inst, ("wav:" + path).c_str(), &out.entry, fd.get()) != 0 || out.m.open(inst) != 0)
            return 1;
        // The first 4608-byte piece fits under the 9001 sample bytes allowed. The second would
        // reach 9216, so it is cut short and write_all must return SV_ERR_WRITE_FAILED.
        int r = write_all(out, inst, pcm, 2, 44100);
        if (r != SV_ERR_WRITE_FAILED)
            return 2;
        // Close still succeeds after the failed write and rewrites the header for what is in the
        // file.
        if (out.m.close(inst) != 0)
            return 3;
        out.m.destroy(inst);
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::string file = read_file(path);
    ASSERT_EQ(file.size(), 44u + 9000u);
    EXPECT_EQ(le32(file, 40), 9000u);
    // The RIFF size is 36 + 9000 data bytes.
    EXPECT_EQ(le32(file, 4), 9036u);
    EXPECT_EQ(file.substr(44), pcm.substr(0, 9000));
}

TEST(FileOutput, DeviceThatIsAlwaysFullFailsCleanly)
{
    FileOutput out;
    FakeDecoder fd;
    void *inst = nullptr;
    ASSERT_EQ(out.m.create(&inst, "wav:/dev/full", &out.entry, fd.get()), 0);
    ASSERT_EQ(out.m.open(inst), 0);
    const std::string pcm = samples(100);
    // /dev/full opens without error, but every write fails with ENOSPC. The second write checks
    // that the failure lasts, and that it is not reported again.
    EXPECT_EQ(out.m.write(inst, pcm.data(), static_cast<int>(pcm.size()), 2, 2, 44100), SV_ERR_WRITE_FAILED);
    EXPECT_EQ(out.m.write(inst, pcm.data(), static_cast<int>(pcm.size()), 2, 2, 44100), SV_ERR_WRITE_FAILED);
    ASSERT_EQ(fd.reports.size(), 1u) << "reported once, not per write";
    EXPECT_EQ(fd.reports[0].kind, 'e');
    EXPECT_EQ(fd.reports[0].text, "cannot write output file");
    EXPECT_EQ(fd.reports[0].detail, "No space left on device");
    out.m.close(inst);
    EXPECT_EQ(out.m.destroy(inst), 0);
}

// The meter counts the frames that reached the file as they were given, and a file that
// stops taking them as a failed device.
TEST(FileOutput, MeterCountsWhatReachedTheFile)
{
    // sv_meter_free is the deleter, so the meter is released when the test ends, even after a
    // failed ASSERT.
    std::unique_ptr<sv_output_meter, void (*)(sv_output_meter *)> meter(sv_meter_new(), sv_meter_free);
    TempDir dir;
    FileOutput out;
    FakeDecoder fd;
    // The module finds the meter through the decoder handle it is given at create.
    fd.get()->meter = meter.get();
    void *inst = nullptr;
    ASSERT_EQ(out.m.create(&inst, ("raw:" + dir.file("out.pcm")).c_str(), &out.entry, fd.get()), 0);
    ASSERT_EQ(out.m.open(inst), 0);
    // 176400 zero bytes are 44100 stereo frames; the sample at byte 1000 is sample 500.
    std::string pcm(44100 * 4, '\0'); // 1 s of stereo, one loud sample
    const int16_t loud = -16384;
    std::memcpy(&pcm[1000], &loud, 2);
    ASSERT_EQ(write_all(out, inst, pcm, 2, 44100), 0);
    // Destroy without close must still finish the file and leave the meter's counts final.
    EXPECT_EQ(out.m.destroy(inst), 0);
    sv_meter_reading r{};
    sv_meter_read(meter.get(), &r);
    EXPECT_DOUBLE_EQ(r.seconds, 1.0);
    EXPECT_EQ(r.peak, 16384);
    // The loud sample is half of full scale 32768, so its square is 0.25; spread over 88200
    // samples it gives this mean square.
    EXPECT_DOUBLE_EQ(r.mean_square, 0.25 / (44100 * 2));
    EXPECT_EQ(r.failure, 0);

    // The same meter serves a second instance. Its failed first write adds no time, so the failure
    // is stamped at the 1.0 s counted from the first file.
    ASSERT_EQ(out.m.create(&inst, "raw:/dev/full", &out.entry, fd.get()), 0);
    ASSERT_EQ(out.m.open(inst), 0);
    EXPECT_EQ(out.m.write(inst, pcm.data(), 4608, 2, 2, 44100), SV_ERR_WRITE_FAILED);
    EXPECT_EQ(out.m.destroy(inst), 0);
    sv_meter_read(meter.get(), &r);
    EXPECT_EQ(r.failure, SV_ERR_WRITE_FAILED);
    EXPECT_DOUBLE_EQ(r.failed_after, 1.0);
}

// The measuring loop (eight samples at a time where the processor allows) against the plain
// sums, at every length and offset around its steps, with the extreme samples in any lane.
TEST(FileOutput, MeterMeasuresEverySampleOfARun)
{
    std::vector<int16_t> samples(9000);
    uint32_t seed = 12345;
    for (int16_t &s : samples) {
        // A fixed linear congruential sequence, so every run checks the same samples; its upper 16
        // bits become each sample.
        seed = seed * 1664525u + 1013904223u;
        s = int16_t(seed >> 16);
    }
    // -32768 is the one sample whose magnitude does not fit in int16_t, so the peak is kept as
    // int32_t. Setting it at several positions puts it in different lanes as the offset changes.
    for (size_t at : {size_t(0), size_t(3), size_t(4099), size_t(8999)})
        samples[at] = -32768;
    samples[5000] = 32767;
    for (size_t offset : {size_t(0), size_t(1), size_t(4), size_t(7)}) {
        for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(4095), size_t(4096),
                             size_t(4103), size_t(8990)}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", count " << count);
            int32_t peak = 0;
            int64_t squares = 0;
            // The reference uses int64_t squares. Even 9000 × 2^30 is far below 2^53, so the
            // double comparison below can be exact. A count of 0 must give peak 0, no squares and
            // no samples.
            for (size_t i = offset; i < offset + count; i++) {
                peak = std::max(peak, std::abs(int32_t(samples[i])));
                squares += int64_t(samples[i]) * samples[i];
            }
            sv_meter_block block{};
            sv_meter_measure(&block, samples.data() + offset, count);
            EXPECT_EQ(block.peak, peak);
            EXPECT_EQ(block.sum_squares, double(squares));
            EXPECT_EQ(block.samples, count);
        }
    }
}

TEST(FileOutput, Info)
{
    FileOutput out;
    sv_module_info info{};
    // Name and device count are asked for in one call; the description is filled as well.
    ASSERT_EQ(out.m.info(&info, SV_INFO_NAME | SV_INFO_DEVICE_COUNT), 0);
    EXPECT_STREQ(info.name, "Output To File");
    EXPECT_STREQ(info.description, "Version 1.2");
    EXPECT_EQ(info.count, 3);
    struct
    {
        int index;
        const char *name;
        const char *description;
        int flags;
    } devices[] = {{0, "*, or raw:*", "file name (raw PCM format)", 1},
                   {1, "wav:*", "file name (WAV format)", 1},
                   {2, "standard output", "", 0}};
    for (const auto &d : devices) {
        SCOPED_TRACE(d.index);
        sv_module_info dev{};
        // The device wanted is given through count. Index 3, one past the last device, must be
        // refused.
        dev.count = d.index;
        ASSERT_EQ(out.m.info(&dev, SV_INFO_DEVICE), 0);
        EXPECT_STREQ(dev.name, d.name);
        EXPECT_STREQ(dev.description, d.description);
        EXPECT_EQ(dev.flags, d.flags);
    }
    sv_module_info bad{};
    bad.count = 3;
    EXPECT_EQ(out.m.info(&bad, SV_INFO_DEVICE), SV_ERR_INVALID_PARAMETERS);
}

} // namespace
