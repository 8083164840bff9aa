#!/bin/sh
# The package's udev rule gives the user at the seat the USB-I2C bridges
# only: the uaccess tag is keyed to the bridges' kernel drivers (each of the
# README's adapters among them), never to a bus being on USB, which a
# monitor's or a dock's DDC bus is as well. The drivers' names are checked
# against the kernel's modules when they are there.
#   udev_rule.sh RULES_FILE
set -eu
rules=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -v '^#' "$rules" | grep -q 'uaccess' || fail "no rule gives uaccess"
grep -v '^#' "$rules" | grep 'uaccess' | grep -q 'SUBSYSTEMS=="usb"' &&
  fail "uaccess for every I2C bus on USB, not only the bridges"
drivers=$(grep -v '^#' "$rules" | grep 'TAG+="uaccess"' | sed -n 's/.*DRIVERS=="\([^"]*\)".*/\1/p')
[ -n "$drivers" ] || fail "the uaccess rule names no drivers"
for d in i2c-tiny-usb mcp2221 cp2112; do
  printf '%s\n' "$drivers" | tr '|' '\n' | grep -qx "$d" || fail "the bridge driver $d is not in the rule"
done
# Every name in the list is a driver some module of the kernel registers.
modules=$(ls -d /lib/modules/*/kernel/drivers 2>/dev/null | head -n 1)
if [ -n "$modules" ]; then
  old_ifs=$IFS
  IFS='|'
  for d in $drivers; do
    IFS=$old_ifs
    found=
    for ko in $(find "$modules/i2c/busses" "$modules/hid" "$modules/mfd" -name '*.ko*' 2>/dev/null); do
      case "$ko" in
        *.xz) text=$(xz -dc "$ko" 2>/dev/null | strings) ;;
        *.zst) text=$(zstd -dc "$ko" 2>/dev/null | strings) ;;
        *) text=$(strings "$ko") ;;
      esac
      printf '%s\n' "$text" | grep -qxF "$d" && found=1 && break
    done
    [ -n "$found" ] || fail "no module of $(dirname "$modules") registers the driver '$d'"
    IFS='|'
  done
  IFS=$old_ifs
fi
echo "udev_rule: passed"
