#!/usr/bin/env python3
"""Writes the straight-line transforms of the decoder (mpa_transforms_gen.h).

The code is written once for any vector width: it uses the type V and the operations
V_ADD, V_SUB, V_MULC (times a constant) and V_FMAC (times a constant, plus a value), which
each instruction-set file defines before including the header (V is plain float for the
portable path). Every lane is one independent transform.

- dct32_v: out[j] = sum_k in[k] cos(j (2k+1) pi / 64), Lee's factorisation: the even outputs
  are the half-size DCT of in[k] + in[n-1-k], the odd ones come from the half-size DCT of
  (in[k] - in[n-1-k]) / (2 cos((2k+1) pi / 2n)) as neighbouring sums. 80 multiplications
  and 209 additions. Input k at in[k * is], output j at out[j * os].
- dct4_18_v: y[n] = sum_k x[k] cos(pi/72 (2n+1)(2k+1)), the kernel of the 36-point IMDCT.
  y[n] = v[n] + v[n+1] where v is the 18-point DCT-II of x[k] / (2 cos(pi (2k+1) / 72));
  that DCT-II splits (Lee) into two 9-point DCT-IIs, each using the symmetry of its
  cosines (sums for the even outputs, differences for the odd ones).
- dct4_6_v: y[n] = sum_k x[k] cos(pi/24 (2n+1)(2k+1)), the kernel of the 12-point IMDCT.

With --check, evaluates the transforms in single precision against the definitions in
double precision and prints the largest errors.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Gen:
    """Records straight-line code; every value is a named temporary (or an input)."""

    def __init__(self):
        self.lines = []
        self.count = 0
        self.ops = []  # (dest, op, a, b, c) for the single-precision check

    def tmp(self):
        self.count += 1
        return "t%d" % self.count

    def emit(self, op, a, b=None, c=None):
        d = self.tmp()
        if op == "add":
            expr = "V_ADD(%s, %s)" % (a, b)
        elif op == "sub":
            expr = "V_SUB(%s, %s)" % (a, b)
        elif op == "mulc":
            expr = "V_MULC(%s, %s)" % (a, const_text(b))
        else:  # fmac: a * b + c
            expr = "V_FMAC(%s, %s, %s)" % (a, const_text(b), c)
        self.lines.append("    const V %s = %s;" % (d, expr))
        self.ops.append((d, op, a, b, c))
        return d

    def add(self, a, b):
        return self.emit("add", a, b)

    def sub(self, a, b):
        return self.emit("sub", a, b)

    def mulc(self, a, c):
        return self.emit("mulc", a, c)

    def fmac(self, a, c, b):
        return self.emit("fmac", a, c, b)

    def run(self, inputs):
        """Evaluates the recorded code in single precision (FMA rounded once)."""
        env = {k: f32(v) for k, v in inputs.items()}
        for d, op, a, b, c in self.ops:
            if op == "add":
                env[d] = f32(env[a] + env[b])
            elif op == "sub":
                env[d] = f32(env[a] - env[b])
            elif op == "mulc":
                env[d] = f32(env[a] * f32(b))
            else:
                env[d] = f32(env[a] * f32(b) + env[c])
        return env


def const_text(c):
    return "%.9ef" % c


def combine(g, terms):
    """sum of coef * value: values with the same |coef| are added first, then scaled."""
    groups = {}
    for coef, var in terms:
        if abs(coef) < 1e-12:
            continue
        key = round(abs(coef), 12)
        groups.setdefault(key, []).append((1 if coef > 0 else -1, var))
    acc = None
    # unit coefficients first (plain additions), then one scaling per magnitude
    sums = []
    for mag in sorted(groups, key=lambda m: (m != 1.0, m)):
        items = sorted(groups[mag], key=lambda t: -t[0])  # positive first
        sign, s = items[0]
        for sg, var in items[1:]:
            s = g.add(s, var) if sg == sign else g.sub(s, var)
        sums.append((mag, sign, s))
    for mag, sign, s in sums:
        if mag == 1.0 and acc is None:
            if sign > 0:
                acc = s
            else:
                acc = g.mulc(s, -1.0)
        elif mag == 1.0:
            acc = g.add(acc, s) if sign > 0 else g.sub(acc, s)
        elif acc is None:
            acc = g.mulc(s, sign * mag)
        else:
            acc = g.fmac(s, sign * mag, acc)
    return acc


def dct2_lee(g, x):
    """Lee's DCT-II (power-of-two sizes): out[j] = sum x[k] cos(j (2k+1) pi / 2n)."""
    n = len(x)
    if n == 1:
        return x
    h = n // 2
    a, b = [], []
    for k in range(h):
        a.append(g.add(x[k], x[n - 1 - k]))
        b.append(g.mulc(g.sub(x[k], x[n - 1 - k]), 0.5 / math.cos((2 * k + 1) * math.pi / (2 * n))))
    ea = dct2_lee(g, a)
    eb = dct2_lee(g, b)
    out = [None] * n
    for m in range(h):
        out[2 * m] = ea[m]
        out[2 * m + 1] = g.add(eb[m], eb[m + 1]) if m + 1 < h else eb[m]
    return out


def dct2_9(g, a):
    """9-point DCT-II, z[m] = sum a[k] cos(pi m (2k+1) / 18), from the sums and differences
    of a[k] and a[8 - k] (cos of index 8 - k is (-1)^m times that of k)."""
    s = [g.add(a[k], a[8 - k]) for k in range(4)]
    d = [g.sub(a[k], a[8 - k]) for k in range(4)]
    z = []
    for m in range(9):
        if m % 2 == 0:
            terms = [(math.cos(math.pi * m * (2 * k + 1) / 18), s[k]) for k in range(4)]
            terms.append((math.cos(math.pi * m / 2), a[4]))
        else:
            terms = [(math.cos(math.pi * m * (2 * k + 1) / 18), d[k]) for k in range(4)]
        z.append(combine(g, terms))
    return z


def dct4_18(g, x):
    p = [0.5 / math.cos(math.pi * (2 * k + 1) / 72) for k in range(18)]
    q = [0.5 / math.cos(math.pi * (2 * k + 1) / 36) for k in range(9)]
    a, b = [], []
    for k in range(9):
        lo = g.mulc(x[k], p[k])
        a.append(g.fmac(x[17 - k], p[17 - k], lo))
        lo2 = g.mulc(x[k], p[k] * q[k])
        b.append(g.fmac(x[17 - k], -p[17 - k] * q[k], lo2))
    even = dct2_9(g, a)
    w = dct2_9(g, b)
    v = [None] * 18
    for m in range(9):
        v[2 * m] = even[m]
        v[2 * m + 1] = g.add(w[m], w[m + 1]) if m < 8 else w[m]
    return [g.add(v[n], v[n + 1]) if n < 17 else v[n] for n in range(18)]


def dct4_6(g, x):
    return [combine(g, [(math.cos(math.pi / 24 * (2 * n + 1) * (2 * k + 1)), x[k]) for k in range(6)])
            for n in range(6)]


def write_function(out, name, args, body_lines, stores):
    out.write("static inline MPA_ALWAYS_INLINE void %s(%s)\n{\n" % (name, args))
    out.write("\n".join(body_lines) + "\n")
    out.write("\n".join(stores) + "\n")
    out.write("}\n")


def build(kind):
    g = Gen()
    if kind == "dct32":
        ins = ["in%d" % k for k in range(32)]
        outs = dct2_lee(g, ins)
    elif kind == "dct4_18":
        ins = ["x[%d]" % k for k in range(18)]
        outs = dct4_18(g, ins)
    else:
        ins = ["x[%d]" % k for k in range(6)]
        outs = dct4_6(g, ins)
    return g, ins, outs


def check():
    import random
    rnd = random.Random(1)
    for kind, n, ref in (
        ("dct32", 32, lambda x, j: sum(x[k] * math.cos(j * (2 * k + 1) * math.pi / 64) for k in range(32))),
        ("dct4_18", 18, lambda x, j: sum(x[k] * math.cos(math.pi / 72 * (2 * j + 1) * (2 * k + 1)) for k in range(18))),
        ("dct4_6", 6, lambda x, j: sum(x[k] * math.cos(math.pi / 24 * (2 * j + 1) * (2 * k + 1)) for k in range(6))),
    ):
        g, ins, outs = build(kind)
        worst = 0.0
        for _ in range(300):
            x = [f32(rnd.uniform(-1, 1)) for _ in range(n)]
            env = g.run(dict(zip(ins, x)))
            for j, o in enumerate(outs):
                worst = max(worst, abs(env[o] - ref(x, j)))
        ops = len(g.ops)
        print("%-8s %4d operations, largest error %.3g (inputs in [-1, 1])" % (kind, ops, worst))


def main():
    if "--check" in sys.argv:
        check()
        return
    out = sys.stdout
    out.write("/* clang-format off */\n")
    out.write("/* Generated by tools/gen_transforms.py: straight-line transforms for any vector width V\n"
              " * (V_ADD, V_SUB, V_MULC, V_FMAC and V_LOAD/V_STORE defined by the includer). */\n")
    g, ins, outs = build("dct32")
    loads = ["    const V in%d = V_LOAD(in + %d * is);" % (k, k) for k in range(32)]
    stores = ["    V_STORE(out + %d * os, %s);" % (j, o) for j, o in enumerate(outs)]
    write_function(out, "dct32_v", "const float *in, ptrdiff_t is, float *out, ptrdiff_t os", loads + g.lines,
                   stores)
    for kind in ("dct4_18", "dct4_6"):
        g, ins, outs = build(kind)
        stores = ["    y[%d] = %s;" % (j, o) for j, o in enumerate(outs)]
        write_function(out, kind + "_v", "const V *x, V *y", g.lines, stores)


if __name__ == "__main__":
    main()
