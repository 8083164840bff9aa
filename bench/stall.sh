#!/bin/sh
# The longest event-loop stall of Tessavo on the simulated board with a USB
# adapter's latency: the start-up read, 10 s of Watch the Chip, 10 s of the
# Register Map's watch, a File > Load, a RESET, the undo and redo of a Load,
# a Change History jump, and 1,000 undos with that window closed and open,
# with the machine it ran on.
#   bench/stall.sh [BUILD_DIR] [ADAPTER]     (BUILD_DIR built with -DTESSAVO_BUILD_BENCH=ON)
set -eu
BUILD=${1:-build-bench}
ADAPTER=${2:-sim,latency=3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
APPDIR=$(mktemp -d)
trap 'rm -rf "$APPDIR"' EXIT
cp "$ROOT"/data/* "$APPDIR"/
cd "$APPDIR"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
lscpu | sed -n 's/^Model name: *//p; s/^CPU(s): */CPUs: /p'
echo "platform $QT_QPA_PLATFORM"
"$ROOT/$BUILD/bench/watch_stall" --adapter "$ADAPTER"
