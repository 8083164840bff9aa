"""A test bench's starting point: the QXA2740 from pytest.

Open the chip once for the session, load the configuration under test,
check it arrived, then sweep the master volume and read each step back.
Put your analyser's and relay board's drivers beside the chip fixture.

    TESSAVO_ADAPTER=/dev/i2c-3 TESSAVO_CONFIG=my-board.cfg python3 -m pytest test_bench.py

Without settings it runs on the simulated board with the configuration
installed with Tessavo.
"""
import os

import pytest
import tessavo

ADAPTER = os.environ.get("TESSAVO_ADAPTER", "sim")
CONFIG = os.environ.get("TESSAVO_CONFIG", "/usr/share/tessavo/QXA2740Init.cfg")
MAP = os.environ.get("TESSAVO_MAP")   # None: QXA2740.addr here, else the installed map


@pytest.fixture(scope="session")
def chip():
    with tessavo.Chip(ADAPTER, map_file=MAP) as c:
        yield c


@pytest.fixture(scope="session")
def configured(chip):
    chip.load(CONFIG)
    return chip


def test_configuration_arrived(configured):
    differences = configured.verify(CONFIG)
    assert differences == [], "\n".join(
        f"0x{reg:02X} {name}: file {want.hex(' ')} chip {got.hex(' ')}" for reg, name, want, got in differences
    )


@pytest.mark.parametrize("step", range(0x00, 0x100, 0x11))
def test_master_volume_sweep_reads_back(configured, step):
    master = configured.register("Master Volume")
    configured.set(master, [step])
    # Measure the output here, e.g. analyser.level() at this step.
    assert configured.get(master) == bytes([step])


def test_channel_6_peak_designed_and_written(configured):
    (peak,) = tessavo.design("peaking", 48000, 1000, q=2, gain=-3)
    assert peak.report.stable and not peak.report.warns
    biquad = configured.register("Channel 6 Biquad 1")
    configured.set(biquad, peak.bytes)
    assert configured.get(biquad) == peak.bytes
