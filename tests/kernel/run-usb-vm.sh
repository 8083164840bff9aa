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

vm_boot
# Each adapter's programs print their totals after its marker line.
fail_all=0
for a in $adapters; do
  counts=$(awk -v a="tessavo-vm: adapter $a" '$0 == a {on = 1; next} /^tessavo-vm: / {on = 0} on && /^[0-9]+ passed, [0-9]+ failed$/' "$work/console.txt")
  vm_sum "$counts"
  # The udev check, the link test and the application test.
  if [ "$runs" -lt 3 ]; then
    echo "only $runs of the 3 checks finished on $a (qemu exit code $qemu)"
    fail=$((fail + 1))
  fi
  echo "adapter $a: $pass passed, $fail failed"
  [ "$fail" -eq 0 ] || fail_all=1
done
[ "$fail_all" -eq 0 ]
