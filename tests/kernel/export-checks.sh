#!/bin/busybox sh
# tessavo-cli export's i2ctransfer script carried out by Debian's i2c-tools
# (not busybox's applets of the same names) on the virtual machine's
# i2c-stub, then checked with tessavo-cli verify on that bus. The stub
# offers SMBus only, so the script's own fallback sends each write as an
# I2C block write with i2cset: the same bytes on the wire.
# Prints "ok - ..." or "FAIL - ..." per check and closes with
# "export i2ctransfer: N passed, N failed".
#   export-checks.sh TESSAVO_CLI MAP I2C_TOOLS_DIR
cli=$1
map=$2
tools=$3
pass=0 fail=0
check() {  # DESCRIPTION, then the test's exit status in $?
  if [ "$1" -eq 0 ]; then pass=$((pass + 1)); echo "ok - $2"; else fail=$((fail + 1)); echo "FAIL - $2"; fi
}
bus=
for d in /sys/class/i2c-dev/i2c-*; do
  grep -q stub "$d/name" 2>/dev/null && bus=${d##*/i2c-}
done
echo "i2c-stub is /dev/i2c-$bus"

"$tools/i2ctransfer" -V 2>&1 | grep -q '^i2ctransfer version [0-9]'
check $? "Debian's i2c-tools are there ($("$tools/i2ctransfer" -V 2>&1))"
"$tools/i2cdetect" -F "$bus" | grep -q '^I2C  *no$'
check $? "the stub offers SMBus only: the script takes its i2cset road"

# One-byte registers and a four-byte one that no other overlaps (the stub
# keeps one byte per sub-address).
cfg=/tmp/export-board.cfg
printf '!Master Volume\r\nX07 5a \r\n!Channel 1 Volume\r\nX08 21 \r\n!Channel 2 Volume\r\nX09 0c \r\nX26 0a 0b 0c 0d \r\n' >"$cfg"
for r in 0x07 0x08 0x09 0x26 0x27 0x28 0x29; do i2cset -y "$bus" 0x1b $r 0x00; done

"$cli" --map "$map" export --format i2ctransfer --from "$cfg" --reset --delay-ms 20 -o /tmp/export.sh 2>/tmp/export.err
check $? "export writes the script ($(cat /tmp/export.err))"
[ "$(grep -c '^i2ctransfer -y "$BUS" w' /tmp/export.sh)" -eq 6 ]
check $? "the script holds the six writes: 0x0F set, four registers, 0x0F cleared"

PATH=$tools:$PATH RESET=: sh /tmp/export.sh "$bus" >/tmp/export.out 2>&1
check $? "the script runs to its end on the stub ($(tail -n 2 /tmp/export.out))"
[ "$(i2cget -y "$bus" 0x1b 0x07)" = 0x5a ] && [ "$(i2cget -y "$bus" 0x1b 0x09)" = 0x0c ] &&
  [ "$(i2cget -y "$bus" 0x1b 0x26)" = 0x0a ] && [ "$(i2cget -y "$bus" 0x1b 0x29)" = 0x0d ]
check $? "its writes reached the stub, each register's bytes in order"
[ "$(i2cget -y "$bus" 0x1b 0x0f)" = 0x00 ]; check $? "0x0F is cleared last"

out=$("$cli" --adapter /dev/i2c-"$bus" --map "$map" verify "$cfg" 2>&1)
check $? "tessavo-cli verify finds the configuration on the bus ($out)"
[ -z "$out" ]; check $? "verify prints nothing"

PATH=$tools:$PATH sh /tmp/export.sh >/tmp/export.out 2>&1
[ $? -ne 0 ] && grep -q 'usage: ' /tmp/export.out; check $? "without a bus the script stops with its usage"
echo "export i2ctransfer: $pass passed, $fail failed"
