# Chip.export: the text tessavo-cli export prints, replayed with set on a
# chip fresh from reset.
import json

import pytest
import tessavo

from conftest import MAP


def test_json_export_replayed_with_set_reproduces_the_registers(chip, tmp_path):
    chip.set(0x07, b"\x2a")
    chip.set(0x0E, b"\x10\x00\x00\x44")
    saved = tmp_path / "seq.json"
    text = chip.export("json", reset=True, delay_ms=5, path=saved)
    assert saved.read_text() == text
    entries = json.loads(text)["entries"]
    assert [e["kind"] for e in entries[:3]] == ["reset", "delay", "write"]
    with tessavo.Chip("sim", map_file=MAP) as fresh:
        for e in entries:
            if e["kind"] == "write":
                fresh.set(int(e["sub_address"], 16), bytes.fromhex(e["bytes"]))
        assert fresh.dump() == chip.dump()


def test_export_from_a_file_keeps_its_order(chip, tmp_path):
    cfg = tmp_path / "a.cfg"
    cfg.write_bytes(b"X26 00 80 01 02 \r\nX07 12 \r\n")
    lines = [l for l in chip.export("i2ctransfer", from_file=cfg).splitlines() if l.startswith("i2ctransfer")]
    assert [l.split()[4] for l in lines] == ["0x0f", "0x26", "0x07", "0x0f"]


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"fmt": "yaml"}, ValueError),
        ({"fmt": "c", "delay_ms": -1}, ValueError),
        ({"fmt": "c", "from_file": "/nonexistent/a.cfg"}, FileNotFoundError),
        ({"fmt": "c", "path": "/nonexistent/dir/out.h"}, OSError),
    ],
)
def test_export_refusals(chip, kwargs, error):
    with pytest.raises(error):
        chip.export(**kwargs)
