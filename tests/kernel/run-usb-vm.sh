#!/bin/sh
# Boots Debian's kernel in a small virtual machine (QEMU, software
# emulation) and runs the USB adapters' tests there (init-usb.sh): each
# adapter emulated on dummy_hcd, driven through its own kernel driver.
# Prints what the machine printed and one line per adapter,
# "adapter NAME: N passed, N failed"; fails unless every adapter's programs
# finished and every check passed. Exits 77 after "adapter NAME: skipped:
# ..." lines when this machine cannot boot a virtual machine at all.
# The package's udev rule is checked on each adapter's node with udevadm.
#   run-usb-vm.sh EMULATOR LINK_TEST APP_TEST DATA_DIR UDEV_RULE
set -u
emulator=$1
link_test=$2
app_test=$3
data=$4
rule=$5
here=$(cd "$(dirname "$0")" && pwd)
adapters="tiny-usb mcp2221 cp2112"

skip() {
  for a in $adapters; do echo "adapter $a: skipped: $*"; done
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (scripts/install-deps.sh vm)"
command -v cpio >/dev/null || skip "no cpio"
udevadm=$(command -v udevadm) || skip "no udevadm (package udev)"
busybox=$(command -v busybox) || skip "no busybox"
ldd "$busybox" >/dev/null 2>&1 && skip "$busybox is not the static busybox (package busybox-static)"

# The newest installed kernel that has the modules we need.
kernel= version=
for k in $(ls /boot/vmlinuz-* 2>/dev/null | sort -rV); do
  v=${k#/boot/vmlinuz-}
  if [ -n "$(find "/lib/modules/$v/kernel/drivers/i2c" -name 'i2c-stub.ko*' 2>/dev/null)" ]; then
    kernel=$k version=$v
    break
  fi
done
[ -n "$kernel" ] || skip "no kernel with i2c-stub under /boot and /lib/modules (package linux-image-amd64)"
[ -r "$kernel" ] || skip "$kernel is not readable"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/lib/modules" "$root/app/data"
cp "$busybox" "$root/bin/busybox"
cp "$here/init-usb.sh" "$root/init"
chmod +x "$root/init"

# Modules, uncompressed: insmod takes them as they are.
for m in i2c-dev i2c-stub usb-common usbcore udc-core dummy_hcd gadgetfs hid usbhid i2c-tiny-usb hid-mcp2221 hid-cp2112; do
  f=$(find "/lib/modules/$version/kernel/drivers" -name "$m.ko*" | head -n1)
  case "$f" in
    "") skip "no $m module" ;;
    *.ko) cp "$f" "$root/lib/modules/$m.ko" ;;
    *.ko.xz) xz -dc "$f" >"$root/lib/modules/$m.ko" ;;
    *.ko.zst) zstd -qdc "$f" >"$root/lib/modules/$m.ko" ;;
    *.ko.gz) gzip -dc "$f" >"$root/lib/modules/$m.ko" ;;
  esac
done

cp "$link_test" "$root/kernel_adapter_test"
mkdir -p "$root/usb"
cp "$emulator" "$root/usb/adapter_emulator"

# udevadm and the rule, with the i2c group the rule names.
mkdir -p "$root/etc/udev/rules.d" "$root/run"
cp "$udevadm" "$root/bin/udevadm"
cp "$rule" "$root/etc/udev/rules.d/"
printf 'root:x:0:0:root:/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ni2c:x:998:\n' >"$root/etc/group"

# The application test with the shared libraries and Qt plugins it loads.
cp "$app_test" "$root/app/kernel_app_test"
cp "$data"/* "$root/app/data/"
plugins=
for dir in /usr/lib/x86_64-linux-gnu/qt6/plugins /usr/lib/qt6/plugins; do
  [ -d "$dir" ] || continue
  for p in platforms/libqoffscreen.so imageformats/libqsvg.so; do
    [ -f "$dir/$p" ] || continue
    mkdir -p "$root/app/plugins/$(dirname "$p")"
    cp "$dir/$p" "$root/app/plugins/$p"
    plugins="$plugins $dir/$p"
  done
  break
done
# shellcheck disable=SC2086
for lib in $(ldd "$app_test" $plugins "$udevadm" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p' | sort -u); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
# The loader is also found under /lib64.
[ -e /lib64/ld-linux-x86-64.so.2 ] && mkdir -p "$root/lib64" && cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"

(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

echo "booting $kernel with $(du -m "$work/initramfs.cpio" | cut -f1) MB of initramfs"
timeout 600 qemu-system-x86_64 -accel tcg -cpu max -m 1024 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check" \
  </dev/null >"$work/console.log" 2>&1
qemu=$?
tr -d '\r' <"$work/console.log" >"$work/console.txt"
cat "$work/console.txt"

if ! grep -q 'tessavo-vm: init started' "$work/console.txt"; then
  [ $qemu -eq 124 ] && echo "the virtual machine did not start within 600 s"
  skip "the virtual machine did not boot (qemu exit code $qemu)"
fi
# Each adapter's programs print their totals after its marker line.
fail_all=0
for a in $adapters; do
  counts=$(awk -v a="tessavo-vm: adapter $a" '$0 == a {on = 1; next} /^tessavo-vm: / {on = 0} on && /^[0-9]+ passed, [0-9]+ failed$/' "$work/console.txt")
  runs=$(printf '%s\n' "$counts" | grep -c passed)
  pass=0 fail=0
  for n in $(printf '%s\n' "$counts" | sed -n 's/^\([0-9]*\) passed, .*/\1/p'); do pass=$((pass + n)); done
  for n in $(printf '%s\n' "$counts" | sed -n 's/.* \([0-9]*\) failed$/\1/p'); do fail=$((fail + n)); done
  # The udev check, the link test and the application test.
  if [ "$runs" -lt 3 ]; then
    echo "only $runs of the 3 checks finished on $a (qemu exit code $qemu)"
    fail=$((fail + 1))
  fi
  echo "adapter $a: $pass passed, $fail failed"
  [ "$fail" -eq 0 ] || fail_all=1
done
[ "$fail_all" -eq 0 ]
