/*
 * Layer I and Layer II: bit allocation, scale factors and requantisation of the
 * subband samples.
 */
#include "mpa_internal.h"

/* This file is compiled once more for the AVX2 path (mpa_parse_avx2.c), which renames the
 * Layer II decoding function and leaves out the rest. */
#ifndef MPA_PARSE
#define MPA_PARSE(name) name
#endif

#ifndef MPA_PARSE_VARIANT
/* ---- Layer I ---- */

int mpa_decode_layer1(mpa_decoder *d, const mpa_header *h)
{
    const mpa_tables *t = mpa_get_tables();
    mpa_bits b = {d->frame + (h->protection ? 2 : 0), 0, 0};
    b.end = (uint32_t)(h->frame_bytes - 4 - (h->protection ? 2 : 0)) * 8;
    int nch = h->channels;
    int bound = h->mode == 1 ? 4 + 4 * h->mode_extension : 32;
    if (nch == 1)
        bound = 32;
    int alloc[2][32];
    float scale[2][32];

    for (int sb = 0; sb < 32; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            if (sb >= bound && ch == 1) {
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            int a = (int)mpa_get_bits(&b, 4);
            if (a == 15)
                return SV_ERR_INVALID_FRAME;
            alloc[ch][sb] = a;
        }
    }
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < nch; ch++)
            scale[ch][sb] = alloc[ch][sb] ? t->scf12[mpa_get_bits(&b, 6)] : 0.0f;

    for (int s = 0; s < 12; s++) {
        for (int sb = 0; sb < 32; sb++) {
            for (int ch = 0; ch < nch; ch++) {
                int a = alloc[ch][sb];
                if (!a) {
                    d->sb[ch][sb][s] = 0.0f;
                    continue;
                }
                if (sb >= bound && ch == 1)
                    continue; /* set with channel 0 */
                int nb = a + 1;
                int steps = (1 << nb) - 1;
                int v = (int)mpa_get_bits(&b, nb);
                float frac = (float)(2 * v - steps + 1) / (float)steps;
                d->sb[ch][sb][s] = frac * scale[ch][sb];
                if (sb >= bound && nch == 2)
                    d->sb[1][sb][s] = frac * scale[1][sb]; /* shared sample */
            }
        }
    }
    return 0;
}

#endif

/* ---- Layer II ---- */

/* Quantisation classes: steps, bits per sample (0 = grouped three to a code of
 * `group_bits`, split by the table mpa_tables.l2_grouped[group]). */
typedef struct l2_class
{
    int steps;
    int bits;
    int group_bits;
    int group;
    double inv; /* 1 / steps */
} l2_class;

static const l2_class k_classes[18] = {
    {3, 0, 5, 0, 1.0 / 3},          {5, 0, 7, 1, 1.0 / 5},          {7, 3, 0, 0, 1.0 / 7},
    {9, 0, 10, 2, 1.0 / 9},         {15, 4, 0, 0, 1.0 / 15},        {31, 5, 0, 0, 1.0 / 31},
    {63, 6, 0, 0, 1.0 / 63},        {127, 7, 0, 0, 1.0 / 127},      {255, 8, 0, 0, 1.0 / 255},
    {511, 9, 0, 0, 1.0 / 511},      {1023, 10, 0, 0, 1.0 / 1023},   {2047, 11, 0, 0, 1.0 / 2047},
    {4095, 12, 0, 0, 1.0 / 4095},   {8191, 13, 0, 0, 1.0 / 8191},   {16383, 14, 0, 0, 1.0 / 16383},
    {32767, 15, 0, 0, 1.0 / 32767}, {65535, 16, 0, 0, 1.0 / 65535}, {0, 0, 0, 0, 0.0},
};
#ifndef MPA_PARSE_VARIANT
/* The factors of sample v of class c with scale factor index i: v * f[0] + f[1] is
 * (2v - steps + 1) / steps * 2^(1 - i/3). */
void mpa_l2_make_factors(const float *scf, float factor[17][64][2])
{
    for (int c = 0; c < 17; c++)
        for (int i = 0; i < 64; i++) {
            double sc = scf[i];
            factor[c][i][0] = (float)(2.0 * sc * k_classes[c].inv);
            factor[c][i][1] = (float)((1.0 - k_classes[c].steps) * sc * k_classes[c].inv);
        }
}

#endif

/* class indexes into k_classes */
enum { C3, C5, C7, C9, C15, C31, C63, C127, C255, C511, C1023, C2047, C4095, C8191, C16383, C32767, C65535 };

/* One row of an allocation table: bits of the allocation field and the class of each
 * allocation value 1 .. 2^bits - 1. */
typedef struct l2_row
{
    int nbal;
    signed char cls[15];
} l2_row;

static const l2_row k_row_a0 = {
    4, {C3, C7, C15, C31, C63, C127, C255, C511, C1023, C2047, C4095, C8191, C16383, C32767, C65535}};
static const l2_row k_row_a1 = {4,
                                {C3, C5, C7, C9, C15, C31, C63, C127, C255, C511, C1023, C2047, C4095, C8191, C65535}};
static const l2_row k_row_a2 = {3, {C3, C5, C7, C9, C15, C31, C65535}};
static const l2_row k_row_a3 = {2, {C3, C5, C65535}};
static const l2_row k_row_c0 = {
    4, {C3, C5, C9, C15, C31, C63, C127, C255, C511, C1023, C2047, C4095, C8191, C16383, C32767}};
static const l2_row k_row_c1 = {3, {C3, C5, C9, C15, C31, C63, C127}};
static const l2_row k_row_l0 = {4,
                                {C3, C5, C7, C9, C15, C31, C63, C127, C255, C511, C1023, C2047, C4095, C8191, C16383}};
static const l2_row k_row_l1 = {3, {C3, C5, C9, C15, C31, C63, C127}};
static const l2_row k_row_l2 = {2, {C3, C5, C9}};

/* Picks the allocation table: fills rows[0..sblimit) and returns sblimit. */
static int l2_table(const mpa_header *h, const l2_row **rows)
{
    int sblimit;
    if (h->level != 1) {
        sblimit = 30;
        for (int sb = 0; sb < 30; sb++)
            rows[sb] = sb < 4 ? &k_row_l0 : sb < 11 ? &k_row_l1 : &k_row_l2;
        return sblimit;
    }
    int per_channel = h->bitrate / h->channels;
    if (per_channel <= 48) {
        sblimit = h->frequency == 32000 ? 12 : 8;
        for (int sb = 0; sb < sblimit; sb++)
            rows[sb] = sb < 2 ? &k_row_c0 : &k_row_c1;
        return sblimit;
    }
    sblimit = (per_channel <= 80 || h->frequency == 48000) ? 27 : 30;
    for (int sb = 0; sb < sblimit; sb++)
        rows[sb] = sb < 3 ? &k_row_a0 : sb < 11 ? &k_row_a1 : sb < 23 ? &k_row_a2 : &k_row_a3;
    return sblimit;
}

/* The samples of one coded subband (and channel, or both channels above the bound). */
typedef struct l2_job
{
    float *out[2]; /* the subband's 36 samples in each channel */
    float mul[2][3], add[2][3];
    int channels;
    int bits; /* per sample; 0: grouped */
    int group_bits, group;
    uint32_t offset; /* bit offset of its samples within each of the 12 groups */
} l2_job;

/* The 32 bits at bit position p of the frame (its data is followed by zero padding, so the
 * 8 bytes a peek loads are always readable) */
static inline uint32_t peek_at(const uint8_t *data, uint32_t p)
{
    mpa_bits b = {data, p, 0};
    return mpa_peek32(&b);
}

/* The 12 groups of three samples of every job. Every group of the frame has the same
 * layout (a job's bits at the same offset), so each job is read on its own, group after
 * group, with its factors at hand. With `checked`, bits past the end of the frame read as
 * zeros (a frame too short for its allocation). */
static inline MPA_ALWAYS_INLINE int l2_samples(const mpa_tables *t, const mpa_bits *b, const l2_job *jobs, int njobs,
                                               uint32_t group_bits, int checked)
{
    const uint8_t *data = b->data;
    for (int j = 0; j < njobs; j++) {
        const l2_job *job = &jobs[j];
        const int n = job->bits;
        uint32_t p = b->pos + job->offset;
        int v[36];
        /* one loop per kind of job, so that nothing is decided per group */
        if (n == 0) {
            const uint16_t *split = t->l2_grouped[job->group];
            const int gb = job->group_bits;
            for (int gr = 0; gr < 12; gr++, p += group_bits) {
                uint32_t code = checked && p + (uint32_t)gb > b->end ? 0 : peek_at(data, p) >> (32 - gb);
                unsigned g = split[code];
                if (g == MPA_L2_NO_GROUP)
                    return SV_ERR_INVALID_FRAME;
                v[3 * gr] = (int)(g & 15);
                v[3 * gr + 1] = (int)((g >> 4) & 15);
                v[3 * gr + 2] = (int)(g >> 8);
            }
        } else if (checked) {
            for (int gr = 0; gr < 12; gr++, p += group_bits)
                for (int k = 0; k < 3; k++) {
                    uint32_t q = p + (uint32_t)(k * n);
                    v[3 * gr + k] = q + (uint32_t)n <= b->end ? (int)(peek_at(data, q) >> (32 - n)) : 0;
                }
        } else if (n <= 10) {
            /* the three samples in one 32-bit peek */
            const int drop = 32 - n;
            for (int gr = 0; gr < 12; gr++, p += group_bits) {
                uint32_t w = peek_at(data, p);
                v[3 * gr] = (int)(w >> drop);
                v[3 * gr + 1] = (int)((w << n) >> drop);
                v[3 * gr + 2] = (int)((w << 2 * n) >> drop);
            }
        } else {
            const int drop = 32 - n;
            for (int gr = 0; gr < 12; gr++, p += group_bits) {
                v[3 * gr] = (int)(peek_at(data, p) >> drop);
                v[3 * gr + 1] = (int)(peek_at(data, p + (uint32_t)n) >> drop);
                v[3 * gr + 2] = (int)(peek_at(data, p + 2 * (uint32_t)n) >> drop);
            }
        }
        /* a third of the frame (12 samples) has one factor */
        for (int c = 0; c < job->channels; c++)
            for (int part = 0; part < 3; part++) {
                const float m = job->mul[c][part], a = job->add[c][part];
                float *o = job->out[c] + 12 * part;
                const int *vp = v + 12 * part;
                for (int k = 0; k < 12; k++)
                    o[k] = (float)vp[k] * m + a;
            }
    }
    return 0;
}

int MPA_PARSE(mpa_decode_layer2)(mpa_decoder *d, const mpa_header *h)
{
    const mpa_tables *t = mpa_get_tables();
    mpa_bits b = {d->frame + (h->protection ? 2 : 0), 0, 0};
    b.end = (uint32_t)(h->frame_bytes - 4 - (h->protection ? 2 : 0)) * 8;
    int nch = h->channels;
    const l2_row *rows[32];
    int sblimit = l2_table(h, rows);
    int bound = (h->mode == 1 && nch == 2) ? 4 + 4 * h->mode_extension : sblimit;
    if (bound > sblimit)
        bound = sblimit;

    signed char cls[2][32];
    unsigned char scfsi[2][32];
    unsigned char scale[2][3][32]; /* scale factor indexes */

    for (int sb = 0; sb < sblimit; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            if (sb >= bound && ch == 1) {
                cls[1][sb] = cls[0][sb];
                continue;
            }
            int a = (int)mpa_get_bits(&b, rows[sb]->nbal);
            cls[ch][sb] = a ? rows[sb]->cls[a - 1] : -1;
        }
    }
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++)
            scfsi[ch][sb] = cls[ch][sb] >= 0 ? (unsigned char)mpa_get_bits(&b, 2) : 0;
    for (int sb = 0; sb < sblimit; sb++) {
        for (int ch = 0; ch < nch; ch++) {
            if (cls[ch][sb] < 0)
                continue;
            int s0, s1, s2;
            switch (scfsi[ch][sb]) {
            case 0:
                s0 = (int)mpa_get_bits(&b, 6);
                s1 = (int)mpa_get_bits(&b, 6);
                s2 = (int)mpa_get_bits(&b, 6);
                break;
            case 1:
                s0 = s1 = (int)mpa_get_bits(&b, 6);
                s2 = (int)mpa_get_bits(&b, 6);
                break;
            case 2: s0 = s1 = s2 = (int)mpa_get_bits(&b, 6); break;
            default:
                s0 = (int)mpa_get_bits(&b, 6);
                s1 = s2 = (int)mpa_get_bits(&b, 6);
                break;
            }
            scale[ch][0][sb] = (unsigned char)s0;
            scale[ch][1][sb] = (unsigned char)s1;
            scale[ch][2][sb] = (unsigned char)s2;
        }
    }

    /* The samples, in the order of the bitstream: one job per coded subband and channel
     * (above the bound one for both channels), with the factors of its class and scale
     * factors (mpa_tables.l2_factor), by third of the frame. */
    l2_job jobs[64];
    int njobs = 0;
    uint32_t group_bits = 0;
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < nch; ch++) {
            float *row = d->sb[ch][sb];
            if (sb >= sblimit || cls[ch][sb] < 0) {
                /* a copy of constant zeros: memset of this size becomes a slow "rep stos" */
                static const struct
                {
                    float v[36];
                } zeros;
                memcpy(row, &zeros, sizeof zeros);
                continue;
            }
            if (ch == 1 && sb >= bound)
                continue; /* a job of channel 0 */
            const l2_class *q = &k_classes[cls[ch][sb]];
            const float(*factor)[2] = t->l2_factor[cls[ch][sb]];
            l2_job *job = &jobs[njobs++];
            job->bits = q->bits;
            job->group_bits = q->group_bits;
            job->group = q->group;
            job->channels = (nch == 2 && sb >= bound) ? 2 : 1;
            for (int c = 0; c < job->channels; c++) {
                int chc = ch + c;
                job->out[c] = d->sb[chc][sb];
                for (int part = 0; part < 3; part++) {
                    job->mul[c][part] = factor[scale[chc][part][sb]][0];
                    job->add[c][part] = factor[scale[chc][part][sb]][1];
                }
            }
            job->offset = group_bits;
            group_bits += (uint32_t)(q->bits ? 3 * q->bits : q->group_bits);
        }
    /* a frame that holds all its samples (every valid one) is read without bounds checks */
    if (b.pos + 12 * group_bits <= b.end)
        return l2_samples(t, &b, jobs, njobs, group_bits, 0);
    return l2_samples(t, &b, jobs, njobs, group_bits, 1);
}
