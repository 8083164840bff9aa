# Threads that share a Chip take turns, Ctrl+C ends a long call between
# two transfers, and a forked child never uses or writes back its parent's Chip.
import os
import signal
import subprocess
import sys
import threading

import pytest
import tessavo

from conftest import INIT, MAP

MASTER_VOLUME = 0x07


FROZEN = """
import os, sys, threading, time, tessavo
c = tessavo.Chip("sim,latency=1000", map_file=sys.argv[1])
threading.Thread(target=c.dump, daemon=True).start()   # minutes of transfers
time.sleep(0.3)
print(c.closed, repr(c), flush=True)
os._exit(0)
"""


def test_closed_and_repr_do_not_wait_for_another_threads_call():
    # Waiting for the dump's turn would hold every thread for minutes.
    done = subprocess.run([sys.executable, "-c", FROZEN, MAP], capture_output=True, text=True, timeout=60)
    assert done.stdout == "False <tessavo.Chip adapter='sim,latency=1000'>\n"


def test_a_single_call_gets_its_turn_against_a_thread_that_calls_in_a_loop():
    with tessavo.Chip("sim,latency=1", map_file=MAP) as c:
        stop = threading.Event()
        looping = threading.Event()
        calls = []

        def loop():
            while not stop.is_set():
                c.get(MASTER_VOLUME)
                calls.append(1)
                looping.set()

        t = threading.Thread(target=loop)
        t.start()
        looping.wait()
        before = len(calls)
        c.set(0x08, b"\x11")   # waits for the loop's call under way, then goes
        during = len(calls) - before
        stop.set()
        t.join()
        assert during <= 2


def interrupt_soon(delay=0.15):
    """SIGINT to this process while the main thread is in a call, as Ctrl+C;
    the calls it interrupts take seconds on a board of 20 ms a transfer."""
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_stops_a_load_between_transfers_and_ends_its_framing(tmp_path):
    state = tmp_path / "board.cfg"
    with tessavo.Chip(f"sim,state={state},latency=20", map_file=MAP) as c:
        whole = sum(1 for line in open(INIT) if line[:1] in "Xx")
        with c.capture() as log:
            timer = interrupt_soon()
            with pytest.raises(KeyboardInterrupt):
                c.load(INIT)
            timer.join()
        writes = [t for t in log if t.operation == "write"]
        assert writes[0].sub == 0x0F and writes[0].data == b"\xff" * len(writes[0].data)
        assert writes[-1].sub == 0x0F and writes[-1].data == bytes(len(writes[-1].data))
        assert len(writes) < whole   # stopped, not run to the end
        assert c.get(0x0F) == bytes(len(writes[-1].data))
        # The Chip goes on working after the interrupt.
        c.set(MASTER_VOLUME, b"\x21")
    with tessavo.Chip(f"sim,state={state}", map_file=MAP) as c:
        assert c.get(MASTER_VOLUME) == b"\x21"


@pytest.mark.parametrize("call", [lambda c: c.dump(), lambda c: c.verify(INIT), lambda c: c.reset()])
def test_ctrl_c_stops_reads_between_transfers(call):
    with tessavo.Chip("sim,latency=20", map_file=MAP) as c:
        with c.capture() as log:
            timer = interrupt_soon()
            with pytest.raises(KeyboardInterrupt):
                call(c)
            timer.join()
        assert 0 < len([t for t in log if t.operation == "read"]) < 100
        assert c.get(MASTER_VOLUME) == b"\xff"


HOLDER = """
import sys, time, tessavo
with tessavo.Chip("sim,state=" + sys.argv[1], map_file=sys.argv[2]):
    print("held", flush=True)
    sys.stdin.read()
"""


def test_ctrl_c_ends_the_wait_for_a_state_file_another_process_holds(tmp_path):
    state = tmp_path / "board.cfg"
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(state), MAP], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        # The holder lets go two seconds on: a wait that Ctrl+C cannot end
        # would open the board then, and raise only after.
        released = threading.Event()
        let_go = threading.Timer(2.0, lambda: (holder.stdin.close(), released.set()))
        let_go.start()
        timer = interrupt_soon(0.3)
        with pytest.raises(KeyboardInterrupt) as caught:
            tessavo.Chip(f"sim,state={state}", map_file=MAP)
        assert not released.is_set()
        timer.join()
        let_go.join()
        assert caught.value.__context__ is None   # not after a failed open
    finally:
        holder.wait()


def test_a_handler_of_the_programs_own_sees_sigint_and_the_load_completes():
    seen = []
    old = signal.signal(signal.SIGINT, lambda *_: seen.append(1))
    try:
        with tessavo.Chip("sim,latency=2", map_file=MAP) as c:
            with c.capture() as log:
                timer = interrupt_soon(0.05)
                c.load(INIT)
                timer.join()
            assert seen == [1]
            assert sum(1 for t in log if t.operation == "write") >= sum(1 for line in open(INIT) if line[:1] in "Xx")
    finally:
        signal.signal(signal.SIGINT, old)


CHILD = """
import os, signal, sys, threading, tessavo
c = tessavo.Chip("sim,state=" + sys.argv[1] + ",latency=5", map_file=sys.argv[2])
c.set(0x07, b"\\x10")
t = threading.Thread(target=c.dump)
t.start()   # a thread inside a Chip call while the process forks
go_r, go_w = os.pipe()
pid = os.fork()
if pid == 0:
    signal.alarm(20)   # a child that hangs dies instead
    try:
        c.get(0x07)
        os._exit(3)
    except RuntimeError as e:
        assert "open a new Chip in the child" in str(e), e
    with tessavo.Chip("sim", map_file=sys.argv[2]) as own:
        own.set(0x07, b"\\x99")
    os.read(go_r, 1)   # the parent has written its file by now
    sys.exit(0)   # the inherited Chip goes at exit, writing nothing back
t.join()
c.set(0x07, b"\\x20")
c.close()
os.write(go_w, b"!")
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
"""


def test_a_forked_child_refuses_the_inherited_chip_and_never_writes_it_back(tmp_path, cli):
    state = tmp_path / "board.cfg"
    done = subprocess.run([sys.executable, "-c", CHILD, str(state), MAP], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "0\n"
    got = subprocess.run([cli, "--adapter", f"sim,state={state}", "--map", MAP, "get", "07"],
                         capture_output=True, text=True, check=True)
    assert got.stdout == "20\n"
