/*
 * The SSE2 path (every x86-64 processor has it): four lanes.
 */
#include <stddef.h>

#include "mpa_internal.h"

#if MPA_HAVE_X86_PATHS
#include <emmintrin.h>

/* The four-lane SSE2 version of the decoder's signal processing. It defines the vector operations
   that mpa_dsp_impl.h expects, including transposing loads and stores between subband rows and
   lane columns, and takes the Layer III hybrid filterbank and polyphase synthesis from that
   header. Antialiasing, 16-bit PCM output and mid/side are written here with intrinsics, and the
   table at the end pairs them with the shared functions. */
typedef __m128 V;
#define VL 4
#define V_ZERO() _mm_setzero_ps()
#define V_SET1(x) _mm_set1_ps(x)
#define V_LOAD(p) _mm_loadu_ps(p)
#define V_STORE(p, v) _mm_storeu_ps((p), (v))
#define V_ADD(a, b) _mm_add_ps((a), (b))
#define V_SUB(a, b) _mm_sub_ps((a), (b))
#define V_MUL(a, b) _mm_mul_ps((a), (b))
/* Not fused: a separate multiply and add, each rounded. */
#define V_FMA(a, b, c) _mm_add_ps(_mm_mul_ps((a), (b)), (c))
#define V_MULC(a, c) _mm_mul_ps((a), _mm_set1_ps(c))
#define V_FMAC(a, c, b) _mm_add_ps(_mm_mul_ps((a), _mm_set1_ps(c)), (b))

/* lanes of subbands 0 and 1 (only the first vector has them) */
static const int32_t k_low2[4] = {-1, -1, 0, 0};
#define V_SELECT_LOW2(sb0, a, b) select_low2((sb0), (a), (b))
/* The hybrid loop steps sb0 by four, so only the vector at sb0 0 holds subbands 0 and 1; its lanes
   0 and 1 take a and lanes 2 and 3 take b. */
static inline V select_low2(int sb0, V a, V b)
{
    if (sb0 != 0)
        return b;
    __m128 m = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *)k_low2));
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}

static inline MPA_ALWAYS_INLINE void transpose4(V *a, V *b, V *c, V *d)
{
    _MM_TRANSPOSE4_PS(*a, *b, *c, *d);
}

/* four rows of 18 (rounded up to 20) values become vectors (column k across the rows) */
static inline MPA_ALWAYS_INLINE void load_t(const float *src, int stride, V *x)
{
    MPA_UNROLL
    for (int k = 0; k < 20; k += 4) {
        x[k] = _mm_loadu_ps(src + k);
        x[k + 1] = _mm_loadu_ps(src + stride + k);
        x[k + 2] = _mm_loadu_ps(src + 2 * stride + k);
        x[k + 3] = _mm_loadu_ps(src + 3 * stride + k);
        transpose4(&x[k], &x[k + 1], &x[k + 2], &x[k + 3]);
    }
}

/* 18 (rounded up to 20) columns back into four rows */
static inline MPA_ALWAYS_INLINE void store_t(float *dst, int stride, const V *y)
{
    MPA_UNROLL
    for (int k = 0; k < 20; k += 4) {
        /* Only 18 columns exist, so in the last group (k 16) c and d become zero and columns 18
           and 19 of each row are written as zeros, in the room the callers leave. */
        V a = y[k], b = y[k + 1], c = k + 2 < 18 ? y[k + 2] : _mm_setzero_ps(), d = k + 3 < 18 ? y[k + 3] : c;
        transpose4(&a, &b, &c, &d);
        _mm_storeu_ps(dst + k, a);
        _mm_storeu_ps(dst + stride + k, b);
        _mm_storeu_ps(dst + 2 * stride + k, c);
        _mm_storeu_ps(dst + 3 * stride + k, d);
    }
}

#include "mpa_dsp_impl.h"

/* Reverses the four lanes. */
#define REV(x) _mm_shuffle_ps((x), (x), _MM_SHUFFLE(0, 1, 2, 3))

static void antialias_sse2(const mpa_tables *t, float *xr, int sblimit)
{
    const __m128 cs0 = _mm_loadu_ps(t->aa_cs), cs1 = _mm_loadu_ps(t->aa_cs + 4);
    const __m128 ca0 = _mm_loadu_ps(t->aa_ca), ca1 = _mm_loadu_ps(t->aa_ca + 4);
    for (int sb = 1; sb < sblimit; sb++) {
        float *p = xr + 18 * sb;
        /* butterfly i pairs p[-1 - i] with p[i], i = 0..7 */
        __m128 lo0 = REV(_mm_loadu_ps(p - 4)), lo1 = REV(_mm_loadu_ps(p - 8));
        __m128 hi0 = _mm_loadu_ps(p), hi1 = _mm_loadu_ps(p + 4);
        __m128 nlo0 = _mm_sub_ps(_mm_mul_ps(lo0, cs0), _mm_mul_ps(hi0, ca0));
        __m128 nlo1 = _mm_sub_ps(_mm_mul_ps(lo1, cs1), _mm_mul_ps(hi1, ca1));
        __m128 nhi0 = _mm_add_ps(_mm_mul_ps(hi0, cs0), _mm_mul_ps(lo0, ca0));
        __m128 nhi1 = _mm_add_ps(_mm_mul_ps(hi1, cs1), _mm_mul_ps(lo1, ca1));
        /* Reversed back into memory order before storing. */
        _mm_storeu_ps(p - 4, REV(nlo0));
        _mm_storeu_ps(p - 8, REV(nlo1));
        _mm_storeu_ps(p, nhi0);
        _mm_storeu_ps(p + 4, nhi1);
    }
}

/* four slots' samples n .. n + 3 as 32-bit integers, rounded (ties to even) and clipped */
static inline MPA_ALWAYS_INLINE void slots4(const float *res, int n, int k, __m128i *out)
{
    /* large positive values clipped first; the conversion gives 0x80000000 beyond 32 bits,
     * which the packing saturates to -32768, right for large negative ones */
    const __m128 hi = _mm_set1_ps(32767.0f);
    __m128 a = _mm_loadu_ps(res + n * MPA_RES_STRIDE + k);
    __m128 b = _mm_loadu_ps(res + (n + 1) * MPA_RES_STRIDE + k);
    __m128 c = _mm_loadu_ps(res + (n + 2) * MPA_RES_STRIDE + k);
    __m128 d = _mm_loadu_ps(res + (n + 3) * MPA_RES_STRIDE + k);
    transpose4(&a, &b, &c, &d);
    /* Only the top is clipped before converting; minps gives its second operand when one is NaN,
       so a NaN also becomes 32767, like clip16. */
    out[0] = _mm_cvtps_epi32(_mm_min_ps(a, hi));
    out[1] = _mm_cvtps_epi32(_mm_min_ps(b, hi));
    out[2] = _mm_cvtps_epi32(_mm_min_ps(c, hi));
    out[3] = _mm_cvtps_epi32(_mm_min_ps(d, hi));
}

static void pcm_out_sse2(const float *res0, const float *res1, int nslots, int per_slot, int16_t *pcm)
{
    int nch = res1 ? 2 : 1;
    for (int k = 0; k < nslots; k += 4) {
        /* The last group may hold fewer than four slots: with 18 slots, k 16 gives rows 2, and
           only those rows are stored. */
        int rows = nslots - k < 4 ? nslots - k : 4;
        /* Each pass turns samples n to n + 7 of up to four slots into eight 16-bit values per slot
           and channel. */
        for (int n = 0; n < per_slot; n += 8) {
            __m128i a0[4], a1[4];
            slots4(res0, n, k, a0);
            slots4(res0, n + 4, k, a1);
            if (!res1) {
                MPA_UNROLL
                for (int r = 0; r < 4; r++)
                    if (r < rows)
                        _mm_storeu_si128((__m128i *)(pcm + (k + r) * per_slot + n), _mm_packs_epi32(a0[r], a1[r]));
                continue;
            }
            __m128i b0[4], b1[4];
            slots4(res1, n, k, b0);
            slots4(res1, n + 4, k, b1);
            MPA_UNROLL
            for (int r = 0; r < 4; r++) {
                if (r >= rows)
                    break;
                __m128i l = _mm_packs_epi32(a0[r], a1[r]), rr = _mm_packs_epi32(b0[r], b1[r]);
                int16_t *o = pcm + ((k + r) * per_slot + n) * nch;
                /* Interleaving the left and right packs gives L0 R0 L1 R1 and so on, four stereo
                   frames per store and eight per slot row. */
                _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi16(l, rr));
                _mm_storeu_si128((__m128i *)(o + 8), _mm_unpackhi_epi16(l, rr));
            }
        }
    }
}

static void mid_side_sse2(float *l, float *r, int n)
{
    const __m128 s = _mm_set1_ps(0.70710678f);
    int i = 0;
    /* Whole groups of four go through the vectors; the rest goes to the plain C loop, so with n 10
       there are two vector passes and two values in C. */
    for (; i + 4 <= n; i += 4) {
        __m128 m = _mm_loadu_ps(l + i), d = _mm_loadu_ps(r + i);
        _mm_storeu_ps(l + i, _mm_mul_ps(_mm_add_ps(m, d), s));
        _mm_storeu_ps(r + i, _mm_mul_ps(_mm_sub_ps(m, d), s));
    }
    mpa_mid_side_c(l + i, r + i, n - i);
}

/* The hybrid filterbank and synthesis come from the shared header, and the Layer II and III
   decoders are the same functions as in the plain C table. */
const mpa_dsp mpa_dsp_sse2 = {"sse2",       antialias_sse2, hybrid_v,          synth_v,
                              pcm_out_sse2, mid_side_sse2,  mpa_decode_layer2, mpa_decode_layer3};

#endif
