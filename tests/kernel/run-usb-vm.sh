#!/bin/sh
# Boots Debian's kernel in a small virtual machine (QEMU, software
# emulation) and runs the USB adapters' tests there (init-usb.sh): each
# adapter emulated on dummy_hcd, driven through its own kernel driver.
# Prints what the machine printed and one line per adapter,
# "adapter NAME: N passed, N failed"; fails unless every adapter's programs
# finished and every check passed. Exits 77 after "adapter NAME: skipped:
# ..." lines when this machine cannot boot a virtual machine at all.
# The package's udev rule is checked on each adapter's node with udevadm.
# With TESSAVO_CLI naming tessavo-cli, also two identical adapters at once
# for its batch (batch-usb.sh), counted as "adapter batch: ...".
#   run-usb-vm.sh EMULATOR LINK_TEST APP_TEST DATA_DIR UDEV_RULE
set -u
emulator=$1
link_test=$2
app_test=$3
data=$4
rule=$5
here=$(cd "$(dirname "$0")" && pwd)
adapters="tiny-usb mcp2221 cp2112"
cli=${TESSAVO_CLI:-}
[ -n "$cli" ] && adapters="$adapters batch"

skip() {
  for a in $adapters; do echo "adapter $a: skipped: $*"; done
  exit 77
}

. "$here/vm-lib.sh"
vm_require_tools
vm_find_kernel
vm_new_root "$here/init-usb.sh"
vm_usb_modules || skip "no $vm_missing module"
cp "$link_test" "$root/kernel_adapter_test"
mkdir -p "$root/usb"
cp "$emulator" "$root/usb/adapter_emulator"
vm_udev "$rule"
vm_app "$app_test" "$data"
# tessavo-cli with its libraries, and the modules of configfs gadgets.
if [ -n "$cli" ]; then
  cp "$cli" "$root/usb/tessavo-cli"
  cp "$here/batch-usb.sh" "$root/usb/batch-usb.sh"
  vm_libraries "$cli"
  for m in libcomposite usb_f_hid; do vm_module "$m" || skip "no $m module"; done
  f=$(find "/lib/modules/$version/kernel/fs/configfs" -name 'configfs.ko*' | head -n1)
  case "$f" in
    *.ko) cp "$f" "$root/lib/modules/configfs.ko" ;;
    *.ko.xz) xz -dc "$f" >"$root/lib/modules/configfs.ko" ;;
    *) skip "no configfs module" ;;
  esac
fi

vm_boot
# Each adapter's programs print their totals after its marker line.
fail_all=0
for a in $adapters; do
  counts=$(awk -v a="tessavo-vm: adapter $a" '$0 == a {on = 1; next} /^tessavo-vm: / {on = 0} on && /^[0-9]+ passed, [0-9]+ failed$/' "$work/console.txt")
  vm_sum "$counts"
  # The udev check, the link test and the application test; the batch's one.
  need=3
  [ "$a" = batch ] && need=1
  if [ "$runs" -lt "$need" ]; then
    echo "only $runs of the $need checks finished on $a (qemu exit code $qemu)"
    fail=$((fail + 1))
  fi
  echo "adapter $a: $pass passed, $fail failed"
  [ "$fail" -eq 0 ] || fail_all=1
done
[ "$fail_all" -eq 0 ]
