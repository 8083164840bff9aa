# The simulated board's faults, the bus capture, the logger, raw transfers
# and the device address.
import errno
import logging

import pytest
import tessavo

from conftest import MAP

MASTER_VOLUME = 0x07


@pytest.mark.parametrize(
    "fault, mend, errnos",
    [
        (lambda s: s.unplug(), lambda s: s.replug(), {errno.ENODEV, errno.EIO}),
        (lambda s: s.power_off(), lambda s: s.power_on(), {errno.EREMOTEIO}),
        (lambda s: s.fail_next(1), lambda s: None, {errno.EIO}),
    ],
)
def test_faults_raise_link_errors_until_they_are_mended(chip, fault, mend, errnos):
    chip.set(MASTER_VOLUME, b"\x30")
    fault(chip.simulation)
    with pytest.raises(tessavo.LinkError) as caught:
        chip.get(MASTER_VOLUME)
    assert caught.value.errno in errnos
    mend(chip.simulation)
    chip.set(MASTER_VOLUME, b"\x31")
    assert chip.get(MASTER_VOLUME) == b"\x31"


def test_fail_next_counts_calls_and_power_on_brings_the_power_up_values(chip):
    chip.simulation.fail_next(2)
    with pytest.raises(tessavo.LinkError):
        chip.get(MASTER_VOLUME)   # the transfer
    with pytest.raises(tessavo.LinkError):
        chip.get(MASTER_VOLUME)   # the connection query after it
    chip.set(MASTER_VOLUME, b"\x10")
    chip.simulation.power_off()
    chip.simulation.power_on()
    assert chip.get(MASTER_VOLUME) == b"\xff"


def test_input_clock_and_latency(chip):
    sim = chip.simulation
    sim.set_input_clock(96000, 256)
    first = chip.get(0x00)
    sim.set_input_clock(44100, 512)
    assert chip.get(0x00) != first
    with pytest.raises(ValueError, match="rate 12345"):
        sim.set_input_clock(12345, 256)
    with pytest.raises(ValueError, match="ratio 100"):
        sim.set_input_clock(48000, 100)
    assert sim.latency == 0
    sim.latency = 2.5
    assert sim.latency == 2.5
    with pytest.raises(ValueError, match="0 to 1000"):
        sim.latency = 1001
    with tessavo.Chip("sim,latency=3", map_file=MAP) as slow:
        assert slow.simulation.latency == 3


def test_the_simulation_of_a_closed_chip_refuses_like_the_chip():
    with tessavo.Chip(map_file=MAP) as c:
        sim = c.simulation
    with pytest.raises(ValueError, match="closed"):
        sim.unplug()


def test_capture_gives_the_transactions_of_the_block_only(chip):
    chip.get(MASTER_VOLUME)
    with chip.capture() as log:
        chip.set(MASTER_VOLUME, b"\x30")
        chip.get(MASTER_VOLUME)
        with chip.capture() as inner:
            chip.get(0x0E)
    chip.get(MASTER_VOLUME)
    assert [(t.operation, t.address, t.sub, t.data, t.ok) for t in log] == [
        ("write", 0x36, 0x07, b"\x30", True),
        ("read", 0x36, 0x07, b"\x30", True),
        ("read", 0x36, 0x0E, chip.get(0x0E), True),
    ]
    assert len(inner) == 1 and inner[0] is log[2]
    assert str(log[0]) == "write 0x36 0x07 [30] ok"
    chip.simulation.power_off()
    with chip.capture() as failed:
        with pytest.raises(tessavo.LinkError):
            chip.get(MASTER_VOLUME)
    assert not failed[-1].ok and "NAK" in failed[-1].outcome


def test_transactions_go_to_the_logger_when_it_has_a_handler(chip, caplog):
    chip.get(MASTER_VOLUME)   # no handler at DEBUG: nothing asked of the logger
    with caplog.at_level(logging.DEBUG, logger="tessavo"):
        chip.set(MASTER_VOLUME, b"\x22")
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        ("tessavo", logging.DEBUG, "write 0x36 0x07 [22] ok")]
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="tessavo"):
        chip.get(MASTER_VOLUME)
    assert caplog.records == []


def test_raw_transfers_and_the_device_address(chip):
    chip.write(MASTER_VOLUME, [0x12])
    assert chip.read(MASTER_VOLUME, 1) == b"\x12" == chip.get(MASTER_VOLUME)
    assert len(chip.read(0x23, 40)) == 40   # past the register: whatever the chip gives
    chip.write(0x1B, b"")   # not in the map: the raw path does not ask it
    for bad, kind in ((0, ValueError), (4097, ValueError), (1.0, TypeError)):
        with pytest.raises(kind):
            chip.read(MASTER_VOLUME, bad)
    assert chip.address == 0x36
    with chip.capture() as log:
        chip.address = 0x38
        with pytest.raises(tessavo.LinkError) as caught:
            chip.get(MASTER_VOLUME)   # nobody answers there
    assert caught.value.errno == errno.EREMOTEIO
    assert log[0].address == 0x38
    chip.address = 0x36
    assert chip.get(MASTER_VOLUME) == b"\x12"
    for bad, kind in ((0x37, ValueError), (0x100, ValueError), ("0x36", TypeError)):
        with pytest.raises(kind):
            chip.address = bad
