#!/bin/busybox sh
# /init of the test machine: mounts the kernel's file systems, loads the
# I2C modules (i2c-stub with a chip at 0x1B on /dev/i2c-0, the q35 host
# controller on /dev/i2c-1), checks what the package's udev rule makes of
# their nodes, runs the application test and the link test, and powers off.
. /lib/vm-init-lib.sh
cd /lib/modules
insmod i2c-dev.ko
insmod i2c-stub.ko chip_addr=0x1b
for m in i2c-smbus i2c-i801 at24; do
  [ -f "$m.ko" ] && insmod "$m.ko"
done
cd /
i2cdetect -l

if [ -x /bin/udevadm ] && [ -f /etc/udev/rules.d/70-tessavo-i2c.rules ]; then
  echo "== the udev rule"
  for node in $(ls /sys/class/i2c-dev); do
    case "$(cat "/sys/class/i2c-dev/$node/name")" in
      "SMBus stub driver" | "SMBus I801 adapter"*) udev_expect "$node" no-uaccess ;;
    esac
  done
  [ $((udev_pass + udev_fail)) -eq 2 ] || { echo "udev: found $((udev_pass + udev_fail)) of the 2 nodes"; udev_fail=$((udev_fail + 1)); }
  echo "$udev_pass passed, $udev_fail failed"
fi
if [ -x /app/kernel_app_test ]; then
  echo "== the application on /dev/i2c-0"
  XDG_RUNTIME_DIR=/tmp/runtime QT_PLUGIN_PATH=/app/plugins QT_QPA_PLATFORM=offscreen \
    timeout 300 /app/kernel_app_test /dev/i2c-0 2>&1
fi
echo "== the link and the transport"
timeout 300 /kernel_link_test 2>&1
# tessavo-cli (its own count line).
if [ -x /cli/tessavo-cli ]; then
  echo "== tessavo-cli on i2c-stub"
  timeout 300 /bin/busybox sh /cli/cli-checks.sh /cli/tessavo-cli /app/data/QXA2740.addr 2>&1
fi
# tessavo-cli export's i2ctransfer script, run by Debian's i2c-tools (its own count line).
if [ -x /cli/tessavo-cli ] && [ -x /i2c-tools/i2ctransfer ]; then
  echo "== tessavo-cli export through i2c-tools on i2c-stub"
  timeout 300 /bin/busybox sh /cli/export-checks.sh /cli/tessavo-cli /app/data/QXA2740.addr /i2c-tools 2>&1
fi
echo "tessavo-vm: done"
poweroff -f
