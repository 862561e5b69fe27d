/*
 * Internal structures of the MPEG audio decoder core (not part of its interface).
 */
#ifndef SONVOX_MODULES_CODEC_MPEG_MPA_INTERNAL_H
#define SONVOX_MODULES_CODEC_MPEG_MPA_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "mpa_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The SSE2 and AVX2/FMA paths exist on x86-64 with GCC or Clang (their files are compiled
 * with the matching -m flags); the plain C path everywhere. */
#if defined(__GNUC__) && defined(__x86_64__)
#define MPA_HAVE_X86_PATHS 1
#else
#define MPA_HAVE_X86_PATHS 0
#endif

#if defined(__GNUC__)
#define MPA_ALIGN(n) __attribute__((aligned(n)))
#define MPA_LIKELY(x) __builtin_expect(!!(x), 1)
#define MPA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define MPA_ALWAYS_INLINE __attribute__((always_inline))
#define MPA_NOINLINE __attribute__((noinline))
/* two and four floats as one value (GCC's generic vectors, on any processor) */
typedef float mpa_f2 __attribute__((vector_size(8)));
typedef float mpa_f4 __attribute__((vector_size(16)));
/* complete unrolling of a short loop with a constant count (its arrays become registers) */
#define MPA_PRAGMA(x) _Pragma(#x)
#define MPA_UNROLL MPA_PRAGMA(GCC unroll 36)
#else
#define MPA_ALIGN(n)
#define MPA_LIKELY(x) (x)
#define MPA_UNLIKELY(x) (x)
#define MPA_ALWAYS_INLINE
#define MPA_NOINLINE
#define MPA_UNROLL
#endif

/* ---- Constant tables (built once, read-only afterwards) ---- */

typedef struct mpa_huff_source
{
    const uint16_t *codes;
    const uint8_t *lengths;
    int size; /* values per axis */
    int linbits;
} mpa_huff_source;

extern const mpa_huff_source mpa_huff_sources[32];
extern const mpa_huff_source mpa_huff_count1_a;

/* A Huffman lookup table of 16-bit entries: a root table indexed by the next
 * MPA_HUFF_ROOT_BITS bits, then sub-tables for longer codes and a list of the root's other
 * entries. Root entries:
 * - below MPA_HUFF_SLOW, a whole pair: bits 0..5 the bits it takes (code and sign bits),
 *   bits 6..15 (x + 15) * 31 + y + 15 (the values with their signs; mpa_tables.pair_pow43
 *   has them requantised);
 * - else entry e - MPA_HUFF_SLOW after the root, of the kinds the sub-tables hold:
 *   - MPA_HUFF_CODE set: a code whose signs (or linbits) follow: bits 0..3 |x|, bits 4..7
 *     |y|, bits 8..12 the code length (0: no such code);
 *   - MPA_HUFF_SUB set: a sub-table at bits 0..11 (after the root), indexed by the next
 *     bits 12..14 bits. */
#define MPA_HUFF_ROOT_BITS 11
#define MPA_HUFF_SLOW (961u << 6)
#define MPA_HUFF_CODE 0x4000u
#define MPA_HUFF_SUB 0x8000u
typedef struct mpa_huff_lut
{
    const uint16_t *entries;
    int linbits;
} mpa_huff_lut;

/* a Layer II grouped code beyond the last valid one */
#define MPA_L2_NO_GROUP 0xFFFFu

/* Count1 tables (A and B) indexed by the next MPA_COUNT1_BITS bits: bits 0..7 the four
 * values, two bits each (0, 1 for +1, 2 for -1), bits 8..11 the bits taken with the signs. */
#define MPA_COUNT1_BITS 10

typedef struct mpa_tables
{
    mpa_huff_lut huff[32];
    uint16_t count1[2][1 << MPA_COUNT1_BITS];
    float count1_values[256][4];    /* the four values of a count1 entry's low byte */
    float pow43[8207];              /* |v|^(4/3) for v = 0..8206 */
    float pair_pow43[31 * 31][2];   /* sign(v) |v|^(4/3) of pairs (x, y), -15..15, at [(x + 15) * 31 + y + 15] */
    float scf12[64];                /* Layer I/II scale factors 2^(1 - i/3) */
    uint16_t l2_grouped[3][1024];   /* Layer II codes of 3, 5 and 9 steps: v0 | v1 << 4 | v2 << 8 */
    float l2_factor[17][64][2];     /* Layer II sample factors by class and scale factor (mpa_layer12.c) */
    float imdct_win[4][36];         /* long windows by block type (2 unused), with the signs of
                                       the IMDCT's unfolding: negated from index 9 on */
    float imdct_win_s[12];          /* short window, negated from index 3 on */
    float aa_cs[8], aa_ca[8];       /* antialias butterflies */
    float is_ratio[7][2];           /* MPEG-1 intensity stereo kl, kr for is_pos 0..6 */
    float is_lsf[2][32][2];         /* MPEG-2 intensity stereo kl, kr by scale, is_pos */
    float synth_coef[32][16];       /* synthesis window by output sample (see mpa_dsp_impl.h) */
    unsigned char synth_row[32][2]; /* the DCT coefficients each output sample reads */
    int best_path;                  /* the fastest path of this processor, or the forced one */
} mpa_tables;

extern const mpa_tables *mpa_get_tables(void);

/* Layout of the subband samples of one frame: subband m of slot k at
 * [m * MPA_SB_STRIDE + k]; 36 slots at most, plus room for whole vectors. */
#define MPA_SB_STRIDE 48
/* Synthesis results: output sample n of slot k at [n * MPA_RES_STRIDE + k]. */
#define MPA_RES_STRIDE 48
/* Synthesis history: 32 DCT coefficient rows (and a row of zeros) over time; the newest
 * MPA_HIST_KEEP slots of the previous call come first, this call's slots after them. */
#define MPA_HIST_KEEP 16
#define MPA_HIST_ROW 64

/* Synthesis state of one channel. */
typedef struct mpa_synth
{
    MPA_ALIGN(64) float hist[33][MPA_HIST_ROW];
} mpa_synth;

void mpa_synth_reset(mpa_synth *s);

/* The signal processing of one instruction set. */
typedef struct mpa_dsp
{
    const char *name;
    /* Alias reduction of one granule's 576 lines over the first sblimit subbands. */
    void (*antialias)(const mpa_tables *t, float *xr, int sblimit);
    /* IMDCT, overlap and frequency inversion of one granule and channel (mpa_dsp_impl.h):
     * xr readable to 582 values, ov [18][32], output slots of subband sb at
     * out[sb * MPA_SB_STRIDE], 24 of room. */
    void (*hybrid)(const mpa_tables *t, const float *xr, float *ov, float *out, int out_stride, int sblimit, int bt,
                   int mixed);
    /* Synthesis of nslots subband vectors of one channel into res (mpa_dsp_impl.h), and of a
     * second one when s1 is not NULL. */
    void (*synth)(const mpa_tables *t, mpa_synth *s0, const float *in0, float *res0, mpa_synth *s1, const float *in1,
                  float *res1, int nslots, int shift);
    /* Rounds and clips res0 (and res1, interleaved after it, when not NULL) to 16 bits:
     * nslots slots of per_slot samples (a multiple of 8). */
    void (*pcm_out)(const float *res0, const float *res1, int nslots, int per_slot, int16_t *pcm);
    /* Mid-side stereo of n lines: l = (l + r) / sqrt(2), r = (l - r) / sqrt(2). */
    void (*mid_side)(float *l, float *r, int n);
    /* The parsers of Layer II and Layer III frames compiled for this path (below). */
    int (*decode_layer2)(mpa_decoder *d, const mpa_header *h);
    int (*decode_layer3)(mpa_decoder *d, const mpa_header *h, const uint8_t *main, int main_bytes);
} mpa_dsp;

enum { MPA_PATH_C = 0, MPA_PATH_SSE2 = 1, MPA_PATH_AVX2 = 2, MPA_PATH_COUNT = 3 };

/* The functions of path p, or NULL when this build or this processor does not have it. */
const mpa_dsp *mpa_dsp_for(int path);
/* Makes decoder d use path p (the default is the processor's fastest, or the one named by
 * the environment variable SONVOX_MPA_PATH: c, sse2 or avx2). -1 when not available. */
int mpa_set_path(mpa_decoder *d, int path);

/* The plain C transforms (the reference the vector paths follow lane by lane):
 * out[j] = sum_k in[k] cos(j (2k+1) pi/64), 32 points; and the DCT-IV kernels of the
 * 36- and 12-point IMDCT, y[n] = sum_k x[k] cos(pi/(2N) (n+1/2)(2k+1)) for N = 18, 6. */
void mpa_dct32(const float *in, float *out);
void mpa_dct4_18(const float *in, float *out);
void mpa_dct4_6(const float *in, float *out);
/* The portable mid-side stereo (the vector paths end with it). */
void mpa_mid_side_c(float *l, float *r, int n);

/* ---- Bit readers over byte buffers followed by MPA_READ_PAD zero bytes ---- */

/* Readers load whole words: up to 16 bytes past the last byte of data they decode. */
#define MPA_READ_PAD 32
typedef struct mpa_bits
{
    const uint8_t *data;
    uint32_t pos; /* bit position */
    uint32_t end; /* bit limit */
} mpa_bits;

static inline uint32_t mpa_peek32(const mpa_bits *b)
{
    const uint8_t *p = b->data + (b->pos >> 3);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8); /* the buffers keep 8 readable bytes past their data */
    v = __builtin_bswap64(v);
    return (uint32_t)((v << (b->pos & 7)) >> 32);
#else
    uint32_t w = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    uint32_t r = b->pos & 7;
    if (r)
        w = (w << r) | (p[4] >> (8 - r));
    return w;
#endif
}

/* The 8 bytes at p as a big-endian number. */
static inline uint64_t mpa_load_be64(const uint8_t *p)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | p[i];
    return v;
#endif
}

/* The 64 bits at bit position pos of data, first bit in the most significant place
 * (the buffer has 8 readable bytes past the byte of pos). */
static inline uint64_t mpa_peek64(const uint8_t *data, uint32_t pos)
{
    const uint8_t *p = data + (pos >> 3);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v) << (pos & 7);
#else
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | p[i];
    return v << (pos & 7);
#endif
}

/* Reads n bits (0..24); past the limit it returns zeros and stays at the limit. */
static inline uint32_t mpa_get_bits(mpa_bits *b, int n)
{
    if (n == 0)
        return 0;
    if (MPA_UNLIKELY(b->pos + (uint32_t)n > b->end)) {
        b->pos = b->end;
        return 0;
    }
    uint32_t v = mpa_peek32(b) >> (32 - n);
    b->pos += (uint32_t)n;
    return v;
}

/* ---- Decoder object ---- */

#define MPA_RESERVOIR 4096
#define MPA_MAX_FRAME 2900 /* Layer I 448 kbit/s at 32 kHz is 672 bytes; II/III 1441 */

typedef struct mpa_l3_granule_ch
{
    int part2_3_length;
    int big_values;
    int global_gain;
    int scalefac_compress;
    int window_switching;
    int block_type;
    int mixed_block;
    int table_select[3];
    int subblock_gain[3];
    int region0_count;
    int region1_count;
    int preflag;
    int scalefac_scale;
    int count1table_select;
} mpa_l3_granule_ch;

typedef struct mpa_l3_side
{
    int main_data_begin;
    int scfsi[2][4];
    mpa_l3_granule_ch gr[2][2];
} mpa_l3_side;

struct mpa_decoder
{
    /* settings */
    int channel_selection;
    int downsampling;
    float *eq[2]; /* 32 gains per channel, or NULL */

    /* frame reader */
    int have_word; /* `word` holds 4 bytes already read from the input */
    uint32_t word;
    int body_ready; /* `frame` holds the body of the frame whose header is `word` */
    int in_sync;
    int64_t bytes_read;
    mpa_header hdr;

    /* frame bytes after the header (Layer I/II) or the side information (Layer III) */
    MPA_ALIGN(16) uint8_t frame[MPA_MAX_FRAME + MPA_READ_PAD];

    /* Layer III bit reservoir: linear buffer of main data, `res_len` valid bytes */
    uint8_t reservoir[MPA_RESERVOIR + MPA_READ_PAD];
    int res_len;
    int res_valid; /* bytes of main data received since the last reset */

    /* Layer III state */
    mpa_l3_side side;
    int sf_l[2][22];    /* scale factors of long bands */
    int sf_s[2][13][3]; /* scale factors of short bands by window */
    int is_max_l[22];   /* MPEG-2 intensity stereo: illegal position per band */
    int is_max_s[13][3];
    MPA_ALIGN(64) float xr[2][576 + 8]; /* 8 more: the IMDCT reads whole vectors */
    MPA_ALIGN(64) float overlap[2][18][32];
    int nonzero[2]; /* count of spectral lines that may be nonzero */

    /* subband samples of one frame by channel (layout: MPA_SB_STRIDE) */
    MPA_ALIGN(64) float sb[2][32][MPA_SB_STRIDE];
    /* synthesis results by channel (layout: MPA_RES_STRIDE) */
    MPA_ALIGN(64) float res[2][32][MPA_RES_STRIDE];

    mpa_synth synth[2];
    const mpa_dsp *dsp;
};

int mpa_decode_layer1(mpa_decoder *d, const mpa_header *h);
void mpa_l2_make_factors(const float *scf, float factor[17][64][2]);
int mpa_decode_layer2(mpa_decoder *d, const mpa_header *h);
int mpa_decode_layer2_avx2(mpa_decoder *d, const mpa_header *h);
/* Decodes the granules of one frame into d->sb; returns 0 or SV_ERR_INVALID_FRAME.
 * `main` points at main_data_begin bytes before the frame's own main data. */
int mpa_decode_layer3(mpa_decoder *d, const mpa_header *h, const uint8_t *main, int main_bytes);
int mpa_decode_layer3_avx2(mpa_decoder *d, const mpa_header *h, const uint8_t *main, int main_bytes);
int mpa_l3_read_side_info(mpa_decoder *d, const mpa_header *h, const uint8_t *side);
void mpa_l3_reset(mpa_decoder *d);
#ifdef __cplusplus
}
#endif

#endif
