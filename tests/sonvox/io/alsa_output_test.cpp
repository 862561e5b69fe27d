// The sound-card output through its descriptor, against ALSA's null PCM and a file PCM
// that a temporary configuration defines. No sound card is involved.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "fake_decoder.h"
#include "sonvox/engine/output_meter.h"
#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/output_alsa/sv_alsa_output.h"
#include "sonvox/modules/output_alsa/sv_alsa_output_internal.h"
#include "sonvox/modules/output_alsa/sv_volume.h"
#include "temp_dir.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // Copies any existing value into old_ before setenv runs, because the pointer getenv returned
    // may not stay valid once the variable is changed; a null value unsets the variable instead of
    // setting it.
    ScopedEnv(const char *name, const char *value)
        : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the value seen at construction, or removes the variable if it was not set then, so
    // each test leaves the environment as it found it.
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// Test harness around one sv_alsa_output module: it registers the descriptor into m, owns at most
// one instance in inst, and supplies the FakeDecoder that create receives.
struct AlsaOutput
{
    sv_output_module m{};
    sv_module_entry entry{};
    FakeDecoder fd;
    void *inst = nullptr;
    AlsaOutput()
    {
        EXPECT_EQ(sv_alsa_output_register(&m), 0);
        entry.id = 1;
    }
    // Destroys any instance still held and passes null to both hook setters, so an opener or
    // writer installed by one test does not carry over into the next.
    ~AlsaOutput()
    {
        if (inst)
            m.destroy(inst);
        sv_alsa_output_set_opener(nullptr);
        sv_alsa_output_set_writer(nullptr);
    }
    // The module writes the new instance into inst; the names tested below decide whether this
    // succeeds.
    int create(const char *name) { return m.create(&inst, name, &entry, fd.get()); }
    // Builds one control record for 16-bit samples with the given balance, levels and format, and
    // applies it with `flags`; the defaults describe 44100 Hz stereo, so level-only calls keep
    // that format.
    int control(int flags, int balance = 0, int pcm = 0, int master = 0, int frequency = 44100, int channels = 2)
    {
        sv_output_control c{};
        c.bytes_per_sample = 2;
        c.frequency = frequency;
        c.channels = channels;
        c.balance = balance;
        c.pcm_level = pcm;
        c.master_level = master;
        return m.set_control(inst, &c, flags);
    }
    // Queues one frame-sized buffer taken from the ring.
    void *queue(int frames, int channels = 2, int frequency = 44100, int16_t value = 1000)
    {
        // For example, 1152 stereo frames give 1152 * 2 * 2 = 4608 bytes, the size other tests
        // pass to get_buffer directly.
        int bytes = frames * channels * 2;
        void *buf = m.get_buffer(inst, bytes);
        EXPECT_NE(buf, nullptr);
        if (!buf)
            return nullptr;
        auto *s = static_cast<int16_t *>(buf);
        // Every sample is set to `value`, so the file-PCM tests can tell from the device output
        // which queued buffer it came from.
        for (int i = 0; i < frames * channels; i++)
            s[i] = value;
        // The pointer from get_buffer is written back and returned, so the ring tests can compare
        // the addresses handed out.
        EXPECT_EQ(m.write(inst, buf, bytes, 2, channels, frequency), 0);
        return buf;
    }
    int latency()
    {
        // Starts at -1, so a get_latency call that leaves the value unwritten shows up as -1
        // rather than as zero latency.
        int ms = -1;
        EXPECT_EQ(m.get_latency(inst, &ms), 0);
        return ms;
    }
};

// Probe accepts "" and "/dev/wave/<n>" and rejects any other form; create maps "" and
// "/dev/wave/0" to "default" and "/dev/wave/n" for n from 1 to 9 to "plughw:n-1" (for example 9
// gives "plughw:8"), while 10, a non-digit or an empty index fails with SV_ERR_NO_SUCH_DEVICE.
TEST(AlsaOutput, NamesAndProbe)
{
    struct Case
    {
        const char *name;
        int probe;
        int create;
        const char *pcm; // without SONVOX_ALSA_DEVICE
    } cases[] = {
        {"", 0, 0, "default"},
        {"/dev/wave/0", 0, 0, "default"},
        {"/dev/wave/1", 0, 0, "plughw:0"},
        {"/dev/wave/9", 0, 0, "plughw:8"},
        {"/dev/wave/10", 0, SV_ERR_NO_SUCH_DEVICE, nullptr},
        {"/dev/wave/x", 0, SV_ERR_NO_SUCH_DEVICE, nullptr},
        {"/dev/wave/", 0, SV_ERR_NO_SUCH_DEVICE, nullptr},
        {"wav:out.wav", SV_ERR_UNSUPPORTED_OUTPUT, 0, nullptr},
        {"-", SV_ERR_UNSUPPORTED_OUTPUT, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlsaOutput out;
        EXPECT_EQ(out.m.probe(c.name), c.probe);
        if (c.probe != 0)
            continue;
        {
            // Unsetting the variable first makes the default mapping visible even when the
            // environment running the tests sets it.
            ScopedEnv env("SONVOX_ALSA_DEVICE", nullptr);
            ASSERT_EQ(out.create(c.name), c.create);
            // A name whose create failed skips the override check below as well.
            if (c.create != 0)
                continue;
            EXPECT_STREQ(sv_alsa_output_pcm_name(out.inst), c.pcm);
            // Destroyed and cleared here, so the second create below does not leak an instance and
            // the destructor does not destroy one twice.
            out.m.destroy(out.inst);
            out.inst = nullptr;
        }
        // The inner block has already restored the variable, so this override applies only to the
        // second create; when SONVOX_ALSA_DEVICE is set it wins over every accepted name.
        ScopedEnv env("SONVOX_ALSA_DEVICE", "null");
        ASSERT_EQ(out.create(c.name), 0);
        EXPECT_STREQ(sv_alsa_output_pcm_name(out.inst), "null");
    }
}

// Reports a fixed name and description and at least one device; with SV_INFO_DEVICE, `count`
// selects the device, where 0 gives "/dev/wave/0" with flags 2 and an index past the device count
// is rejected.
TEST(AlsaOutput, InfoNamesTheDefaultDevice)
{
    sv_output_module m{};
    ASSERT_EQ(sv_alsa_output_register(&m), 0);
    sv_module_info info{};
    ASSERT_EQ(m.info(&info, SV_INFO_NAME | SV_INFO_DEVICE_COUNT), 0);
    EXPECT_STREQ(info.name, "Win32 Sound Driver Interface");
    EXPECT_STREQ(info.description, "Version 1.3");
    EXPECT_GE(info.count, 1);
    int count = info.count;
    sv_module_info dev{};
    dev.count = 0;
    ASSERT_EQ(m.info(&dev, SV_INFO_DEVICE), 0);
    EXPECT_STREQ(dev.name, "/dev/wave/0");
    EXPECT_EQ(dev.flags, 2);
    dev.count = count + 1;
    EXPECT_EQ(m.info(&dev, SV_INFO_DEVICE), SV_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(m.get_capabilities(nullptr), 0x7FFFFF);
}

// Steps run in order on one instance, so each step starts from the saved volume the previous one
// left. That volume keeps the left level in its low 16 bits and the right level in its high 16
// bits. For example, balance 75 at pcm 100 halves the left side to 32767 and keeps 65535 on the
// right. Pcm 50 gives 32767 on both sides, which reads back as 49 because 32767 / 655.35 is just
// under 50. In the last row pcm 101 is ignored while balance 50 still applies, so both sides take
// the louder level, 32767.
TEST(AlsaOutput, PcmLevelAndBalanceArithmetic)
{
    struct Step
    {
        int flags;
        int balance, pcm;
        unsigned left, right; // saved volume afterwards
        int get_pcm, get_balance;
    } steps[] = {
        {SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 75, 100, 32767, 65535, 100, 75},
        {SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 25, 100, 65535, 32767, 100, 25},
        {SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 50, 100, 65535, 65535, 100, 50},
        {SV_CTL_PCM_LEVEL, 0, 50, 32767, 32767, 49, 50}, // 50 * 655.35 = 32767.5
        // Balance alone: the louder saved channel keeps its level.
        {SV_CTL_BALANCE, 100, 0, 0, 32767, 49, 100},
        {SV_CTL_BALANCE, 0, 0, 32767, 0, 49, 0},
        // Out-of-range values are left alone.
        {SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 50, 101, 32767, 32767, 49, 50},
    };
    AlsaOutput out;
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "balance " << s.balance << " pcm " << s.pcm << " flags " << s.flags);
        ASSERT_EQ(out.control(s.flags, s.balance, s.pcm), 0);
        uint32_t v = sv_alsa_output_saved_volume(out.inst);
        EXPECT_EQ(v & 0xFFFF, s.left);
        EXPECT_EQ(v >> 16, s.right);
        sv_output_control got{};
        ASSERT_EQ(out.m.get_control(out.inst, &got, SV_CTL_PCM_LEVEL | SV_CTL_BALANCE | SV_CTL_MASTER_LEVEL), 0);
        EXPECT_EQ(got.pcm_level, s.get_pcm);
        EXPECT_EQ(got.balance, s.get_balance);
        // The master level is not touched by these steps and reads back as 100 throughout.
        EXPECT_EQ(got.master_level, 100);
    }
    ASSERT_EQ(out.control(SV_CTL_MASTER_LEVEL, 0, 0, 40), 0);
    sv_output_control got{};
    ASSERT_EQ(out.m.get_control(out.inst, &got, SV_CTL_MASTER_LEVEL), 0);
    EXPECT_EQ(got.master_level, 40);
    EXPECT_EQ(out.m.close(out.inst), 0);
}

// Three laps of the ring: the first SV_ALSA_RING_SIZE buffers must all be distinct, and every
// later buffer must be the one handed out exactly one lap earlier.
TEST(AlsaOutput, RingOf48BuffersIsReusedInOrder)
{
    AlsaOutput out;
    ASSERT_EQ(out.create("/dev/wave/0"), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    std::vector<void *> handed;
    for (int i = 0; i < 3 * SV_ALSA_RING_SIZE; i++)
        handed.push_back(out.queue(1152));
    for (int i = 0; i < SV_ALSA_RING_SIZE; i++)
        for (int j = i + 1; j < SV_ALSA_RING_SIZE; j++)
            ASSERT_NE(handed[i], handed[j]) << i << " and " << j;
    for (int i = SV_ALSA_RING_SIZE; i < 3 * SV_ALSA_RING_SIZE; i++)
        EXPECT_EQ(handed[i], handed[i - SV_ALSA_RING_SIZE]) << i;
    // A buffer that is too small for the request is replaced.
    ASSERT_EQ(out.control(SV_CTL_RESET), 0);
    // The 4608-byte buffer is not written, and the next request, four times as large, must come
    // back as a different buffer that can be filled and written whole.
    void *small = out.m.get_buffer(out.inst, 4608);
    void *large = out.m.get_buffer(out.inst, 4608 * 4);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    memset(large, 0, 4608 * 4);
    EXPECT_EQ(out.m.write(out.inst, large, 4608 * 4, 2, 2, 44100), 0);
    EXPECT_EQ(out.m.close(out.inst), 0);
}

// A device that takes nothing while `stalled` is set; `refused` counts its refusals.
std::atomic<bool> stalled{false};
// Counts the refusals, so a helper thread can tell that the output went on trying to hand data to
// the device.
std::atomic<int> refused{0};
// Refuses every write with -EAGAIN while `stalled` is set; otherwise passes the frames on to the
// real PCM opened by the module.
snd_pcm_sframes_t stalling_writer(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t frames)
{
    if (stalled) {
        ++refused;
        return -EAGAIN;
    }
    return snd_pcm_writei(pcm, buffer, frames);
}

// Polls up to 500 times, 10 ms apart (about five seconds), then checks once more; it returns false
// if the condition never held.
bool eventually(const std::function<bool()> &condition)
{
    for (int i = 0; i < 500; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(AlsaOutput, LatencyCountsQueuedFramesThroughPauseResumeAndReset)
{
    AlsaOutput out;
    sv_alsa_output_set_writer(stalling_writer);
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    // Nothing is queued right after open, so the latency is exactly zero.
    EXPECT_EQ(out.latency(), 0);

    // Forty-eight frames of 1152 samples queued and none played: 48 * 1152 / 44.1 ms.
    stalled = true;
    std::vector<void *> ring;
    for (int i = 0; i < SV_ALSA_RING_SIZE; i++)
        ring.push_back(out.queue(1152));
    // 48 * 1152 * 1000 / 44100 = 55296000 / 44100, which is 1253 ms after integer division.
    EXPECT_EQ(out.latency(), 48 * 1152 * 1000 / 44100);

    // The ring is full: the next buffer is the oldest one, handed out once it played.
    // The device is let go only after it refused the feeder twice more; a get_buffer
    // that returned before then handed out a buffer still queued.
    std::atomic<bool> released{false};
    // The thread takes a snapshot of the refusals and waits for two more. It sets `released`
    // before it clears `stalled`, so if get_buffer had returned before the device took anything,
    // the main thread would still see false.
    std::thread release([&] {
        const int seen = refused;
        eventually([&] { return refused >= seen + 2; });
        released = true;
        stalled = false;
    });
    void *next = out.m.get_buffer(out.inst, 4608);
    EXPECT_TRUE(released.load()) << "handed out while still queued";
    release.join();
    EXPECT_EQ(next, ring[0]);
    EXPECT_TRUE(eventually([&] { return out.latency() == 0; }));
    // The reset empties the queue; the ring is then filled again while the device is stalled,
    // ready for the pause check.
    ASSERT_EQ(out.control(SV_CTL_RESET), 0);
    stalled = true;
    for (int i = 0; i < SV_ALSA_RING_SIZE; i++)
        out.queue(1152);

    // Paused, nothing moves even once the device would take it: once the feeder has
    // seen the pause (and gone idle), the queue is as it was.
    ASSERT_EQ(out.control(SV_CTL_PAUSE), 0);
    // The idle count is read before the device is let go, so a rise shows the feeder ran and
    // stayed idle after it saw the pause.
    const int idle = sv_alsa_output_feeder_idle_count(out.inst);
    stalled = false;
    ASSERT_TRUE(eventually([&] { return sv_alsa_output_feeder_idle_count(out.inst) > idle; }));
    EXPECT_EQ(out.latency(), 48 * 1152 * 1000 / 44100);

    // Resumed, the null device swallows everything at once.
    ASSERT_EQ(out.control(SV_CTL_RESUME), 0);
    EXPECT_TRUE(eventually([&] { return out.latency() == 0; }));

    // Reset discards what is queued.
    stalled = true;
    for (int i = 0; i < 10; i++)
        out.queue(1152);
    EXPECT_GT(out.latency(), 0);
    ASSERT_EQ(out.control(SV_CTL_RESET), 0);
    // Checked at once, without polling: the reset itself must leave nothing counted.
    EXPECT_EQ(out.latency(), 0);

    // Drain waits until what is queued has played, and the output stays open.
    for (int i = 0; i < 10; i++)
        out.queue(1152);
    std::atomic<bool> drained_late{false};
    // Same release pattern as above: if drain returned before the device was let go,
    // `drained_late` would still be false.
    std::thread late([&] {
        const int seen = refused;
        eventually([&] { return refused >= seen + 2; });
        drained_late = true;
        stalled = false;
    });
    ASSERT_EQ(out.control(SV_CTL_DRAIN), 0);
    EXPECT_TRUE(drained_late.load()) << "drain returned while the device took nothing";
    EXPECT_EQ(out.latency(), 0);
    late.join();
    // A buffer queued after the drain shows that the output is still open and accepting writes.
    out.queue(1152);
    EXPECT_EQ(out.m.close(out.inst), 0);
}

// Fails the first `busy_left` opens with -EBUSY, then opens the real PCM.
std::atomic<int> busy_left{0};
std::atomic<int> open_attempts{0};
// Counts every open call and returns -EBUSY while `busy_left` is positive, then opens the named
// PCM as asked.
int busy_opener(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode)
{
    open_attempts++;
    if (busy_left > 0) {
        busy_left--;
        return -EBUSY;
    }
    return snd_pcm_open(pcm, name, stream, mode);
}

// Three busy replies followed by success take 4 attempts, and 9 take 10. Ten or more busy replies
// give SV_ERR_DEVICE_BUSY after exactly 10 attempts. Both counters are set again for each case,
// because the hook and its state are process globals.
TEST(AlsaOutput, BusyDeviceIsRetriedTenTimes)
{
    struct Case
    {
        int busy;
        int result;
        int attempts;
    } cases[] = {{3, 0, 4}, {9, 0, 10}, {10, SV_ERR_DEVICE_BUSY, 10}, {1000, SV_ERR_DEVICE_BUSY, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.busy);
        AlsaOutput out;
        sv_alsa_output_set_opener(busy_opener);
        busy_left = c.busy;
        open_attempts = 0;
        ASSERT_EQ(out.create(""), 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(out.m.open(out.inst), c.result);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(open_attempts, c.attempts);
        // 50 ms between attempts.
        EXPECT_GE(waited, std::chrono::milliseconds(50 * (c.attempts - 1)));
        // Close is called even after a failed open, and its result is not checked.
        out.m.close(out.inst);
    }
}

TEST(AlsaOutput, UnknownPcmIsNoSuchDevice)
{
    // Set before the harness is built, so the harness is destroyed first and the variable is
    // restored afterwards.
    ScopedEnv env("SONVOX_ALSA_DEVICE", "sonvox_no_such_pcm");
    AlsaOutput out;
    // Create succeeds with an unknown PCM name; only open reports it as missing, and a later write
    // and close are still handled.
    ASSERT_EQ(out.create(""), 0);
    EXPECT_EQ(out.m.open(out.inst), SV_ERR_NO_SUCH_DEVICE);
    EXPECT_EQ(out.m.write(out.inst, "abcd", 4, 2, 2, 44100), SV_ERR_WRITE_FAILED);
    EXPECT_EQ(out.m.close(out.inst), 0);
}

// A device that vanishes after taking `frames_left` frames (an unplugged USB card).
std::atomic<long> frames_left{0};
// Takes the whole request off the budget even when it is larger, so the budget can go negative;
// from then on every call fails with -ENODEV.
snd_pcm_sframes_t vanishing_writer(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t frames)
{
    if (frames_left <= 0)
        return -ENODEV;
    frames_left -= static_cast<long>(frames);
    return snd_pcm_writei(pcm, buffer, frames);
}

TEST(AlsaOutput, VanishedDeviceEndsWritesWithAnErrorAndCanBeOpenedAgain)
{
    AlsaOutput out;
    sv_alsa_output_set_writer(vanishing_writer);
    frames_left = 5000;
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    int result = 0;
    // Writes 4608-byte stereo buffers until one returns non-zero, up to 200 tries; the failure
    // reaches the writer through the feeder, not at once.
    for (int i = 0; i < 200 && result == 0; i++) {
        void *buf = out.m.get_buffer(out.inst, 4608);
        ASSERT_NE(buf, nullptr);
        memset(buf, 0, 4608);
        // A full ring makes the write wait for the feeder, which meets the failure.
        result = out.m.write(out.inst, buf, 4608, 2, 2, 44100);
    }
    EXPECT_EQ(result, SV_ERR_NO_SUCH_DEVICE);
    ASSERT_FALSE(out.fd.reports.empty());
    // The last report to the decoder is expected to be an error, of kind 'e'.
    EXPECT_EQ(out.fd.reports.back().kind, 'e');
    EXPECT_EQ(out.latency(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(out.m.close(out.inst), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "close must not wait for it";

    // The card is back: the same instance opens and plays again.
    frames_left = 1L << 30;
    // The budget is made effectively unlimited, so the reopened device does not fail again during
    // the rest of this step.
    ASSERT_EQ(out.m.open(out.inst), 0);
    out.queue(1152);

    // Without a close in between, the write after the failed one opens the card again.
    frames_left = 0;
    result = 0;
    for (int i = 0; i < 200 && result == 0; i++) {
        void *buf = out.m.get_buffer(out.inst, 4608);
        ASSERT_NE(buf, nullptr);
        memset(buf, 0, 4608);
        // A full ring makes the write wait for the feeder, which meets the failure.
        result = out.m.write(out.inst, buf, 4608, 2, 2, 44100);
    }
    EXPECT_EQ(result, SV_ERR_NO_SUCH_DEVICE);
    // The next write after the failed one must succeed on its own, with no open in between.
    frames_left = 1L << 30;
    void *buf = out.m.get_buffer(out.inst, 4608);
    ASSERT_NE(buf, nullptr);
    memset(buf, 0, 4608);
    EXPECT_EQ(out.m.write(out.inst, buf, 4608, 2, 2, 44100), 0);
    EXPECT_EQ(out.m.close(out.inst), 0);
    // After close, writing fails again until the output is opened.
    EXPECT_EQ(out.m.write(out.inst, buf, 4608, 2, 2, 44100), SV_ERR_WRITE_FAILED) << "closed";
}

// A device that takes `meter_left` frames in all and then vanishes, running dry once
// after `meter_dry_after` frames (an underrun it recovers from).
std::atomic<long> meter_left{0};
// -1 means no dry spell is pending; 0 means the next call reports the underrun.
std::atomic<long> meter_dry_after{-1};
// Caps each write so exactly `meter_dry_after` frames go through before a single -EPIPE, then
// serves the rest of `meter_left` and fails with -ENODEV. With 22050 and 4410, the device takes
// 4410 frames, runs dry once, takes 17640 more, and then fails.
snd_pcm_sframes_t metered_writer(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t frames)
{
    if (meter_left <= 0)
        return -ENODEV;
    if (meter_dry_after == 0) {
        meter_dry_after = -1;
        return -EPIPE;
    }
    long take = std::min<long>(static_cast<long>(frames), meter_left);
    if (meter_dry_after > 0)
        take = std::min(take, static_cast<long>(meter_dry_after));
    meter_left -= take;
    if (meter_dry_after > 0)
        meter_dry_after -= take;
    return snd_pcm_writei(pcm, buffer, static_cast<snd_pcm_uframes_t>(take));
}

// The meter counts what the device took, after the output's own gains: the samples, the
// largest one, the mean square, an underrun, and a device lost midway with the seconds it
// had taken until then.
TEST(AlsaOutput, MeterCountsWhatTheDeviceTookUntilItVanished)
{
    // Declared before the harness, so it is freed only after the output that holds its pointer
    // through the decoder has been destroyed.
    std::unique_ptr<sv_output_meter, void (*)(sv_output_meter *)> meter(sv_meter_new(), sv_meter_free);
    AlsaOutput out;
    out.fd.get()->meter = meter.get();
    sv_alsa_output_set_writer(metered_writer);
    meter_left = 22050; // half a second at 44.1 kHz
    meter_dry_after = 4410;
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    // Pcm 50 sets each side to 32767, and that gain is applied before the meter sees the samples.
    ASSERT_EQ(out.control(SV_CTL_PCM_LEVEL, 0, 50), 0); // half of every sample
    int result = 0;
    for (int i = 0; i < 200 && result == 0; i++) {
        void *buf = out.m.get_buffer(out.inst, 4608);
        ASSERT_NE(buf, nullptr);
        auto *samples = static_cast<int16_t *>(buf);
        for (int k = 0; k < 4608 / 2; k++)
            samples[k] = static_cast<int16_t>(k % 2 == 0 ? 20000 : -20000);
        result = out.m.write(out.inst, buf, 4608, 2, 2, 44100);
    }
    EXPECT_EQ(result, SV_ERR_NO_SUCH_DEVICE);
    EXPECT_EQ(out.m.close(out.inst), 0);

    sv_meter_reading r{};
    sv_meter_read(meter.get(), &r);
    // 22050 frames at 44100 Hz is 0.5 s, which is also the time at which the device was lost.
    EXPECT_DOUBLE_EQ(r.seconds, 0.5);
    EXPECT_EQ(r.peak, 9999); // 20000 * 32767/65536
    EXPECT_NEAR(r.mean_square, (9999.0 / 32768) * (9999.0 / 32768), 1e-9);
    EXPECT_EQ(r.underruns, 1);
    EXPECT_EQ(r.failure, SV_ERR_NO_SUCH_DEVICE);
    EXPECT_DOUBLE_EQ(r.failed_after, 0.5);

    // A reset clears both the counted time and the recorded failure.
    sv_meter_reset(meter.get());
    sv_meter_read(meter.get(), &r);
    EXPECT_EQ(r.seconds, 0.0);
    EXPECT_EQ(r.failure, 0);
}

TEST(AlsaOutput, PlaybackRateVariableChangesTheDeviceRate)
{
    AlsaOutput out;
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    // Mono at 22050 Hz becomes the base rate that the variable below scales.
    ASSERT_EQ(out.control(SV_CTL_FREQUENCY | SV_CTL_CHANNELS, 0, 0, 0, 22050, 1), 0);
    EXPECT_EQ(sv_alsa_output_device_rate(out.inst), 22050);
    ASSERT_EQ(sv_props_set_int(out.fd.environment(), "OUTPUT.WAVE.PLAYBACK-RATE", 0x18000), 0);
    // The variable scales the rate by value / 0x10000: 22050 * 0x18000 / 0x10000 = 22050 * 1.5 =
    // 33075.
    EXPECT_EQ(sv_alsa_output_device_rate(out.inst), 33075);
    // While the variable holds an integer, setting a string is refused with SV_ERR_PROPERTY_TYPE;
    // once it is unset, a string is accepted and gives the same scaling (0x8000 halves 22050 to
    // 11025).
    ASSERT_EQ(sv_props_set_string(out.fd.environment(), "OUTPUT.WAVE.PLAYBACK-RATE", "0x8000"), SV_ERR_PROPERTY_TYPE);
    ASSERT_EQ(sv_props_unset(out.fd.environment(), "OUTPUT.WAVE.PLAYBACK-RATE"), 0);
    EXPECT_EQ(sv_alsa_output_device_rate(out.inst), 22050);
    ASSERT_EQ(sv_props_set_string(out.fd.environment(), "OUTPUT.WAVE.PLAYBACK-RATE", "0x8000"), 0);
    EXPECT_EQ(sv_alsa_output_device_rate(out.inst), 11025);
    out.queue(576, 1, 22050);
    EXPECT_EQ(out.m.close(out.inst), 0);
}

// A file PCM (slave null) defined by a temporary configuration: what the module hands
// the device lands in a raw file.
class FilePcm : public testing::Test
{
protected:
    // Writes a configuration that includes the system alsa.conf and defines a file PCM over "null"
    // that writes raw samples to raw_. It points ALSA at that configuration, selects the PCM by
    // name, and drops ALSA's cached global configuration, so the next open reads the new one.
    void SetUp() override
    {
        raw_ = dir_.file("device.raw");
        std::string conf = dir_.file("asound.conf");
        write_file(conf, "</usr/share/alsa/alsa.conf>\n"
                         "pcm.sonvox_test_file {\n"
                         "  type file\n"
                         "  slave.pcm \"null\"\n"
                         "  file \""
                             + raw_
                             + "\"\n"
                               "  format \"raw\"\n"
                               "}\n");
        config_env_ = std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", conf.c_str());
        device_env_ = std::make_unique<ScopedEnv>("SONVOX_ALSA_DEVICE", "sonvox_test_file");
        snd_config_update_free_global();
    }
    // Undoes SetUp in reverse order, frees ALSA's cache again so later tests read the system
    // configuration, and restores the process-wide volume word that some cases change.
    void TearDown() override
    {
        device_env_.reset();
        config_env_.reset();
        snd_config_update_free_global();
        sv_volume_word_set(0xFFFFFFFFu);
    }
    // Reads the raw file as native 16-bit samples; an odd trailing byte is dropped.
    std::vector<int16_t> device_samples()
    {
        std::string bytes = read_file(raw_);
        std::vector<int16_t> s(bytes.size() / 2);
        memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    TempDir dir_;
    std::string raw_;
    std::unique_ptr<ScopedEnv> config_env_, device_env_;
};

// Each case uses a fresh output in its own scope, so the file is complete before it is read. The
// device is always read as stereo, so mono input must reach both channels. For example, balance 25
// gives a right gain of 0.5, and a process word of 0x7FFFFFFF halves only the right channel, whose
// level sits in the high half.
TEST_F(FilePcm, GainsReachTheDevice)
{
    struct Case
    {
        const char *what;
        int channels;
        int flags;
        int balance, pcm, master;
        uint32_t process_word;
        double left, right; // expected gain per device channel
        int then_flags = 0; // a second control call with the same record
    } cases[] = {
        {"untouched", 2, 0, 0, 0, 0, 0xFFFFFFFFu, 1.0, 1.0},
        {"balance 75, pcm 100", 2, SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 75, 100, 0, 0xFFFFFFFFu, 0.5, 1.0},
        {"pcm 50", 2, SV_CTL_PCM_LEVEL, 50, 50, 0, 0xFFFFFFFFu, 0.5, 0.5},
        {"muted", 2, SV_CTL_MUTE, 0, 0, 0, 0xFFFFFFFFu, 0.0, 0.0},
        {"muted, then unmuted at pcm 50", 2, SV_CTL_MUTE, 0, 50, 0, 0xFFFFFFFFu, 0.5, 0.5,
         SV_CTL_UNMUTE | SV_CTL_PCM_LEVEL},
        {"master 25", 2, SV_CTL_MASTER_LEVEL, 0, 0, 25, 0xFFFFFFFFu, 0.25, 0.25},
        {"process word right half", 2, 0, 0, 0, 0, 0x7FFFFFFFu, 1.0, 0.5},
        {"mono spread with balance 25", 1, SV_CTL_BALANCE | SV_CTL_PCM_LEVEL, 25, 100, 0, 0xFFFFFFFFu, 1.0, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sv_volume_word_set(c.process_word);
        {
            AlsaOutput out;
            ASSERT_EQ(out.create(""), 0);
            ASSERT_EQ(out.m.open(out.inst), 0);
            ASSERT_EQ(out.control(SV_CTL_FREQUENCY | SV_CTL_CHANNELS, 0, 0, 0, 44100, c.channels), 0);
            if (c.flags) {
                ASSERT_EQ(out.control(c.flags, c.balance, c.pcm, c.master), 0);
            }
            // The second call uses the same record, so unmuting also restores pcm level 50 and
            // gives a gain of 0.5 instead of the muted 0.
            if (c.then_flags) {
                ASSERT_EQ(out.control(c.then_flags, c.balance, c.pcm, c.master), 0);
            }
            for (int i = 0; i < 20; i++)
                out.queue(1152, c.channels, 44100, 20000);
            ASSERT_EQ(out.m.close(out.inst), 0);
        }
        std::vector<int16_t> s = device_samples();
        ASSERT_GE(s.size(), 20u * 1152u * 2u);
        for (size_t i = 0; i < 20 * 1152 * 2; i += 2) {
            // A tolerance of one step allows for rounding in the gain arithmetic.
            ASSERT_NEAR(s[i], 20000 * c.left, 1.0) << "left at frame " << i / 2;
            ASSERT_NEAR(s[i + 1], 20000 * c.right, 1.0) << "right at frame " << i / 2;
        }
    }
}

TEST_F(FilePcm, SamplesArriveInRingOrderAcrossPauseAndResume)
{
    AlsaOutput out;
    ASSERT_EQ(out.create(""), 0);
    ASSERT_EQ(out.m.open(out.inst), 0);
    // Buffer i holds the value i throughout, so each device sample names the buffer it came from.
    for (int i = 0; i < 30; i++)
        out.queue(1152, 2, 44100, static_cast<int16_t>(i));
    // Let the (unpaced) device take everything, so the ring has room while paused.
    ASSERT_TRUE(eventually([&] { return out.latency() == 0; }));
    ASSERT_EQ(out.control(SV_CTL_PAUSE), 0);
    for (int i = 30; i < 60; i++)
        out.queue(1152, 2, 44100, static_cast<int16_t>(i));
    ASSERT_EQ(out.control(SV_CTL_RESUME), 0);
    // After the resume, 40 more buffers follow, more than one ring's worth, so the ring must wrap
    // while data keeps its order.
    for (int i = 60; i < 100; i++)
        out.queue(1152, 2, 44100, static_cast<int16_t>(i));
    ASSERT_EQ(out.m.close(out.inst), 0);

    std::vector<int16_t> s = device_samples();
    ASSERT_GE(s.size(), 100u * 1152u * 2u);
    for (size_t i = 0; i < 100 * 1152 * 2; i++)
        ASSERT_EQ(s[i], static_cast<int16_t>(i / (1152 * 2))) << "sample " << i;
}

} // namespace
