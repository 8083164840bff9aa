# The Chip on the simulated board, and on a state file shared with tessavo-cli.
import pathlib
import subprocess
import threading
import time

import pytest
import tessavo

from conftest import INIT, MAP

MASTER_VOLUME = 0x07
VOLUME_CONFIG = 0x0E   # four bytes
BIQUAD = 0x23          # twenty bytes
DELAY = 0x51           # two bytes


@pytest.mark.parametrize(
    "reg, data",
    [
        (MASTER_VOLUME, b"\x30"),
        (VOLUME_CONFIG, [0x12, 0x34, 0x56, 0x78]),
        (DELAY, bytearray(b"\x01\x02")),
        (BIQUAD, bytes(range(20))),
        ("master volume", memoryview(b"\x44")),
    ],
)
def test_set_then_get_gives_the_bytes_back(chip, reg, data):
    chip.set(reg, data)
    got = chip.get(reg)
    assert isinstance(got, bytes)
    assert got == bytes(data)


def test_registers_list_the_map_in_order_and_register_finds_them(chip):
    regs = chip.registers
    assert regs[0] == (0x00, "Clock Control Register", 1)
    assert (BIQUAD, "Channel 6 Biquad 1", 20) in regs
    assert [r[0] for r in regs] == sorted(r[0] for r in regs)
    for reg, name, count in regs:
        assert chip.register(name) == reg
        assert len(chip.get(reg)) == count


def test_load_then_verify_finds_no_difference_until_a_register_changes(chip):
    chip.load(INIT)
    assert chip.verify(pathlib.Path(INIT)) == []   # a path-like object too
    chip.set(MASTER_VOLUME, b"\x10")
    assert chip.verify(INIT) == [(MASTER_VOLUME, "Master Volume", b"\x48", b"\x10")]


def test_dump_is_the_configuration_text_and_reads_back_with_load(chip, tmp_path):
    chip.set(VOLUME_CONFIG, b"\x10\x20\x30\x40")
    whole = chip.dump()   # CR LF ended, as the configuration files are
    assert "\r\n!Volume Configuration Register\r\nX0e 10 20 30 40 \r\n" in whole
    assert chip.dump(0x07, 0x08).splitlines() == ["!Master Volume", "X07 ff ", "!Channel 1 Volume", "X08 30 "]
    assert chip.dump(first=0xFE).splitlines() == ["!Device ID Register", "Xfe 27 "]
    saved = tmp_path / "saved.cfg"
    saved.write_bytes(whole.encode())
    assert chip.verify(str(saved)) == []


def test_reset_brings_back_the_power_up_registers(chip):
    chip.set(MASTER_VOLUME, b"\x10")
    chip.reset()
    assert chip.get(MASTER_VOLUME) == b"\xff"


def test_close_is_final_and_harmless_twice():
    c = tessavo.Chip(map_file=MAP)
    c.close()
    c.close()
    assert c.closed
    with pytest.raises(ValueError, match="closed"):
        c.get(MASTER_VOLUME)


def run_cli(cli, state, *args):
    done = subprocess.run([cli, "--adapter", f"sim,state={state}", "--map", MAP, *args],
                          capture_output=True, check=True)
    return done.stdout.decode()


def test_a_state_file_is_shared_with_tessavo_cli(cli, tmp_path):
    state = tmp_path / "board.cfg"
    with tessavo.Chip(f"sim,state={state}", map_file=MAP) as c:
        c.set(VOLUME_CONFIG, [1, 2, 3, 4])
        c.load(INIT)   # 0x0E is in the file too
    assert run_cli(cli, state, "verify", INIT) == ""
    run_cli(cli, state, "set", "07", "2a")
    # An open Chip holds the state file: tessavo-cli runs while it is closed.
    with tessavo.Chip(f"sim,state={state}", map_file=MAP) as c:
        assert c.get(MASTER_VOLUME) == b"\x2a"
        dumped = c.dump()
    assert run_cli(cli, state, "dump") == dumped
    with tessavo.Chip(f"sim,state={state}", map_file=MAP) as c:
        c.set(BIQUAD, bytes(range(20, 40)))
    assert run_cli(cli, state, "get", "23") == " ".join(f"{b:02x}" for b in range(20, 40)) + "\n"


def test_one_chip_shared_by_two_threads():
    failures = []

    def worker(c, reg, values):
        try:
            for v in values:
                c.set(reg, [v])
                # Another thread writes only its own register.
                assert c.get(reg) == bytes([v])
        except Exception as e:  # handed to the main thread
            failures.append(e)

    with tessavo.Chip(map_file=MAP) as c:
        threads = [threading.Thread(target=worker, args=(c, reg, range(256))) for reg in (0x08, 0x09)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []
        assert (c.get(0x08), c.get(0x09)) == (b"\xff", b"\xff")


def test_two_chips_in_two_threads():
    chips = [tessavo.Chip(map_file=MAP) for _ in range(2)]
    threads = [threading.Thread(target=lambda c=c, v=v: [c.set(MASTER_VOLUME, [v]) for _ in range(200)])
               for c, v in zip(chips, (0x11, 0x22))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [c.get(MASTER_VOLUME) for c in chips] == [b"\x11", b"\x22"]
    for c in chips:
        c.close()


def test_a_transfer_lets_other_threads_run():
    # On a board that takes 200 ms a transfer, a get() waits without the
    # GIL: another thread goes on counting meanwhile.
    with tessavo.Chip("sim,latency=200", map_file=MAP) as c:
        ticks = []
        stop = threading.Event()

        def ticker():
            while not stop.is_set():
                ticks.append(1)
                time.sleep(0.001)

        t = threading.Thread(target=ticker)
        t.start()
        try:
            while not ticks:
                time.sleep(0.001)
            before = len(ticks)
            c.get(MASTER_VOLUME)
            during = len(ticks) - before
        finally:
            stop.set()
            t.join()
        assert during > 10, f"{during} ticks while get() waited on the board"
