/*
 * The portable path: the signal processing in plain C, one value at a time. It is the
 * reference the vector paths follow and the path of processors without them.
 */
#include <stddef.h>

#include "mpa_internal.h"

typedef float V;
#define VL 1
#define V_ZERO() 0.0f
#define V_SET1(x) (x)
#define V_LOAD(p) (*(p))
#define V_STORE(p, v) (*(p) = (v))
#define V_ADD(a, b) ((a) + (b))
#define V_SUB(a, b) ((a) - (b))
#define V_MUL(a, b) ((a) * (b))
#define V_FMA(a, b, c) ((a) * (b) + (c))
#define V_MULC(a, c) ((a) * (c))
#define V_FMAC(a, c, b) ((a) * (c) + (b))
#define V_SELECT_LOW2(sb0, a, b) ((sb0) < 2 ? (a) : (b))

static inline void load_t(const float *src, int stride, V *x)
{
    (void)stride;
    for (int k = 0; k < 18; k++)
        x[k] = src[k];
}

static inline void store_t(float *dst, int stride, const V *y)
{
    (void)stride;
    for (int k = 0; k < 18; k++)
        dst[k] = y[k];
}

#include "mpa_dsp_impl.h"

static void antialias_c(const mpa_tables *t, float *xr, int sblimit)
{
    for (int sb = 1; sb < sblimit; sb++) {
        float *p = xr + 18 * sb;
        for (int i = 0; i < 8; i++) {
            float lo = p[-1 - i], hi = p[i];
            p[-1 - i] = lo * t->aa_cs[i] - hi * t->aa_ca[i];
            p[i] = hi * t->aa_cs[i] + lo * t->aa_ca[i];
        }
    }
}

/* Rounds to the nearest integer (ties to even, as the vector conversions do) and clips. */
static inline int16_t clip16(float v)
{
    if (!(v < 32767.0f))
        return 32767; /* a NaN too, as the vector paths give (none arises from a stream) */
    if (v <= -32768.0f)
        return -32768;
    return (int16_t)__builtin_lrintf(v);
}

static void pcm_out_c(const float *res0, const float *res1, int nslots, int per_slot, int16_t *pcm)
{
    int nch = res1 ? 2 : 1;
    for (int k = 0; k < nslots; k++)
        for (int n = 0; n < per_slot; n++) {
            int16_t *o = pcm + (k * per_slot + n) * nch;
            o[0] = clip16(res0[n * MPA_RES_STRIDE + k]);
            if (res1)
                o[1] = clip16(res1[n * MPA_RES_STRIDE + k]);
        }
}

void mpa_dct32(const float *in, float *out)
{
    dct32_v(in, 1, out, 1);
}

void mpa_dct4_18(const float *in, float *out)
{
    dct4_18_v(in, out);
}

void mpa_dct4_6(const float *in, float *out)
{
    dct4_6_v(in, out);
}

void mpa_mid_side_c(float *l, float *r, int n)
{
    for (int i = 0; i < n; i++) {
        float m = l[i], d = r[i];
        l[i] = (m + d) * 0.70710678f;
        r[i] = (m - d) * 0.70710678f;
    }
}

const mpa_dsp mpa_dsp_c = {"c",       antialias_c,    hybrid_v,          synth_v,
                           pcm_out_c, mpa_mid_side_c, mpa_decode_layer2, mpa_decode_layer3};
