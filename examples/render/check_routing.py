#!/usr/bin/python3
"""Checks that a configuration file routes and levels the audio as meant,
without a board: a test signal with one tone per input slot is rendered by
`tessavo-cli render` through the configuration, and each PWM output's tones
are measured back.

    check_routing.py [--cli tessavo-cli] [--map QXA2740.addr] [CONFIG]

CONFIG defaults to routing.cfg beside this script. Prints what every PWM
output carries ("PWM3: SDIN2L at -6.00 dB") and exits 0 when the outputs
match EXPECTED below, 1 (naming the difference) when they do not. Needs
numpy (Debian's python3-numpy).
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile
import wave

import numpy as np

FS = 48000
SLOTS = ["SDIN1L", "SDIN1R", "SDIN2L", "SDIN2R", "SDIN3L", "SDIN3R", "SDIN4L", "SDIN4R"]
# One tone per slot, each a whole number of cycles in one second, so the
# measurement below sees each alone.
TONES = [311, 421, 547, 659, 773, 887, 997, 1103]
LEVEL = 0.25  # of full scale

# What the product's configuration must do: for each PWM output, the slot
# it carries and at what gain in dB, and nothing else; an output not named
# must be silent.
EXPECTED = {
    1: ("SDIN1L", 0.0),
    2: ("SDIN1R", 0.0),
    3: ("SDIN2L", -6.0),
    4: ("SDIN2R", 0.0),
    5: ("SDIN3L", 0.0),
    6: ("SDIN3R", 0.0),
}
TOLERANCE_DB = 0.01
SILENCE_DB = -120.0


def write_signal(path):
    t = np.arange(FS) / FS
    tones = np.stack([LEVEL * np.sin(2 * np.pi * f * t) for f in TONES], axis=1)
    pcm = np.round(tones * 2**23).astype(np.int32).reshape(-1)
    data = np.empty((pcm.size, 3), np.uint8)
    data[:, 0], data[:, 1], data[:, 2] = pcm & 255, (pcm >> 8) & 255, (pcm >> 16) & 255
    with wave.open(str(path), "wb") as w:
        w.setnchannels(len(SLOTS))
        w.setsampwidth(3)
        w.setframerate(FS)
        w.writeframes(data.tobytes())


def read_outputs(path):
    with wave.open(str(path), "rb") as w:
        assert w.getnchannels() == 6 and w.getsampwidth() == 3
        raw = np.frombuffer(w.readframes(w.getnframes()), np.uint8).reshape(-1, 3).astype(np.int32)
    pcm = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
    pcm = np.where(pcm >= 2**23, pcm - 2**24, pcm)
    return pcm.reshape(-1, 6) / 2**23


def tone_db(x, hz):
    """The level of the tone at hz in x, in dB relative to LEVEL."""
    t = np.arange(len(x)) / FS
    amplitude = 2 * abs(np.dot(x, np.exp(-2j * np.pi * hz * t))) / len(x)
    return 20 * np.log10(max(amplitude, 1e-30) / LEVEL)


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("config", nargs="?", default=str(here / "routing.cfg"))
    parser.add_argument("--cli", default="tessavo-cli")
    parser.add_argument("--map")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        signal, out = pathlib.Path(work, "signal.wav"), pathlib.Path(work, "pwm.wav")
        write_signal(signal)
        command = [args.cli] + (["--map", args.map] if args.map else [])
        command += ["render", str(signal), str(out), "--config", args.config]
        subprocess.run(command, check=True)
        outputs = read_outputs(out)

    failures = []
    for pwm in range(1, 7):
        levels = {slot: tone_db(outputs[:, pwm - 1], hz) for slot, hz in zip(SLOTS, TONES)}
        carried = [(slot, db) for slot, db in levels.items() if db > SILENCE_DB]
        print(f"PWM{pwm}: " + (", ".join(f"{slot} at {round(db, 2) + 0.0:.2f} dB" for slot, db in carried) or "silent"))
        want = EXPECTED.get(pwm)
        if want is None:
            if carried:
                failures.append(f"PWM{pwm} should be silent")
            continue
        slot, db = want
        if levels[slot] <= SILENCE_DB:
            failures.append(f"PWM{pwm} should carry {slot} at {db:.2f} dB but does not")
        elif abs(levels[slot] - db) > TOLERANCE_DB:
            failures.append(f"PWM{pwm} carries {slot} at {levels[slot]:.2f} dB, not {db:.2f} dB")
        if any(s != slot for s, _ in carried):
            failures.append(f"PWM{pwm} carries more than {slot}")
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
