#!/bin/sh
# The Listen window's latency from a change to the speaker, on a JACK server
# with its dummy driver (paced like a sound card, no hardware needed; Debian's
# jackd2): bench/listen/ListenLatency.cpp against it.
#   bench/listen_latency.sh [BUILD_DIR] [TRIALS]
set -eu
BUILD=${1:-build-bench}
TRIALS=${2:-50}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export JACK_DEFAULT_SERVER=tessavo-bench-$$
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
JACKD=$!
WORK=$(mktemp -d)
trap 'kill $JACKD 2>/dev/null; rm -rf "$WORK"' EXIT
sleep 2
# ALSA's default output on a card that is not there, so the default output
# is JACK's.
printf 'pcm.!default {\n  type hw\n  card 97\n}\n' >"$WORK/no-card.conf"
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$WORK/no-card.conf "$ROOT/$BUILD/bench/listen_latency" "$TRIALS"
