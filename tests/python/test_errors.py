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


def test_set_reads_no_more_items_than_the_register_takes_and_refuses_unordered_data(chip):
    import itertools

    with pytest.raises(ValueError, match="0x07 takes 1 byte, not more"):
        chip.set(0x07, itertools.repeat(0))   # endless: never collected
    taken = []
    with pytest.raises(ValueError):
        chip.set(0x07, (taken.append(i) or i for i in range(100)))
    assert len(taken) == 2
    for unordered in ({1}, frozenset({1})):
        with pytest.raises(TypeError, match="ordered"):
            chip.set(0x07, unordered)


def test_numpy_integers_and_byte_arrays_stand_for_ints_and_bytes(chip):
    np = pytest.importorskip("numpy")
    chip.set(np.int64(0x07), np.array([0x31], dtype=np.uint8))
    chip.set(np.uint8(0x0E), [np.int32(1), np.uint8(2), 3, np.int64(4)])
    assert chip.get(np.int16(0x07)) == b"\x31"
    assert chip.get(0x0E) == b"\x01\x02\x03\x04"
    assert chip.dump(np.int64(7), np.int64(7)).splitlines()[1] == "X07 31 "


@pytest.mark.parametrize(
    "data, kind, message",
    [
        (memoryview(b"\x01\x00\x00\x00").cast("i"), TypeError, "format 'i'"),
        (memoryview(b"\x01").cast("b"), TypeError, "format 'b'"),
        ("np.zeros((1, 1), dtype=np.uint8)", ValueError, "2-D"),
        ("np.zeros((1, 1), dtype=np.int64)", ValueError, "2-D"),
        ("np.array([300], dtype=np.int32)", ValueError, "byte 300 is outside"),
        ("np.array([1.0])", TypeError, "float64"),
        ("np.uint8(5)", TypeError, "not numpy.uint8"),   # a number, as 5 is
    ],
)
def test_buffers_whose_items_are_not_bytes_are_refused(chip, data, kind, message):
    if isinstance(data, str):
        np = pytest.importorskip("numpy")  # noqa: F841 (used by the row's text)
        data = eval(data)
    with pytest.raises(kind, match=message):
        chip.set(0x07, data)
    assert chip.get(0x07) == b"\xff"


def test_a_numpy_array_of_wider_ints_is_a_sequence_of_ints(chip):
    np = pytest.importorskip("numpy")
    chip.set(0x0E, np.array([1, 2, 3, 0xFF]))   # numpy's default int64
    assert chip.get(0x0E) == b"\x01\x02\x03\xff"


@pytest.mark.parametrize(
    "args, kind, named",
    [
        ((None, 48000, [100]), TypeError, "sections"),
        (("peaking", 48000, [100]), TypeError, "sections"),
        ((Ellipsis, None, [100]), TypeError, "fs"),
        ((Ellipsis, "48000", [100]), TypeError, "fs"),
        ((Ellipsis, 48000, None), TypeError, "freqs"),
        ((Ellipsis, 48000, "100"), TypeError, "freqs"),
        ((Ellipsis, 48000, "numpy-2d"), ValueError, "freqs is one row"),
        ((Ellipsis, 48000, [100, None]), TypeError, "freqs"),
    ],
)
def test_response_names_the_argument_it_refuses(args, kind, named):
    peak = tessavo.design("peaking", 48000, 1000, q=1, gain=6)
    sections, fs, freqs = args
    if freqs == "numpy-2d":
        freqs = pytest.importorskip("numpy").zeros((2, 2))
    with pytest.raises(kind, match=named):
        tessavo.response(peak if sections is Ellipsis else sections, fs, freqs)


def test_response_takes_numpy_scalars():
    np = pytest.importorskip("numpy")
    peak = tessavo.design("peaking", 48000, 1000, q=1, gain=6)
    (level,) = tessavo.response(peak, np.float32(48000), [np.int64(1000)])
    assert level == pytest.approx(6, abs=0.01)


def test_the_register_map_is_found_beside_the_module_and_named_when_missing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)   # no QXA2740.addr here
    with tessavo.Chip() as c:   # the build's copy beside the module
        assert c.register("Master Volume") == 0x07
    package = os.path.dirname(tessavo.__file__)
    os.rename(os.path.join(package, "QXA2740.addr"), os.path.join(package, "QXA2740.addr.away"))
    try:
        with pytest.raises(FileNotFoundError, match="cannot find the register map QXA2740.addr") as caught:
            tessavo.Chip()
        assert caught.value.filename == "QXA2740.addr"
    finally:
        os.rename(os.path.join(package, "QXA2740.addr.away"), os.path.join(package, "QXA2740.addr"))


def test_empty_names_and_files_that_are_not_maps_are_refused(chip, tmp_path):
    with pytest.raises(ValueError, match="adapter string is empty"):
        tessavo.Chip("", map_file=MAP)
    for call in (chip.load, chip.verify, lambda p: tessavo.Chip(map_file=p)):
        with pytest.raises(FileNotFoundError, match="file name is empty") as caught:
            call("")
        assert caught.value.filename == ""
    not_a_map = tmp_path / "notes.txt"
    not_a_map.write_text("shopping list\nmilk\n")
    with pytest.raises(ValueError, match="it names no register, so it is not a register map"):
        tessavo.Chip(map_file=not_a_map)


def test_a_second_chip_on_an_open_state_file_fails_at_once(tmp_path):
    state = tmp_path / "board.cfg"
    with tessavo.Chip(f"sim,state={state}", map_file=MAP):
        for name in (state, tmp_path / "." / "board.cfg"):
            with pytest.raises(OSError, match="already open in this process") as caught:
                tessavo.Chip(f"sim,state={name}", map_file=MAP)
            assert caught.value.errno == errno.EBUSY
    with tessavo.Chip(f"sim,state={state}", map_file=MAP):   # free once closed
        pass


def test_a_failed_write_back_names_the_file_and_warns_at_garbage_collection(tmp_path):
    import gc
    import warnings

    import shutil

    # The folder goes while the Chip holds the board: its lock stays held,
    # the write-back has nowhere to go.
    gone = tmp_path / "gone" / "board.cfg"
    gone.parent.mkdir()
    c = tessavo.Chip(f"sim,state={gone}", map_file=MAP)
    c.set(0x07, b"\x30")
    shutil.rmtree(gone.parent)
    with pytest.raises(FileNotFoundError) as caught:
        c.close()
    assert caught.value.filename == str(gone) and caught.value.errno == errno.ENOENT
    assert not c.closed   # the acknowledged writes are still there to save
    c.close(discard=True)
    assert c.closed
    gone.parent.mkdir()
    c = tessavo.Chip(f"sim,state={gone}", map_file=MAP)
    c.set(0x07, b"\x30")
    shutil.rmtree(gone.parent)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        del c
        gc.collect()
    assert [w.category for w in seen] == [ResourceWarning]
    assert f"cannot write the board state {gone}" in str(seen[0].message)


def test_a_closed_chip_refuses_with_and_dump_ranges_run_forwards(chip):
    c = tessavo.Chip(map_file=MAP)
    c.close()
    with pytest.raises(ValueError, match="closed"):
        with c:
            pass
    with pytest.raises(ValueError, match="first register 0x10 is after last register 0x08"):
        chip.dump(0x10, 0x08)
    assert chip.dump(0xFF).splitlines() == ["!Factory Test Register", "Xff 00 "]
