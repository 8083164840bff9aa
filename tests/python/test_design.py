# The designer and the response, against tessavo-cli's design command.
import math
import struct
import subprocess
import typing

import pytest
import tessavo


@pytest.mark.parametrize(
    "type_, kwargs, sections",
    [
        ("peaking", dict(q=2.0, gain=6.0), 1),
        ("lowshelf", dict(slope=0.8, gain=-4.0), 1),
        ("notch", dict(q=5.0), 1),
        ("lr4-lowpass", {}, 2),
        ("lr4-highpass", {}, 2),
    ],
)
def test_sections_carry_coefficients_words_bytes_and_report(type_, kwargs, sections):
    designed = tessavo.design(type_, 48000, 1000, **kwargs)
    assert len(designed) == sections
    for s in designed:
        assert len(s.bytes) == 20
        assert struct.unpack(">5i", s.bytes) == s.words
        for c, w in zip(s.coefficients, s.words):
            assert abs(c - w / 2**23) <= 2**-24
        assert s.report.stable and 0 < s.report.pole_radius < 1
        assert s.report.warns == (s.report.max_deviation_db > 0.1)


def test_design_gives_the_bytes_tessavo_cli_prints(cli):
    out = subprocess.run([cli, "design", "peaking", "--fs", "48000", "--f0", "45", "--q", "5", "--gain", "-6"],
                         capture_output=True, check=True).stdout.decode()
    (section,) = tessavo.design("peaking", 48000, 45, q=5, gain=-6)
    assert out == "Q1 " + " ".join(f"{b:02x}" for b in section.bytes) + "\r\n"


def test_response_of_a_peak_and_a_crossover():
    peak = tessavo.design("peaking", 48000, 1000, q=1, gain=6)
    far, centre = tessavo.response(peak, 48000, [20, 1000])
    assert abs(far) < 0.1 and abs(centre - 6) < 0.01
    crossover = tessavo.design("lr4-lowpass", 48000, 1000)
    (corner,) = tessavo.response(crossover, 48000, [1000])
    assert abs(corner + 6.02) < 0.05   # two Butterworth sections: -3 dB each
    assert tessavo.response([], 48000, [1, 2]) == [0.0, 0.0]
    notch = tessavo.design("notch", 48000, 12000, q=1)
    assert tessavo.response(notch, 48000, [12000])[0] < -60 or math.isnan(tessavo.response(notch, 48000, [12000])[0])


def test_response_takes_and_gives_numpy_arrays():
    numpy = pytest.importorskip("numpy")
    peak = tessavo.design("peaking", 48000, 1000, q=1, gain=6)
    levels = tessavo.response(peak, 48000, numpy.array([20.0, 1000.0]))
    assert isinstance(levels, numpy.ndarray) and levels.shape == (2,)
    assert levels[1] == pytest.approx(6, abs=0.01)


def test_every_public_name_has_a_docstring():
    names = [n for n in dir(tessavo) if not n.startswith("_")]
    assert {"Chip", "LinkError", "DesignError", "design", "response", "Section", "Report"} <= set(names)
    for n in names:
        if typing.get_origin(getattr(tessavo, n)) is typing.Union:
            continue   # a type alias of the stubs
        assert getattr(tessavo, n).__doc__, n
    for n in ("get", "set", "load", "verify", "dump", "reset", "register", "registers", "close"):
        assert getattr(tessavo.Chip, n).__doc__, n


def test_lr4_sections_carry_the_report_of_the_pair_as_tessavo_cli_gives_it(cli):
    out = subprocess.run([cli, "design", "lr4-highpass", "--fs", "48000", "--f0", "80"],
                         capture_output=True, text=True, check=True).stderr
    first, second = tessavo.design("lr4-highpass", 48000, 80)
    assert first.report == second.report
    assert f"{first.report.max_deviation_db:.3f} dB off the exact one at {first.report.worst_frequency_hz:.3f} Hz" in out
    assert first.report.silence is None


def test_the_silence_sentence_is_in_the_report_and_in_the_cli_warning(cli):
    (section,) = tessavo.design("highpass", 48000, 5)
    assert section.report.silence.startswith("The quantised filter passes nothing between ")
    out = subprocess.run([cli, "design", "highpass", "--fs", "48000", "--f0", "5"],
                         capture_output=True, text=True, check=True).stderr
    assert section.report.silence in out
    assert "silence=" in repr(section.report)


def test_sections_and_reports_are_values_that_compare_and_pickle():
    import pickle

    designed = tessavo.design("lr4-lowpass", 48000, 1000) + tessavo.design("peaking", 48000, 45, q=5, gain=-6)
    again = tessavo.design("lr4-lowpass", 48000, 1000) + tessavo.design("peaking", 48000, 45, q=5, gain=-6)
    assert designed == again and designed[0] is not again[0]
    assert designed[0] == designed[1] and designed[0] != designed[2]
    assert designed[2] != "a section" and len({designed[0], again[0], designed[2]}) == 2
    back = pickle.loads(pickle.dumps(designed))
    assert back == designed
    assert [s.bytes for s in back] == [s.bytes for s in designed]
    assert tessavo.response(back, 48000, [45, 1000]) == tessavo.response(designed, 48000, [45, 1000])
    assert pickle.loads(pickle.dumps(designed[2].report)) == designed[2].report
