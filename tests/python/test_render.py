# Chip.render: samples through the audio path the registers set.
import numpy as np
import pytest
import tessavo

FS = 48000


def tone(hz=1000.0, seconds=0.05, level=0.5):
    t = np.arange(int(FS * seconds)) / FS
    return level * np.sin(2 * np.pi * hz * t)


def open_master(chip):
    chip.set(0x07, b"\x30")   # the master powers up muted


def test_stereo_goes_straight_through_the_reset_routing(chip):
    open_master(chip)
    x = np.stack([tone(), -tone()], axis=1)
    out = chip.render(x, FS)
    assert out.shape == (len(x), 6) and out.dtype == np.float64
    # 24-bit output words: within half a last bit.
    assert np.max(np.abs(out[:, 0] - x[:, 0])) <= 2**-24
    assert np.max(np.abs(out[:, 1] - x[:, 1])) <= 2**-24
    assert not out[:, 2:].any()


def test_registers_set_the_level_and_the_route(chip):
    open_master(chip)
    chip.set(0x0A, b"\x3c")                        # channel 3 at -6 dB
    out = chip.render(tone(), FS, input_map={"SDIN2L": 1})
    peaks = np.max(np.abs(out), axis=0)
    assert peaks[2] == pytest.approx(0.5 * 10 ** (-6 / 20), abs=1e-6)
    assert np.count_nonzero(peaks) == 1
    # The string form, and the reference arithmetic's exact gain.
    ref = chip.render(tone(), FS, input_map="SDIN2L=1", arithmetic="reference")
    assert np.max(np.abs(ref[:, 2] - tone() * 10 ** (-6 / 20))) < 1e-12


def test_master_mute_is_silence(chip):
    assert not chip.render(tone(), FS).any()   # MUTE after reset


def test_int16_samples_are_pcm(chip):
    open_master(chip)
    pcm = (tone() * 32768).astype(np.int16)
    out = chip.render(pcm, FS)
    assert np.max(np.abs(out[:, 0] - pcm / 32768)) <= 2**-24


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        ({"fs": 22050}, ValueError, "sample rate"),
        ({"samples": np.zeros((10, 9))}, ValueError, "more than the 8 input slots"),
        ({"input_map": {"SDIN1L": 3}}, ValueError, "channels 1 to 1"),
        ({"input_map": {"SDIN1L": "1"}}, TypeError, "ints"),
        ({"input_map": 5}, TypeError, "dict"),
        ({"arithmetic": "exact"}, ValueError, "'chip' or 'reference'"),
        ({"samples": np.zeros((2, 2, 2))}, ValueError, "(frames, channels)"),
        ({"samples": np.zeros(4, dtype=np.uint8)}, TypeError, "uint8"),
    ],
)
def test_refusals_say_why(chip, kwargs, error, words):
    args = {"samples": np.zeros(10), "fs": FS}
    args.update(kwargs)
    with pytest.raises(error, match=None) as raised:
        chip.render(**args)
    assert words in str(raised.value)


def test_render_on_a_closed_chip_raises(chip):
    chip.close()
    with pytest.raises(ValueError, match="closed"):
        chip.render(np.zeros(4), FS)
