#!/usr/bin/env python3
"""Real recordings through every method: no transcripts, so envelope, pitch
and voicing instead of words.

Takes the speech recordings of Debian's codec2-examples (8 kHz raw), passes
each through zorvik (methods 1-3), SpanDSP's LPC-10 and codec2 2400, and
reports per recording and method: the log-spectral distance of the envelope
against the original (zorvik-roundtrip --compare), and against a reference
pitch track of the original made by a tracker of its own (not the
encoder's): the gross pitch error rate (frames voiced in both, more than
20 % off), voiced frames lost and unvoiced frames voiced.

  recordings.py --build build/default --work /tmp/intel-rec [--lpc10 PROGRAM]
"""
import argparse
import os
import subprocess
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import measure  # noqa: E402

RECORDINGS_DIR = "/usr/share/codec2/raw"
# The speech recordings among the examples (the others are codec outputs,
# test tones or modem frames).
RECORDINGS = ["forig", "morig", "hts1a", "hts2a", "mmt1", "kristoff", "big_dog", "cross", "vk5qi",
              "ve9qrp_10s", "g3plx", "cq_ref"]
METHODS = ["identity", "zorvik-1", "zorvik-2", "zorvik-3", "lpc10", "codec2-2400"]

RATE = 8000
HOP = 80                     # 10 ms
WINDOW = 320                 # 40 ms: two periods of 50 Hz
MIN_HZ, MAX_HZ = 50.0, 420.0
THRESHOLD = 0.15             # dip of the normalised difference that counts as a period
APERIODIC = 0.35             # above this at its best dip, a frame is unvoiced
QUIET_DB = 35.0              # frames this far below the loudest are unvoiced
GROSS = 0.2


def pitch_track(x):
    """A reference pitch track, Hz per 10 ms (0 = unvoiced): the cumulative
    mean normalised difference over 40 ms (the first dip below THRESHOLD,
    refined by a parabola, else the deepest), then octave errors mended
    against the median of the voiced frames within 150 ms, and single
    voiced or unvoiced frames smoothed away."""
    x = numpy.asarray(x, dtype=float)
    max_lag, min_lag = int(RATE / MIN_HZ), int(RATE / MAX_HZ)
    frames = max(0, (x.size - WINDOW - max_lag) // HOP)
    energy = numpy.array([numpy.sum(x[i * HOP:i * HOP + WINDOW] ** 2) + 1e-9 for i in range(frames)])
    loud = 10 * numpy.log10(energy) > 10 * numpy.log10(energy.max() if frames else 1.0) - QUIET_DB
    f0 = numpy.zeros(frames)
    for i in range(frames):
        if not loud[i]:
            continue
        seg = x[i * HOP:i * HOP + WINDOW + max_lag]
        base = seg[:WINDOW]
        shifted = numpy.lib.stride_tricks.sliding_window_view(seg, WINDOW)[:max_lag + 1]
        d = numpy.sum(base * base) + numpy.sum(shifted * shifted, axis=1) - 2.0 * (shifted @ base)
        cmnd = numpy.ones_like(d)
        running = numpy.cumsum(d[1:])
        cmnd[1:] = d[1:] * numpy.arange(1, max_lag + 1) / numpy.maximum(running, 1e-9)
        below = numpy.nonzero(cmnd[min_lag:max_lag] < THRESHOLD)[0]
        if below.size:
            t = below[0] + min_lag
            while t + 1 < max_lag and cmnd[t + 1] < cmnd[t]:
                t += 1
        else:
            t = int(numpy.argmin(cmnd[min_lag:max_lag])) + min_lag
        if cmnd[t] > APERIODIC:
            continue
        a, b, c = cmnd[t - 1], cmnd[t], cmnd[t + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) > 0 else 0.0
        f0[i] = RATE / (t + shift)
    # Octave errors against the local median of the voiced frames.
    mended = f0.copy()
    for i in numpy.nonzero(f0)[0]:
        near = f0[max(0, i - 15):i + 16]
        near = near[near > 0]
        if near.size >= 5:
            m = numpy.median(near)
            for k in (0.5, 2.0, 1 / 3, 3.0):
                if abs(f0[i] * k / m - 1) < abs(mended[i] / m - 1) and abs(f0[i] * k / m - 1) < GROSS:
                    mended[i] = f0[i] * k
    # Lone frames: a voiced frame between two unvoiced ones is dropped, an
    # unvoiced one between two voiced ones bridged.
    out = mended.copy()
    for i in range(1, frames - 1):
        if mended[i] > 0 and mended[i - 1] == 0 and mended[i + 1] == 0:
            out[i] = 0.0
        elif mended[i] == 0 and mended[i - 1] > 0 and mended[i + 1] > 0:
            out[i] = 0.5 * (mended[i - 1] + mended[i + 1])
    return out


def pitch_errors(reference, decoded):
    """(gross pitch error %, voiced frames lost %, unvoiced frames voiced %)
    of a decoded track against the reference, frame by frame."""
    n = min(reference.size, decoded.size)
    ref, dec = reference[:n], decoded[:n]
    both = (ref > 0) & (dec > 0)
    gross = numpy.sum(numpy.abs(dec[both] / ref[both] - 1) > GROSS)
    voiced, unvoiced = numpy.sum(ref > 0), numpy.sum(ref == 0)
    return (100.0 * gross / max(1, both.sum()), 100.0 * numpy.sum((ref > 0) & (dec == 0)) / max(1, voiced),
            100.0 * numpy.sum((ref == 0) & (dec > 0)) / max(1, unvoiced))


def delay(original, decoded, most=1200):
    """The decoded speech's delay in samples, by cross-correlation."""
    n = min(original.size, decoded.size) - most
    a = original[:n].astype(float)
    best, lag = -numpy.inf, 0
    for t in range(0, most):
        c = numpy.dot(a, decoded[t:t + n].astype(float))
        if c > best:
            best, lag = c, t
    return lag


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default")
    ap.add_argument("--work", default="/tmp/zorvik-recordings")
    ap.add_argument("--lpc10", default=None)
    args = ap.parse_args()
    roundtrip = os.path.join(args.build, "encoder", "zorvik-roundtrip")
    work = args.work
    for m in ["original"] + METHODS:
        os.makedirs(os.path.join(work, m), exist_ok=True)
    tools = {"lpc10": args.lpc10 or os.path.join(work, "lpc10_roundtrip")}
    if not os.path.exists(tools["lpc10"]):
        measure.run(["cc", "-O2", "-o", tools["lpc10"], os.path.join(HERE, "lpc10_roundtrip.c"), "-lspandsp"])
    names = [r for r in RECORDINGS if os.path.exists(os.path.join(RECORDINGS_DIR, r + ".raw"))]
    for name in names:
        samples = measure.read_raw(os.path.join(RECORDINGS_DIR, name + ".raw"))
        measure.write_raw(os.path.join(work, "original", name + ".raw"), samples)
        measure.write_wav(os.path.join(work, "original", name + ".wav"), samples, RATE)
    for m in METHODS:
        if m in measure.ZORVIK:
            measure.zorvik(work, m, names, roundtrip)
        else:
            for name in names:
                measure.peer(work, m, name, tools)
    print("| recording | ref. median Hz | " + " | ".join(METHODS) + " |")
    print("|" + "---|" * (len(METHODS) + 2))
    totals = {m: [] for m in METHODS}
    lsd = {m: measure.compare_figures(roundtrip, work, m, names) for m in METHODS}
    for name in names:
        original = measure.read_raw(os.path.join(work, "original", name + ".raw"))
        reference = pitch_track(original)
        median = numpy.median(reference[reference > 0]) if (reference > 0).any() else 0.0
        cells = []
        for m in METHODS:
            decoded = measure.read_raw(os.path.join(work, m, name + ".raw"))
            lag = 0 if m in measure.ZORVIK else delay(original, decoded)
            errors = pitch_errors(reference, pitch_track(decoded[lag:]))
            distance = lsd[m].get(name, {}).get("lsd", float("nan"))
            totals[m].append((errors, distance, median))
            cells.append("%.1f / %.1f / %.1f, %.2f dB" % (*errors, distance))
        print("| %s | %.0f | %s |" % (name, median, " | ".join(cells)))
    print("\ngross pitch error % / voiced lost % / unvoiced voiced %, log-spectral distance; means:")
    for group, keep in (("all", lambda f: True), ("low voices (median < 160 Hz)", lambda f: f < 160),
                        ("high voices", lambda f: f >= 160)):
        rows = []
        for m in METHODS:
            picked = [t for t in totals[m] if keep(t[2])]
            if picked:
                e = numpy.mean([t[0] for t in picked], axis=0)
                d = numpy.nanmean([t[1] for t in picked])
                rows.append("%s %.1f / %.1f / %.1f, %.2f dB" % (m, *e, d))
        print("  %s (%d): %s" % (group, len([t for t in totals[METHODS[0]] if keep(t[2])]), "; ".join(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
