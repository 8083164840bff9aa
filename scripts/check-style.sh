#!/bin/sh
# The house rules, checked: every tracked C++ file as .clang-format writes
# it, and clang-tidy's configured checks (.clang-tidy) over the project's
# own code (src/), every finding an error. clang-tidy runs over the build's
# compile_commands.json, several files at once (at most 5 by default).
#   scripts/check-style.sh [BUILD_DIR]      BUILD_DIR defaults to build-test
# TESSAVO_STYLE_JOBS sets the number of parallel clang-tidy runs.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-test}
jobs=${TESSAVO_STYLE_JOBS:-$(nproc)}
[ "$jobs" -gt 5 ] && jobs=5

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find src tests tools bench fuzz -name '*.cpp' -o -name '*.h')
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files; then
  echo "check-style: the files above are not formatted as .clang-format says (clang-format -i FILE)" >&2
  exit 1
fi

if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-style: $build/compile_commands.json is missing: configure the build first" >&2
  exit 1
fi
# The build's flags are GCC's; clang-tidy ignores the ones it does not know.
# Debian 12's run-clang-tidy cannot make findings errors, so the files are
# handed out with xargs, and clang-tidy's own status counts.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! python3 -c '
import json, os, sys
src = os.path.join(os.getcwd(), "src") + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(src): print(path)
' "$build/compile_commands.json" | sort -u |
    xargs -P "$jobs" -n 4 clang-tidy -quiet -p "$build" --warnings-as-errors='*' \
      --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1; then
  grep -E 'error:|warning:|note:' "$log" | grep -v 'warnings generated' >&2 || cat "$log" >&2
  echo "check-style: clang-tidy found the problems above" >&2
  exit 1
fi
echo "check-style: clang-format and clang-tidy clean"
