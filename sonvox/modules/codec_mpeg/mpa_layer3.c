/*
 * Layer III: side information, scale factors, Huffman decoding, requantisation,
 * stereo processing, reordering and frequency inversion; the alias reduction and the
 * IMDCT with overlap are in mpa_layer3_imdct.c.
 */
#include <math.h>

#include "mpa_internal.h"

/* This file is compiled once more for the AVX2 path (mpa_parse_avx2.c), which renames the
 * decoding function and leaves out what is only called once per frame. */
#ifndef MPA_PARSE
#define MPA_PARSE(name) name
#endif

/* Scale factor band widths: long and short, by sampling frequency index
 * (44.1, 48, 32, 22.05, 24, 16, 11.025, 12, 8 kHz). */
static const unsigned char k_width_l[9][22] = {
    {4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158},
    {4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192},
    {4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 18, 22, 26, 32, 38, 46, 54, 62, 70, 76, 36},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
    {12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 76, 90, 2, 2, 2, 2, 2},
};
static const unsigned char k_width_s[9][13] = {
    {4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56},  {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66},
    {4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12},  {4, 4, 4, 6, 6, 8, 10, 14, 18, 26, 32, 42, 18},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 32, 44, 12}, {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
    {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18}, {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
    {8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26},
};
static const unsigned char k_pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
static const unsigned char k_slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};
static const unsigned char k_nr_sfb[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

typedef struct band_index
{
    int l[23]; /* start line of long band i; l[22] = 576 */
    int s[14]; /* start of short band i within one window; s[13] = 192 */
    int ws[13];
} band_index;

static void make_bands(int sr, band_index *bi)
{
    bi->l[0] = 0;
    for (int i = 0; i < 22; i++)
        bi->l[i + 1] = bi->l[i] + k_width_l[sr][i];
    bi->s[0] = 0;
    for (int i = 0; i < 13; i++) {
        bi->s[i + 1] = bi->s[i] + k_width_s[sr][i];
        bi->ws[i] = k_width_s[sr][i];
    }
}

#ifndef MPA_PARSE_VARIANT
void mpa_l3_reset(mpa_decoder *d)
{
    memset(d->overlap, 0, sizeof d->overlap);
    memset(d->sf_l, 0, sizeof d->sf_l);
    memset(d->sf_s, 0, sizeof d->sf_s);
}

int mpa_l3_read_side_info(mpa_decoder *d, const mpa_header *h, const uint8_t *side)
{
    mpa_bits b = {side, 0, (uint32_t)(h->side_info_bytes - (h->protection ? 2 : 0)) * 8};
    mpa_l3_side *si = &d->side;
    int nch = h->channels;
    int lsf = h->level != 1;
    int ngr = lsf ? 1 : 2;

    if (!lsf) {
        si->main_data_begin = (int)mpa_get_bits(&b, 9);
        mpa_get_bits(&b, nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ch++)
            for (int k = 0; k < 4; k++)
                si->scfsi[ch][k] = (int)mpa_get_bits(&b, 1);
    } else {
        si->main_data_begin = (int)mpa_get_bits(&b, 8);
        mpa_get_bits(&b, nch == 1 ? 1 : 2);
        memset(si->scfsi, 0, sizeof si->scfsi);
    }
    for (int gr = 0; gr < ngr; gr++) {
        for (int ch = 0; ch < nch; ch++) {
            mpa_l3_granule_ch *g = &si->gr[gr][ch];
            g->part2_3_length = (int)mpa_get_bits(&b, 12);
            g->big_values = (int)mpa_get_bits(&b, 9);
            if (g->big_values > 288)
                return SV_ERR_INVALID_FRAME;
            g->global_gain = (int)mpa_get_bits(&b, 8);
            g->scalefac_compress = (int)mpa_get_bits(&b, lsf ? 9 : 4);
            g->window_switching = (int)mpa_get_bits(&b, 1);
            if (g->window_switching) {
                g->block_type = (int)mpa_get_bits(&b, 2);
                if (g->block_type == 0)
                    return SV_ERR_INVALID_FRAME;
                g->mixed_block = (int)mpa_get_bits(&b, 1);
                g->table_select[0] = (int)mpa_get_bits(&b, 5);
                g->table_select[1] = (int)mpa_get_bits(&b, 5);
                g->table_select[2] = 0;
                for (int w = 0; w < 3; w++)
                    g->subblock_gain[w] = (int)mpa_get_bits(&b, 3);
                g->region0_count = 7;
                g->region1_count = 36;
            } else {
                g->block_type = 0;
                g->mixed_block = 0;
                for (int r = 0; r < 3; r++)
                    g->table_select[r] = (int)mpa_get_bits(&b, 5);
                g->subblock_gain[0] = g->subblock_gain[1] = g->subblock_gain[2] = 0;
                g->region0_count = (int)mpa_get_bits(&b, 4);
                g->region1_count = (int)mpa_get_bits(&b, 3);
            }
            g->preflag = lsf ? 0 : (int)mpa_get_bits(&b, 1);
            g->scalefac_scale = (int)mpa_get_bits(&b, 1);
            g->count1table_select = (int)mpa_get_bits(&b, 1);
            for (int r = 0; r < 3; r++) {
                int ts = g->table_select[r];
                if (ts == 4 || ts == 14)
                    return SV_ERR_INVALID_FRAME;
            }
        }
    }
    return 0;
}

#endif

/* MPEG-1 scale factors of one granule and channel. */
static void read_sf_mpeg1(mpa_decoder *d, mpa_bits *b, const mpa_l3_granule_ch *g, int gr, int ch)
{
    int slen1 = k_slen[0][g->scalefac_compress], slen2 = k_slen[1][g->scalefac_compress];
    int *sl = d->sf_l[ch];
    if (g->window_switching && g->block_type == 2) {
        int sfb = 0;
        if (g->mixed_block) {
            for (int i = 0; i < 8; i++)
                sl[i] = (int)mpa_get_bits(b, slen1);
            sfb = 3;
        }
        for (; sfb < 12; sfb++) {
            int n = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; w++)
                d->sf_s[ch][sfb][w] = (int)mpa_get_bits(b, n);
        }
        for (int w = 0; w < 3; w++)
            d->sf_s[ch][12][w] = 0;
        return;
    }
    static const int group_start[5] = {0, 6, 11, 16, 21};
    for (int k = 0; k < 4; k++) {
        if (gr == 1 && d->side.scfsi[ch][k])
            continue; /* kept from granule 0 */
        int n = k < 2 ? slen1 : slen2;
        for (int i = group_start[k]; i < group_start[k + 1]; i++)
            sl[i] = (int)mpa_get_bits(b, n);
    }
    sl[21] = 0;
}

/* MPEG-2 / 2.5 scale factors; for the intensity-coded right channel also the illegal
 * positions. Returns the preflag. */
static int read_sf_lsf(mpa_decoder *d, mpa_bits *b, const mpa_l3_granule_ch *g, int ch, int is_right)
{
    int sfc = g->scalefac_compress;
    int slen[4], tab, preflag = 0;
    if (!is_right) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            tab = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            slen[3] = 0;
            tab = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            slen[2] = 0;
            slen[3] = 0;
            tab = 2;
            preflag = 1;
        }
    } else {
        int isfc = sfc >> 1;
        if (isfc < 180) {
            slen[0] = isfc / 36;
            slen[1] = (isfc % 36) / 6;
            slen[2] = (isfc % 36) % 6;
            slen[3] = 0;
            tab = 3;
        } else if (isfc < 244) {
            isfc -= 180;
            slen[0] = (isfc % 64) >> 4;
            slen[1] = (isfc % 16) >> 2;
            slen[2] = isfc % 4;
            slen[3] = 0;
            tab = 4;
        } else {
            isfc -= 244;
            slen[0] = isfc / 3;
            slen[1] = isfc % 3;
            slen[2] = 0;
            slen[3] = 0;
            tab = 5;
        }
    }
    int blocknr = (g->window_switching && g->block_type == 2) ? (g->mixed_block ? 2 : 1) : 0;
    int seq[45], maxv[45];
    int k = 0;
    for (int p = 0; p < 4; p++) {
        int n = k_nr_sfb[tab][blocknr][p];
        for (int j = 0; j < n && k < 45; j++, k++) {
            seq[k] = (int)mpa_get_bits(b, slen[p]);
            maxv[k] = (1 << slen[p]) - 1;
        }
    }
    for (; k < 45; k++)
        seq[k] = maxv[k] = 0;

    if (blocknr == 0) {
        for (int i = 0; i < 21; i++) {
            d->sf_l[ch][i] = seq[i];
            if (is_right)
                d->is_max_l[i] = maxv[i];
        }
        d->sf_l[ch][21] = 0;
        if (is_right)
            d->is_max_l[21] = maxv[20];
    } else {
        int k0 = 0, sfb0 = 0;
        if (blocknr == 2) {
            for (int i = 0; i < 6; i++) {
                d->sf_l[ch][i] = seq[i];
                if (is_right)
                    d->is_max_l[i] = maxv[i];
            }
            k0 = 6;
            sfb0 = 3;
        }
        for (int sfb = sfb0; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++, k0++) {
                d->sf_s[ch][sfb][w] = seq[k0];
                if (is_right)
                    d->is_max_s[sfb][w] = maxv[k0];
            }
        for (int w = 0; w < 3; w++) {
            d->sf_s[ch][12][w] = 0;
            if (is_right)
                d->is_max_s[12][w] = d->is_max_s[11][w];
        }
    }
    return preflag;
}

/* 2^(q/4), built from the exponent bits (0 below the normal range, clamped above) */
static inline float gain_q(int q)
{
    static const float quarter[4] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
    int e = (q >> 2) + 127;
    if (e <= 0)
        return 0.0f;
    if (e > 254)
        e = 254;
    uint32_t bits = (uint32_t)e << 23;
    float p2;
    memcpy(&p2, &bits, 4);
    return quarter[q & 3] * p2;
}

/* The requantisation of one granule and channel as runs of lines with one gain: run k ends
 * before line end[k] and has the gain exponent q[k] (gain 2^(q/4)), or no gain (silent). */
typedef struct gain_runs
{
    int end[42];
    int q[42];
    unsigned char silent[42];
    int count;
} gain_runs;

static void make_gain_runs(const mpa_decoder *d, const mpa_l3_granule_ch *g, int ch, int preflag, const band_index *bi,
                           gain_runs *r)
{
    int shift = 2 * (1 + g->scalefac_scale);
    int gg = g->global_gain - 210;
    int long_end; /* lines coded with long bands */
    if (g->window_switching && g->block_type == 2)
        long_end = g->mixed_block ? 36 : 0;
    else
        long_end = 576;
    int n = 0, pos = 0;
    for (int sfb = 0; sfb < 22 && pos < long_end; sfb++) {
        pos = bi->l[sfb + 1] < long_end ? bi->l[sfb + 1] : long_end;
        r->end[n] = pos;
        r->q[n] = gg - shift * (d->sf_l[ch][sfb] + (preflag ? k_pretab[sfb] : 0));
        r->silent[n++] = 0;
    }
    if (long_end < 576) {
        int sfb = long_end ? 3 : 0;
        int start = 3 * bi->s[sfb];
        if (start > pos) {
            /* MPEG-2.5 at 8 kHz: the short bands of a mixed block start after the long
             * ones end; the lines between have no scale factor band and stay silent */
            r->end[n] = start;
            r->q[n] = 0;
            r->silent[n++] = 1;
        }
        for (; sfb < 13; sfb++)
            for (int w = 0; w < 3; w++) {
                start += bi->ws[sfb];
                r->end[n] = start;
                r->q[n] = gg - 8 * g->subblock_gain[w] - shift * d->sf_s[ch][sfb][w];
                r->silent[n++] = 0;
            }
    }
    r->count = n;
}

/* The first line of the next gain run at or after line i: updates *run and *gain. */
static inline int next_run(const gain_runs *r, int i, int *run, float *gain)
{
    int k = *run;
    while (k < r->count && r->end[k] <= i)
        k++;
    *run = k;
    if (k == r->count) {
        *gain = 0.0f;
        return 576;
    }
    *gain = r->silent[k] ? 0.0f : gain_q(r->q[k]);
    return r->end[k];
}

/* Value v of a pair (0..15) requantised, with its linbits (for 15 in a table that has them)
 * and sign from the bits of w after the first *used ones. */
static inline float escaped_value(const mpa_tables *t, int v, uint64_t w, int *used, int linbits)
{
    if (v == 0)
        return 0.0f;
    if (v == 15 && linbits) {
        v += (int)((w << *used) >> (64 - linbits));
        *used += linbits;
    }
    float r = (w << *used) >> 63 ? -t->pow43[v] : t->pow43[v];
    ++*used;
    return r;
}

/* The pair whose root entry e (read from w, the 64 bits at pos) is a longer code, or a
 * code whose signs or linbits follow it: o[0], o[1]; returns the new position, or
 * UINT32_MAX for no code. Code, linbits and signs take at most 19 + 2 * 14 bits, all in w. */
static MPA_NOINLINE uint32_t pair_slow(const mpa_tables *t, const uint16_t *lut, uint64_t w, uint32_t e, uint32_t pos,
                                       int linbits, float gain, float *o)
{
    int used = MPA_HUFF_ROOT_BITS;
    e = lut[(1u << MPA_HUFF_ROOT_BITS) + e - MPA_HUFF_SLOW];
    while (e & MPA_HUFF_SUB) {
        int width = (int)((e >> 12) & 7);
        e = lut[(1u << MPA_HUFF_ROOT_BITS) + (e & 0xFFFu) + ((w << used) >> (64 - width))];
        used += width;
    }
    used = (int)((e >> 8) & 31); /* the whole code */
    if (used == 0)
        return UINT32_MAX;
    o[0] = escaped_value(t, (int)(e & 15), w, &used, linbits) * gain;
    o[1] = escaped_value(t, (int)((e >> 4) & 15), w, &used, linbits) * gain;
    return pos + (uint32_t)used;
}

/* Huffman-decodes and requantises the spectral lines of one granule/channel into xr
 * (576 lines, zeros after the coded ones); returns the count of lines up to the last
 * nonzero one, or -1 on an invalid code. Codes whose sign bits fit the table's index come
 * out of one lookup with their signs; longer codes and escapes take the general path. */
static MPA_NOINLINE int decode_spectrum(const mpa_tables *t, mpa_bits *b, uint32_t end, const mpa_l3_granule_ch *g,
                                        const band_index *bi, const gain_runs *runs, float *xr)
{
    int big_end = g->big_values * 2;
    int r1, r2;
    if (g->window_switching && g->block_type == 2) {
        r1 = 3 * bi->s[3];
        r2 = 576;
    } else if (g->window_switching) {
        r1 = bi->l[8];
        r2 = 576;
    } else {
        int a = g->region0_count + 1;
        int c = g->region0_count + g->region1_count + 2;
        r1 = bi->l[a > 22 ? 22 : a];
        r2 = bi->l[c > 22 ? 22 : c];
    }
    if (r1 > big_end)
        r1 = big_end;
    if (r2 > big_end)
        r2 = big_end;
    int stops[3] = {r1, r2, big_end};

    /* The bits are read through a 64-bit buffer whose top `avail` bits come next (and whose
     * lower bits are the ones after them): a table index is one shift of it, so the chain
     * from one code to the next is a shift, a table load and a shift. It is refilled with
     * the 8 bytes at `next` (the buffers have MPA_READ_PAD bytes after their data). */
    uint32_t pos = b->pos;
    const uint8_t *next = b->data + (pos >> 3);
    uint64_t buf = 0;
    int avail = 0;
#define REFILL()                                                                                                       \
    do {                                                                                                               \
        buf |= mpa_load_be64(next) >> avail;                                                                           \
        next += (63 - avail) >> 3;                                                                                     \
        avail |= 56;                                                                                                   \
    } while (0)
#define SKIP(nbits)                                                                                                    \
    do {                                                                                                               \
        buf <<= (nbits);                                                                                               \
        avail -= (int)(nbits);                                                                                         \
        pos += (uint32_t)(nbits);                                                                                      \
    } while (0)
    REFILL();
    buf <<= pos & 7; /* the bits of the first byte before pos */
    avail -= (int)(pos & 7);

    int run = 0;
    float gain;
    int run_end;
    mpa_f2 gain2; /* the gain for a pair and for a quadruple at once */
    mpa_f4 gain4;
#define NEXT_RUN(at)                                                                                                   \
    do {                                                                                                               \
        run_end = next_run(runs, (at), &run, &gain);                                                                   \
        gain2 = (mpa_f2){gain, gain};                                                                                  \
        gain4 = (mpa_f4){gain, gain, gain, gain};                                                                      \
    } while (0)
    NEXT_RUN(0);
    int i = 0;
    for (int r = 0; r < 3; r++) {
        int stop = stops[r];
        int tab = g->table_select[r];
        if (tab == 0) {
            for (; i < stop; i++)
                xr[i] = 0.0f;
            continue;
        }
        const uint16_t *lut = t->huff[tab].entries;
        const int linbits = t->huff[tab].linbits;
        while (i < stop) {
            if (i >= run_end)
                NEXT_RUN(i);
            /* pairs up to the end of the region or of the gain run, whichever comes first */
            float *o = xr + i, *limit = xr + (stop < run_end ? stop : run_end);
            i = (int)(limit - xr);
            for (; o < limit; o += 2) {
                if (MPA_UNLIKELY(pos >= end)) {
                    i = (int)(o - xr);
                    goto done;
                }
                if (avail < MPA_HUFF_ROOT_BITS)
                    REFILL();
                uint32_t e = lut[buf >> (64 - MPA_HUFF_ROOT_BITS)];
                if (MPA_LIKELY(e < MPA_HUFF_SLOW)) {
                    mpa_f2 v;
                    memcpy(&v, t->pair_pow43[e >> 6], sizeof v);
                    v *= gain2;
                    memcpy(o, &v, sizeof v);
                    SKIP(e & 63);
                    continue;
                }
                if (avail < 47)
                    REFILL();
                uint32_t np = pair_slow(t, lut, buf, e, pos, linbits, gain, o);
                if (np == UINT32_MAX)
                    return -1;
                SKIP(np - pos);
            }
        }
    }
    /* count1 region: quadruples of -1/0/1, each with its signs in one lookup */
    const uint16_t *c1 = t->count1[g->count1table_select];
    while (i <= 572 && pos < end) {
        if (avail < MPA_COUNT1_BITS)
            REFILL();
        uint32_t e = c1[buf >> (64 - MPA_COUNT1_BITS)];
        SKIP(e >> 8);
        if (pos > end)
            break; /* the last quadruple ran past the data: dropped */
        const float *q = t->count1_values[e & 255];
        float *o = xr + i;
        if (MPA_LIKELY(i + 4 <= run_end)) {
            mpa_f4 v;
            memcpy(&v, q, sizeof v);
            v *= gain4;
            memcpy(o, &v, sizeof v);
        } else {
            /* a gain run ends inside: each pair with its own gain */
            if (i >= run_end)
                NEXT_RUN(i);
            o[0] = q[0] * gain;
            o[1] = q[1] * gain;
            if (i + 2 >= run_end)
                NEXT_RUN(i + 2);
            o[2] = q[2] * gain;
            o[3] = q[3] * gain;
        }
        i += 4;
    }
#undef REFILL
#undef SKIP
#undef NEXT_RUN
done:;
    b->pos = pos;
    int n = i;
    memset(xr + n, 0, sizeof(float) * (size_t)(576 - n));
    while (n > 0 && xr[n - 1] == 0.0f)
        n--;
    return n;
}

/* Intensity position of one band: fills kl/kr and returns 1 when legal. */
static int is_factors(const mpa_tables *t, const mpa_header *h, const mpa_l3_granule_ch *g, int pos, int maxv,
                      float *kl, float *kr)
{
    if (h->level == 1) {
        if (pos >= 7)
            return 0;
        *kl = t->is_ratio[pos][0];
        *kr = t->is_ratio[pos][1];
        return 1;
    }
    if (pos == maxv)
        return 0;
    int scale = g->scalefac_compress & 1;
    if (pos > 31)
        pos = 31;
    *kl = t->is_lsf[scale][pos][0];
    *kr = t->is_lsf[scale][pos][1];
    return 1;
}

static void band_stereo(const mpa_tables *t, const mpa_dsp *dsp, const mpa_header *h, const mpa_l3_granule_ch *g,
                        float *l, float *r, int start, int len, int use_is, int pos, int maxv, int ms)
{
    float kl, kr;
    if (use_is && is_factors(t, h, g, pos, maxv, &kl, &kr)) {
        for (int i = start; i < start + len; i++) {
            float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
        }
    } else if (ms) {
        dsp->mid_side(l + start, r + start, len);
    }
}

static int any_nonzero(const float *x, int start, int len)
{
    for (int i = start; i < start + len; i++)
        if (x[i] != 0.0f)
            return 1;
    return 0;
}

/* Intensity position of the top band (long 21, short 12), which has no scale factor of its
 * own: it follows the band below it. When that band is itself below the intensity bound
 * (the right channel has values there), MPEG-1 codes the top band as plain/mid-side
 * stereo, while MPEG-2 uses position 0 (both channels get the full value); the reference
 * output of the conformance streams is decoded this way. Returns whether the band is
 * intensity coded; fills *pos and *maxv. */
static int top_band_position(int lsf, int below, int last, int below_pos, int below_max, int *pos, int *maxv)
{
    if (below > last) {
        *pos = below_pos;
        *maxv = below_max;
        return 1;
    }
    if (lsf && below == last) {
        *pos = 0;
        *maxv = -1; /* always legal */
        return 1;
    }
    return 0;
}

static int last_nonzero_long(const float *r, const band_index *bi, int nbands)
{
    for (int sfb = nbands - 1; sfb >= 0; sfb--)
        if (any_nonzero(r, bi->l[sfb], bi->l[sfb + 1] - bi->l[sfb]))
            return sfb;
    return -1;
}

/* Mid-side and intensity stereo of one granule. Intensity coding starts above the last
 * band in which the right channel has a nonzero value (per window for short blocks);
 * bands with an illegal position fall back to mid-side (when on) or plain stereo. */
static void stereo(const mpa_tables *t, mpa_decoder *d, const mpa_header *h, const mpa_l3_granule_ch *g,
                   const band_index *bi)
{
    float *l = d->xr[0], *r = d->xr[1];
    int ms = (h->mode_extension & 2) != 0;
    int is = (h->mode_extension & 1) != 0;
    int lsf = h->level != 1;

    if (!is) {
        if (!ms)
            return;
        int n = d->nonzero[0] > d->nonzero[1] ? d->nonzero[0] : d->nonzero[1];
        band_stereo(t, d->dsp, h, g, l, r, 0, n, 0, 0, 0, 1);
        d->nonzero[0] = d->nonzero[1] = n;
        return;
    }

    if (g->window_switching && g->block_type == 2) {
        int sfb0 = g->mixed_block ? 3 : 0;
        int short_nonzero = 0;
        for (int w = 0; w < 3; w++) {
            int last = sfb0 - 1;
            for (int sfb = 12; sfb >= sfb0; sfb--) {
                if (any_nonzero(r, 3 * bi->s[sfb] + w * bi->ws[sfb], bi->ws[sfb])) {
                    last = sfb;
                    break;
                }
            }
            if (last >= sfb0)
                short_nonzero = 1;
            for (int sfb = sfb0; sfb < 13; sfb++) {
                int pos = d->sf_s[1][sfb][w];
                int maxv = lsf ? d->is_max_s[sfb][w] : 7;
                int use = sfb > last;
                if (sfb == 12)
                    use =
                        top_band_position(lsf, 11, last, d->sf_s[1][11][w], lsf ? d->is_max_s[11][w] : 7, &pos, &maxv);
                band_stereo(t, d->dsp, h, g, l, r, 3 * bi->s[sfb] + w * bi->ws[sfb], bi->ws[sfb], use, pos, maxv, ms);
            }
        }
        if (g->mixed_block) {
            /* the long bands are intensity coded only when no short band has values */
            int nlong = lsf ? 6 : 8;
            int last = short_nonzero ? nlong : last_nonzero_long(r, bi, nlong);
            for (int sfb = 0; sfb < nlong; sfb++) {
                int pos = d->sf_l[1][sfb];
                int maxv = lsf ? d->is_max_l[sfb] : 7;
                band_stereo(t, d->dsp, h, g, l, r, bi->l[sfb], bi->l[sfb + 1] - bi->l[sfb], sfb > last, pos, maxv, ms);
            }
        }
    } else {
        int last = last_nonzero_long(r, bi, 22);
        for (int sfb = 0; sfb < 22; sfb++) {
            int pos = d->sf_l[1][sfb];
            int maxv = lsf ? d->is_max_l[sfb] : 7;
            int use = sfb > last;
            if (sfb == 21)
                use = top_band_position(lsf, 20, last, d->sf_l[1][20], lsf ? d->is_max_l[20] : 7, &pos, &maxv);
            band_stereo(t, d->dsp, h, g, l, r, bi->l[sfb], bi->l[sfb + 1] - bi->l[sfb], use, pos, maxv, ms);
        }
    }
    d->nonzero[0] = d->nonzero[1] = 576;
}

static void reorder_short(const band_index *bi, const mpa_l3_granule_ch *g, float *xr)
{
    float tmp[576];
    int sfb0 = g->mixed_block ? 3 : 0;
    int base = 3 * bi->s[sfb0];
    int j = base;
    for (int sfb = sfb0; sfb < 13; sfb++) {
        int start = 3 * bi->s[sfb], wl = bi->ws[sfb];
        for (int f = 0; f < wl; f++)
            for (int w = 0; w < 3; w++)
                tmp[j++] = xr[start + w * wl + f];
    }
    memcpy(xr + base, tmp + base, sizeof(float) * (size_t)(576 - base));
}

int MPA_PARSE(mpa_decode_layer3)(mpa_decoder *d, const mpa_header *h, const uint8_t *main_data, int main_bytes)
{
    const mpa_tables *t = mpa_get_tables();
    int nch = h->channels;
    int lsf = h->level != 1;
    int ngr = lsf ? 1 : 2;
    int sr = h->level == 1 ? h->sampling_index : h->level == 2 ? 3 + h->sampling_index : 6 + h->sampling_index;
    band_index bi;
    make_bands(sr, &bi);
    mpa_bits b = {main_data, 0, (uint32_t)main_bytes * 8};

    for (int gr = 0; gr < ngr; gr++) {
        for (int ch = 0; ch < nch; ch++) {
            const mpa_l3_granule_ch *g = &d->side.gr[gr][ch];
            uint32_t part_start = b.pos;
            uint32_t part_end = part_start + (uint32_t)g->part2_3_length;
            if (part_end > b.end)
                part_end = b.end;
            int preflag = g->preflag;
            if (lsf) {
                int is_right = ch == 1 && h->mode == 1 && (h->mode_extension & 1);
                preflag = read_sf_lsf(d, &b, g, ch, is_right);
            } else {
                read_sf_mpeg1(d, &b, g, gr, ch);
            }
            int n = 0;
            if (b.pos < part_end) {
                gain_runs runs;
                make_gain_runs(d, g, ch, preflag, &bi, &runs);
                n = decode_spectrum(t, &b, part_end, g, &bi, &runs, d->xr[ch]);
                if (n < 0)
                    return SV_ERR_INVALID_FRAME;
            } else {
                memset(d->xr[ch], 0, sizeof(float) * 576);
            }
            d->nonzero[ch] = n;
            b.pos = part_end;
        }

        if (nch == 2 && h->mode == 1)
            stereo(t, d, h, &d->side.gr[gr][1], &bi);

        for (int ch = 0; ch < nch; ch++) {
            const mpa_l3_granule_ch *g = &d->side.gr[gr][ch];
            float *xr = d->xr[ch];
            int bt = g->window_switching ? g->block_type : 0;
            int sblimit;
            if (bt == 2) {
                reorder_short(&bi, g, xr);
                sblimit = 32;
                if (g->mixed_block)
                    d->dsp->antialias(t, xr, 2);
            } else {
                sblimit = (d->nonzero[ch] + 17) / 18;
                sblimit = sblimit < 32 ? sblimit + 1 : 32;
                d->dsp->antialias(t, xr, sblimit);
            }
            d->dsp->hybrid(t, xr, &d->overlap[ch][0][0], (float *)d->sb[ch] + 18 * gr, MPA_SB_STRIDE, sblimit, bt,
                           g->window_switching && g->mixed_block);
        }
    }
    return 0;
}
