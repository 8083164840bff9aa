#!/usr/bin/python3
"""Reference errors for the biquad fit's test table (BiquadFitTest.cpp).

Not run by the test suite: run it by hand after changing the objective or a
row (python3-scipy), and paste the errors it prints into kFitRows. Each row
takes seconds to a minute; rows can run in parallel, one index each.

For each synthetic measurement it computes the objective independently of
Tessavo's code (the roll-off F, the level L, the RMS of M + E - T - L over the
band, the EQ capped at the maximum boost and at 0 dB below F) (numpy, the cookbook formulas, words rounded half away from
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
# dB/octave about 100 Hz, kept biquad (slot 1 or 2, type, f0, Q) or None, and
# the options as a dict: "hp" (a second-order high-pass roll-off in the
# measurement: corner Hz, Q), "filter_boost", "level", "no_boost_below".
ROWS = [
    ("room mode at 45 Hz", 48000, (20, 250), 0, [(45, 10, 0.08)], 0, None, {}),
    ("two modes and a dip", 48000, (20, 250), 0, [(38, 8, 0.07), (110, 6, 0.1), (70, -3, 0.15)], 0, None, {}),
    ("broad bass rise and a mode", 48000, (20, 250), 0, [(30, 6, 0.8), (160, 5, 0.05)], -0.5, None, {}),
    ("dip filled with boost allowed", 48000, (20, 250), 6, [(60, -8, 0.15), (150, 4, 0.1)], 0, None, {}),
    ("kept crossover low-pass in BQ2", 48000, (20, 250), 0, [(52, 9, 0.1), (90, 4, 0.3)], 0,
     (2, "lowpass", 200, 0.7071), {}),
    ("narrow band at 44.1 kHz", 44100, (40, 160), 0, [(70, 7, 0.05), (85, 5, 0.05)], 0, None, {}),
    ("treble problem at 44.1 kHz", 44100, (2000, 20000), 0, [(4000, 6, 0.15), (12000, 4, 0.4)], -0.3, None, {}),
    ("low band at 96 kHz", 96000, (20, 250), 0, [(35, 8, 0.06), (80, 6, 0.08)], 0, None, {}),
    ("deep narrow dip, cuts only", 48000, (20, 250), 0, [(80, -20, 0.03), (150, 5, 0.1)], 0, None, {}),
    ("sealed subwoofer rolling off at 32 Hz", 48000, (20, 250), 6, [(60, 5, 0.1)], 0, None, {"hp": (32, 0.7071)}),
    ("subwoofer roll-off, cuts only", 48000, (20, 250), 0, [(50, 7, 0.08)], 0, None, {"hp": (32, 0.7071)}),
    ("roll-off boosted when allowed", 48000, (20, 250), 6, [(60, 5, 0.1)], 0, None,
     {"hp": (32, 0.7071), "no_boost_below": 0}),
    ("whole audio band at 48 kHz", 48000, (20, 20000), 0, [(45, 8, 0.08), (3000, 4, 0.5)], -0.5, None, {}),
    ("treble rise for a high shelf", 48000, (1000, 16000), 0, [(10000, 6, 1.0)], 0, None, {}),
    ("bass rise for a low shelf", 48000, (20, 500), 0, [(30, 8, 1.2)], 0, None, {}),
    ("two modes high in a 96 kHz band", 96000, (200, 2000), 0, [(400, 6, 0.1), (600, 5, 0.08)], 0, None, {}),
    ("one filter's boost held to 3 dB", 48000, (20, 250), 6, [(60, -8, 0.2), (150, 4, 0.1)], 0, None,
     {"filter_boost": 3}),
    ("level given under the measurement", 48000, (20, 250), 0, [(45, 6, 0.1)], 0, None, {"level": 73}),
    ("kept subsonic high-pass in BQ1", 48000, (20, 250), 0, [(55, 8, 0.1), (120, 3, 0.2)], 0,
     (1, "highpass", 20, 0.7071), {"hp": (28, 0.7071)}),
    ("ripple of seven small modes", 48000, (20, 250), 0,
     [(25, 3, 0.05), (33, -4, 0.05), (47, 5, 0.05), (66, -3, 0.05), (90, 4, 0.05), (130, -2, 0.05), (180, 3, 0.05)],
     0, None, {}),
    ("mid band at 44.1 kHz", 44100, (300, 3000), 0, [(700, 7, 0.1), (1800, -5, 0.2)], 0, None, {}),
    ("one biquad with boost", 48000, (20, 250), 3, [(40, -5, 0.2), (100, 6, 0.07)], 0.3,
     (2, "lowpass", 2000, 0.7071), {}),
    ("roll-off given at 30 Hz", 48000, (20, 250), 6, [(60, 5, 0.1), (140, -3, 0.2)], 0, None,
     {"hp": (32, 0.7071), "no_boost_below": 30}),
    # Drawn once with random.Random(42): band, rate, boost, one to four bumps
    # and a tilt each.
    ("random 1", 96000, (20, 200), 3, [(33.4, 5.0, 0.42), (156.0, -7.3, 0.28)], -0.94, None, {}),
    ("random 2", 44100, (25, 5000), 0, [(1110.5, 4.3, 0.27), (270.1, -3.7, 0.53)], 0.52, None, {}),
    ("random 3", 44100, (40, 400), 3, [(65.7, 5.5, 0.1), (95.9, -2.2, 0.23)], -0.47, None, {}),
    ("random 4", 44100, (40, 5000), 0, [(58.5, -3.4, 0.39), (2875.9, -2.1, 0.15), (56.0, 3.6, 0.47), (4655.7, 7.3, 0.53)], -0.24, None, {}),
    ("random 5", 48000, (30, 250), 3, [(46.8, -3.9, 0.56), (118.5, 2.6, 0.14), (140.8, -5.9, 0.25)], 0.98, None, {}),
    ("random 6", 96000, (25, 400), 0, [(244.1, 6.3, 0.26), (30.0, 8.3, 0.36)], 0.44, None, {}),
    ("random 7", 44100, (40, 1000), 6, [(93.8, -4.3, 0.35), (93.2, 2.1, 0.54)], -0.2, None, {}),
    ("random 8", 44100, (25, 5000), 6, [(1370.9, 7.4, 0.13)], -0.68, None, {}),
]

WORD = 2.0 ** 23


def measurement(bumps, tilt, options):
    """Points every 1/24 octave from 10 Hz to 20480 Hz, levels printed to 3
    decimals."""
    f = 10.0 * 2.0 ** (np.arange(265) / 24.0)
    level = 75.0 + tilt * np.log2(f / 100.0)
    for centre, gain, width in bumps:
        level = level + gain * np.exp(-0.5 * (np.log2(f / centre) / width) ** 2)
    if "hp" in options:
        fc, q = options["hp"]
        x = f / fc
        level = level + 10 * np.log10(x ** 4 / ((1 - x ** 2) ** 2 + (x / q) ** 2))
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
    elif kind == "highpass":
        al = sw / (2 * shape)
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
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
    name, fs, (lo, hi), boost, bumps, tilt, kept, options = row
    fm, lm = measurement(bumps, tilt, options)
    f = grid(lo, hi)
    M = np.interp(np.log(f), np.log(fm), lm)
    # The level and the roll-off, as the users guide states them.
    d = M
    ref = options["level"] if "level" in options else np.median(d)
    up = np.nonzero(d >= ref - 6)[0]
    F = f[up[0]] if len(up) else 0.0
    if options.get("no_boost_below", 0) > 0:  # a frequency given is the roll-off
        F = options["no_boost_below"]
        up = np.nonzero(f >= F)[0]
    L = options["level"] if "level" in options else np.mean(d[up[0]:] if len(up) else d)
    below = options.get("no_boost_below", F)
    cap = np.where(f < below, min(boost, 0), boost)
    filter_boost = options.get("filter_boost", boost)
    E0 = np.zeros_like(f)
    slots = 2
    if kept:
        b, a = cookbook(kept[1], fs, kept[2], kept[3], 0)
        E0 = np.reshape(level_db(b, a, fs, f), -1)
        slots = 1

    best = (math.inf, None)
    for kinds in itertools.combinations_with_replacement(KINDS, slots):
        on = [k for k in kinds if k != "off"]
        bounds = []
        for k in on:
            smin, smax = (0.5, 10) if k == "peaking" else (0.3, 1)
            bounds += [(math.log2(lo), math.log2(hi)), (math.log2(smin), math.log2(smax)), (-24, filter_boost)]

        def objective(x, on=on):
            # x is (parameters, population): every individual at once; the
            # final polish passes a single point.
            single = np.ndim(x) == 1
            x = np.asarray(x, float).reshape(len(bounds), -1)
            E = np.tile(E0, (x.shape[1], 1))
            for i, k in enumerate(on):
                b, a = cookbook(k, fs, 2 ** x[3 * i], 2 ** x[3 * i + 1], x[3 * i + 2])
                E = E + level_db(b, a, fs, f)
            r = M + E - L
            err = np.sqrt(np.mean(r ** 2, axis=1))
            over = (E - cap).max(axis=1) - 0.01
            value = err + np.where(over > 0, 10 * (over + 0.01), 0)
            return float(value[0]) if single else value

        if not on:
            r = M + E0 - L
            over = (E0 - cap).max() - 0.01
            value = math.sqrt(np.mean(r ** 2)) + (10 * (over + 0.01) if over > 0 else 0)
            x = []
        else:
            res = differential_evolution(objective, bounds, seed=7, popsize=20, maxiter=600, tol=1e-8,
                                         mutation=(0.5, 1.0), recombination=0.7, polish=True,
                                         vectorized=True, updating="deferred")
            value, x = float(res.fun), res.x
        if value < best[0]:
            best = (value, (kinds, [round(2 ** v, 3) if j % 3 != 2 else round(v, 2) for j, v in enumerate(x)]))
        print("  %-38s %-22s %.4f" % (name, "+".join(kinds), value), flush=True)
    return best


if __name__ == "__main__":
    # Optional arguments: the indices of the rows to run (all by default).
    chosen = [ROWS[int(i)] for i in sys.argv[1:]] or ROWS
    for row in chosen:
        value, how = reference(row)
        print("%s: %.4f dB with %s" % (row[0], value, how), flush=True)
        print("ROW", row[0], "%.4f" % value, flush=True)
