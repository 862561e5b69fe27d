// Bringing decoded blocks to the one format an output keeps for a stream: channels mixed
// or copied (stereo to mono is the mean of the two, mono to stereo the same sample on
// both) and the sampling rate changed by a windowed-sinc resampler. Player thread only.
#ifndef SONVOX_ENGINE_FORMAT_CONVERT_H
#define SONVOX_ENGINE_FORMAT_CONVERT_H

#include <cstdint>
#include <vector>

namespace sv {

// Converts interleaved 16-bit frames from one sampling rate to another, as a stream: the
// output of all the pieces given equals that of their concatenation. Output frame n is
// the input signal at time n * in_rate / out_rate (in input frames), band-limited to the
// lower rate (Kaiser-windowed sinc: flat to 90 % of its Nyquist frequency, 80 dB down
// past it). It lags the input by the filter's half-width; flush() gives the rest of the
// signal at the end.
class Resampler
{
public:
    void configure(int in_rate, int out_rate, int channels);
    bool active() const { return in_rate_ > 0; }
    int in_rate() const { return in_rate_; }
    int out_rate() const { return out_rate_; }
    int channels() const { return channels_; }

    // Appends the output frames that `frames` more input frames complete.
    void process(const int16_t *in, int frames, std::vector<int16_t> &out);
    // Appends the output frames still owed for the input given, and forgets the stream.
    void flush(std::vector<int16_t> &out);

private:
    float kernel(double x) const;
    void produce(int64_t limit, std::vector<int16_t> &out);

    int in_rate_ = 0, out_rate_ = 0, channels_ = 0;
    int width_ = 0;             // half-width of the kernel in input frames
    double cutoff_ = 1;         // as a fraction of the input's Nyquist frequency
    std::vector<float> table_;  // the kernel from 0 to width_, kSteps values per frame
    std::vector<float> history_; // input frames from history_start_ on, interleaved
    int64_t history_start_ = 0; // input frame index of history_[0] (negative: lead-in zeros)
    int64_t input_frames_ = 0;  // input frames given so far
    int64_t next_out_ = 0;      // index of the next output frame
};

// What the engine uses: channel conversion, then the rate when it differs.
class FormatConverter
{
public:
    // Converts `frames` frames; the result (target channels and rate) replaces `out`.
    // Returns the frames in `out`.
    int convert(const int16_t *in, int frames, int channels, int rate, int to_channels, int to_rate,
                std::vector<int16_t> &out);
    // A resampler holds back the end of what it was given: the rest, in the target format,
    // replaces `out` (empty when nothing is owed). Call when blocks come at the output's
    // rate again and when the stream ends.
    int flush(std::vector<int16_t> &out);
    bool resampling() const { return resampler_.active(); }
    void reset() { resampler_ = Resampler{}; }

private:
    std::vector<int16_t> mixed_;
    Resampler resampler_;
};

// Channel conversion alone: `frames` frames of `channels` into `to_channels`, appended.
void convert_channels(const int16_t *in, int frames, int channels, int to_channels, std::vector<int16_t> &out);

} // namespace sv

#endif
