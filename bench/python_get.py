#!/usr/bin/python3
"""What the Python module adds to a register read.

chip.get of every register of the map on the simulated board, by address and
by map name, against the
same loop in C++ (bench/python/SessionGet.cpp): through the session, which is
what chip.get calls, and through bare transport calls. Prints the machine, the
median nanoseconds per register of each and what Python adds. Python and C++ runs alternate; times are the thread's CPU
time, so a busy machine's other work is not counted.

    bench/python_get.py [BUILD_DIR] [RUNS]    (BUILD_DIR built with -DTESSAVO_BUILD_BENCH=ON)
"""
import os
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.join(root, sys.argv[1] if len(sys.argv) > 1 else "build-bench")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
rounds = 200
sys.path.insert(0, os.path.join(build, "python"))
import tessavo  # noqa: E402

addr = os.path.join(root, "data", "QXA2740.addr")


def lscpu(field):
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith(field + ":"):
            return line.split(":", 1)[1].strip()
    return "?"


# Python and C++ runs alternate, so both see the same load of the machine.
reference = [os.path.join(build, "bench", "session_get"), addr, "1", str(rounds)]
python_ns, named_ns, session_ns, transport_ns = [], [], [], []
with tessavo.Chip("sim", map_file=addr) as chip:
    regs = [r[0] for r in chip.registers]
    names = [r[1] for r in chip.registers]
    get = chip.get
    for _ in range(runs):
        for keys, times in ((regs, python_ns), (names, named_ns)):
            start = time.thread_time_ns()
            for _ in range(rounds):
                for key in keys:
                    get(key)
            times.append((time.thread_time_ns() - start) / (rounds * len(keys)))
        words = subprocess.run(reference, capture_output=True, text=True, check=True).stdout.split()
        session_ns.append(float(words[1]))
        transport_ns.append(float(words[3]))

py, named, ses, tr = (statistics.median(v) for v in (python_ns, named_ns, session_ns, transport_ns))
print(f"machine: {lscpu('Model name')}, {lscpu('CPU(s)')} CPUs")
print(f"{len(regs)} registers, {rounds} rounds, median of {runs} runs, ns per register:")
print(f"  Python chip.get       {py:8.1f}")
print(f"  Python chip.get(name) {named:8.1f}")
print(f"  C++ through session   {ses:8.1f}")
print(f"  C++ bare transport    {tr:8.1f}")
print(f"Python adds {(py - ses) / 1000:.3f} µs per register to the same C++ loop "
      f"({(py - tr) / 1000:.3f} µs above bare transport calls); by name {(named - py) / 1000:.3f} µs "
      f"more than by address")
