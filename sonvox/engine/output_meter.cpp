// The output meter: figures added by the output's writer, read by the client.
#include "sonvox/engine/output_meter.h"

#include <algorithm>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct sv_output_meter
{
    std::mutex lock;
    sv_meter_reading figures{};
    double sum_squares = 0; // sum of sample^2 in 16-bit units
    uint64_t samples = 0;
    // Frames at the current frequency, counted whole so that the seconds stay exact; the
    // seconds of earlier frequencies are in `earlier_seconds`.
    uint64_t frames = 0;
    int frequency = 0;
    double earlier_seconds = 0;

    double seconds() const { return earlier_seconds + (frequency > 0 ? double(frames) / frequency : 0.0); }
};

namespace {

constexpr double kFullScaleSquared = 32768.0 * 32768.0;

} // namespace

extern "C" {

sv_output_meter *sv_meter_new(void)
{
    return new (std::nothrow) sv_output_meter();
}

void sv_meter_free(sv_output_meter *meter)
{
    delete meter;
}

void sv_meter_measure(sv_meter_block *block, const int16_t *samples, size_t count)
{
    if (!block || !samples)
        return;
    // Integer sums per stretch keep the loop cheap; 4096 squares of at most 2^30 fit in
    // 64 bits with room to spare.
    int32_t peak = block->peak;
    double sum = block->sum_squares;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight samples at a time: the squares of neighbours summed in pairs (pmaddwd; a pair
    // is at most 2^31, so read as unsigned it never wraps), widened to 64 bits per
    // stretch; the peak from the largest and the smallest sample.
    const __m128i zero = _mm_setzero_si128();
    __m128i high = zero, low = zero;
    while (count - i >= 8) {
        const size_t end = i + std::min<size_t>((count - i) & ~size_t(7), 4096);
        __m128i squares = zero; // two 64-bit sums
        for (; i < end; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i));
            high = _mm_max_epi16(high, v);
            low = _mm_min_epi16(low, v);
            const __m128i pairs = _mm_madd_epi16(v, v);
            squares = _mm_add_epi64(squares, _mm_unpacklo_epi32(pairs, zero));
            squares = _mm_add_epi64(squares, _mm_unpackhi_epi32(pairs, zero));
        }
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), squares);
        sum += double(lanes[0] + lanes[1]);
    }
    alignas(16) int16_t highs[8], lows[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i *>(lows), low);
    for (int k = 0; k < 8; k++)
        peak = std::max({peak, int32_t(highs[k]), -int32_t(lows[k])});
#endif
    while (i < count) {
        const size_t end = std::min(count, i + 4096);
        int64_t squares = 0;
        int32_t high = 0;
        for (; i < end; i++) {
            const int32_t s = samples[i];
            const int32_t magnitude = s < 0 ? -s : s;
            high = magnitude > high ? magnitude : high;
            squares += int64_t(s) * s;
        }
        peak = std::max(peak, high);
        sum += double(squares);
    }
    block->peak = peak;
    block->sum_squares = sum;
    block->samples += count;
}

void sv_meter_add(sv_output_meter *meter, const sv_meter_block *block, uint64_t frames, int frequency)
{
    if (!meter || !block || frequency <= 0)
        return;
    std::lock_guard<std::mutex> hold(meter->lock);
    if (frequency != meter->frequency) {
        meter->earlier_seconds = meter->seconds();
        meter->frames = 0;
        meter->frequency = frequency;
    }
    meter->frames += frames;
    meter->figures.peak = std::max(meter->figures.peak, block->peak);
    meter->sum_squares += block->sum_squares;
    meter->samples += block->samples;
}

void sv_meter_underrun(sv_output_meter *meter)
{
    if (!meter)
        return;
    std::lock_guard<std::mutex> hold(meter->lock);
    meter->figures.underruns++;
}

void sv_meter_failed(sv_output_meter *meter, int code)
{
    if (!meter || code >= 0)
        return;
    std::lock_guard<std::mutex> hold(meter->lock);
    if (meter->figures.failure != 0)
        return;
    meter->figures.failure = code;
    meter->figures.failed_after = meter->seconds();
}

void sv_meter_reset(sv_output_meter *meter)
{
    if (!meter)
        return;
    std::lock_guard<std::mutex> hold(meter->lock);
    meter->figures = sv_meter_reading{};
    meter->sum_squares = 0;
    meter->samples = 0;
    meter->frames = 0;
    meter->frequency = 0;
    meter->earlier_seconds = 0;
}

void sv_meter_read(sv_output_meter *meter, sv_meter_reading *out)
{
    if (!out)
        return;
    *out = sv_meter_reading{};
    if (!meter)
        return;
    std::lock_guard<std::mutex> hold(meter->lock);
    *out = meter->figures;
    out->seconds = meter->seconds();
    out->mean_square = meter->samples > 0 ? meter->sum_squares / kFullScaleSquared / double(meter->samples) : 0.0;
}

} // extern "C"
