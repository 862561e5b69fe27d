/*
 * Constant tables of the decoder, built once on first use and shared read-only by all
 * decoder objects.
 */
#include <math.h>
#include <pthread.h>
#include <stdlib.h>

#include "mpa_internal.h"

extern const int32_t mpa_synth_window_half[256];

static mpa_tables g_tables;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;

/* Storage for all Huffman lookup tables (sizes checked while building). */
static uint16_t g_huff_storage[32768];
static int g_huff_used;
static int g_huff_failed;

/* Builds the lookup table for codes whose first `consumed` bits equal `prefix`, with an
 * index width of `width` bits, at `base`, of code entries and sub-table pointers (the
 * root's entries are turned into whole pairs afterwards); recursive for longer codes.
 * Returns entries used below base (the table itself plus its sub-tables). */
static int huff_build(const mpa_huff_source *src, uint32_t prefix, int consumed, int width, int base, int table_start)
{
    int n = src->size * src->size;
    int size = 1 << width;
    int next = base + size;
    if (next > (int)(sizeof g_huff_storage / sizeof g_huff_storage[0])) {
        g_huff_failed = 1;
        return size;
    }
    for (int i = 0; i < size; i++)
        g_huff_storage[base + i] = MPA_HUFF_CODE; /* code length 0: no such code */
    for (int i = 0; i < n; i++) {
        int len = src->lengths[i];
        uint32_t code = src->codes[i];
        if (len <= consumed || len > consumed + width || (code >> (len - consumed)) != prefix)
            continue;
        int x = i / src->size, y = i % src->size;
        int rem = len - consumed;
        int after = width - rem; /* index bits after the code */
        uint32_t idx = (code & ((1u << rem) - 1)) << after;
        for (uint32_t k = 0; k < (1u << after); k++)
            g_huff_storage[base + idx + k] = (uint16_t)(MPA_HUFF_CODE | x | y << 4 | len << 8);
    }
    /* sub-tables for codes longer than consumed + width */
    for (uint32_t slot = 0; slot < (uint32_t)size; slot++) {
        if (g_huff_storage[base + slot] != MPA_HUFF_CODE)
            continue;
        int maxlen = 0;
        uint32_t sub_prefix = (prefix << width) | slot;
        for (int i = 0; i < n; i++) {
            int len = src->lengths[i];
            if (len > consumed + width && (uint32_t)(src->codes[i] >> (len - consumed - width)) == sub_prefix
                && len > maxlen)
                maxlen = len;
        }
        if (maxlen == 0)
            continue;
        int sub_width = maxlen - consumed - width;
        if (sub_width > 6)
            sub_width = 6;
        int off = next - table_start - (1 << MPA_HUFF_ROOT_BITS); /* from the end of the root */
        if (off >= 4096) {
            g_huff_failed = 1;
            continue;
        }
        g_huff_storage[base + slot] = (uint16_t)(MPA_HUFF_SUB | (sub_width << 12) | off);
        next += huff_build(src, sub_prefix, consumed + width, sub_width, next, table_start);
    }
    return next - base;
}

/* The same root width for every table (the decoder's shift is a constant), wide enough
 * for the common codes with their signs. A root entry whose code is followed by its sign
 * bits within the index, and that is not an escape (15 in a table with linbits), becomes
 * a whole pair; the others (longer codes, sub-table pointers, no code) move to a list
 * after the sub-tables and the root keeps their place in it. */
static void make_lut(mpa_huff_lut *lut, const mpa_huff_source *src)
{
    const int root = MPA_HUFF_ROOT_BITS;
    int base = g_huff_used;
    int used = huff_build(src, 0, 0, root, base, base);
    int list = base + used; /* the moved entries */
    int listed = 0;
    for (uint32_t slot = 0; slot < (1u << root); slot++) {
        uint16_t o = g_huff_storage[base + slot];
        int len = (o >> 8) & 31, x = o & 15, y = (o >> 4) & 15;
        int signs = (x != 0) + (y != 0);
        int escape = src->linbits && (x == 15 || y == 15);
        if (!(o & MPA_HUFF_SUB) && len > 0 && !escape && len + signs <= root) {
            int bit = root - len, sx = x, sy = y;
            if (x && ((slot >> --bit) & 1))
                sx = -x;
            if (y && ((slot >> --bit) & 1))
                sy = -y;
            g_huff_storage[base + slot] = (uint16_t)((len + signs) | ((sx + 15) * 31 + sy + 15) << 6);
            continue;
        }
        int k = 0;
        while (k < listed && g_huff_storage[list + k] != o)
            k++;
        if (k == listed) {
            if (list + listed >= (int)(sizeof g_huff_storage / sizeof g_huff_storage[0])) {
                g_huff_failed = 1;
                return;
            }
            g_huff_storage[list + listed++] = o;
        }
        int at = list + k - base - (1 << root); /* from the end of the root */
        if (MPA_HUFF_SLOW + at > 0xFFFF)
            g_huff_failed = 1;
        g_huff_storage[base + slot] = (uint16_t)(MPA_HUFF_SLOW + at);
    }
    g_huff_used += used + listed;
    lut->entries = g_huff_storage + base;
    lut->linbits = src->linbits;
}

/* The count1 tables: table A's codes (at most 6 bits) or table B's 4-bit codes (the
 * inverted value), each followed by the sign bits of its nonzero values. */
static void make_count1(uint16_t *table, const mpa_huff_source *a)
{
    for (uint32_t idx = 0; idx < (1u << MPA_COUNT1_BITS); idx++) {
        int v = -1, len = 0;
        if (a) {
            for (int i = 0; i < 16; i++) {
                int l = a->lengths[i];
                if ((idx >> (MPA_COUNT1_BITS - l)) == a->codes[i]) {
                    v = i;
                    len = l;
                    break;
                }
            }
        } else {
            v = 15 - (int)(idx >> (MPA_COUNT1_BITS - 4));
            len = 4;
        }
        uint16_t e = 0;
        for (int k = 0; k < 4; k++) {
            if (!((v >> (3 - k)) & 1))
                continue;
            int negative = (idx >> (MPA_COUNT1_BITS - 1 - len)) & 1;
            len++;
            e |= (uint16_t)((negative ? 2 : 1) << (2 * k));
        }
        table[idx] = (uint16_t)(e | len << 8);
        if (v < 0)
            g_huff_failed = 1; /* table A is a complete code: every index has one */
    }
}

static double window_value(int i)
{
    if (i == 0)
        return 0.0;
    if (i >= 256)
        return mpa_synth_window_half[i - 256] / 65536.0;
    double v = mpa_synth_window_half[256 - i] / 65536.0;
    return (i % 64 == 0) ? v : -v;
}

extern const mpa_dsp mpa_dsp_c;
#if MPA_HAVE_X86_PATHS
extern const mpa_dsp mpa_dsp_sse2;
extern const mpa_dsp mpa_dsp_avx2;
#endif

static int path_available(int path)
{
    switch (path) {
    case MPA_PATH_C: return 1;
#if MPA_HAVE_X86_PATHS
    case MPA_PATH_SSE2: return 1;
    case MPA_PATH_AVX2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    default: return 0;
    }
}

/* The fastest path this processor has, unless SONVOX_MPA_PATH names another one it has
 * (c, sse2 or avx2: for tests and measurements). */
static int best_path(void)
{
    static const char *const names[MPA_PATH_COUNT] = {"c", "sse2", "avx2"};
    const char *forced = getenv("SONVOX_MPA_PATH");
    if (forced)
        for (int p = 0; p < MPA_PATH_COUNT; p++)
            if (strcmp(forced, names[p]) == 0 && path_available(p))
                return p;
    for (int p = MPA_PATH_COUNT - 1; p > 0; p--)
        if (path_available(p))
            return p;
    return MPA_PATH_C;
}

const mpa_dsp *mpa_dsp_for(int path)
{
    if (path < 0 || path >= MPA_PATH_COUNT || !path_available(path))
        return NULL;
#if MPA_HAVE_X86_PATHS
    if (path == MPA_PATH_AVX2)
        return &mpa_dsp_avx2;
    if (path == MPA_PATH_SSE2)
        return &mpa_dsp_sse2;
#endif
    return &mpa_dsp_c;
}

static void build_tables(void)
{
    mpa_tables *t = &g_tables;

    for (int i = 0; i < 32; i++) {
        const mpa_huff_source *src = &mpa_huff_sources[i];
        if (!src->codes)
            continue;
        if (i > 16 && i != 24 && mpa_huff_sources[i].codes == mpa_huff_sources[i - 1].codes) {
            t->huff[i] = t->huff[i - 1];
            t->huff[i].linbits = src->linbits;
            continue;
        }
        make_lut(&t->huff[i], src);
    }
    make_count1(t->count1[0], &mpa_huff_count1_a);
    make_count1(t->count1[1], NULL);
    static const float unit[4] = {0.0f, 1.0f, -1.0f, 0.0f};
    for (int e = 0; e < 256; e++)
        for (int k = 0; k < 4; k++)
            t->count1_values[e][k] = unit[(e >> (2 * k)) & 3];
    if (g_huff_failed)
        abort(); /* the constant tables above are broken: a build fault */

    for (int i = 0; i < 8207; i++)
        t->pow43[i] = (float)pow((double)i, 4.0 / 3.0);
    for (int x = -15; x <= 15; x++)
        for (int y = -15; y <= 15; y++) {
            t->pair_pow43[(x + 15) * 31 + y + 15][0] = x < 0 ? -t->pow43[-x] : t->pow43[x];
            t->pair_pow43[(x + 15) * 31 + y + 15][1] = y < 0 ? -t->pow43[-y] : t->pow43[y];
        }
    for (int i = 0; i < 64; i++)
        t->scf12[i] = (float)pow(2.0, 1.0 - i / 3.0);
    mpa_l2_make_factors(t->scf12, t->l2_factor);
    static const int group_steps[3] = {3, 5, 9};
    for (int g = 0; g < 3; g++) {
        int s = group_steps[g];
        for (int code = 0; code < 1024; code++)
            t->l2_grouped[g][code] = code >= s * s * s
                                         ? MPA_L2_NO_GROUP
                                         : (uint16_t)(code % s | (code / s % s) << 4 | (code / (s * s)) << 8);
    }

    /* IMDCT windows, with the signs of the unfolding of the DCT-IV output folded in */
    double win_l[4][36];
    for (int i = 0; i < 36; i++)
        win_l[0][i] = sin(M_PI / 36 * (i + 0.5));
    for (int i = 0; i < 36; i++) {
        double v;
        if (i < 18)
            v = sin(M_PI / 36 * (i + 0.5));
        else if (i < 24)
            v = 1.0;
        else if (i < 30)
            v = sin(M_PI / 12 * (i - 18 + 0.5));
        else
            v = 0.0;
        win_l[1][i] = v;
        win_l[3][35 - i] = v;
    }
    for (int i = 0; i < 36; i++)
        win_l[2][i] = win_l[0][i];
    for (int b = 0; b < 4; b++)
        for (int i = 0; i < 36; i++)
            t->imdct_win[b][i] = (float)(i < 9 ? win_l[b][i] : -win_l[b][i]);
    for (int i = 0; i < 12; i++)
        t->imdct_win_s[i] = (float)(i < 3 ? 1.0 : -1.0) * (float)sin(M_PI / 12 * (i + 0.5));

    static const double aa_c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        double sq = sqrt(1.0 + aa_c[i] * aa_c[i]);
        t->aa_cs[i] = (float)(1.0 / sq);
        t->aa_ca[i] = (float)(aa_c[i] / sq);
    }
    for (int p = 0; p < 7; p++) {
        if (p == 6) {
            t->is_ratio[p][0] = 1.0f;
            t->is_ratio[p][1] = 0.0f;
            continue;
        }
        double r = tan(p * M_PI / 12);
        t->is_ratio[p][0] = (float)(r / (1.0 + r));
        t->is_ratio[p][1] = (float)(1.0 / (1.0 + r));
    }
    for (int s = 0; s < 2; s++) {
        double io = s ? 1.0 / sqrt(2.0) : 1.0 / sqrt(sqrt(2.0));
        for (int p = 0; p < 32; p++) {
            double kl = 1.0, kr = 1.0;
            if (p & 1)
                kl = pow(io, (p + 1) / 2);
            else if (p)
                kr = pow(io, p / 2);
            t->is_lsf[s][p][0] = (float)kl;
            t->is_lsf[s][p][1] = (float)kr;
        }
    }

    /* Synthesis window by output sample n: output j < 16 reads coefficients 16 + j and
     * 16 - j, output 31 - j reads 17 + j (the zero row 32 for j = 15) and 15 - j. */
    for (int j = 0; j < 16; j++) {
        t->synth_row[j][0] = (unsigned char)(16 + j);
        t->synth_row[j][1] = (unsigned char)(16 - j);
        t->synth_row[31 - j][0] = (unsigned char)(17 + j);
        t->synth_row[31 - j][1] = (unsigned char)(15 - j);
        for (int i = 0; i < 8; i++) {
            t->synth_coef[j][i] = (float)(32768.0 * window_value(64 * i + j));
            t->synth_coef[j][8 + i] = (float)(-32768.0 * window_value(64 * i + 32 + j));
            t->synth_coef[31 - j][i] = (float)(-32768.0 * window_value(64 * i + 31 - j));
            t->synth_coef[31 - j][8 + i] = (float)(-32768.0 * window_value(64 * i + 63 - j));
        }
    }

    t->best_path = best_path();
}

const mpa_tables *mpa_get_tables(void)
{
    pthread_once(&g_once, build_tables);
    return &g_tables;
}
