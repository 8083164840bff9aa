#!/bin/sh
# A long soak of the whole application under AddressSanitizer and UBSan:
# random actions over every window with adapter faults, checked after each.
#   scripts/soak.sh [ACTIONS] [SEED]     (default 1000000 actions, a fresh seed)
# Prints progress on standard error and ends with the line
#   soak: A actions, F faults injected, seed S: N failures
# Replay a run with the same ACTIONS and SEED; a failure's cut-down action
# list is printed, and `build-soak/tests/soak --replay FILE` replays one.
set -eu
cd "$(dirname "$0")/.."
actions=${1:-1000000}
./scripts/install-deps.sh >/dev/null
cmake -S . -B build-soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVO_SANITIZE=ON ${TESSAVO_CMAKE_ARGS:-} >/dev/null
cmake --build build-soak --target soak
export QT_QPA_PLATFORM=offscreen
# Allocation and free stacks are kept two frames deep: Qt's libraries have
# no frame pointers, so deeper frames read stack garbage, and every garbage
# stack is a new entry in the sanitizer's stack store, whose lookups then
# slowed a run of half a million actions to half its speed. A bad access is
# still reported with its whole stack; replay the seed with the default
# ASAN_OPTIONS for deep allocation stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:malloc_context_size=2}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ $# -ge 2 ]; then
    exec build-soak/tests/soak --actions "$actions" --seed "$2"
fi
exec build-soak/tests/soak --actions "$actions"
