#!/bin/sh
# Builds the fuzz targets with clang and runs each for N executions
# (default 1000000) over its seed corpus. New inputs go to the build
# directory, never into fuzz/corpus/.
#   fuzz/run.sh [N] [build-dir]
set -eu
runs=${1:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build-fuzz}

"$here/../scripts/install-deps.sh" fuzz
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" fuzz_address_map fuzz_config_file fuzz_measurement

for target in address_map config_file measurement; do
    work="$build/corpus-$target"
    mkdir -p "$work"
    echo "== fuzz_$target: $runs runs"
    "$build/fuzz_$target" -runs="$runs" -max_len=4096 -print_final_stats=1 \
        "$work" "$here/corpus/$target"
done
