/*
 * The hybrid filterbank of Layer III (IMDCT, windows, overlap, frequency inversion) and the
 * polyphase synthesis, written once for any vector width and included by each
 * instruction-set file (mpa_dsp_c.c, mpa_dsp_sse2.c, mpa_dsp_avx2.c).
 *
 * The includer defines, before including:
 *   V, VL                      vector type and its lane count (float and 1 for plain C)
 *   V_ZERO(), V_SET1(x)        constants
 *   V_LOAD(p), V_STORE(p, v)   unaligned loads and stores of VL floats
 *   V_ADD, V_SUB, V_MUL        lane-wise arithmetic
 *   V_FMA(a, b, c)             a * b + c (fused where the processor has it)
 *   V_MULC(a, c), V_FMAC(a, c, b)  the same with a float constant c
 *   V_SELECT_LOW2(sb0, a, b)   a in the lanes whose subband (sb0 + lane) is below 2, else b
 *   load_t(src, stride, x)     x[k] lane l = src[l * stride + k] for k < 18 (may read up to
 *                              24 values of each of the VL rows)
 *   store_t(dst, stride, y)    dst[l * stride + k] = y[k] lane l for k < 18; may also write
 *                              up to k < 24 (the callers leave room)
 *
 * Vectors run across independent transforms: across subbands in the IMDCT (after a
 * transposition of the frequency lines) and across time slots in the synthesis, so each
 * lane computes what the plain C path computes, in the same order (where V_FMA is fused,
 * with one rounding less).
 */
#ifndef VL
#error "define the vector operations before including this file"
#endif

#include "mpa_transforms_gen.h"

/* ---- Layer III hybrid filterbank ---- */

/* Long block: the 36-point IMDCT of 18 lines (through the DCT-IV kernel), windowed; adds
 * the overlap `ov` (18 rows of 32 subbands, lanes at column sb0) to the first half and
 * returns the second half in nov. `w` is the window with the signs of the unfolding. */
static inline MPA_ALWAYS_INLINE void imdct_long_v(const V *x, const V *w, const float *ov, V *out, V *nov)
{
    V y[18];
    dct4_18_v(x, y);
    MPA_UNROLL
    for (int i = 0; i < 9; i++) {
        out[i] = V_FMA(y[9 + i], w[i], V_LOAD(ov + 32 * i));
        out[9 + i] = V_FMA(y[17 - i], w[9 + i], V_LOAD(ov + 32 * (9 + i)));
        nov[i] = V_MUL(y[8 - i], w[18 + i]);
        nov[9 + i] = V_MUL(y[i], w[27 + i]);
    }
}

/* One 12-point IMDCT (window w of three, its lines at x[3k + w]), windowed. */
static inline MPA_ALWAYS_INLINE void imdct12_v(const V *x, int win, const V *ws, V *o)
{
    V in[6], y[6];
    MPA_UNROLL
    for (int k = 0; k < 6; k++)
        in[k] = x[3 * k + win];
    dct4_6_v(in, y);
    MPA_UNROLL
    for (int i = 0; i < 3; i++) {
        o[i] = V_MUL(y[3 + i], ws[i]);
        o[9 + i] = V_MUL(y[i], ws[9 + i]);
    }
    MPA_UNROLL
    for (int i = 3; i < 9; i++)
        o[i] = V_MUL(y[8 - i], ws[i]);
}

/* Short blocks: three 12-point IMDCTs at offsets 6, 12 and 18 of the 36 outputs. */
static inline MPA_ALWAYS_INLINE void imdct_short_v(const V *x, const V *ws, const float *ov, V *out, V *nov)
{
    V a[12], b[12], c[12];
    imdct12_v(x, 0, ws, a);
    imdct12_v(x, 1, ws, b);
    imdct12_v(x, 2, ws, c);
    MPA_UNROLL
    for (int i = 0; i < 6; i++) {
        out[i] = V_LOAD(ov + 32 * i);
        out[6 + i] = V_ADD(a[i], V_LOAD(ov + 32 * (6 + i)));
        out[12 + i] = V_ADD(V_ADD(a[6 + i], b[i]), V_LOAD(ov + 32 * (12 + i)));
        nov[i] = V_ADD(b[6 + i], c[i]);
        nov[6 + i] = c[6 + i];
        nov[12 + i] = V_ZERO();
    }
}

/* The IMDCT of every subband of one granule and channel. xr: 576 lines (subband sb at
 * 18 sb, readable up to 6 values past the end); ov: the overlap, [18][32]; out: subband
 * sb's 18 output slots at out[sb * out_stride], which must have room for 24. Subbands from
 * sblimit on have no lines and only give out their overlap. Block type bt; with `mixed`,
 * subbands 0 and 1 are long blocks with the normal window. Odd output slots of odd subbands
 * are negated (the frequency inversion of the synthesis). */
static const float k_alternate[9] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};

/* Keeps the new overlap and stores the output slots of the subbands from sb0, the odd
 * slots of odd subbands negated. */
static inline MPA_ALWAYS_INLINE void hybrid_store(float *ov, float *out, int out_stride, int sb0, const V *nov, V *o)
{
    const V sign = V_LOAD(k_alternate + (sb0 & 1));
    MPA_UNROLL
    for (int i = 0; i < 18; i++) {
        V_STORE(ov + 32 * i + sb0, nov[i]);
        if (i & 1)
            o[i] = V_MUL(o[i], sign);
    }
    store_t(out + sb0 * out_stride, out_stride, o);
}

/* A mixed block: subbands 0 and 1 of the vector from sb0 are long blocks with the normal
 * window w0 instead. */
static inline MPA_ALWAYS_INLINE void mixed_low_v(const V *x, const V *w0, const float *ov, int sb0, V *o, V *nov)
{
    V lo[18], lov[18];
    imdct_long_v(x, w0, ov + sb0, lo, lov);
    MPA_UNROLL
    for (int i = 0; i < 18; i++) {
        o[i] = V_SELECT_LOW2(sb0, lo[i], o[i]);
        nov[i] = V_SELECT_LOW2(sb0, lov[i], nov[i]);
    }
}

static void hybrid_v(const mpa_tables *t, const float *xr, float *ov, float *out, int out_stride, int sblimit, int bt,
                     int mixed)
{
    V w[36], w0[36];
    MPA_UNROLL
    for (int i = 0; i < 36; i++) {
        w[i] = V_SET1(t->imdct_win[bt][i]); /* bt 2: the long window of the mixed subbands */
        w0[i] = V_SET1(t->imdct_win[0][i]);
    }
    V ws[12];
    MPA_UNROLL
    for (int i = 0; i < 12; i++)
        ws[i] = V_SET1(t->imdct_win_s[i]);
    int sb0 = 0;
    for (; sb0 < sblimit; sb0 += VL) {
        V x[24], o[18], nov[18];
        load_t(xr + 18 * sb0, 18, x);
        if (bt == 2)
            imdct_short_v(x, ws, ov + sb0, o, nov);
        else
            imdct_long_v(x, w, ov + sb0, o, nov);
        if (mixed && sb0 < 2)
            mixed_low_v(x, w0, ov, sb0, o, nov);
        hybrid_store(ov, out, out_stride, sb0, nov, o);
    }
    for (; sb0 < 32; sb0 += VL) {
        V o[18], nov[18];
        MPA_UNROLL
        for (int i = 0; i < 18; i++) {
            o[i] = V_LOAD(ov + 32 * i + sb0);
            nov[i] = V_ZERO();
        }
        hybrid_store(ov, out, out_stride, sb0, nov, o);
    }
}

/* ---- Polyphase synthesis ---- */

/* Output sample n of slot t is the sum over i < 8 of two products: the DCT coefficient
 * row_e[n] of slot t - 2i and row_f[n] of slot t - 2i - 1, weighted by the rearranged
 * window (coef[n][i] and coef[n][8 + i]). The history keeps every coefficient as a row over
 * time, so NG groups of VL consecutive slots are one vector each. */
#define WINDOW_GROUPS(NG)                                                                                              \
    do {                                                                                                               \
        V acc[NG];                                                                                                     \
        MPA_UNROLL for (int g = 0; g < (NG); g++) acc[g] = V_ZERO();                                                   \
        MPA_UNROLL for (int i = 0; i < 8; i++)                                                                         \
        {                                                                                                              \
            const V we = V_SET1(c[i]), wf = V_SET1(c[8 + i]);                                                          \
            MPA_UNROLL for (int g = 0; g < (NG); g++)                                                                  \
            {                                                                                                          \
                acc[g] = V_FMA(we, V_LOAD(re + VL * g - 2 * i), acc[g]);                                               \
                acc[g] = V_FMA(wf, V_LOAD(rf + VL * g - 2 * i - 1), acc[g]);                                           \
            }                                                                                                          \
        }                                                                                                              \
        MPA_UNROLL for (int g = 0; g < (NG); g++) V_STORE(r + VL * g, acc[g]);                                         \
    } while (0)

/* The same for two channels at once (their histories `dh` floats apart, their results
 * `dr`): each weight is broadcast once for both, and twice the independent sums. */
#define WINDOW_GROUPS2(NG)                                                                                             \
    do {                                                                                                               \
        V acc0[NG], acc1[NG];                                                                                          \
        MPA_UNROLL for (int g = 0; g < (NG); g++) acc0[g] = acc1[g] = V_ZERO();                                        \
        MPA_UNROLL for (int i = 0; i < 8; i++)                                                                         \
        {                                                                                                              \
            const V we = V_SET1(c[i]), wf = V_SET1(c[8 + i]);                                                          \
            MPA_UNROLL for (int g = 0; g < (NG); g++)                                                                  \
            {                                                                                                          \
                acc0[g] = V_FMA(we, V_LOAD(re + VL * g - 2 * i), acc0[g]);                                             \
                acc1[g] = V_FMA(we, V_LOAD(re + dh + VL * g - 2 * i), acc1[g]);                                        \
                acc0[g] = V_FMA(wf, V_LOAD(rf + VL * g - 2 * i - 1), acc0[g]);                                         \
                acc1[g] = V_FMA(wf, V_LOAD(rf + dh + VL * g - 2 * i - 1), acc1[g]);                                    \
            }                                                                                                          \
        }                                                                                                              \
        MPA_UNROLL for (int g = 0; g < (NG); g++)                                                                      \
        {                                                                                                              \
            V_STORE(r + VL * g, acc0[g]);                                                                              \
            V_STORE(r + dr + VL * g, acc1[g]);                                                                         \
        }                                                                                                              \
    } while (0)

#if VL == 1
/* The plain C windowing of one output sample over ns slots (acc in the same order as the
 * vector paths: E then F term of each i). */
static inline MPA_ALWAYS_INLINE void window_slots_c(const float *c, const float *re, const float *rf, float *r, int ns)
{
    float acc[36];
    for (int k = 0; k < ns; k++)
        acc[k] = 0.0f;
    for (int i = 0; i < 8; i++) {
        const float we = c[i], wf = c[8 + i];
        const float *e = re - 2 * i, *f = rf - 2 * i - 1;
        for (int k = 0; k < ns; k++)
            acc[k] = V_FMA(we, e[k], acc[k]);
        for (int k = 0; k < ns; k++)
            acc[k] = V_FMA(wf, f[k], acc[k]);
    }
    for (int k = 0; k < ns; k++)
        r[k] = acc[k];
}
#endif

/* The windowing of one channel's history into res. */
static void window_v(const mpa_tables *t, const float *hist, int nslots, int shift, float *res)
{
    const int ng = (nslots + VL - 1) / VL;
    for (int n = 0; n < 32; n += 1 << shift) {
        const float *c = t->synth_coef[n];
        const float *re = hist + t->synth_row[n][0] * MPA_HIST_ROW + MPA_HIST_KEEP;
        const float *rf = hist + t->synth_row[n][1] * MPA_HIST_ROW + MPA_HIST_KEEP;
        float *r = res + (n >> shift) * MPA_RES_STRIDE;
#if VL == 1
        /* slots innermost, a fixed count of them: loops a compiler can vectorise */
        (void)ng;
        switch (nslots) {
        case 12: window_slots_c(c, re, rf, r, 12); break;
        case 18: window_slots_c(c, re, rf, r, 18); break;
        case 36: window_slots_c(c, re, rf, r, 36); break;
        default: window_slots_c(c, re, rf, r, nslots); break;
        }
#else
        /* 12, 18 or 36 slots */
        switch (ng) {
        case (12 + VL - 1) / VL: WINDOW_GROUPS((12 + VL - 1) / VL); break;
        case (18 + VL - 1) / VL: WINDOW_GROUPS((18 + VL - 1) / VL); break;
        case (36 + VL - 1) / VL: WINDOW_GROUPS((36 + VL - 1) / VL); break;
        default:
            for (int g = 0; g < ng; g++) {
                V acc = V_ZERO();
                for (int i = 0; i < 8; i++) {
                    acc = V_FMA(V_SET1(c[i]), V_LOAD(re + VL * g - 2 * i), acc);
                    acc = V_FMA(V_SET1(c[8 + i]), V_LOAD(rf + VL * g - 2 * i - 1), acc);
                }
                V_STORE(r + VL * g, acc);
            }
            break;
        }
#endif
    }
}

/* Both channels: jointly where the sums of two channels fit the registers (up to five
 * groups of eight lanes), else one after the other. */
static void window2_v(const mpa_tables *t, const float *hist0, const float *hist1, int nslots, int shift, float *res0,
                      float *res1)
{
    const int ng = (nslots + VL - 1) / VL;
#if VL >= 8
    const ptrdiff_t dh = hist1 - hist0, dr = res1 - res0;
    for (int n = 0; n < 32; n += 1 << shift) {
        const float *c = t->synth_coef[n];
        const float *re = hist0 + t->synth_row[n][0] * MPA_HIST_ROW + MPA_HIST_KEEP;
        const float *rf = hist0 + t->synth_row[n][1] * MPA_HIST_ROW + MPA_HIST_KEEP;
        float *r = res0 + (n >> shift) * MPA_RES_STRIDE;
        switch (ng) {
        case (12 + VL - 1) / VL: WINDOW_GROUPS2((12 + VL - 1) / VL); break;
        case (18 + VL - 1) / VL: WINDOW_GROUPS2((18 + VL - 1) / VL); break;
        case (36 + VL - 1) / VL: WINDOW_GROUPS2((36 + VL - 1) / VL); break;
        default: break;
        }
    }
    if (ng == (12 + VL - 1) / VL || ng == (18 + VL - 1) / VL || ng == (36 + VL - 1) / VL)
        return;
#endif
    (void)ng;
    window_v(t, hist0, nslots, shift, res0);
    window_v(t, hist1, nslots, shift, res1);
}

/* The DCT of nslots subband vectors of one channel into its history. */
static void dct_slots_v(mpa_synth *s, const float *in, int nslots)
{
    const int ng = (nslots + VL - 1) / VL;
    for (int g = 0; g < ng; g++)
        dct32_v(in + VL * g, MPA_SB_STRIDE, &s->hist[0][0] + MPA_HIST_KEEP + VL * g, MPA_HIST_ROW);
}

/* Keeps the newest MPA_HIST_KEEP slots of every row for the next call. */
static void keep_history_v(mpa_synth *s, int nslots)
{
    for (int row = 0; row < 32; row++) {
        float *p = s->hist[row];
        V keep[MPA_HIST_KEEP / VL];
        MPA_UNROLL
        for (int k = 0; k < MPA_HIST_KEEP / VL; k++)
            keep[k] = V_LOAD(p + nslots + VL * k);
        MPA_UNROLL
        for (int k = 0; k < MPA_HIST_KEEP / VL; k++)
            V_STORE(p + VL * k, keep[k]);
    }
}

/* Runs the filterbank on nslots subband vectors of one channel (subband m of slot k at
 * in0[m * MPA_SB_STRIDE + k]) and leaves output sample n of slot k, for the n kept by the
 * downsampling `shift`, in res0[(n >> shift) * MPA_RES_STRIDE + k], unrounded; with s1,
 * the same for a second channel. */
static void synth_v(const mpa_tables *t, mpa_synth *s0, const float *in0, float *res0, mpa_synth *s1, const float *in1,
                    float *res1, int nslots, int shift)
{
    dct_slots_v(s0, in0, nslots);
    if (s1) {
        dct_slots_v(s1, in1, nslots);
        window2_v(t, &s0->hist[0][0], &s1->hist[0][0], nslots, shift, res0, res1);
        keep_history_v(s1, nslots);
    } else {
        window_v(t, &s0->hist[0][0], nslots, shift, res0);
    }
    keep_history_v(s0, nslots);
}
#undef WINDOW_GROUPS2
#undef WINDOW_GROUPS
