#!/bin/sh
# The program's own command line, before and with a window system: --help-all
# prints and ends, and Qt's standard arguments are taken, not refused.
#   qt_arguments.sh TESSAVO DATA_DIR
set -eu
tessavo=$1 data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$tessavo" --help-all) || fail "--help-all exits non-zero"
echo "$out" | grep -q -- '--adapter' || fail "--help-all lacks our options"
echo "$out" | grep -q -- '-stylesheet FILE' || fail "--help-all lacks Qt's options"

cp "$data"/* "$tmp/"   # the EQ files too: without them a message box waits at start-up
printf 'QLabel#LabelStatusUnits { color: magenta; }\n' >"$tmp/user.qss"
cd "$tmp"
out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$tessavo" -style fusion -reverse -stylesheet "$tmp/user.qss" \
      --quit-after-start 2>&1) || fail "Qt's arguments refused: $out"
echo "$out" | grep -q '^started in' || fail "did not start: $out"
echo "qt_arguments: passed"
