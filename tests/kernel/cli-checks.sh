#!/bin/busybox sh
# tessavo-cli on the virtual machine's i2c-stub (chip at 0x1B): load, verify
# and dump a configuration, then change a register behind the program's back
# with busybox's i2cset and see verify find it. The tests before this one
# unbind and rebind adapters, so each is found by its kernel name.
# Prints "ok - ..." or "FAIL - ..." per check and closes with
# "cli: N passed, N failed".
#   cli-checks.sh TESSAVO_CLI MAP
cli=$1
map=$2
pass=0 fail=0
check() {  # DESCRIPTION, then the test's exit status in $?
  if [ "$1" -eq 0 ]; then pass=$((pass + 1)); echo "ok - $2"; else fail=$((fail + 1)); echo "FAIL - $2"; fi
}
# The number of the adapter whose kernel name contains $1.
bus_of() {
  for d in /sys/class/i2c-dev/i2c-*; do
    grep -q "$1" "$d/name" 2>/dev/null && { echo "${d##*/i2c-}"; return; }
  done
}
bus=$(bus_of stub)
host=$(bus_of I801)
echo "i2c-stub is /dev/i2c-$bus${host:+, the host controller /dev/i2c-$host}"
run() { "$cli" --adapter /dev/i2c-"$bus" --map "$map" "$@"; }

# One-byte registers and a four-byte one that no other line overlaps (the
# stub keeps one byte per sub-address, so longer registers share bytes).
cfg=/tmp/cli-board.cfg
printf '!Master Volume\r\nX07 12 \r\n!Channel 1 Volume\r\nX08 40 \r\n!Channel 2 Volume\r\nX09 3c \r\nX26 00 80 01 02 \r\n' >"$cfg"

out=$(run load "$cfg" 2>&1)
check $? "load exits 0"
[ -z "$out" ]; check $? "load is quiet ($out)"
[ "$(i2cget -y "$bus" 0x1b 0x07)" = 0x12 ] && [ "$(i2cget -y "$bus" 0x1b 0x29)" = 0x02 ]
check $? "load reached the stub"
[ "$(i2cget -y "$bus" 0x1b 0x0f)" = 0x00 ]; check $? "load leaves 0x0F cleared"

out=$(run verify "$cfg" 2>&1)
check $? "verify of what was loaded exits 0"
[ -z "$out" ]; check $? "verify prints nothing when all match ($out)"

run dump >/tmp/cli-dump.cfg 2>/tmp/cli-dump.err
check $? "dump exits 0 ($(cat /tmp/cli-dump.err))"
cr=$(printf '\r')
grep -q "^X09 3c $cr\$" /tmp/cli-dump.cfg; check $? "dump holds the loaded registers"
# Save As never saves 0x27; a range does.
! grep -q '^X27 ' /tmp/cli-dump.cfg && [ "$(run dump 27 27 | tail -n 1 | cut -c1-4)" = "X27 " ]
check $? "0x27 only in a range's dump"
out=$("$cli" --adapter name=stub --map "$map" verify /tmp/cli-dump.cfg 2>&1)
check $? "the dump verifies against the stub, found by name ($out)"

i2cset -y "$bus" 0x1b 0x08 0x55
out=$(run verify "$cfg" 2>/dev/null)
[ $? -eq 1 ]; check $? "verify exits 1 after i2cset changed 0x08"
# The register's line, then a line for each field that differs.
[ "$(printf '%s\n' "$out" | head -n 1)" = "0x08 Channel 1 Volume: file 40 chip 55" ]
check $? "verify names the register ($out)"
printf '%s\n' "$out" | grep -q '^ .*volume: file -8 dB chip -18.5 dB$'; check $? "verify names the field's meanings"
[ "$(run get 8)" = 55 ]; check $? "get reads the changed register"
run set 0x26 11 22 33 44 && [ "$(i2cget -y "$bus" 0x1b 0x28)" = 0x33 ]
check $? "set writes the four bytes"

"$cli" --adapter /dev/i2c-77 --map "$map" get 07 2>/tmp/cli.err
[ $? -eq 3 ] && grep -q 'not connected' /tmp/cli.err; check $? "no adapter: exit 3 ($(cat /tmp/cli.err))"
if [ -n "$host" ]; then
  "$cli" --adapter /dev/i2c-"$host" --map "$map" get 07 2>/tmp/cli.err
  [ $? -eq 3 ] && grep -q 'register 0x07: ' /tmp/cli.err
  check $? "nobody at 0x1B on the host controller: exit 3 ($(cat /tmp/cli.err))"
fi
echo "cli: $pass passed, $fail failed"
