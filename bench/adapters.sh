#!/bin/sh
# What the USB adapters cost: boots the USB adapters' test machine
# (tests/kernel/run-usb-vm.sh's) with adapter_bench in place of the checks,
# and times i2c-stub and each adapter emulated on dummy_hcd behind its own
# kernel driver (adapter_emulator counting the USB transactions); then the
# simulated board in user space on the host, plain and with each latency
# given. Prints the machine, its load and adapter_bench's lines.
#   bench/adapters.sh [BUILD_DIR] [RUNS] [LATENCY...]
# BUILD_DIR (default build-test) holds adapter_bench and adapter_emulator.
# The machine runs under software emulation (tcg), as the tests do;
# TESSAVO_VM_ACCEL=kvm asks for KVM where the host offers a working one.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-test}
RUNS=${2:-11}
[ $# -gt 2 ] && shift 2 || set --
LATENCIES=${*:-0.5 1 2 3 4}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
bench=$BUILD/tests/kernel/adapter_bench
emulator=$BUILD/tests/kernel/adapter_emulator
[ -x "$bench" ] && [ -x "$emulator" ] ||
  { echo "build adapter_bench and adapter_emulator first (cmake --build $BUILD --target adapter_bench adapter_emulator)"; exit 2; }

here=$ROOT/tests/kernel
skip() {
  echo "skipped: $*" >&2
  exit 77
}
. "$here/vm-lib.sh"

lscpu | sed -n 's/^Model name: *//p; s/^CPU(s): */CPUs: /p'
echo "load before: $(uptime | sed 's/.*load average: //')"
export TESSAVO_VM_ACCEL=${TESSAVO_VM_ACCEL:-tcg}
# A HID adapter's whole-map operations take minutes under emulation.
export TESSAVO_VM_TIMEOUT=${TESSAVO_VM_TIMEOUT:-3000}
echo "virtual machine accelerator: $TESSAVO_VM_ACCEL"

vm_require_tools
vm_find_kernel
vm_new_root "$here/init-usb.sh"
vm_usb_modules || skip "no $vm_missing module"
mkdir -p "$root/usb" "$root/bench/data"
cp "$emulator" "$root/usb/adapter_emulator"
cp "$bench" "$root/bench/adapter_bench"
cp "$ROOT/data/QXA2740.addr" "$ROOT/data/QXA2740Init.cfg" "$root/bench/data/"
echo "$RUNS" >"$root/bench/runs"
vm_boot >/dev/null
grep -E '^(bench |tessavo-vm: adapter|FAIL|adapter_bench)' "$work/console.txt" || true
echo "load after the machine: $(uptime | sed 's/.*load average: //')"

echo "# the simulated board in user space on the host"
for option in sim $(for l in $LATENCIES; do echo "sim,latency=$l"; done); do
  "$bench" "$option" "$ROOT/data" "$RUNS"
done
echo "load at the end: $(uptime | sed 's/.*load average: //')"
