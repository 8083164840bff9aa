#!/bin/busybox sh
# /init of the USB adapter machine: dummy_hcd with gadgetfs, the adapters'
# kernel drivers and i2c-stub (a bus that is no USB adapter). For each
# adapter: adapter_emulator presents it, the package's udev rule is checked
# on its node and the stub's, the link test and the application test run
# through its driver, and the emulator stops. With /bench/adapter_bench in
# the root (bench/adapters.sh), it times each adapter instead of the checks.
. /lib/vm-init-lib.sh
cd /lib/modules
for m in i2c-dev usb-common usbcore udc-core dummy_hcd gadgetfs hid usbhid i2c-tiny-usb hid-mcp2221 hid-cp2112; do
  insmod "$m.ko" || echo "tessavo-vm: insmod $m failed"
done
cd /
mkdir -p /dev/gadget
mount -t gadgetfs gadgetfs /dev/gadget

# adapter name-part gpio-line
while read -r adapter part line; do
  case "$adapter" in "#"*) continue ;; esac
  echo "tessavo-vm: adapter $adapter"
  state=/tmp/$adapter
  mkdir -p "$state"
  # Plugging is starting the emulator, unplugging is stopping it: its
  # gadget leaves the bus as gadgetfs lets go of the controller.
  cat >"$state/plug" <<PLUG
#!/bin/sh
/usb/adapter_emulator $adapter $state >>$state/trace 2>&1 &
echo \$! >$state/pid
PLUG
  cat >"$state/unplug" <<UNPLUG
#!/bin/sh
kill \$(cat $state/pid)
UNPLUG
  chmod +x "$state/plug" "$state/unplug"
  [ -x /bench/adapter_bench ] && export ADAPTER_EMULATOR_COUNT=1
  "$state/plug"
  found=
  # The MCP2221's driver goes on probing after its I2C adapter appears:
  # its GPIO chip comes last.
  for _ in $(seq 1 900); do
    grep -qs "$part" /sys/class/i2c-dev/*/name && { [ -z "$line" ] || ls /dev | grep -q '^gpiochip'; } && found=1 && break
    sleep 0.1
  done
  if [ -z "$found" ]; then
    echo "FAIL - the $adapter driver made no I2C adapter"
    dmesg | tail -n 30
    echo "0 passed, 1 failed"
  elif [ -x /bench/adapter_bench ]; then
    # bench/adapters.sh: the figures only, and i2c-stub's once as the floor.
    insmod /lib/modules/i2c-stub.ko chip_addr=0x1b
    runs=$(cat /bench/runs)
    [ "$adapter" = tiny-usb ] && timeout 900 /bench/adapter_bench "name=SMBus stub" /bench/data "$runs" 2>&1
    timeout 900 /bench/adapter_bench "name=$part" /bench/data "$runs" "$state/usb" 2>&1
  else
    # i2c-stub after the adapter: the unplug test frees the adapter's
    # number and reloads the stub into it.
    insmod /lib/modules/i2c-stub.ko chip_addr=0x1b
    i2cdetect -l
    echo "== the udev rule"
    udev_pass=0 udev_fail=0
    for node in $(ls /sys/class/i2c-dev); do
      case "$(cat "/sys/class/i2c-dev/$node/name")" in
        "SMBus stub driver") udev_expect "$node" no-uaccess ;;
        *"$part"*) udev_expect "$node" uaccess ;;
      esac
    done
    [ $((udev_pass + udev_fail)) -eq 2 ] || { echo "udev: found $((udev_pass + udev_fail)) of the 2 nodes"; udev_fail=$((udev_fail + 1)); }
    echo "$udev_pass passed, $udev_fail failed"
    timeout 300 /kernel_adapter_test "$part" "$state" $line 2>&1
    if [ -x /app/kernel_app_test ]; then
      echo "== the application on name=$part"
      XDG_RUNTIME_DIR=/tmp/runtime QT_PLUGIN_PATH=/app/plugins QT_QPA_PLATFORM=offscreen \
        timeout 300 /app/kernel_app_test "name=$part" "$state" 2>&1
    fi
  fi
  dmesg | tail -n 20
  "$state/unplug"
  for _ in $(seq 1 100); do grep -qs "$part" /sys/class/i2c-dev/*/name || break; sleep 0.1; done
  rmmod i2c_stub 2>/dev/null
done <<ADAPTERS
tiny-usb tiny-usb
mcp2221 MCP2221 2
cp2112 CP2112 3
ADAPTERS
if [ -x /usb/batch-usb.sh ] && [ ! -x /bench/adapter_bench ]; then
  echo "tessavo-vm: adapter batch"
  timeout 600 /usb/batch-usb.sh /usb/tessavo-cli /app/data/QXA2740.addr /app/data/QXA2740Init.cfg 2>&1
fi
echo "tessavo-vm: done"
poweroff -f
