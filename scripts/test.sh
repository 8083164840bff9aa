#!/bin/sh
# Installs what is missing, builds everything and runs every test suite
# (GUI tests run headless on Qt's offscreen platform), each fuzz target for
# a few seconds, then the tests on a real kernel in a virtual machine
# (tests/kernel/).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh vm style
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSAVO_WERROR=ON ${TESSAVO_CMAKE_ARGS:-} >/dev/null
cmake --build build-test
# The formatting and clang-tidy's checks over the tree, before the tests.
./scripts/check-style.sh build-test
cd build-test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -LE 'kernel|soak|python'
# The Python package's pytest run, with its summary line.
ctest --output-on-failure -V -L python
# The short soak, with its "soak: ..." line.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -V -L soak
# Every reader's fuzz target over its corpus for a few seconds (clang,
# ASan and UBSan, in build-fuzz/), so a regression in a reader shows here.
../fuzz/run.sh -t "${TESSAVO_FUZZ_SECONDS:-5}" ../build-fuzz
# The tests on a real kernel, in a virtual machine, with all they print.
ctest --output-on-failure -V -L kernel
