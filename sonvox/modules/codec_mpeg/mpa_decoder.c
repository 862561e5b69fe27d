/*
 * MPEG audio decoder core: the decoder object, the frame reader and the output stage
 * (equaliser, channel selection, downsampling, synthesis).
 */
#include <math.h>
#include <stdlib.h>

#include "mpa_internal.h"

/* Decodes MPEG audio one frame per call from a caller's read callback into interleaved 16-bit PCM.
   The decoder keeps enough state to resume a call that a negative read cut short: the pending
   header word, whether the body is already in d->frame, and whether the stream is in sync.
   mpa_decode_frame finds a header, reads the body and, when out of sync, checks that a valid
   header follows. It then decodes the layer (Layer III through the bit reservoir), and render
   applies equaliser gains and the downsampling cutoff before the dsp synthesis and PCM output. The
   setters only store values that the next frame reads, and mpa_reset clears stream state but keeps
   them. */
mpa_decoder *mpa_new(void)
{
    /* The tables' best_path chooses the dsp variant a new decoder starts with; mpa_set_path can
       replace it later. */
    const mpa_tables *t = mpa_get_tables();
    /* the vector paths like whole cache lines; the size must be a multiple of the alignment */
    size_t size = (sizeof(mpa_decoder) + 63) & ~(size_t)63;
    mpa_decoder *d = (mpa_decoder *)aligned_alloc(64, size);
    if (!d)
        return NULL;
    /* Zeroing gives the default settings: channel_selection 0 (stereo), downsampling 0 and both eq
       pointers NULL. */
    memset(d, 0, size);
    d->dsp = mpa_dsp_for(t->best_path);
    mpa_reset(d);
    return d;
}

int mpa_set_path(mpa_decoder *d, int path)
{
    /* When mpa_dsp_for returns NULL for an unknown path, this returns -1 and keeps the current
       dsp. */
    const mpa_dsp *dsp = mpa_dsp_for(path);
    if (!dsp)
        return -1;
    d->dsp = dsp;
    return 0;
}

void mpa_synth_reset(mpa_synth *s)
{
    memset(s->hist, 0, sizeof s->hist);
}

void mpa_free(mpa_decoder *d)
{
    if (!d)
        return;
    /* The equaliser tables are separate malloc blocks, so they are freed before the decoder
       itself. */
    mpa_remove_equalizer(d);
    free(d);
}

void mpa_reset(mpa_decoder *d)
{
    d->have_word = 0;
    d->word = 0;
    d->body_ready = 0;
    d->in_sync = 0;
    d->bytes_read = 0;
    d->res_len = 0;
    /* With res_valid 0, a Layer III frame whose main_data_begin is above zero is output as silence
       until enough new main data has arrived. */
    d->res_valid = 0;
    memset(d->reservoir, 0, sizeof d->reservoir);
    mpa_l3_reset(d);
    mpa_synth_reset(&d->synth[0]);
    mpa_synth_reset(&d->synth[1]);
}

int mpa_set_channel_selection(mpa_decoder *d, int selection)
{
    if (selection < 0 || selection > 3)
        return SV_ERR_INVALID_PARAMETERS;
    d->channel_selection = selection;
    return 0;
}

int mpa_get_channel_selection(const mpa_decoder *d)
{
    return d->channel_selection;
}

int mpa_set_downsampling(mpa_decoder *d, int downsampling)
{
    if (downsampling < 0 || downsampling > 2)
        return SV_ERR_INVALID_PARAMETERS;
    d->downsampling = downsampling;
    return 0;
}

int mpa_get_downsampling(const mpa_decoder *d)
{
    return d->downsampling;
}

int mpa_set_equalizer(mpa_decoder *d, const signed char values[64])
{
    /* An existing table is reused, so a second call only overwrites the gains. */
    float *t0 = d->eq[0] ? d->eq[0] : (float *)malloc(32 * sizeof(float));
    float *t1 = d->eq[1] ? d->eq[1] : (float *)malloc(32 * sizeof(float));
    /* On failure both tables are freed, including ones set by an earlier call, so no equaliser
       stays active. */
    if (!t0 || !t1) {
        free(t0);
        free(t1);
        d->eq[0] = d->eq[1] = NULL;
        return SV_ERR_OUT_OF_MEMORY;
    }
    /* Values 0..31 go to the first channel's table and 32..63 to the second (i & 31 indexes within
       it). */
    for (int i = 0; i < 64; i++) {
        int v = values[i];
        /* v 32 gives 2.0, v -32 gives 1 / 2 = 0.5, v 0 gives 1.0. */
        float g = v >= 0 ? 1.0f + v / 32.0f : 1.0f / (1.0f - v / 32.0f);
        (i < 32 ? t0 : t1)[i & 31] = g;
    }
    d->eq[0] = t0;
    d->eq[1] = t1;
    return 0;
}

void mpa_remove_equalizer(mpa_decoder *d)
{
    free(d->eq[0]);
    free(d->eq[1]);
    d->eq[0] = d->eq[1] = NULL;
}

int mpa_get_equalizer(const mpa_decoder *d, signed char values[64])
{
    if (!d->eq[0] || !d->eq[1]) {
        memset(values, 0, 64);
        return SV_ERR_NO_SUCH_PROPERTY;
    }
    for (int i = 0; i < 64; i++) {
        float g = d->eq[i >> 5][i & 31];
        /* Inverts the set formula: g 0.5 gives (1 - 2) * 32 = -32. */
        float v = g >= 1.0f ? (g - 1.0f) * 32.0f : (1.0f - 1.0f / g) * 32.0f;
        long r = lrintf(v);
        if (r > 127)
            r = 127;
        if (r < -128)
            r = -128;
        values[i] = (signed char)r;
    }
    return 0;
}

int mpa_memory_read(void *ctx, void *buf, int size)
{
    mpa_memory_input *in = (mpa_memory_input *)ctx;
    if (size <= 0)
        return 0;
    /* pos is compared first so that size - pos cannot wrap. A request longer than what remains
       consumes the rest and returns 0, the end of input. */
    if (in->pos > in->size || in->size - in->pos < (size_t)size) {
        in->pos = in->size;
        return 0;
    }
    memcpy(buf, in->data + in->pos, (size_t)size);
    in->pos += (size_t)size;
    return size;
}

/* Reads exactly n bytes: n on success, 0 at the end of input, or a negative error. */
static int read_exact(mpa_decoder *d, mpa_read_fn read, void *ctx, void *buf, int n)
{
    /* A short positive count counts as the end of input, and bytes_read grows only by complete
       reads. */
    int r = read(ctx, buf, n);
    if (r < 0)
        return r;
    if (r != n)
        return 0;
    d->bytes_read += n;
    return n;
}

/* Example: downsampling 2 at 44100 Hz gives shift 2 (11025 Hz out), at 22050 Hz shift 1, and at
   11025 Hz shift 0. */
static int output_shift(const mpa_decoder *d, int frequency)
{
    if (d->downsampling == 0)
        return 0;
    if (frequency >= 32000)
        return d->downsampling;
    if (frequency >= 16000 && d->downsampling == 2)
        return 1;
    return 0;
}

/* Turns the nslots subband vectors of the frame into PCM. */
static void render(mpa_decoder *d, const mpa_tables *t, const mpa_header *h, int nslots, int shift, int16_t *pcm)
{
    const mpa_dsp *dsp = d->dsp;
    int nch = h->channels;
    int sel = nch == 1 ? 0 : d->channel_selection;
    /* Example: shift 1 keeps subbands 0..15. */
    int keep = 32 >> shift; /* subbands below the output Nyquist frequency */

    for (int ch = 0; ch < nch; ch++) {
        const float *eq = d->eq[ch];
        /* A channel with no equaliser and no cutoff is left untouched. */
        if (!eq && keep == 32)
            continue;
        for (int m = 0; m < 32; m++) {
            float g = m >= keep ? 0.0f : eq ? eq[m] : 1.0f;
            if (g == 1.0f)
                continue;
            float *row = d->sb[ch][m];
            for (int s = 0; s < nslots; s++)
                row[s] *= g;
        }
    }

    /* Both channels go through one synth call when stereo output is selected. */
    if (nch == 2 && sel == 0) {
        dsp->synth(t, &d->synth[0], &d->sb[0][0][0], &d->res[0][0][0], &d->synth[1], &d->sb[1][0][0], &d->res[1][0][0],
                   nslots, shift);
        dsp->pcm_out(&d->res[0][0][0], &d->res[1][0][0], nslots, keep, pcm);
        return;
    }
    /* Selections 1 and 3 use channel 0 and selection 2 uses channel 1. */
    int ch = sel == 2 ? 1 : 0;
    /* The mix overwrites sb[0] in place, so it no longer holds the first channel alone. */
    if (sel == 3) {
        /* both channels mixed: the average of the subband samples, synthesised once */
        for (int m = 0; m < 32; m++)
            for (int s = 0; s < nslots; s++)
                d->sb[0][m][s] = 0.5f * (d->sb[0][m][s] + d->sb[1][m][s]);
    }
    dsp->synth(t, &d->synth[ch], &d->sb[ch][0][0], &d->res[ch][0][0], NULL, NULL, NULL, nslots, shift);
    dsp->pcm_out(&d->res[ch][0][0], NULL, nslots, keep, pcm);
}

int mpa_decode_frame(mpa_decoder *d, mpa_read_fn read, void *ctx, int16_t *pcm, mpa_frame_info *info)
{
    const mpa_tables *t = mpa_get_tables();
    uint8_t b4[4];
    uint32_t w;
    int r;

    /* 1. search for a valid header. A read that fails keeps what was assembled so far
     * (the bytes of the search window, a header, a header and its body), so that an
     * input that answers "not yet" (SV_ERR_TIMEOUT while a network stream refills)
     * loses no frame: the next call goes on where this one stopped. */
    int immediate = 1;
    /* A word saved by an interrupted or rejected earlier call is searched from first. */
    if (d->have_word) {
        w = d->word;
        d->have_word = 0;
    } else {
        r = read_exact(d, read, ctx, b4, 4);
        if (r <= 0)
            return r < 0 ? r : SV_ERR_END_OF_STREAM;
        w = (uint32_t)b4[0] << 24 | (uint32_t)b4[1] << 16 | (uint32_t)b4[2] << 8 | b4[3];
    }
    mpa_header h;
    while (mpa_parse_header(w, &h) != 0) {
        /* A body saved earlier belongs to a header being discarded. */
        d->body_ready = 0;
        r = read_exact(d, read, ctx, b4, 1);
        if (r < 0) {
            /* The search window is saved so the next call slides on from the same bytes. */
            d->have_word = 1;
            d->word = w;
            d->in_sync = 0;
            return r;
        }
        if (r == 0)
            return SV_ERR_END_OF_STREAM;
        w = (w << 8) | b4[0];
        immediate = 0;
    }
    /* Skipped bytes mean this frame must be confirmed by the header after it. */
    if (!immediate)
        d->in_sync = 0;

    /* 2. the rest of the frame */
    int body = h.frame_bytes - 4;
    /* frame_bytes includes the 4 header bytes already consumed. */
    if (body > MPA_MAX_FRAME || body < h.side_info_bytes) {
        d->in_sync = 0;
        d->body_ready = 0;
        return SV_ERR_INVALID_FRAME;
    }
    /* body_ready is set only when an earlier call read this body but failed on the confirming
       read. */
    if (!d->body_ready) {
        r = read_exact(d, read, ctx, d->frame, body);
        if (r < 0) {
            d->have_word = 1;
            d->word = w;
            return r;
        }
        if (r == 0)
            return SV_ERR_END_OF_STREAM; /* truncated last frame */
    }
    d->body_ready = 0;
    /* The zero bytes after the body mean reads past its end see zeros. */
    memset(d->frame + body, 0, MPA_READ_PAD);

    /* 3. confirm the frame by the header that follows it */
    if (!d->in_sync) {
        /* Reaching the end of input here (r == 0) accepts the frame unconfirmed. A successful read
           is kept in d->word for the next call. */
        r = read_exact(d, read, ctx, b4, 4);
        if (r < 0) {
            d->have_word = 1;
            d->word = w;
            /* The body is kept so the next call does not read it again. */
            d->body_ready = 1;
            return r;
        }
        if (r > 0) {
            uint32_t next = (uint32_t)b4[0] << 24 | (uint32_t)b4[1] << 16 | (uint32_t)b4[2] << 8 | b4[3];
            d->have_word = 1;
            d->word = next;
            if (mpa_parse_header(next, NULL) != 0) {
                d->res_valid = 0; /* the reservoir no longer continues */
                return SV_ERR_INVALID_FRAME;
            }
            d->in_sync = 1;
        }
    }

    d->hdr = h;
    int shift = output_shift(d, h.frequency);
    int out_ch = (h.channels == 2 && d->channel_selection == 0) ? 2 : 1;
    /* Example: 1152 samples gives 36 slots, and with shift 2 the output is 288 samples per
       channel. */
    int nslots = h.samples / 32;
    int samples = h.samples >> shift;
    int silent = 0;
    int err = 0;

    if (h.layer == 1) {
        err = mpa_decode_layer1(d, &h);
    } else if (h.layer == 2) {
        err = d->dsp->decode_layer2(d, &h);
    } else {
        /* A protected frame has a 2-byte CRC before the side information. */
        const uint8_t *side = d->frame + (h.protection ? 2 : 0);
        err = mpa_l3_read_side_info(d, &h, side);
        if (err == 0) {
            const uint8_t *main_data = d->frame + h.side_info_bytes;
            int main_bytes = body - h.side_info_bytes;
            int begin = d->side.main_data_begin;
            /* On overflow only the newest 512 bytes at most are kept before appending. */
            if (d->res_len + main_bytes > MPA_RESERVOIR) {
                int keep = d->res_len < 512 ? d->res_len : 512;
                memmove(d->reservoir, d->reservoir + d->res_len - keep, (size_t)keep);
                d->res_len = keep;
            }
            /* The frame's main data starts begin bytes back from the old end. Example: res_len 300
               and begin 100 give start 200, and the decoder gets 100 + main_bytes bytes. */
            int start = d->res_len - begin;
            /* Those bytes must have arrived since the last break in continuity, which res_valid
               counts. */
            int enough = d->res_valid >= begin && start >= 0;
            memcpy(d->reservoir + d->res_len, main_data, (size_t)main_bytes);
            d->res_len += main_bytes;
            memset(d->reservoir + d->res_len, 0, MPA_READ_PAD);
            /* The cap keeps res_valid from overflowing on long streams. */
            if (d->res_valid < (1 << 20))
                d->res_valid += main_bytes;
            if (enough)
                err = d->dsp->decode_layer3(d, &h, d->reservoir + start, begin + main_bytes);
            else
                silent = 1;
        }
    }
    if (err) {
        /* A failed Layer III frame breaks the reservoir chain for the frames after it. */
        if (h.layer == 3)
            d->res_valid = 0;
        return SV_ERR_INVALID_FRAME;
    }

    if (silent)
        memset(pcm, 0, sizeof(int16_t) * (size_t)(samples * out_ch));
    else
        render(d, t, &h, nslots, shift, pcm);

    if (info) {
        info->header = h;
        info->out_channels = out_ch;
        info->out_frequency = h.frequency >> shift;
        info->samples_per_channel = samples;
        info->silent = silent;
        info->bytes_read = d->bytes_read;
    }
    /* The same value is reported in info->samples_per_channel. */
    return samples;
}
