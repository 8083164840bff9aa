#!/bin/busybox sh
# Many boards at once, in the USB adapters' machine after the one-adapter
# checks: dummy_hcd with two controllers, an emulated MCP2221 on each (the
# same identity, told apart only by port and serial number, through
# configfs and the kernel's HID function), and tessavo-cli finding each by
# usb= and serial=, a batch load and verify over both, and one adapter
# unplugged during a batch. Prints "ok - ..." or "FAIL - ..." per check and
# closes with "N passed, N failed".
#   batch-usb.sh TESSAVO_CLI MAP CONFIG
cli=$1
map=$2
config=$3
pass=0 fail=0
check() {  # the check's exit status in $?, then what it checks
  if [ "$1" -eq 0 ]; then pass=$((pass + 1)); echo "ok - $2"; else fail=$((fail + 1)); echo "FAIL - $2"; fi
}
run() { "$cli" --map "$map" "$@"; }
gadget=/sys/kernel/config/usb_gadget

# gadgetfs holds the only controller; two come with dummy_hcd num=2.
umount /dev/gadget 2>/dev/null
rmmod gadgetfs dummy_hcd
cd /lib/modules
insmod dummy_hcd.ko num=2 || echo "tessavo-vm: insmod dummy_hcd num=2 failed"
for m in configfs libcomposite usb_f_hid; do insmod "$m.ko" || echo "tessavo-vm: insmod $m failed"; done
cd /
mount -t configfs none /sys/kernel/config 2>/dev/null
ls /sys/class/udc

# board NAME UDC SERIAL: an emulated MCP2221 plugged into that controller.
board() {
  mkdir -p "/tmp/$1"
  /usb/adapter_emulator mcp2221 "/tmp/$1" --gadget "$1" "$2" "$3" >>"/tmp/$1/trace" 2>&1 &
}
board a dummy_udc.0 TVA0001
board b dummy_udc.1 TVA0002
# Both adapters, and the GPIO chips their drivers add last.
for _ in $(seq 1 900); do
  [ "$(grep -ls MCP2221 /sys/class/i2c-dev/*/name | wc -l)" -eq 2 ] && [ "$(ls /dev | grep -c '^gpiochip')" -ge 2 ] && break
  sleep 0.1
done
cat /tmp/a/trace /tmp/b/trace

list=$(run adapters)
echo "$list"
printf '%s\n' "$list" | grep -q "	MCP2221 usb-i2c bridge	mcp2221	1-1	TVA0001$"
check $? "adapters lists the first board on port 1-1 with its serial number"
printf '%s\n' "$list" | grep -q "	MCP2221 usb-i2c bridge	mcp2221	2-1	TVA0002$"
check $? "adapters lists its twin on port 2-1"
[ "$(run adapters --probe | grep -c '	chip$')" -eq 2 ]
check $? "adapters --probe finds the chip behind both"

# Each board written through one form and read back through the other.
run --adapter usb=1-1 set 07 11 && run --adapter serial=TVA0002 set 07 22
check $? "set through usb=1-1 and serial=TVA0002"
[ "$(run --adapter serial=TVA0001 get 07)" = 11 ] && [ "$(run --adapter usb=2-1 get 07)" = 22 ]
check $? "usb= and serial= name the same two boards"
grep -q '^07: 11' /tmp/a/chip && grep -q '^07: 22' /tmp/b/chip
check $? "each value is on its own emulated chip"
run --adapter serial=TVA0009 get 07 2>/tmp/err
# The boards come up in either order, and so are listed.
[ $? -eq 3 ] && grep -q 'No adapter has serial=TVA0009; on USB: .*usb=1-1, serial=TVA0001' /tmp/err &&
  grep -q 'No adapter has serial=TVA0009; on USB: .*usb=2-1, serial=TVA0002' /tmp/err
check $? "a serial number no board has exits 3 and lists both boards"

# One record per board: adapter, port, serial, the file's SHA-256, the result.
sha=$(sha256sum "$config" | cut -d' ' -f1)
record() {  # the record of adapter $1 in $out
  printf '%s\n' "$out" | grep "^{\"adapter\":\"$1\","
}
out=$(run batch --adapter usb=1-1 --adapter serial=TVA0002 --log /tmp/records load "$config")
status=$?
echo "$out"
[ $status -eq 0 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 2 ]
check $? "batch load over both boards exits 0 with two records"
record usb=1-1 | grep -q "\"bus\":\"/dev/i2c-[0-9]*\",\"usb\":\"1-1\",\"serial\":\"TVA0001\",\"command\":\"load\",.*\"file_sha256\":\"$sha\",\"result\":\"ok\",\"exit\":0,"
check $? "the first board's record names its port, serial, file hash and ok"
record serial=TVA0002 | grep -q "\"usb\":\"2-1\",\"serial\":\"TVA0002\",.*\"file_sha256\":\"$sha\",\"result\":\"ok\""
check $? "the twin's record too"
out=$(run batch --all-usb --log /tmp/records verify "$config")
status=$?
echo "$out"
[ $status -eq 0 ] && [ "$(printf '%s\n' "$out" | grep -c '"result":"ok","exit":0,"differences":\[\]')" -eq 2 ]
check $? "batch --all-usb verify finds both boards holding the file"
[ "$(wc -l </tmp/records/TVA0001.jsonl)" -eq 2 ] && [ "$(wc -l </tmp/records/TVA0002.jsonl)" -eq 2 ]
check $? "the log keeps both runs of each board in its serial number's file"

run --adapter usb=2-1 set 08 45
out=$(run batch --all-usb verify "$config")
status=$?
echo "$out"
[ $status -eq 1 ] && record serial=TVA0002 | grep -q '"result":"differs","exit":1,"differences":\[{"register":"0x08","name":"Channel 1 Volume","file":"[0-9a-f]*","chip":"45"}\]' &&
  record serial=TVA0001 | grep -q '"result":"ok"'
check $? "a board that differs is named in its record, the other passes"

# The twin pulled out while the batch loads, once its load has begun: the
# master volume (0x07, the file's fifth register of 57) turns from 22 to
# the file's 48. Its record says so, the other board is loaded all the same.
run --adapter usb=2-1 set 07 22
run batch --all-usb load "$config" >/tmp/unplug.out 2>/tmp/unplug.err &
batch=$!
for _ in $(seq 1 1000); do grep -qs '^07: 48' /tmp/b/chip && break; sleep 0.01; done
echo "" >"$gadget/b/UDC"
wait $batch
status=$?
out=$(cat /tmp/unplug.out)
echo "$out"
cat /tmp/unplug.err
# The transfer under way when the adapter goes fails as the driver says
# (EPROTO while the node is still there), the next ones as not connected.
[ $status -eq 1 ] && record serial=TVA0001 | grep -q '"result":"ok"' &&
  record serial=TVA0002 | grep -q '"result":"failed","exit":3,.*"error":"register 0x[0-9A-F]*: .*(Linux I2C adapter serial=TVA0002'
check $? "the unplugged board's record says which register failed, the other board succeeded"
grep -q 'batch: 1 of 2 boards failed: serial=TVA0002' /tmp/unplug.err
check $? "standard error names the board that failed"

# Plugged back in: found again by its serial number.
echo dummy_udc.1 >"$gadget/b/UDC"
for _ in $(seq 1 300); do [ "$(grep -ls MCP2221 /sys/class/i2c-dev/*/name | wc -l)" -eq 2 ] && break; sleep 0.1; done
sleep 1
out=$(run batch --adapter serial=TVA0002 --adapter usb=1-1 load "$config")
status=$?
echo "$out"
[ $status -eq 0 ] && [ "$(printf '%s\n' "$out" | grep -c '"result":"ok"')" -eq 2 ]
check $? "plugged back in, the twin is found by its serial number and both load"

echo "$pass passed, $fail failed"
