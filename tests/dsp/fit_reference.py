#!/usr/bin/python3
"""Reference errors for the biquad fit's test table (BiquadFitTest.cpp).

Not run by the test suite: run it by hand after changing the objective or a
row, and paste the rows it prints into kFitRows.

For each synthetic measurement it computes the objective independently of
Tessavo's code (numpy, the cookbook formulas, words rounded half away from
zero) and minimises it with scipy's differential evolution over every pair
of types (off, peaking, low shelf, high shelf) of the fitted biquads; the
lowest error that keeps the EQ at or below the maximum boost is the row's
reference.
"""
import itertools
import sys
import math

import numpy as np
from scipy.optimize import differential_evolution

# name, fs, band, max boost, bumps (centre Hz, dB, width in octaves), tilt
# dB/octave about 100 Hz, kept biquad (slot 1 or 2, type, f0, Q) or None
ROWS = [
    ("room mode at 45 Hz", 48000, (20, 250), 0, [(45, 10, 0.08)], 0, None),
    ("two modes and a dip", 48000, (20, 250), 0, [(38, 8, 0.07), (110, 6, 0.1), (70, -3, 0.15)], 0, None),
    ("broad bass rise and a mode", 48000, (20, 250), 0, [(30, 6, 0.8), (160, 5, 0.05)], -0.5, None),
    ("dip filled with boost allowed", 48000, (20, 250), 6, [(60, -8, 0.15), (150, 4, 0.1)], 0, None),
    ("kept crossover low-pass in BQ2", 48000, (20, 250), 0, [(52, 9, 0.1), (90, 4, 0.3)], 0,
     (2, "lowpass", 200, 0.7071)),
    ("narrow band at 44.1 kHz", 44100, (40, 160), 0, [(70, 7, 0.05), (85, 5, 0.05)], 0, None),
]

WORD = 2.0 ** 23


def measurement(bumps, tilt):
    """Points every 1/24 octave from 10 Hz, levels printed to 3 decimals."""
    f = 10.0 * 2.0 ** (np.arange(184) / 24.0)
    level = 75.0 + tilt * np.log2(f / 100.0)
    for centre, gain, width in bumps:
        level = level + gain * np.exp(-0.5 * (np.log2(f / centre) / width) ** 2)
    return f, np.array([float("%.3f" % v) for v in level])


def quantise(c):
    return np.sign(c) * np.floor(np.abs(c) * WORD + 0.5) / WORD


def cookbook(kind, fs, f0, shape, gain):
    """Quantised b0 b1 b2 and 1 a1 a2 (a1, a2 as in the transfer function's
    denominator). f0, shape and gain may be arrays: one biquad each."""
    f0, shape, gain = np.asarray(f0, float), np.asarray(shape, float), np.asarray(gain, float)
    w0 = 2 * np.pi * f0 / fs
    cw, sw = np.cos(w0), np.sin(w0)
    A = 10 ** (gain / 40)
    if kind == "peaking":
        al = sw / (2 * shape)
        b = [1 + al * A, -2 * cw, 1 - al * A]
        a = [1 + al / A, -2 * cw, 1 - al / A]
    elif kind in ("lowshelf", "highshelf"):
        al = sw / 2 * np.sqrt((A + 1 / A) * (1 / shape - 1) + 2)
        k = 2 * np.sqrt(A) * al
        s = 1 if kind == "lowshelf" else -1
        b = [A * ((A + 1) - s * (A - 1) * cw + k), s * 2 * A * ((A - 1) - s * (A + 1) * cw),
             A * ((A + 1) - s * (A - 1) * cw - k)]
        a = [(A + 1) + s * (A - 1) * cw + k, -s * 2 * ((A - 1) + s * (A + 1) * cw), (A + 1) + s * (A - 1) * cw - k]
    elif kind == "lowpass":
        al = sw / (2 * shape)
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        a = [1 + al, -2 * cw, 1 - al]
    else:
        raise ValueError(kind)
    a0 = a[0]
    b = [quantise(v / a0) for v in b]
    a = [np.ones_like(a0), quantise(a[1] / a0), quantise(a[2] / a0)]
    return b, a


def level_db(b, a, fs, f):
    """Levels in dB, one row per biquad when the coefficients are arrays."""
    z = np.exp(-1j * 2 * np.pi * f / fs)
    col = lambda v: np.asarray(v)[..., None]
    h = (col(b[0]) + col(b[1]) * z + col(b[2]) * z * z) / (col(a[0]) + col(a[1]) * z + col(a[2]) * z * z)
    return 20 * np.log10(np.abs(h))


def grid(lo, hi):
    k = np.arange(int(48 * math.log2(hi / lo)) + 2)
    f = lo * 2.0 ** (k / 48.0)
    return f[f <= hi]


KINDS = ["off", "peaking", "lowshelf", "highshelf"]


def reference(row):
    name, fs, (lo, hi), boost, bumps, tilt, kept = row
    fm, lm = measurement(bumps, tilt)
    f = grid(lo, hi)
    M = np.interp(np.log(f), np.log(fm), lm)
    E0 = np.zeros_like(f)
    slots = 2
    if kept:
        b, a = cookbook(kept[1], fs, kept[2], kept[3], 0)
        E0 = level_db(b, a, fs, f)[0] if np.ndim(level_db(b, a, fs, f)) > 1 else level_db(b, a, fs, f)
        slots = 1

    best = (math.inf, None)
    for kinds in itertools.combinations_with_replacement(KINDS, slots):
        on = [k for k in kinds if k != "off"]
        bounds = []
        for k in on:
            smin, smax = (0.5, 10) if k == "peaking" else (0.3, 1)
            bounds += [(math.log2(lo), math.log2(hi)), (math.log2(smin), math.log2(smax)), (-24, boost)]

        def objective(x, on=on):
            # x is (parameters, population): every individual at once; the
            # final polish passes a single point.
            single = np.ndim(x) == 1
            x = np.asarray(x, float).reshape(len(bounds), -1)
            E = np.tile(E0, (x.shape[1], 1))
            for i, k in enumerate(on):
                b, a = cookbook(k, fs, 2 ** x[3 * i], 2 ** x[3 * i + 1], x[3 * i + 2])
                E = E + level_db(b, a, fs, f)
            r = M + E
            err = np.sqrt(np.mean((r - r.mean(axis=1, keepdims=True)) ** 2, axis=1))
            over = E.max(axis=1) - boost - 0.01
            value = err + np.where(over > 0, 10 * (over + 0.01), 0)
            return float(value[0]) if single else value

        if not on:
            E = E0
            r = M + E
            value = math.sqrt(np.mean((r - r.mean()) ** 2)) + (10 * (E.max() - boost) if E.max() > boost + 0.01 else 0)
            x = []
        else:
            res = differential_evolution(objective, bounds, seed=7, popsize=20, maxiter=600, tol=1e-8,
                                         mutation=(0.5, 1.0), recombination=0.7, polish=True,
                                         vectorized=True, updating="deferred")
            value, x = float(res.fun), res.x
        if value < best[0]:
            best = (value, (kinds, [round(2 ** v, 3) if j % 3 != 2 else round(v, 2) for j, v in enumerate(x)]))
        print("  %-30s %-22s %.4f" % (name, "+".join(kinds), value), flush=True)
    return best


if __name__ == "__main__":
    # Optional arguments: the indices of the rows to run (all by default).
    chosen = [ROWS[int(i)] for i in sys.argv[1:]] or ROWS
    for row in chosen:
        value, how = reference(row)
        print("%s: %.4f dB with %s" % (row[0], value, how), flush=True)
        print("ROW", row[0], "%.4f" % value, flush=True)
