#!/bin/busybox sh
# /init of the test machine: mounts the kernel's file systems, loads the
# I2C modules (i2c-stub with a chip at 0x1B on /dev/i2c-0, the q35 host
# controller on /dev/i2c-1), runs the application test and the link test,
# and powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp/runtime && chmod 700 /tmp/runtime
echo "tessavo-vm: init started, kernel $(uname -r)"
cd /lib/modules
insmod i2c-dev.ko
insmod i2c-stub.ko chip_addr=0x1b
for m in i2c-smbus i2c-i801 at24; do
  [ -f "$m.ko" ] && insmod "$m.ko"
done
cd /
i2cdetect -l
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
echo "tessavo-vm: done"
poweroff -f
