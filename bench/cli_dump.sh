#!/bin/sh
# Whole-process cost of `tessavo-cli dump` (every register of the simulated
# board, start to exit) against plain_dump, which reads the same registers
# with bare transport calls and prints them: the difference is what the
# program adds above the transport. Runs the two in turn and prints the
# median wall time and peak memory of each and their ratio.
#   bench/cli_dump.sh [BUILD_DIR] [RUNS]     (BUILD_DIR built with -DTESSAVO_BUILD_BENCH=ON)
set -eu
BUILD=${1:-build-bench}
RUNS=${2:-51}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=$ROOT/$BUILD/src/tessavo-cli
PLAIN=$ROOT/$BUILD/bench/plain_dump
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$ROOT"/data/QXA2740.addr "$WORK"/
cd "$WORK"

# "<wall µs> <peak KiB>" for one run.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$WORK/t" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$WORK/t")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$CLI" dump >/dev/null   # warm-up, and a dump that fails stops here
"$PLAIN" >/dev/null
: >"$WORK/cli"; : >"$WORK/plain"
i=0
while [ "$i" -lt "$RUNS" ]; do
    measure "$CLI" dump >>"$WORK/cli"
    measure "$PLAIN" >>"$WORK/plain"
    i=$((i + 1))
done
cli_us=$(cut -d' ' -f1 "$WORK/cli" | median)
plain_us=$(cut -d' ' -f1 "$WORK/plain" | median)
echo "tessavo-cli dump: $cli_us µs, $(cut -d' ' -f2 "$WORK/cli" | median) KiB peak"
echo "plain reads:      $plain_us µs, $(cut -d' ' -f2 "$WORK/plain" | median) KiB peak"
awk -v a="$cli_us" -v b="$plain_us" 'BEGIN { printf "ratio %.2f, %d µs above the transport (medians of %d runs)\n", a / b, a - b, '"$RUNS"' }'
