# The fit and the filter files of other EQ programs, against tessavo-cli's
# fit, import-eq and export-eq on the same files.
import math
import subprocess

import pytest
import tessavo
from conftest import DATA

ROOM = str(DATA.parent / "docs" / "guide" / "room-mode-45hz.txt")


def cli_lines(cli, *args):
    run = subprocess.run([cli, *args], capture_output=True, check=True)
    return run.stdout.decode(), run.stderr.decode()


def q_lines(eq_file):
    return [line for line in eq_file.splitlines() if line.startswith("Q")]


def test_fit_gives_the_words_and_report_of_tessavo_cli(cli):
    result = tessavo.fit(ROOM, 48000, band=(20, 300), max_boost=3, smooth="1/6")
    out, err = cli_lines(cli, "fit", ROOM, "--fs", "48000", "--band", "20:300", "--max-boost", "3", "--smooth", "1/6")
    assert q_lines(result["eq_file"]) == out.split("\r\n")[:2]
    assert result["report"] == err.splitlines()
    assert result["error_after_db"] < result["error_before_db"]
    assert result["largest_boost"][0] <= 3.01
    for b in result["biquads"]:
        if b["role"] == "designed":
            (section,) = tessavo.design(**{k: v for k, v in b["design"].items()})
            assert section.bytes == b["bytes"]


def test_fit_takes_lists_keeps_a_biquad_and_refuses_with_the_reason():
    freqs = [10 * 2 ** (k / 24) for k in range(200)]
    levels = [75 + 8 * math.exp(-0.5 * (math.log2(f / 60) / 0.1) ** 2) for f in freqs]
    (lowpass,) = tessavo.design("lowpass", 48000, 200)
    result = tessavo.fit((freqs, levels), 48000, keep={2: lowpass.bytes}, level=75.0, no_boost_below=0)
    assert result["biquads"][1]["role"] == "kept" and result["biquads"][1]["bytes"] == lowpass.bytes
    assert result["level_db"] == 75.0 and result["no_boost_below_hz"] == 0
    with pytest.raises(tessavo.DesignError, match="The maximum boost must lie between 0 and 24 dB"):
        tessavo.fit((freqs, levels), 48000, max_boost=30)
    with pytest.raises(tessavo.DesignError, match="none, 1/N"):
        tessavo.fit((freqs, levels), 48000, smooth="1/200")
    with pytest.raises(FileNotFoundError):
        tessavo.fit("/nonexistent/room.txt", 48000)


def test_import_and_export_agree_with_tessavo_cli(cli, tmp_path):
    apo = tmp_path / "room.txt"
    apo.write_text("Preamp: -3 dB\nFilter 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00\nFilter 2: ON LP Fc 200 Hz\n")
    imported = tessavo.import_eq(apo, 48000)
    out, err = cli_lines(cli, "import-eq", str(apo), "--fs", "48000")
    assert imported["eq_file"].replace("\n", "\r\n") == out
    assert imported["format"] == "apo" and not imported["refit"]
    assert imported["left_out"] == [
        "line 1: Preamp: -3 dB: no preamp in the biquads (set the level with the volume); left out"]
    eq = tmp_path / "ROOM.EQ2740"
    eq.write_text(out)
    for fmt in ("apo", "rew", "minidsp", "camilladsp"):
        text = tessavo.export_eq(imported["biquads"], fmt, 48000)
        assert text == cli_lines(cli, "export-eq", "--format", fmt, "--fs", "48000", str(eq))[0]
        back = tmp_path / ("back." + fmt)
        back.write_text(text)
        assert [b["bytes"] for b in tessavo.import_eq(back, 48000)["biquads"]] == [
            b["bytes"] for b in imported["biquads"]]
    # Designs by their values and sections by their words.
    (section,) = tessavo.design("peaking", 48000, 45, q=5, gain=-6)
    assert "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5" in tessavo.export_eq(
        [{"type": "peaking", "f0": 45, "q": 5, "gain": -6}], "apo")
    assert tessavo.export_eq([section], "minidsp").startswith("biquad1,\nb0=")
    with pytest.raises(tessavo.DesignError, match="known only by its words"):
        tessavo.export_eq([section], "apo")
    with pytest.raises(tessavo.DesignError, match="format 'wav'"):
        tessavo.export_eq([section], "wav")
    bad = tmp_path / "bad.txt"
    bad.write_text("Filter 1: ON PK Fc 45 Hz Gain -6 dB\n")
    with pytest.raises(tessavo.DesignError, match="line 1: PK needs Q"):
        tessavo.import_eq(bad, 48000)
