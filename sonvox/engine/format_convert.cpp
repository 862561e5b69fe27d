// Channel conversion and the windowed-sinc resampler of the output path.
#include "sonvox/engine/format_convert.h"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// The kernel: a sinc with its cut-off at 95 % of the lower rate's Nyquist frequency,
// through a Kaiser window 48 zero crossings wide each side. The transition band is then
// about a tenth of the Nyquist frequency: flat to 90 % of it, 80 dB down past it.
constexpr int kSteps = 256;           // kernel table values per input frame
constexpr double kZeroCrossings = 48; // each side, at the lower of the two rates
constexpr double kPassband = 0.95;    // of the lower rate's Nyquist frequency
constexpr double kBeta = 8.0;         // Kaiser window shape

// The modified Bessel function of the first kind, order 0 (its power series).
double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

int16_t to_sample(float v)
{
    const long r = std::lrint(v);
    return static_cast<int16_t>(std::clamp(r, -32768L, 32767L));
}

} // namespace

void convert_channels(const int16_t *in, int frames, int channels, int to_channels, std::vector<int16_t> &out)
{
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(frames) * static_cast<size_t>(to_channels));
    int16_t *o = out.data() + at;
    for (int f = 0; f < frames; ++f, in += channels, o += to_channels) {
        if (to_channels == 1) {
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[c];
            o[0] = static_cast<int16_t>(sum / channels); // truncated toward zero: no offset
        } else {
            // Mono on every channel; from more channels, the first ones, the last repeated.
            for (int c = 0; c < to_channels; ++c)
                o[c] = in[std::min(c, channels - 1)];
        }
    }
}

// ---- Resampler ----

void Resampler::configure(int in_rate, int out_rate, int channels)
{
    *this = Resampler{};
    if (in_rate <= 0 || out_rate <= 0 || channels <= 0)
        return;
    in_rate_ = in_rate;
    out_rate_ = out_rate;
    channels_ = channels;
    cutoff_ = kPassband * std::min(1.0, static_cast<double>(out_rate) / in_rate);
    width_ = static_cast<int>(std::ceil(kZeroCrossings / cutoff_));
    table_.resize(static_cast<size_t>(width_) * kSteps + 2);
    const double norm = bessel_i0(kBeta);
    for (size_t k = 0; k < table_.size(); ++k) {
        const double x = static_cast<double>(k) / kSteps;
        const double r = x / width_;
        if (r >= 1) {
            table_[k] = 0;
            continue;
        }
        const double arg = M_PI * cutoff_ * x;
        const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
        table_[k] = static_cast<float>(cutoff_ * sinc * bessel_i0(kBeta * std::sqrt(1 - r * r)) / norm);
    }
}

float Resampler::kernel(double x) const
{
    const double u = std::fabs(x) * kSteps;
    const auto i = static_cast<size_t>(u);
    if (i + 1 >= table_.size())
        return 0;
    const auto frac = static_cast<float>(u - static_cast<double>(i));
    return table_[i] + (table_[i + 1] - table_[i]) * frac;
}

// Output frames whose kernel reaches no further than input frame `available` - 1, and
// whose time lies before input frame `end`.
void Resampler::produce(int64_t available, std::vector<int16_t> &out)
{
    const int taps = 2 * width_;
    std::vector<float> weight(static_cast<size_t>(taps));
    std::vector<float> acc(static_cast<size_t>(channels_));
    const int64_t frames_held = static_cast<int64_t>(history_.size()) / channels_;
    for (;;) {
        const int64_t num = next_out_ * in_rate_;
        const int64_t i0 = num / out_rate_;
        if (i0 + width_ >= available || i0 >= input_frames_)
            break;
        const double frac = static_cast<double>(num % out_rate_) / out_rate_;
        const int64_t first = i0 - width_ + 1;
        for (int k = 0; k < taps; ++k)
            weight[static_cast<size_t>(k)] = kernel(static_cast<double>(i0 - (first + k)) + frac);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < taps; ++k) {
            const int64_t idx = first + k - history_start_;
            if (idx < 0 || idx >= frames_held)
                continue; // before the stream began, or the zeros past its end
            const float *s = history_.data() + idx * channels_;
            const float w = weight[static_cast<size_t>(k)];
            for (int c = 0; c < channels_; ++c)
                acc[static_cast<size_t>(c)] += w * s[c];
        }
        for (int c = 0; c < channels_; ++c)
            out.push_back(to_sample(acc[static_cast<size_t>(c)]));
        ++next_out_;
    }
    // Frames no later output reaches are dropped, a batch at a time.
    const int64_t keep_from = next_out_ * in_rate_ / out_rate_ - width_ + 1;
    const int64_t drop = keep_from - history_start_;
    if (drop > 4096) {
        history_.erase(history_.begin(), history_.begin() + drop * channels_);
        history_start_ += drop;
    }
}

void Resampler::process(const int16_t *in, int frames, std::vector<int16_t> &out)
{
    if (!active() || frames <= 0)
        return;
    history_.insert(history_.end(), in, in + static_cast<size_t>(frames) * static_cast<size_t>(channels_));
    input_frames_ += frames;
    produce(input_frames_, out);
}

void Resampler::flush(std::vector<int16_t> &out)
{
    if (!active())
        return;
    // The input ends here: past it the signal is silence.
    produce(INT64_MAX / 4, out);
    *this = Resampler{};
}

// ---- FormatConverter ----

int FormatConverter::convert(const int16_t *in, int frames, int channels, int rate, int to_channels, int to_rate,
                             std::vector<int16_t> &out)
{
    out.clear();
    const int16_t *src = in;
    if (channels != to_channels) {
        mixed_.clear();
        convert_channels(in, frames, channels, to_channels, mixed_);
        src = mixed_.data();
    }
    if (resampler_.active()
        && (resampler_.in_rate() != rate || resampler_.out_rate() != to_rate || resampler_.channels() != to_channels))
        resampler_.flush(out); // the end of what came at the earlier rate
    if (rate == to_rate) {
        out.insert(out.end(), src, src + static_cast<size_t>(frames) * static_cast<size_t>(to_channels));
    } else {
        if (!resampler_.active())
            resampler_.configure(rate, to_rate, to_channels);
        resampler_.process(src, frames, out);
    }
    return static_cast<int>(out.size() / static_cast<size_t>(to_channels));
}

int FormatConverter::flush(std::vector<int16_t> &out)
{
    out.clear();
    const int channels = resampler_.channels();
    resampler_.flush(out);
    return channels > 0 ? static_cast<int>(out.size() / static_cast<size_t>(channels)) : 0;
}

} // namespace sv
