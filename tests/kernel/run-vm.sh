#!/bin/sh
# Boots Debian's kernel in a small virtual machine (QEMU, software
# emulation, q35 for its SMBus host controller), checks the package's udev
# rule there with udevadm and runs the application test and the link test
# against i2c-dev, i2c-stub and i2c-i801 (init.sh). Prints what the machine printed and a total; fails unless both
# programs finished and every check passed. Exits 77 after "skipped: ..."
# when this machine cannot boot a virtual machine at all.
#   run-vm.sh LINK_TEST APP_TEST DATA_DIR UDEV_RULE
# With TESSAVO_CLI naming the tessavo-cli program, also runs cli-checks.sh
# there, counted from its own "cli: N passed, N failed" line.
set -u
link_test=$1
app_test=$2
data=$3
rule=$4
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "skipped: $*"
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
cp "$here/init.sh" "$root/init"
chmod +x "$root/init"

# Modules, uncompressed: insmod takes them as they are.
for m in i2c-dev i2c-stub i2c-smbus i2c-i801 at24; do
  f=$(find "/lib/modules/$version/kernel/drivers" -name "$m.ko*" | head -n1)
  case "$f" in
    "") [ "$m" = i2c-dev ] && skip "no i2c-dev module"; continue ;;
    *.ko) cp "$f" "$root/lib/modules/$m.ko" ;;
    *.ko.xz) xz -dc "$f" >"$root/lib/modules/$m.ko" ;;
    *.ko.zst) zstd -qdc "$f" >"$root/lib/modules/$m.ko" ;;
    *.ko.gz) gzip -dc "$f" >"$root/lib/modules/$m.ko" ;;
  esac
done

cp "$link_test" "$root/kernel_link_test"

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

# tessavo-cli (TESSAVO_CLI) with its shared libraries and its checks.
cli=${TESSAVO_CLI:-}
if [ -n "$cli" ]; then
  mkdir -p "$root/cli"
  cp "$cli" "$root/cli/tessavo-cli"
  cp "$here/cli-checks.sh" "$root/cli/cli-checks.sh"
  for lib in $(ldd "$cli" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p' | sort -u); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
fi

(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

echo "booting $kernel with $(du -m "$work/initramfs.cpio" | cut -f1) MB of initramfs"
timeout 600 qemu-system-x86_64 -machine q35 -accel tcg -cpu max -m 1024 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check" \
  </dev/null >"$work/console.log" 2>&1
qemu=$?
tr -d '\r' <"$work/console.log" >"$work/console.txt"
cat "$work/console.txt"

if ! grep -q 'tessavo-vm: init started' "$work/console.txt"; then
  [ $qemu -eq 124 ] && echo "the virtual machine did not start within 600 s"
  skip "the virtual machine did not boot (qemu exit code $qemu)"
fi
counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.txt")
runs=$(printf '%s\n' "$counts" | grep -c passed)
pass=0 fail=0
for n in $(printf '%s\n' "$counts" | sed -n 's/^\([0-9]*\) passed, .*/\1/p'); do pass=$((pass + n)); done
for n in $(printf '%s\n' "$counts" | sed -n 's/.* \([0-9]*\) failed$/\1/p'); do fail=$((fail + n)); done
# The udev check, the application test and the link test.
if [ "$runs" -ne 3 ]; then
  echo "only $runs of the 3 checks finished (qemu exit code $qemu)"
  fail=$((fail + 1))
fi
# tessavo-cli's checks count apart.
if [ -n "$cli" ]; then
  cli_counts=$(sed -n 's/^cli: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$work/console.txt")
  if [ -z "$cli_counts" ]; then
    echo "the tessavo-cli checks did not finish"
    fail=$((fail + 1))
  else
    pass=$((pass + ${cli_counts% *}))
    fail=$((fail + ${cli_counts#* }))
  fi
fi
echo "kernel: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
