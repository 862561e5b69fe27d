// The decode cycle: stream reports, position and seeking, one block from the codec to
// the output, and the feedback events that go with it.
#include <algorithm>
#include <cstring>

#include "sonvox/engine/player.h"

namespace sv {

// ---- stream reports, position and seeking ----

void Player::report_stream(bool quiet_properties)
{
    if (stream.changed & SV_STREAM_CONTENT_TYPE_CHANGED)
        note_string(SV_NOTE_CONTENT_TYPE, stream.content_type);
    // Duration is compared in whole seconds, so a duration_ms that moves within one second (183400
    // to 183900, both 183) sends no note; reset_stream sets last_duration back to 0.
    const int seconds = stream.duration_ms / 1000;
    if (seconds != last_duration) {
        last_duration = seconds;
        note(SV_NOTE_DURATION, seconds);
    }
    if (stream.changed & SV_STREAM_PARAMETERS_CHANGED) {
        sv_message m{};
        m.code = SV_NOTE_STREAM_PARAMETERS;
        m.n[0] = stream.frequency;
        m.n[1] = stream.bitrate;
        m.n[2] = stream.channels;
        notify(m);
    }
    if (stream.changed & SV_STREAM_PROPERTIES_CHANGED) {
        // m.properties points into this local vector, which is destroyed when the block ends, so
        // the property list is valid only during the quiet or notify call below.
        std::vector<sv_message_property> list;
        const int count = sv_props_count(stream.properties);
        for (int i = 0; i < count; ++i) {
            sv_message_property p{};
            sv_props_item(stream.properties, i, &p.name, &p.type, &p.text, &p.value);
            list.push_back(p);
        }
        sv_message m{};
        m.code = SV_NOTE_STREAM_PROPERTIES;
        m.properties = list.data();
        m.property_count = static_cast<int>(list.size());
        // after_cycle passes true on every decoded block, so mid-play property changes go through
        // quiet rather than notify.
        if (quiet_properties)
            quiet(m);
        else
            notify(m);
    }
    // Clearing every bit after reporting means each change is reported once; the codec must set a
    // bit again for a new report.
    stream.changed = 0;
}

void Player::update_fraction()
{
    double f = 0;
    // The codec's own offset-to-fraction mapping is preferred; without one the fraction is
    // position over size, e.g. 1500000 of 6000000 bytes gives 0.25, and with size 0 it stays 0.
    const auto &d = codec.module ? &codec.module->entry.d.codec : nullptr;
    if (d && d->offset_to_fraction)
        f = d->offset_to_fraction(codec.instance, input.position);
    else if (input.size > 0)
        f = static_cast<double>(input.position) / static_cast<double>(input.size);
    // Clamped so that stream.position stays within 0..1, which feedback_events and after_cycle
    // scale by position_range.
    stream.position = static_cast<float>(std::clamp(f, 0.0, 1.0));
}

void Player::update_timecode()
{
    // play_sec 3725 with play_usec 470000 gives 1:02:05.47 (3725/3600 = 1, 125/60 = 2, 3725%60 =
    // 5, 470000/10000 = 47).
    stream.tc_hours = static_cast<int>(play_sec / 3600);
    stream.tc_minutes = static_cast<int>(play_sec % 3600 / 60);
    stream.tc_seconds = static_cast<int>(play_sec % 60);
    stream.tc_hundredths = static_cast<int>(play_usec / 10000);
}

int Player::seek_offset(int64_t offset)
{
    if (!input.open)
        return SV_ERR_INTERNAL;
    // The offset is clamped to 0..size; when size is 0 (unknown) any non-negative offset passes
    // through to in_seek.
    if (offset < 0)
        offset = 0;
    if (input.size > 0 && offset > input.size)
        offset = input.size;
    const int r = in_seek(0, offset);
    if (r < 0)
        return r;
    input.position = offset;
    input.ended = false;
    // The lookahead bytes kept by sniff_content_type belong to the start of the stream, so any
    // seek drops them, a seek to 0 included.
    input.lookahead.clear();
    input.lookahead_at = 0;
    // skipped marks that playing did not begin at the start; after_cycle then reports no "no audio
    // decoded" error for an input that decoded nothing.
    if (offset > 0)
        input.skipped = true;
    converter.reset(); // what the resampler held came from before the seek
    // The codec is told the clamped offset the input now stands at, after the input itself has
    // moved.
    if (codec.instance && codec.module->entry.d.codec.seek_done)
        codec.module->entry.d.codec.seek_done(codec.instance, offset);
    update_fraction();
    // Play time is rebuilt from the new position: from the duration when known (200000 ms at 0.25
    // gives 50 s), else from a bitrate in kbit/s at 125 bytes per unit per second (offset 1600000
    // at 128 gives 100 s), else 0.
    double seconds = 0;
    if (stream.duration_ms > 0)
        seconds = stream.duration_ms / 1000.0 * stream.position;
    else if (stream.bitrate > 0)
        seconds = static_cast<double>(offset) / (stream.bitrate * 125.0);
    // The time is split into whole seconds and a remainder below 1000000, the form decode_cycle
    // adds to.
    const auto us = static_cast<int64_t>(seconds * 1e6);
    play_sec = us / 1000000;
    play_usec = us % 1000000;
    update_timecode();
    return 0;
}

int Player::seek_fraction(double x)
{
    // The codec's fraction-to-offset mapping is preferred; otherwise the offset is proportional,
    // e.g. 0.5 of 6000000 bytes is 3000000; seek_offset clamps the result again.
    x = std::clamp(x, 0.0, 1.0);
    int64_t offset;
    const auto *d = codec.module ? &codec.module->entry.d.codec : nullptr;
    if (d && d->fraction_to_offset)
        offset = d->fraction_to_offset(codec.instance, static_cast<float>(x));
    else
        offset = static_cast<int64_t>(x * static_cast<double>(input.size));
    return seek_offset(offset);
}

// ---- playing ----

int Player::decode_cycle(int *samples)
{
    *samples = 0;
    // Both ends must be open; on failure *samples stays 0 and SV_ERR_INTERNAL goes back to the
    // caller.
    if (!output.open) {
        internal_error("output not open");
        return SV_ERR_INTERNAL;
    }
    if (!input.open || codec.instance == nullptr) {
        internal_error("input not open");
        return SV_ERR_INTERNAL;
    }
    // When batching, the codec decodes straight into pcm at the fill point, so several blocks
    // gather for one write; otherwise it decodes into a buffer the output hands out.
    const bool batch = batching();
    void *buffer;
    if (batch) {
        // A block that would run past pcm's current size makes the gathered bytes go out first, so
        // the block starts at the head.
        if (batched + static_cast<size_t>(codec.block_size) > pcm.size() && batched > 0) {
            const int w = flush_batch();
            if (w < 0)
                return w;
        }
        // pcm is kept at kBatchBytes plus one block, enough for a block starting anywhere below
        // kBatchBytes, the fill at which the batch is written.
        if (!grow_pcm(static_cast<int>(kBatchBytes) + codec.block_size))
            return SV_ERR_OUT_OF_MEMORY;
        buffer = pcm.data() + batched;
    } else {
        // When batching stops (a feedback handler attaches, say), what was gathered is written
        // before the output's own buffer is used, keeping order; an empty batch writes nothing.
        const int w = flush_batch();
        if (w < 0)
            return w;
        buffer = out_buffer(0, codec.block_size);
    }
    if (buffer == nullptr)
        return SV_ERR_OUT_OF_MEMORY;
    block.samples = buffer;
    block.capacity = codec.block_size;
    block.samples_per_channel = 0;
    block.bytes_per_sample = 2;
    const int result = codec.module->entry.d.codec.decode(codec.instance, &block, &stream);
    // SV_ERR_INVALID_FRAME and SV_ERR_TIMEOUT do not stop the cycle: their samples are taken and
    // the code is passed on to after_cycle.
    const bool ok = result == 0 || result == SV_ERR_INVALID_FRAME || result == SV_ERR_TIMEOUT;
    int n = ok ? block.samples_per_channel : 0;
    // With capacity 4608 and 2 channels at most 1152 samples per channel fit; 1153 needs 4612
    // bytes and the block is dropped. The product is taken in 64 bits.
    if (n < 0 || block.channels <= 0 || static_cast<int64_t>(n) * block.channels * 2 > block.capacity)
        n = 0; // a block that does not fit its buffer is not written
    // End of stream is only reported once a cycle gives no samples, so a last partial block is
    // still written.
    if (ok && n == 0 && input.ended)
        return SV_ERR_END_OF_STREAM; // the input has nothing more to give
    if (!ok)
        return result;
    input.decoded += n;
    if (block.frequency > 0) {
        // Each part of up to 2048 samples is converted and truncated on its own; 1152 samples at
        // 44100 Hz add 26122 µs.
        for (int left = n; left > 0; left -= 2048) {
            const int part = std::min(left, 2048);
            play_usec += static_cast<int64_t>(part) * 1000000 / block.frequency;
        }
        play_sec += play_usec / 1000000;
        play_usec %= 1000000;
    }
    update_fraction();
    update_timecode();
    if (n > 0) {
        // The first block with samples fixes the stream format; channels never change afterwards,
        // and a new rate is followed only by an output that can be told it, otherwise the
        // converter resamples to the first rate.
        if (stream_channels == 0) {
            stream_channels = block.channels;
            stream_frequency = block.frequency;
        } else if (block.frequency != stream_frequency && output_follows_rate()) {
            stream_frequency = block.frequency;
        }
    }
    // Compared with what the output was last set to, which open_output zeroes so the first block
    // sends the whole format; a channel change also flags the frequency.
    int changed = 0;
    if (stream_channels > 0) {
        if (out_bytes_per_sample != 2)
            changed |= SV_BLOCK_SAMPLE_SIZE_CHANGED;
        if (stream_channels != out_channels)
            changed |= SV_BLOCK_CHANNELS_CHANGED | SV_BLOCK_FREQUENCY_CHANGED;
        if (stream_frequency != out_frequency)
            changed |= SV_BLOCK_FREQUENCY_CHANGED;
    }
    block.changed = changed;
    const bool convert = n > 0
                         && (block.channels != stream_channels || block.frequency != stream_frequency
                             || converter.resampling());
    // After conversion frames counts frames in the stream format, which may differ from n.
    int frames = n;
    if (convert)
        frames = converter.convert(static_cast<const int16_t *>(buffer), n, block.channels, block.frequency,
                                   stream_channels, stream_frequency, converted);
    if (changed && batched > 0) {
        // The blocks gathered so far go out in their own format, before the new one is set.
        const int w = flush_batch();
        if (w < 0)
            return w;
        // The new block was decoded at pcm plus the old fill; with the batch written it moves to
        // the head. Converted samples live in converted and need no move.
        if (n > 0 && !convert)
            std::memmove(pcm.data(), buffer, static_cast<size_t>(n) * block.channels * 2);
        buffer = pcm.data();
        block.samples = buffer;
    }
    // 255 marks a level as unset, giving 100, 100 and a balance of 50; unset ports give 1. Only
    // SV_ERR_UNSUPPORTED_OUTPUT ends the cycle, other results are ignored.
    if (changed) {
        out_bytes_per_sample = 2;
        out_channels = stream_channels;
        out_frequency = stream_frequency;
        sv_output_control c{};
        c.bytes_per_sample = out_bytes_per_sample;
        c.frequency = out_frequency;
        c.channels = out_channels;
        c.master_level = volume_master == 255 ? 100 : volume_master;
        c.pcm_level = volume_pcm == 255 ? 100 : volume_pcm;
        c.balance = volume_balance == 255 ? 50 : volume_balance;
        c.ports = ports < 0 ? 1 : ports;
        const int r = out_set_control(0, &c, changed);
        if (r == SV_ERR_UNSUPPORTED_OUTPUT)
            return r;
    }
    // feedback_events adds this latency to event times, so events are stamped for when the block
    // is heard.
    block.latency_ms = 0;
    if (output.capabilities & SV_OUTPUT_CAP_LATENCY) {
        const auto &d = output.module->entry.d.output;
        int ms = 0;
        if (d.get_latency && d.get_latency(output.instance, &ms) >= 0 && ms > 0)
            block.latency_ms = ms;
    }
    if (convert) {
        const int w = write_frames(converted.data(), frames);
        if (w < 0)
            return w;
    } else if (n > 0 && batch) {
        // The block already lies in pcm, so only the fill grows: 1152 stereo samples add 4608
        // bytes.
        batched += static_cast<size_t>(2 * n * block.channels);
        batch_channels = block.channels;
        batch_frequency = block.frequency;
        if (batched >= kBatchBytes) {
            const int w = flush_batch();
            if (w < 0)
                return w;
        }
    } else if (n > 0) {
        const int bytes = 2 * n * block.channels;
        const int w = out_write(0, buffer, bytes, 2, block.channels, block.frequency);
        if (w < 0)
            return w;
    }
    *samples = n;
    // The codec's result is returned, so non-fatal codes reach after_cycle together with their
    // sample count.
    return result;
}

bool Player::output_follows_rate() const
{
    // Without set_control the output cannot be told a new rate, and decode_cycle keeps the first
    // rate.
    return output.module != nullptr && output.module->entry.d.output.set_control != nullptr;
}

int Player::write_frames(const int16_t *frames, int count)
{
    if (count <= 0 || !output.open)
        return 0;
    const int bytes = 2 * count * out_channels;
    if (batching()) {
        // One write carries one format, so a batch of another format goes out before these frames
        // are appended.
        if (batched > 0 && (batch_channels != out_channels || batch_frequency != out_frequency)) {
            const int w = flush_batch();
            if (w < 0)
                return w;
        }
        if (!grow_pcm(static_cast<int>(batched) + bytes))
            return SV_ERR_OUT_OF_MEMORY;
        std::memcpy(pcm.data() + batched, frames, static_cast<size_t>(bytes));
        batched += static_cast<size_t>(bytes);
        batch_channels = out_channels;
        batch_frequency = out_frequency;
        return batched >= kBatchBytes ? flush_batch() : 0;
    }
    // An output with buffers of its own is handed one of them.
    const void *data = frames;
    // An output with get_buffer gets the frames copied into its own buffer before the write.
    if (output.module->entry.d.output.get_buffer != nullptr) {
        void *own = out_buffer(0, bytes);
        if (own == nullptr)
            return SV_ERR_OUT_OF_MEMORY;
        std::memcpy(own, frames, static_cast<size_t>(bytes));
        data = own;
    }
    const int w = out_write(0, data, bytes, 2, out_channels, out_frequency);
    // Positive write results become 0; only errors reach the caller.
    return w < 0 ? w : 0;
}

int Player::write_converter_tail()
{
    if (!converter.resampling())
        return 0;
    // At the end of the stream the frames the resampler still holds are written in the output's
    // current format.
    const int count = converter.flush(converted);
    return write_frames(converted.data(), count);
}

bool Player::batching()
{
    // A feedback handler sees each block when it is written, as it would be heard.
    return output.open && !(output.capabilities & SV_OUTPUT_CAP_LATENCY)
           && !shared->feedback_attached.load(std::memory_order_relaxed)
           && output.module->entry.d.output.get_buffer == nullptr && registry.list(SV_KIND_OUTPUT_FILTER).empty();
}

// batched is zeroed before the write, so bytes on a closed output or a failed write are dropped
// rather than written again.
int Player::flush_batch()
{
    if (batched == 0)
        return 0;
    const int bytes = static_cast<int>(batched);
    batched = 0;
    if (!output.open)
        return 0;
    const int w = out_write(0, pcm.data(), bytes, 2, batch_channels, batch_frequency);
    return w < 0 ? w : 0;
}

void Player::quiet_simple(int code, int a, int b)
{
    sv_message m{};
    m.code = code;
    m.n[0] = a;
    m.n[1] = b;
    quiet(m);
}

void Player::wake_client(int64_t now_us)
{
    // With a time given, wakes come at most once per kWakeGapUs; a negative time forces the wake
    // and reads the clock.
    if (!wake_owed || (now_us >= 0 && now_us - client_woken_us < kWakeGapUs))
        return;
    wake_owed = false;
    client_woken_us = now_us >= 0 ? now_us : now().total_us();
    shared->client.wake();
}

void Player::feedback_events(int samples)
{
    // Nobody to hand the events to: the feedback thread is left asleep.
    if (!shared->feedback_attached.load(std::memory_order_relaxed))
        return;
    const int mask = shared->notification_mask.load(std::memory_order_relaxed);
    // Events are stamped with when the block is expected to be heard: now plus the output latency.
    const int64_t at = now().total_us() + static_cast<int64_t>(block.latency_ms) * 1000;
    const TimeStamp t = TimeStamp::from_us(at);
    const bool tc_changed = stream.tc_hours != last_tc[0] || stream.tc_minutes != last_tc[1]
                            || stream.tc_seconds != last_tc[2] || stream.tc_hundredths != last_tc[3];
    if ((mask & SV_MASK_FEEDBACK_TIMECODE) && tc_changed) {
        sv_message m{};
        m.code = SV_FB_TIMECODE_AT;
        m.n[0] = static_cast<int>(t.sec);
        m.n[1] = static_cast<int>(t.usec);
        m.n[2] = stream.tc_hours;
        m.n[3] = stream.tc_minutes;
        m.n[4] = stream.tc_seconds;
        m.n[5] = stream.tc_hundredths;
        to_feedback(m, false);
    }
    // With position_range 1000 and position 0.4567 the offset is 456; min keeps the float product
    // within the range.
    const int offset = std::min(position_range, static_cast<int>(position_range * stream.position));
    if ((mask & SV_MASK_FEEDBACK_POSITION) && offset != last_position) {
        sv_message m{};
        m.code = SV_FB_POSITION_AT;
        m.n[0] = static_cast<int>(t.sec);
        m.n[1] = static_cast<int>(t.usec);
        m.n[2] = offset;
        m.n[3] = position_range;
        to_feedback(m, false);
    }
    // Audio events come at most once per feedback_period_us, measured on the stamped times.
    if (feedback_period_us <= 0 || samples <= 0 || at < last_feedback_us + feedback_period_us)
        return;
    last_feedback_us = at;
    // At most 2 channels and 256 frames are sent, each sample cut to its high byte (-32768 gives
    // -128, 1000 gives 3); channel c fills bytes from c*256, and unused bytes stay 0.
    const int channels = std::min(block.channels, 2);
    signed char bytes[512] = {};
    const auto *pcm16 = static_cast<const int16_t *>(block.samples);
    const int take = std::min(samples, 256);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < take; ++i)
            bytes[c * 256 + i] = static_cast<signed char>(pcm16[i * block.channels + c] / 256);
    sv_message m{};
    m.code = SV_FB_AUDIO_EVENT;
    m.n[0] = static_cast<int>(t.sec);
    m.n[1] = static_cast<int>(t.usec);
    m.n[2] = block.frequency;
    m.n[3] = channels;
    m.n[4] = 256;
    // bytes is a local array, so the message data is valid only during the to_feedback call.
    m.data = bytes;
    m.size = 256 * channels;
    to_feedback(m, false);
}

// An input that ended without a single decoded sample played nothing: that is an
// error the client hears of, with the codec's reason when it gave one.
void Player::report_no_audio(int result)
{
    std::string detail = input.name;
    if (stream.no_audio_reason != nullptr)
        detail += std::string(": ") + stream.no_audio_reason;
    else if (result != SV_ERR_END_OF_STREAM)
        detail += std::string(": ") + sv_error_text(result);
    const int source = codec.module ? codec.module->entry.id : -1;
    // An end of stream or an invalid frame with no audio at all is reported as
    // SV_ERR_UNSUPPORTED_FORMAT; other codes pass through.
    const int code =
        result == SV_ERR_END_OF_STREAM || result == SV_ERR_INVALID_FRAME ? SV_ERR_UNSUPPORTED_FORMAT : result;
    report_error(source, code, "no audio decoded", detail.c_str());
}

void Player::after_cycle(int result, int samples)
{
    if (result == 0 || result == SV_ERR_INVALID_FRAME || result == SV_ERR_TIMEOUT) {
        feedback_events(samples);
        report_stream(true);
        // The position note is sent only when the scaled offset changes, not on every block.
        const int offset = std::min(position_range, static_cast<int>(position_range * stream.position));
        if (offset != last_position) {
            last_position = offset;
            quiet_simple(SV_NOTE_POSITION, offset, position_range);
        }
        int hundredths = stream.tc_hundredths;
        // Hundredths are rounded down to a multiple of granularity, e.g. 47 becomes 25 with 25, so
        // timecode notes come only on crossing a step; 100 leaves them as they are.
        if (granularity != 100)
            hundredths -= hundredths % granularity;
        const int tc[4] = {stream.tc_hours, stream.tc_minutes, stream.tc_seconds, hundredths};
        if (!std::equal(tc, tc + 4, last_tc)) {
            std::copy(tc, tc + 4, last_tc);
            sv_message m{};
            m.code = SV_NOTE_TIMECODE;
            std::copy(tc, tc + 4, m.n);
            quiet(m);
        }
        if (wake_owed)
            wake_client(now().total_us());
        return;
    }
    // What was gathered for the output (and what the resampler still holds) is written
    // before the end is reported; a write that fails here is reported by the output like
    // any other.
    write_converter_tail();
    flush_batch();
    // Only an input that decoded nothing and started from the beginning is an error.
    if (input.decoded == 0 && !input.skipped)
        report_no_audio(result);
    set_state(SV_STATE_END_OF_STREAM);
    // Close-at-end: the output plays out in its own time while the player goes on serving
    // commands (drain_step), so a stop in the last second of a track is heard at once.
    draining = (mode & SV_MODE_CLOSE_AT_END) && output.open;
}

int Player::drain_step()
{
    // Leaving the end state, or an output closed elsewhere, stops the drain; -1 means no further
    // step.
    if (!draining || state != SV_STATE_END_OF_STREAM || !output.open) {
        draining = false;
        return -1;
    }
    int ms = 0;
    const auto &d = output.module->entry.d.output;
    // While the output still holds audio the player waits half its latency, 1 to 20 ms: 300 ms
    // left gives 20, 10 ms gives 5.
    if ((output.capabilities & SV_OUTPUT_CAP_LATENCY) && d.get_latency
        && d.get_latency(output.instance, &ms) >= 0 && ms > 0)
        return std::clamp(ms / 2, 1, 20);
    // Nothing left to play (or an output that cannot tell: its drain waits for it).
    control_output(SV_CTL_DRAIN);
    close_output();
    draining = false;
    return -1;
}

} // namespace sv
