# The guest's half of the test machines, sourced by their /init: the
# kernel's file systems, and the check of the package's udev rule.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp/runtime && chmod 700 /tmp/runtime
echo "tessavo-vm: init started, kernel $(uname -r)"

# The package's udev rule, applied by "udevadm test" (it sets the node's
# group and mode as udevd would): every i2c-dev node goes to the i2c group,
# and only an adapter on USB to the user at the seat (the uaccess tag).
# udev_expect NODE uaccess|no-uaccess checks one node.
udev_pass=0 udev_fail=0
udev_expect() {
  node=$1 want=$2
  name=$(cat "/sys/class/i2c-dev/$node/name" 2>/dev/null)
  out=$(udevadm test --action=add "/sys/class/i2c-dev/$node" 2>&1)
  if printf '%s\n' "$out" | grep -q '^TAGS=.*:uaccess:'; then got=uaccess; else got=no-uaccess; fi
  group=$(stat -c %G "/dev/$node" 2>/dev/null) mode=$(stat -c %a "/dev/$node" 2>/dev/null)
  if [ "$got" = "$want" ] && [ "$group" = i2c ] && [ "$mode" = 660 ]; then
    udev_pass=$((udev_pass + 1)) verdict=ok
  else
    udev_fail=$((udev_fail + 1)) verdict=FAILED
  fi
  echo "udev: /dev/$node ($name): $got, group $group, mode $mode (want $want, group i2c, mode 660): $verdict"
}
