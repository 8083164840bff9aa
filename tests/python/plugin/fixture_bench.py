# A test bench that knows only the plugin: its chip fixture and the
# hardware marker (test_plugin.py runs it).
import pytest


def test_sets_the_volume(chip):
    chip.set("Master Volume", b"\x30")
    assert chip.get(0x07) == b"\x30"


def test_meets_a_board_of_its_own(chip):
    # Each test opens the adapter again: a state file kept the last test's write.
    assert chip.get(0x07) == (b"\x30" if "state=" in chip.adapter else b"\xff")


@pytest.mark.hardware
def test_on_a_real_adapter(chip):
    assert not chip.adapter.startswith("sim")
