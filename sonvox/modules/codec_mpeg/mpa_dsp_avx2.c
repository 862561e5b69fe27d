/*
 * The AVX2/FMA path: eight lanes and fused multiply-adds. This file is compiled with
 * -mavx2 -mfma and only called when the processor has both.
 */
#include <stddef.h>

#include "mpa_internal.h"

#if MPA_HAVE_X86_PATHS
#if !defined(__AVX2__) || !defined(__FMA__)
#error "mpa_dsp_avx2.c must be compiled with -mavx2 -mfma"
#endif
#include <immintrin.h>

typedef __m256 V;
#define VL 8
#define V_ZERO() _mm256_setzero_ps()
#define V_SET1(x) _mm256_set1_ps(x)
#define V_LOAD(p) _mm256_loadu_ps(p)
#define V_STORE(p, v) _mm256_storeu_ps((p), (v))
#define V_ADD(a, b) _mm256_add_ps((a), (b))
#define V_SUB(a, b) _mm256_sub_ps((a), (b))
#define V_MUL(a, b) _mm256_mul_ps((a), (b))
#define V_FMA(a, b, c) _mm256_fmadd_ps((a), (b), (c))
#define V_MULC(a, c) _mm256_mul_ps((a), _mm256_set1_ps(c))
#define V_FMAC(a, c, b) _mm256_fmadd_ps((a), _mm256_set1_ps(c), (b))

/* lanes of subbands 0 and 1 (only the first vector has them) */
static const int32_t k_low2[8] = {-1, -1, 0, 0, 0, 0, 0, 0};
#define V_SELECT_LOW2(sb0, a, b) select_low2((sb0), (a), (b))
static inline V select_low2(int sb0, V a, V b)
{
    if (sb0 != 0)
        return b;
    return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *)k_low2)));
}

/* Transposes the 4x4 blocks inside both 128-bit halves. */
static inline MPA_ALWAYS_INLINE void transpose4x2(V *a, V *b, V *c, V *d)
{
    V t0 = _mm256_unpacklo_ps(*a, *b), t1 = _mm256_unpacklo_ps(*c, *d);
    V t2 = _mm256_unpackhi_ps(*a, *b), t3 = _mm256_unpackhi_ps(*c, *d);
    *a = _mm256_shuffle_ps(t0, t1, 0x44);
    *b = _mm256_shuffle_ps(t0, t1, 0xEE);
    *c = _mm256_shuffle_ps(t2, t3, 0x44);
    *d = _mm256_shuffle_ps(t2, t3, 0xEE);
}

/* Rows r and r + 4 of an 8x8 block, four columns from column k, in the two halves. */
static inline V halves(const float *src, int stride, int r, int k)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + r * stride + k)),
                                _mm_loadu_ps(src + (r + 4) * stride + k), 1);
}

/* The 8x8 block of 8 rows from column k, as 8 column vectors x[0..7]. */
static inline MPA_ALWAYS_INLINE void load_block(const float *src, int stride, int k, V *x)
{
    MPA_UNROLL
    for (int r = 0; r < 4; r++) {
        x[r] = halves(src, stride, r, k);
        x[4 + r] = halves(src, stride, r, k + 4);
    }
    transpose4x2(&x[0], &x[1], &x[2], &x[3]);
    transpose4x2(&x[4], &x[5], &x[6], &x[7]);
}

/* Columns k and k + 1 of eight rows: four rows' pairs in each 128-bit half. */
static inline MPA_ALWAYS_INLINE void load_pairs(const float *src, int stride, int k, V *c0, V *c1)
{
    __m128 r01 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double *)(src + k))), (const __m64 *)(src + stride + k));
    __m128 r23 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double *)(src + 2 * stride + k))),
                              (const __m64 *)(src + 3 * stride + k));
    __m128 r45 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double *)(src + 4 * stride + k))),
                              (const __m64 *)(src + 5 * stride + k));
    __m128 r67 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd((const double *)(src + 6 * stride + k))),
                              (const __m64 *)(src + 7 * stride + k));
    V a = _mm256_insertf128_ps(_mm256_castps128_ps256(r01), r45, 1);
    V b = _mm256_insertf128_ps(_mm256_castps128_ps256(r23), r67, 1);
    *c0 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    *c1 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

/* eight rows of 18 values become 18 vectors (column k across the rows) */
static inline MPA_ALWAYS_INLINE void load_t(const float *src, int stride, V *x)
{
    load_block(src, stride, 0, x);
    load_block(src, stride, 8, x + 8);
    load_pairs(src, stride, 16, x + 16, x + 17);
}

/* 18 columns back into eight rows */
static inline MPA_ALWAYS_INLINE void store_t(float *dst, int stride, const V *y)
{
    for (int k = 0; k < 16; k += 8) {
        V c[8];
        MPA_UNROLL
        for (int i = 0; i < 8; i++)
            c[i] = y[k + i];
        transpose4x2(&c[0], &c[1], &c[2], &c[3]);
        transpose4x2(&c[4], &c[5], &c[6], &c[7]);
        MPA_UNROLL
        for (int r = 0; r < 4; r++) {
            _mm256_storeu_ps(dst + r * stride + k, _mm256_permute2f128_ps(c[r], c[4 + r], 0x20));
            _mm256_storeu_ps(dst + (r + 4) * stride + k, _mm256_permute2f128_ps(c[r], c[4 + r], 0x31));
        }
    }
    /* columns 16 and 17: a pair per row */
    V lo = _mm256_unpacklo_ps(y[16], y[17]), hi = _mm256_unpackhi_ps(y[16], y[17]);
    __m128 r01 = _mm256_castps256_ps128(lo), r45 = _mm256_extractf128_ps(lo, 1);
    __m128 r23 = _mm256_castps256_ps128(hi), r67 = _mm256_extractf128_ps(hi, 1);
    _mm_storel_pi((__m64 *)(dst + 16), r01);
    _mm_storeh_pi((__m64 *)(dst + stride + 16), r01);
    _mm_storel_pi((__m64 *)(dst + 2 * stride + 16), r23);
    _mm_storeh_pi((__m64 *)(dst + 3 * stride + 16), r23);
    _mm_storel_pi((__m64 *)(dst + 4 * stride + 16), r45);
    _mm_storeh_pi((__m64 *)(dst + 5 * stride + 16), r45);
    _mm_storel_pi((__m64 *)(dst + 6 * stride + 16), r67);
    _mm_storeh_pi((__m64 *)(dst + 7 * stride + 16), r67);
}

#include "mpa_dsp_impl.h"

static void antialias_avx2(const mpa_tables *t, float *xr, int sblimit)
{
    const __m256 cs = _mm256_loadu_ps(t->aa_cs), ca = _mm256_loadu_ps(t->aa_ca);
    const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int sb = 1; sb < sblimit; sb++) {
        float *p = xr + 18 * sb;
        /* butterfly i pairs p[-1 - i] with p[i], i = 0..7 */
        __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p - 8), rev);
        __m256 hi = _mm256_loadu_ps(p);
        __m256 nlo = _mm256_fmsub_ps(lo, cs, _mm256_mul_ps(hi, ca));
        __m256 nhi = _mm256_fmadd_ps(hi, cs, _mm256_mul_ps(lo, ca));
        _mm256_storeu_ps(p - 8, _mm256_permutevar8x32_ps(nlo, rev));
        _mm256_storeu_ps(p, nhi);
    }
}

/* Rounding (ties to even) and clipping to 16 bits: the conversion gives 0x80000000 for
 * what is beyond 32 bits, which the packing to 16 bits saturates to -32768, right for large
 * negative values; large positive ones are clipped first. */
static inline __m256i round32(V x)
{
    return _mm256_cvtps_epi32(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)));
}

/* Eight slots' samples n .. n + 7 as 32-bit integers, a vector per slot. */
static inline MPA_ALWAYS_INLINE void slots8(const float *res, int n, int k, __m256i *out)
{
    V x[8];
    load_block(res + n * MPA_RES_STRIDE, MPA_RES_STRIDE, k, x);
    MPA_UNROLL
    for (int i = 0; i < 8; i++)
        out[i] = round32(x[i]);
}

/* Interleaved stereo of eight slots from k, samples n .. n + 7: the samples are rounded as
 * they are (a vector per sample), paired with the other channel's and then transposed as
 * 32-bit pairs, which moves half the data a transposition of floats would. */
static inline MPA_ALWAYS_INLINE void stereo8(const float *res0, const float *res1, int n, int k, int rows, int per_slot,
                                             int16_t *pcm)
{
    /* words 0-3 of the left channel and 0-3 of the right, in each half, interleaved */
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i q[8];
    MPA_UNROLL
    for (int r = 0; r < 8; r++) {
        __m256i l = round32(_mm256_loadu_ps(res0 + (n + r) * MPA_RES_STRIDE + k));
        __m256i rr = round32(_mm256_loadu_ps(res1 + (n + r) * MPA_RES_STRIDE + k));
        /* the pairs of sample n + r for slots 0-3 (low half) and 4-7 (high half) */
        q[r] = _mm256_shuffle_epi8(_mm256_packs_epi32(l, rr), pairs);
    }
    __m256i a[4], b[4];
    for (int h = 0; h < 2; h++) {
        __m256i *o = h ? b : a;
        const __m256i *p = q + 4 * h;
        __m256i t0 = _mm256_unpacklo_epi32(p[0], p[1]), t1 = _mm256_unpacklo_epi32(p[2], p[3]);
        __m256i t2 = _mm256_unpackhi_epi32(p[0], p[1]), t3 = _mm256_unpackhi_epi32(p[2], p[3]);
        o[0] = _mm256_unpacklo_epi64(t0, t1);
        o[1] = _mm256_unpackhi_epi64(t0, t1);
        o[2] = _mm256_unpacklo_epi64(t2, t3);
        o[3] = _mm256_unpackhi_epi64(t2, t3);
    }
    /* slot s: samples n .. n + 3 in a[s & 3], n + 4 .. n + 7 in b[s & 3], half s >> 2 */
    MPA_UNROLL
    for (int s = 0; s < 4; s++) {
        if (s < rows)
            _mm256_storeu_si256((__m256i *)(pcm + ((k + s) * per_slot + n) * 2),
                                _mm256_permute2x128_si256(a[s], b[s], 0x20));
        if (s + 4 < rows)
            _mm256_storeu_si256((__m256i *)(pcm + ((k + s + 4) * per_slot + n) * 2),
                                _mm256_permute2x128_si256(a[s], b[s], 0x31));
    }
}

static void pcm_out_avx2(const float *res0, const float *res1, int nslots, int per_slot, int16_t *pcm)
{
    for (int k = 0; k < nslots; k += 8) {
        int rows = nslots - k < 8 ? nslots - k : 8;
        if (res1) {
            for (int n = 0; n < per_slot; n += 8)
                stereo8(res0, res1, n, k, rows, per_slot, pcm);
        } else if (per_slot == 8) {
            __m256i a[8];
            slots8(res0, 0, k, a);
            MPA_UNROLL
            for (int i = 0; i < 8; i++) {
                if (i >= rows)
                    break;
                __m128i v = _mm_packs_epi32(_mm256_castsi256_si128(a[i]), _mm256_extracti128_si256(a[i], 1));
                _mm_storeu_si128((__m128i *)(pcm + (k + i) * 8), v);
            }
        } else {
            for (int n = 0; n < per_slot; n += 16) {
                __m256i a[8], b[8];
                slots8(res0, n, k, a);
                slots8(res0, n + 8, k, b);
                MPA_UNROLL
                for (int i = 0; i < 8; i++) {
                    if (i >= rows)
                        break;
                    __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a[i], b[i]), 0xD8);
                    _mm256_storeu_si256((__m256i *)(pcm + (k + i) * per_slot + n), v);
                }
            }
        }
    }
}

static void mid_side_avx2(float *l, float *r, int n)
{
    const __m256 s = _mm256_set1_ps(0.70710678f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 m = _mm256_loadu_ps(l + i), d = _mm256_loadu_ps(r + i);
        _mm256_storeu_ps(l + i, _mm256_mul_ps(_mm256_add_ps(m, d), s));
        _mm256_storeu_ps(r + i, _mm256_mul_ps(_mm256_sub_ps(m, d), s));
    }
    mpa_mid_side_c(l + i, r + i, n - i);
}

const mpa_dsp mpa_dsp_avx2 = {"avx2",
                              antialias_avx2,
                              hybrid_v,
                              synth_v,
                              pcm_out_avx2,
                              mid_side_avx2,
                              mpa_decode_layer2_avx2,
                              mpa_decode_layer3_avx2};

#endif
