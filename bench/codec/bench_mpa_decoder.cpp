// Decodes the same MPEG audio files with the library's decoder core and with libmpg123
// (one thread, 16-bit output) and prints real-time factors and the time ratio
// ours / libmpg123 (below 1.0: ours is faster), plus the RMS difference of the outputs.
//
// Usage: bench_mpa_decoder [--rounds N] [--seconds S] [--paths] [--callgrind] [file ...]
//   --rounds N    rounds, each timing every decoder on the file in turn (default 7); the
//                 figures are the medians over the rounds, so that a machine busy with
//                 other work for a while disturbs few of them
//   --seconds S   each timing decodes the file again until S seconds have passed (0.25)
//   --paths       ours also through each signal-processing path of this processor
//                 (c, sse2, avx2), each with its ratio to libmpg123
//   --callgrind   instead of timing, counts the instructions of one decoding pass per
//                 decoder and file with valgrind (slow) and prints millions per second of
//                 audio, which do not depend on what else the machine runs
// Without files it synthesises a 20 s stereo signal and encodes the standard set with
// lame and ffmpeg into a temporary folder (removed at the end).
#include <mpg123.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sonvox/modules/codec_mpeg/mpa_decoder.h"
#include "sonvox/modules/codec_mpeg/mpa_internal.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<uint8_t> load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One of the decoders measured: ours through a path (-1: the default, the processor's
// fastest) or libmpg123.
struct Decoder
{
    std::string name;
    bool mpg123 = false;
    int path = -1;
};

struct Pass
{
    double audio = 0; // seconds of audio
    std::vector<int16_t> pcm;
};

struct Handles
{
    mpa_decoder *ours = nullptr;
    mpg123_handle *mh = nullptr;
    std::vector<unsigned char> out = std::vector<unsigned char>(1 << 16);
};

} // namespace

// One decoding pass of a whole file (a function of its own, so that callgrind can count
// just this: --toggle-collect=bench_decode_pass).
extern "C" __attribute__((noinline)) void bench_decode_pass(Handles *h, const std::vector<uint8_t> *data, Pass *pass,
                                                            bool keep)
{
    if (h->ours) {
        static int16_t pcm[MPA_MAX_FRAME_SAMPLES];
        mpa_reset(h->ours);
        mpa_memory_input in{data->data(), data->size(), 0};
        mpa_frame_info info;
        long samples = 0;
        int rate = 0;
        for (;;) {
            int n = mpa_decode_frame(h->ours, mpa_memory_read, &in, pcm, &info);
            if (n == SV_ERR_INVALID_FRAME)
                continue;
            if (n < 0)
                break;
            samples += n;
            rate = info.out_frequency;
            if (keep)
                pass->pcm.insert(pass->pcm.end(), pcm, pcm + n * info.out_channels);
        }
        pass->audio = rate ? double(samples) / rate : 0;
        return;
    }
    mpg123_open_feed(h->mh);
    mpg123_feed(h->mh, data->data(), data->size());
    long samples = 0, rate = 0;
    int channels = 0, enc = 0;
    for (;;) {
        size_t done = 0;
        int rc = mpg123_read(h->mh, h->out.data(), h->out.size(), &done);
        if (rc == MPG123_NEW_FORMAT) {
            mpg123_getformat(h->mh, &rate, &channels, &enc);
            continue;
        }
        if (done && channels == 0)
            mpg123_getformat(h->mh, &rate, &channels, &enc);
        if (done && channels > 0) {
            samples += long(done) / (2 * channels);
            if (keep) {
                auto *p = reinterpret_cast<int16_t *>(h->out.data());
                pass->pcm.insert(pass->pcm.end(), p, p + done / 2);
            }
        }
        if (rc != MPG123_OK)
            break;
    }
    mpg123_close(h->mh);
    pass->audio = rate ? double(samples) / double(rate) : 0;
}

namespace {

Handles open_decoder(const Decoder &dec)
{
    Handles h;
    if (!dec.mpg123) {
        h.ours = mpa_new();
        if (dec.path >= 0)
            mpa_set_path(h.ours, dec.path);
        return h;
    }
    int err = 0;
    h.mh = mpg123_new(nullptr, &err);
    mpg123_param(h.mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    mpg123_param(h.mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.);
    mpg123_format_none(h.mh);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h.mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return h;
}

void close_decoder(Handles &h)
{
    if (h.ours)
        mpa_free(h.ours);
    if (h.mh)
        mpg123_delete(h.mh);
}

// Seconds per decoding pass: passes until min_time has gone by.
double time_passes(const Decoder &dec, const std::vector<uint8_t> &data, double min_time)
{
    Handles h = open_decoder(dec);
    Pass pass;
    int passes = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        bench_decode_pass(&h, &data, &pass, false);
        passes++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < min_time);
    close_decoder(h);
    return elapsed / passes;
}

Pass one_pass(const Decoder &dec, const std::vector<uint8_t> &data)
{
    Handles h = open_decoder(dec);
    Pass pass;
    bench_decode_pass(&h, &data, &pass, true);
    close_decoder(h);
    return pass;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// RMS difference over the common length, after the best whole-sample alignment of up to
// two frames (decoders may differ in what they output for the first frames).
double rms_at(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t off)
{
    if (off >= b.size())
        return 1e30;
    size_t n = std::min(a.size(), b.size() - off);
    if (n == 0)
        return 1e30;
    double s = 0;
    for (size_t i = 0; i < n; i++) {
        double d = double(a[i]) - double(b[off + i]);
        s += d * d;
    }
    return std::sqrt(s / double(n));
}

double rms_difference(const std::vector<int16_t> &a, const std::vector<int16_t> &b)
{
    double best = 1e30;
    for (size_t off = 0; off <= 4608 && best >= 1.0; off += 2)
        best = std::min({best, rms_at(a, b, off), rms_at(b, a, off)});
    return best;
}

int run_cmd(const std::string &cmd)
{
    int rc = std::system(cmd.c_str());
    if (rc != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return rc;
}

// Instructions of one decoding pass, counted by callgrind running this program in its
// --single mode; -1 when valgrind fails.
double callgrind_count(const char *self, const Decoder &dec, const std::string &path, const fs::path &tmp)
{
    std::string out = (tmp / "callgrind.out").string();
    std::string cmd = "valgrind --tool=callgrind --toggle-collect=bench_decode_pass --callgrind-out-file=" + out + " "
                      + self + " --single " + dec.name + " '" + path + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    std::ifstream in(out);
    std::string line;
    double total = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            total = std::atof(line.c_str() + line.find(':') + 1);
    fs::remove(out);
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 7;
    double min_time = 0.25;
    bool paths = false, callgrind = false;
    std::vector<std::pair<std::string, std::string>> files; // label, path
    std::vector<Decoder> decoders = {{"ours", false, -1}};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--single" && i + 2 < argc) {
            // one pass of one decoder (callgrind runs this)
            std::string name = argv[i + 1];
            Decoder dec{name, name == "mpg123", -1};
            for (int p = 0; p < MPA_PATH_COUNT; p++)
                if (mpa_dsp_for(p) && name == std::string("ours-") + mpa_dsp_for(p)->name)
                    dec.path = p;
            mpg123_init();
            auto data = load(argv[i + 2]);
            Handles h = open_decoder(dec);
            Pass pass;
            bench_decode_pass(&h, &data, &pass, false);
            close_decoder(h);
            std::printf("%.3f\n", pass.audio);
            return 0;
        }
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            min_time = std::atof(argv[++i]);
        else if (a == "--paths")
            paths = true;
        else if (a == "--callgrind")
            callgrind = true;
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--paths] [--callgrind] [file ...]\n", argv[0]);
            return 2;
        } else
            files.emplace_back(fs::path(a).filename().string(), a);
    }
    if (paths)
        for (int p = 0; p < MPA_PATH_COUNT; p++)
            if (const mpa_dsp *dsp = mpa_dsp_for(p))
                decoders.push_back({std::string("ours-") + dsp->name, false, p});
    decoders.push_back({"mpg123", true, -1});

    char tmpl[] = "/tmp/bench_mpa_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    fs::path tmp = tmpl;
    if (files.empty()) {
        std::string t = tmp.string();
        // 20 s of stereo: pink noise with different tones per channel (a dense signal)
        if (run_cmd("sox -q -n -r 44100 -c 2 " + t
                    + "/in.wav synth 20 pinknoise pinknoise vol 0.25 && "
                      "sox -q -n -r 44100 -c 2 "
                    + t
                    + "/tones.wav synth 20 sine 440 sine 1250 vol 0.3 && "
                      "sox -q -m "
                    + t + "/in.wav " + t + "/tones.wav " + t + "/mix.wav")
            != 0)
            return 1;
        struct
        {
            const char *label, *name, *cmd;
        } gen[] = {
            {"L3 128k CBR stereo 44.1k", "cbr128.mp3", "lame --quiet -b 128 mix.wav cbr128.mp3"},
            {"L3 320k CBR stereo 44.1k", "cbr320.mp3", "lame --quiet -b 320 mix.wav cbr320.mp3"},
            {"L3 VBR -V2 stereo 44.1k", "vbr.mp3", "lame --quiet -V 2 mix.wav vbr.mp3"},
            {"L3 MPEG-2 mono 22.05k 32k", "m2mono.mp3", "lame --quiet -m m --resample 22.05 -b 32 mix.wav m2mono.mp3"},
            {"L2 192k stereo 44.1k", "l2.mp2", "ffmpeg -loglevel error -y -i mix.wav -c:a mp2 -b:a 192k l2.mp2"},
        };
        for (auto &g : gen) {
            if (run_cmd("cd " + t + " && " + g.cmd) != 0)
                return 1;
            files.emplace_back(g.label, t + "/" + g.name);
        }
    }
    mpg123_init();

    if (callgrind) {
        std::printf("callgrind: millions of instructions per second of audio, one decoding pass\n");
        std::printf("%-28s %10s", "file", "audio s");
        for (auto &d : decoders)
            std::printf(" %11s", d.name.c_str());
        for (size_t k = 0; k + 1 < decoders.size(); k++)
            std::printf(" %11s", (decoders[k].name + "/mpg").c_str());
        std::printf("\n");
        for (auto &[label, path] : files) {
            auto data = load(path);
            double audio = one_pass(decoders.front(), data).audio;
            std::vector<double> per_second;
            for (auto &d : decoders)
                per_second.push_back(callgrind_count(argv[0], d, path, tmp) / audio / 1e6);
            std::printf("%-28s %10.2f", label.c_str(), audio);
            for (double v : per_second)
                std::printf(" %11.3f", v);
            // ours against libmpg123
            for (size_t k = 0; k + 1 < decoders.size(); k++)
                std::printf(" %11.3f", per_second[k] / per_second.back());
            std::printf("\n");
        }
        fs::remove_all(tmp);
        return 0;
    }

    std::printf("%d rounds, medians; x RT = seconds of audio per second of decoding\n", rounds);
    std::printf("%-28s %10s", "file", "audio s");
    for (auto &d : decoders)
        std::printf(" %12s", (d.name + " x RT").c_str());
    for (size_t k = 0; k + 1 < decoders.size(); k++)
        std::printf(" %12s", (decoders[k].name + " ratio").c_str());
    std::printf(" %9s\n", "rms diff");
    for (auto &[label, path] : files) {
        auto data = load(path);
        Pass ours = one_pass(decoders.front(), data), ref = one_pass(decoders.back(), data);
        std::vector<std::vector<double>> times(decoders.size());
        for (int r = 0; r < rounds; r++)
            for (size_t k = 0; k < decoders.size(); k++)
                times[k].push_back(time_passes(decoders[k], data, min_time));
        std::printf("%-28s %10.2f", label.c_str(), ours.audio);
        std::vector<double> med;
        for (auto &t : times)
            med.push_back(median(t));
        for (double m : med)
            std::printf(" %12.0f", ours.audio / m);
        for (size_t k = 0; k + 1 < decoders.size(); k++)
            std::printf(" %12.3f", med[k] / med.back());
        std::printf(" %9.3f\n", rms_difference(ours.pcm, ref.pcm));
    }
    fs::remove_all(tmp);
    return 0;
}
