#!/bin/sh
# Start-up time and peak memory of Tessavo against an empty Qt main window
# built with the same flags, run in turn, medians of whole-process figures.
#   bench/startup.sh [BUILD_DIR] [RUNS]      (BUILD_DIR built with -DTESSAVO_BUILD_BENCH=ON)
set -eu
BUILD=${1:-build-bench}
RUNS=${2:-15}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
APPDIR=$(mktemp -d)
trap 'rm -rf "$APPDIR"' EXIT
cp "$ROOT"/data/* "$APPDIR"/
cd "$APPDIR"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Prints "<wall ms> <peak KiB>" for one run.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$APPDIR/t" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000000 )) $(cat "$APPDIR/t")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$APPDIR/empty"; : >"$APPDIR/tessavo"
measure "$ROOT/$BUILD/bench/empty_window" >/dev/null   # warm-up
measure "$ROOT/$BUILD/bench/tessavo_shown" >/dev/null
i=0
while [ "$i" -lt "$RUNS" ]; do
    measure "$ROOT/$BUILD/bench/empty_window" >>"$APPDIR/empty"
    measure "$ROOT/$BUILD/bench/tessavo_shown" >>"$APPDIR/tessavo"
    i=$((i + 1))
done
ew=$(cut -d' ' -f1 "$APPDIR/empty" | median); em=$(cut -d' ' -f2 "$APPDIR/empty" | median)
tw=$(cut -d' ' -f1 "$APPDIR/tessavo" | median); tm=$(cut -d' ' -f2 "$APPDIR/tessavo" | median)
echo "runs: $RUNS each, platform $QT_QPA_PLATFORM (medians)"
echo "empty Qt main window: ${ew} ms, ${em} KiB peak"
echo "Tessavo window shown: ${tw} ms, ${tm} KiB peak"
awk -v a="$tw" -v b="$ew" -v c="$tm" -v d="$em" 'BEGIN { printf "ratio: time %.2f, memory %.2f\n", a / b, c / d }'
