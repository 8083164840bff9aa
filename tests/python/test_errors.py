# Each kind of failure raises the Python exception a test bench expects.
import errno
import os
import re
import resource
import shutil
import signal

import pytest
import tessavo

from conftest import MAP

BIQUAD = 0x23


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.get(0x100), "outside 0..255"),
        (lambda c: c.get(-1), "outside 0..255"),
        (lambda c: c.get(0x1B), "0x1B is not in the register map"),
        (lambda c: c.get("No Such Register"), "no register named"),
        (lambda c: c.register("Master"), "no register named"),
        (lambda c: c.set(0x07, b""), "takes 1 byte, not 0"),
        (lambda c: c.set(0x07, [1, 2]), "takes 1 byte, not 2"),
        (lambda c: c.set(BIQUAD, bytes(19)), "takes 20 bytes, not 19"),
        (lambda c: c.set(0x07, [256]), "byte 256 is outside 0..255"),
        (lambda c: c.set(0x07, [-1]), "byte -1 is outside 0..255"),
        (lambda c: c.dump(0x100), "first register 256"),
        (lambda c: c.dump(0, -5), "last register -5"),
    ],
)
def test_bad_registers_and_bytes_raise_value_error(chip, call, message):
    with pytest.raises(ValueError, match=message):
        call(chip)


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.get(7.0),
        lambda c: c.set(0x07, "ff"),
        lambda c: c.set(0x07, [1.0]),
        lambda c: c.set(0x07, [True]),
        lambda c: c.set(0x07, 7),
    ],
)
def test_wrong_types_raise_type_error(chip, call):
    with pytest.raises(TypeError):
        call(chip)


@pytest.mark.parametrize("adapter", ["usb", "sim,state=", "/dev/i2c-x", "sim,reset=gpiochip0:1"])
def test_a_malformed_adapter_string_raises_value_error(adapter):
    with pytest.raises(ValueError, match="unknown adapter"):
        tessavo.Chip(adapter, map_file=MAP)


@pytest.mark.parametrize("adapter", ["/dev/i2c-250", "name=no adapter is called this"])
def test_an_absent_adapter_raises_link_error_with_errno(adapter):
    with pytest.raises(tessavo.LinkError) as caught:
        tessavo.Chip(adapter, map_file=MAP)
    assert isinstance(caught.value, OSError)
    assert caught.value.errno in (errno.ENOENT, errno.ENODEV)
    assert "i2c" in str(caught.value) or "no adapter" in str(caught.value)


def file_cases(tmp_path):
    missing = str(tmp_path / "missing.cfg")
    directory = str(tmp_path)
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    return [
        (lambda c: c.load(missing), FileNotFoundError, missing),
        (lambda c: c.load(directory), IsADirectoryError, directory),
        (lambda c: c.verify(missing), FileNotFoundError, missing),
        (lambda c: c.verify(directory), IsADirectoryError, directory),
        (lambda c: c.load(fifo), OSError, fifo),   # never waits for a writer
        (lambda c: tessavo.Chip(map_file=missing), FileNotFoundError, missing),
        (lambda c: tessavo.Chip(map_file=directory), IsADirectoryError, directory),
        (lambda c: tessavo.Chip(f"sim,state={directory}", map_file=MAP), IsADirectoryError, None),
        (lambda c: tessavo.Chip(f"sim,state={fifo}", map_file=MAP), OSError, None),
    ]


def test_files_that_cannot_be_read_raise_os_errors_as_python_does(chip, tmp_path):
    for call, kind, filename in file_cases(tmp_path):
        with pytest.raises(kind) as caught:
            call(chip)
        assert not isinstance(caught.value, tessavo.LinkError)
        if filename:
            assert caught.value.filename == filename


@pytest.mark.parametrize(
    "content, message",
    [
        (b"X07 30\r\n\x00", "it holds NUL bytes, as binary files do"),
        (b"", "holds no register line for a register of the map: nothing to "),
        (b"!only a comment\r\nX1B 00\r\n", "nothing to "),
    ],
)
def test_load_and_verify_refuse_what_tessavo_cli_refuses(chip, tmp_path, content, message):
    path = tmp_path / "bad.cfg"
    path.write_bytes(content)
    chip.set(0x07, b"\x11")
    for call in (chip.load, chip.verify):
        with pytest.raises(ValueError, match=message):
            call(path)
    assert chip.get(0x07) == b"\x11"
    if b"\x00" in content:
        with pytest.raises(ValueError, match="cannot read the register map .*NUL bytes"):
            tessavo.Chip(map_file=path)


def test_a_state_file_that_cannot_be_written_keeps_the_chip_until_it_can(tmp_path):
    # The file size limit stands in for a full disk: the write fails with
    # EFBIG, which close() raises as it is, with the file's name.
    state = tmp_path / "board.cfg"
    c = tessavo.Chip(f"sim,state={state}", map_file=MAP)
    c.set(0x07, b"\x30")
    saved = resource.getrlimit(resource.RLIMIT_FSIZE)
    previous = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, saved[1]))
    try:
        with pytest.raises(OSError) as raised:
            c.close()
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, saved)
        signal.signal(signal.SIGXFSZ, previous)
    assert raised.value.errno == errno.EFBIG
    assert raised.value.filename == str(state)
    assert not c.closed, "the acknowledged writes are still there to be saved"
    assert c.get(0x07) == b"\x30"
    c.close()
    assert c.closed
    assert "X07 30" in state.read_text()
    assert not (tmp_path / "board.cfg.lock").exists()

    # Or the user lets the board go unwritten.
    gone = tmp_path / "gone"
    gone.mkdir()
    d = tessavo.Chip(f"sim,state={gone / 'board.cfg'}", map_file=MAP)
    d.set(0x07, b"\x31")
    shutil.rmtree(gone)
    with pytest.raises(FileNotFoundError, match="board.cfg"):
        d.close()
    d.close(discard=True)
    assert d.closed


def test_a_lock_that_cannot_be_taken_refuses_the_chip(tmp_path):
    state = tmp_path / "board.cfg"
    (tmp_path / "board.cfg.lock").mkdir()
    with pytest.raises(tessavo.LinkError, match=re.escape(f"{state}.lock: Is a directory")) as raised:
        tessavo.Chip(f"sim,state={state}", map_file=MAP)
    assert raised.value.errno == errno.EISDIR
    assert not state.exists()


@pytest.mark.parametrize(
    "args, reason",
    [
        (("peaking", 0, 1000), "rate"),
        (("peaking", 48000, 24000), "f0"),
        (("peaking", 48000, -5), "f0"),
        (("lowpass", 48000, 1000, 0), "Q"),
        (("peaking", 48000, 1000, 1, 1, 30), "gain"),
        (("lowshelf", 48000, 1000, 0.7071, 0), "slope"),
        (("peaking", float("nan"), 1000), ""),
        (("butterworth", 48000, 1000), "unknown biquad type 'butterworth': one of peaking"),
    ],
)
def test_refused_designs_raise_design_error(args, reason):
    with pytest.raises(tessavo.DesignError, match=reason) as caught:
        tessavo.design(*args)
    assert isinstance(caught.value, ValueError)
