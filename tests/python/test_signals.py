# A Python process that holds a chip and is ended by SIGTERM or SIGHUP
# (a test runner's timeout, a logout) writes back what the board acknowledged,
# lets go of the state file's lock and still dies by the signal it got.
import os
import signal
import subprocess
import sys

import pytest

from conftest import MAP

HOLDER = """
import sys, time, tessavo
chip = tessavo.Chip("sim,state=" + sys.argv[1], map_file=sys.argv[2])
chip.set(0x07, b"\\x42")
print("ready", flush=True)
time.sleep(30)
"""


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_writes_back_what_the_board_acknowledged(tmp_path, number):
    state = tmp_path / "board.cfg"
    holder = subprocess.Popen(
        [sys.executable, "-c", HOLDER, str(state), MAP], stdout=subprocess.PIPE, env=os.environ.copy(), text=True
    )
    try:
        assert holder.stdout.readline().strip() == "ready"
        holder.send_signal(number)
        assert holder.wait(timeout=10) == -number
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
    assert "X07 42" in state.read_text()
    assert not (tmp_path / "board.cfg.lock").exists()


def test_a_handler_of_the_programs_own_is_left_alone(tmp_path):
    script = (
        "import signal, sys\n"
        "signal.signal(signal.SIGTERM, lambda n, f: sys.exit(7))\n" + HOLDER
    )
    state = tmp_path / "board.cfg"
    holder = subprocess.Popen([sys.executable, "-c", script, str(state), MAP], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "ready"
        holder.send_signal(signal.SIGTERM)
        assert holder.wait(timeout=10) == 7
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
    # sys.exit unwinds, and the chip's own end writes the state back.
    assert "X07 42" in state.read_text()
