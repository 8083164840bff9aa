#!/bin/sh
# Builds the fuzz targets (clang, ASan and UBSan, from the main build's own
# libraries) and runs each over its seed corpus, one after the other:
#   fuzz/run.sh [N] [build-dir]            N executions each (default 1000000)
#   fuzz/run.sh -t SECONDS [build-dir]     SECONDS each: the test suite's check
# New inputs go to the build directory, never into fuzz/corpus/; a crash
# leaves its input there too (crash-*), and the script fails.
set -eu
mode=runs
limit=1000000
if [ "${1:-}" = -t ]; then
    mode=time
    limit=${2:?fuzz/run.sh -t SECONDS}
    shift 2
elif [ $# -gt 0 ]; then
    limit=$1
    shift
fi
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

"$here/../scripts/install-deps.sh" fuzz
CC=clang CXX=clang++ cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSAVO_FUZZ=ON -DTESSAVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

for source in "$here"/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    name=${target#fuzz_}
    work="$build/corpus-$name"
    mkdir -p "$work" "$here/corpus/$name"
    if [ "$mode" = time ]; then
        echo "== $target: $limit s"
        set -- -max_total_time="$limit"
    else
        echo "== $target: $limit runs"
        set -- -runs="$limit"
    fi
    # Inside the build directory: inputs that name files find only what
    # the fuzzer made there.
    (cd "$build" && "$build/fuzz/$target" "$@" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/$target-" "$work" "$here/corpus/$name")
done
