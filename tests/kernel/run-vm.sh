#!/bin/sh
# Boots Debian's kernel in a small virtual machine (QEMU, software
# emulation, q35 for its SMBus host controller), checks the package's udev
# rule there with udevadm and runs the application test and the link test
# against i2c-dev, i2c-stub and i2c-i801 (init.sh). Prints what the machine printed and a total; fails unless both
# programs finished and every check passed. Exits 77 after "skipped: ..."
# when this machine cannot boot a virtual machine at all.
#   run-vm.sh LINK_TEST APP_TEST DATA_DIR UDEV_RULE
# With TESSAVO_CLI naming the tessavo-cli program, also runs cli-checks.sh
# there, counted from its own "cli: N passed, N failed" line, and
# export-checks.sh with Debian's i2c-tools, from "export i2ctransfer: ...".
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

. "$here/vm-lib.sh"
vm_require_tools
vm_find_kernel
vm_new_root "$here/init.sh"
vm_module i2c-dev || skip "no i2c-dev module"
for m in i2c-stub i2c-smbus i2c-i801 at24; do
  vm_module "$m" || true
done
cp "$link_test" "$root/kernel_link_test"
vm_udev "$rule"
vm_app "$app_test" "$data"

# tessavo-cli (TESSAVO_CLI) with its shared libraries and its checks.
cli=${TESSAVO_CLI:-}
if [ -n "$cli" ]; then
  mkdir -p "$root/cli"
  cp "$cli" "$root/cli/tessavo-cli"
  cp "$here/cli-checks.sh" "$root/cli/cli-checks.sh"
  vm_libraries "$cli"
  # Debian's i2c-tools for the export's script, apart from busybox's applets.
  if [ -x /usr/sbin/i2ctransfer ]; then
    mkdir -p "$root/i2c-tools"
    for t in i2ctransfer i2cset i2cget i2cdetect; do cp "/usr/sbin/$t" "$root/i2c-tools/$t"; done
    cp "$here/export-checks.sh" "$root/cli/export-checks.sh"
    vm_libraries "$root"/i2c-tools/*
  fi
fi

vm_boot -machine q35

vm_sum "$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.txt")"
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
  # The export's script through i2c-tools (scripts/install-deps.sh vm installs them).
  export_counts=$(sed -n 's/^export i2ctransfer: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$work/console.txt")
  if [ -z "$export_counts" ]; then
    echo "the export checks did not finish (is i2c-tools installed?)"
    fail=$((fail + 1))
  else
    pass=$((pass + ${export_counts% *}))
    fail=$((fail + ${export_counts#* }))
  fi
fi
echo "kernel: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
