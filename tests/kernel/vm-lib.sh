# The host's half of the test machines (run-vm.sh, run-usb-vm.sh): finding
# the tools and Debian's kernel, filling an initramfs and booting it under
# QEMU. Sourced; the caller defines skip() (print why, exit 77) and sets
# here (this folder).

# The tools a machine needs; sets busybox and udevadm.
vm_require_tools() {
  command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (scripts/install-deps.sh vm)"
  command -v cpio >/dev/null || skip "no cpio"
  udevadm=$(command -v udevadm) || skip "no udevadm (package udev)"
  busybox=$(command -v busybox) || skip "no busybox"
  ldd "$busybox" >/dev/null 2>&1 && skip "$busybox is not the static busybox (package busybox-static)"
}

# The newest installed kernel that has the modules we need; sets kernel and
# version.
vm_find_kernel() {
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
}

# A fresh root with busybox, INIT as /init and the guest's half beside it;
# sets work (removed at exit) and root.
vm_new_root() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  root=$work/root
  mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/lib/modules" "$root/app/data"
  cp "$busybox" "$root/bin/busybox"
  cp "$1" "$root/init"
  chmod +x "$root/init"
  cp "$here/vm-init-lib.sh" "$root/lib/vm-init-lib.sh"
}

# Copies module NAME, uncompressed (insmod takes it as it is); false when
# the kernel has no such module.
vm_module() {
  f=$(find "/lib/modules/$version/kernel/drivers" -name "$1.ko*" | head -n1)
  case "$f" in
    "") return 1 ;;
    *.ko) cp "$f" "$root/lib/modules/$1.ko" ;;
    *.ko.xz) xz -dc "$f" >"$root/lib/modules/$1.ko" ;;
    *.ko.zst) zstd -qdc "$f" >"$root/lib/modules/$1.ko" ;;
    *.ko.gz) gzip -dc "$f" >"$root/lib/modules/$1.ko" ;;
  esac
}

# The modules of the USB adapters' machine: i2c-stub, dummy_hcd with
# gadgetfs, and each adapter's own driver. False at the first one missing,
# named in $vm_missing.
vm_usb_modules() {
  for m in i2c-dev i2c-stub usb-common usbcore udc-core dummy_hcd gadgetfs hid usbhid i2c-tiny-usb hid-mcp2221 hid-cp2112; do
    vm_module "$m" || { vm_missing=$m; return 1; }
  done
}

# The shared libraries of each program, and the loader also under /lib64.
vm_libraries() {
  for lib in $(ldd "$@" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p' | sort -u); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
  [ -e /lib64/ld-linux-x86-64.so.2 ] && mkdir -p "$root/lib64" && cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
  return 0
}

# udevadm and the package's RULE, with the i2c group the rule names.
vm_udev() {
  mkdir -p "$root/etc/udev/rules.d" "$root/run"
  cp "$udevadm" "$root/bin/udevadm"
  cp "$1" "$root/etc/udev/rules.d/"
  printf 'root:x:0:0:root:/:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\ni2c:x:998:\n' >"$root/etc/group"
  vm_libraries "$udevadm"
}

# The application test APP_TEST with the DATA files, the Qt plugins it
# loads and the shared libraries of both.
vm_app() {
  cp "$1" "$root/app/kernel_app_test"
  cp "$2"/* "$root/app/data/"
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
  vm_libraries "$1" $plugins
}

# Boots the root (extra QEMU arguments as given), prints what the machine
# printed and leaves it, without CRs, in $work/console.txt; skips when the
# machine did not start at all. Software emulation unless TESSAVO_VM_ACCEL
# names another accelerator; the machine gets TESSAVO_VM_TIMEOUT seconds
# (600 unless set; bench/adapters.sh needs longer).
vm_boot() {
  (cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"
  echo "booting $kernel with $(du -m "$work/initramfs.cpio" | cut -f1) MB of initramfs"
  # no_timer_check: a loaded host's emulation fails the kernel's timer check.
  timeout "${TESSAVO_VM_TIMEOUT:-600}" qemu-system-x86_64 "$@" -accel "${TESSAVO_VM_ACCEL:-tcg}" -cpu max -m 1024 -nographic -no-reboot \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check" \
    </dev/null >"$work/console.log" 2>&1
  qemu=$?
  tr -d '\r' <"$work/console.log" >"$work/console.txt"
  cat "$work/console.txt"
  if ! grep -q 'tessavo-vm: init started' "$work/console.txt"; then
    [ $qemu -eq 124 ] && echo "the virtual machine did not start within ${TESSAVO_VM_TIMEOUT:-600} s"
    skip "the virtual machine did not boot (qemu exit code $qemu)"
  fi
}

# Sums the "N passed, N failed" lines of COUNTS; sets runs, pass and fail.
vm_sum() {
  counts=$1
  runs=$(printf '%s\n' "$counts" | grep -c passed)
  pass=0 fail=0
  for n in $(printf '%s\n' "$counts" | sed -n 's/^\([0-9]*\) passed, .*/\1/p'); do pass=$((pass + n)); done
  for n in $(printf '%s\n' "$counts" | sed -n 's/.* \([0-9]*\) failed$/\1/p'); do fail=$((fail + n)); done
}
