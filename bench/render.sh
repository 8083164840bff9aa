#!/bin/sh
# Whole-file cost of `tessavo-cli render`: a 2-channel 24-bit WAV at 48 kHz
# of SHORT and of LONG seconds (default 60 and 600) through a configuration
# into six 24-bit channels, timed start to exit with peak memory. The
# render streams in blocks, so the two peaks should match; the speed is
# seconds of audio per second of wall time.
#   bench/render.sh [BUILD_DIR] [SHORT] [LONG]   (BUILD_DIR: a Release build)
set -eu
BUILD=${1:-build-bench}
SHORT=${2:-60}
LONG=${3:-600}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=$ROOT/$BUILD/src/tessavo-cli
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp "$ROOT"/data/QXA2740.addr .

# A tone and noise, written by Debian's own Python (numpy), one minute at a time.
make_input() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, wave, numpy as np
path, seconds = sys.argv[1], int(sys.argv[2])
fs = 48000
rng = np.random.default_rng(1)
with wave.open(path, "wb") as w:
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(fs)
    for start in range(0, seconds, 60):
        n = fs * min(60, seconds - start)
        t = (np.arange(n) + start * fs) / fs
        left = 0.3 * np.sin(2 * np.pi * 45 * t) + 0.1 * rng.standard_normal(n)
        right = 0.3 * np.sin(2 * np.pi * 1000 * t)
        v = np.round(np.clip(np.stack([left, right], 1), -1, 1 - 2**-23) * 2**23).astype(np.int32).reshape(-1)
        b = np.empty((v.size, 3), np.uint8)
        b[:, 0] = v & 255; b[:, 1] = (v >> 8) & 255; b[:, 2] = (v >> 16) & 255
        w.writeframes(b.tobytes())
PY
}
printf '!Master Volume\nX07 30\n' > open.cfg
for seconds in "$SHORT" "$LONG"; do
    make_input in.wav "$seconds"
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o t "$CLI" render in.wav out.wav --config open.cfg
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    echo "$seconds s of audio: $ms ms, $(cat t) KiB peak, $(awk -v s="$seconds" -v ms="$ms" 'BEGIN { printf "%.0f", s * 1000 / ms }') x real time"
    rm -f in.wav out.wav
done
