"""The QXA2740 audio processor from Python: registers, configuration files, biquad design."""
import os
from types import TracebackType
from typing import Any, Iterable, Optional, Sequence, SupportsIndex, Tuple, Type, TypedDict, Union, overload

__version__: str

Register = Union[SupportsIndex, str]
"""A register: its sub-address (0..255, an int or numpy integer) or its name in the register map."""
Data = Union[bytes, bytearray, memoryview, Iterable[SupportsIndex]]
"""Bytes for a register: bytes-like (a numpy uint8 array too) or an ordered iterable of ints 0..255."""
PathName = Union[str, os.PathLike[str]]

class LinkError(OSError):
    """The adapter or the chip failed; errno says how, the message names the register and the adapter."""

class DesignError(ValueError):
    """The designer refused the request; the message says why."""

class Transaction:
    """One call to the adapter as the capture noted it."""

    @property
    def operation(self) -> str:
        """"write", "read", "reset" or "query"."""
    @property
    def address(self) -> int:
        """The device address of a transfer in 8-bit form."""
    @property
    def sub(self) -> int: ...
    @property
    def data(self) -> bytes: ...
    @property
    def count(self) -> int: ...
    @property
    def ok(self) -> bool: ...
    @property
    def outcome(self) -> str: ...
    @property
    def time(self) -> float: ...
    @property
    def duration(self) -> float: ...

class Capture:
    """chip.capture(): `with chip.capture() as log:` fills log with the block's transactions."""

    def __enter__(self) -> list[Transaction]: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

class Simulation:
    """The simulated board of a sim Chip and its faults."""

    def unplug(self) -> None: ...
    def replug(self) -> None: ...
    def power_off(self) -> None: ...
    def power_on(self) -> None: ...
    def fail_next(self, n: int) -> None:
        """The next n calls to the adapter fail."""
    def set_input_clock(self, rate: int, ratio: int) -> None: ...
    @property
    def latency(self) -> float:
        """Milliseconds per transfer, 0 to 1000."""
    @latency.setter
    def latency(self, ms: float) -> None: ...

class Chip:
    """An open QXA2740 behind an adapter (see help(tessavo.Chip))."""

    def __init__(self, adapter: str = "sim", map_file: Optional[PathName] = None) -> None:
        """adapter: sim, sim,state=FILE, sim,latency=MS, /dev/i2c-N, name=NAME, usb=PATH or serial=TEXT,
        the last four optionally with ,reset=gpiochipN:LINE (help(tessavo.Chip) says what each means)."""
    def get(self, reg: Register) -> bytes:
        """The register's bytes read from the chip, as many as the map gives it."""
    def set(self, reg: Register, data: Data) -> None:
        """Writes the register: exactly its byte count, each byte 0..255."""
    def load(self, path: PathName) -> None:
        """Sends a configuration file as File > Load does; ValueError for a binary file or one with no register line."""
    def verify(self, path: PathName) -> list[Tuple[int, str, bytes, bytes]]:
        """(reg, name, file_bytes, chip_bytes) for each register the file names that differs; ValueError as load."""
    def dump(self, first: Optional[SupportsIndex] = None, last: Optional[SupportsIndex] = None) -> str:
        """The registers read and written out as a configuration file (tessavo-cli dump)."""
    def reset(self) -> None:
        """Pulses the reset line (when wired), then reads every register back."""
    def render(
        self,
        samples: Any,
        fs: float,
        *,
        input_map: Optional[Union[str, dict[str, int]]] = None,
        arithmetic: str = "chip",
    ) -> Any:
        """The six PWM outputs, a float64 numpy array (frames, 6), of samples played through the
        audio path the chip's registers set; samples (frames,) or (frames, channels) go to the
        slots SDIN1L .. SDIN4R in order or as input_map names them."""
    def export(
        self,
        fmt: str,
        from_file: Optional[PathName] = None,
        reset: bool = False,
        delay_ms: int = 0,
        path: Optional[PathName] = None,
    ) -> str:
        """The writes from reset to the configuration as "c", "i2ctransfer", "json" or "cfg" text (tessavo-cli export); saved to path too when given."""
    @property
    def registers(self) -> list[Tuple[int, str, int]]:
        """(reg, name, byte_count) of every register, in map order."""
    def register(self, name: str) -> int:
        """The sub-address of the register the map calls name (case ignored)."""
    def fields(self, reg: Register) -> dict[str, Union[int, float, str]]:
        """The register's fields read from the chip: numbers where a number is meant, names where a value has one."""
    def set_fields(
        self, reg: Register, fields: Optional[dict[str, Union[int, float, str, None]]] = None, **kwargs: Union[int, float, str, None]
    ) -> None:
        """Changes only the named fields (one read, one write); ValueError, nothing sent, for a bad field or value."""
    @overload
    def describe(self, reg: Register) -> dict[str, Any]:
        """The chip description of one register: reg, name, width, power_up, saved, read_only, fields."""
    @overload
    def describe(self, reg: None = None) -> list[dict[str, Any]]:
        """Every register's description."""
    def volume_db(self, channel: int) -> Optional[float]:
        """Volume of channel 1..6 (0: master) in dB; None while muted."""
    def set_volume_db(self, channel: int, db: Union[float, str, None]) -> None:
        """Sets the volume in dB (24 to -103 in 0.5 dB steps); None or 'mute' mutes."""
    def read(self, sub: SupportsIndex, n: SupportsIndex) -> bytes:
        """A raw read of n bytes from sub-address sub, whatever the map says."""
    def write(self, sub: SupportsIndex, data: Data) -> None:
        """A raw write to sub-address sub, whatever the map says."""
    @property
    def address(self) -> int:
        """The device address in 8-bit form (0x36 by default)."""
    @address.setter
    def address(self, address: SupportsIndex) -> None: ...
    @property
    def simulation(self) -> Simulation:
        """The simulated board of a sim Chip; ValueError for another adapter."""
    def capture(self) -> Capture:
        """`with chip.capture() as log:` gives the transactions of the block."""
    def close(self, discard: bool = False) -> None:
        """Lets go of the adapter; a sim,state= board writes its file back."""
    @property
    def closed(self) -> bool: ...
    @property
    def adapter(self) -> str: ...
    def __enter__(self) -> "Chip": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

class Report:
    """What rounding to 5.23 words does to a designed filter (the pair in series for lr4)."""

    @property
    def pole_radius(self) -> float: ...
    @property
    def pole_angle_degrees(self) -> float: ...
    @property
    def pole_frequency_hz(self) -> float: ...
    @property
    def stable(self) -> bool: ...
    @property
    def max_deviation_db(self) -> float: ...
    @property
    def worst_frequency_hz(self) -> float: ...
    @property
    def warns(self) -> bool: ...
    @property
    def silence(self) -> Optional[str]:
        """Where the quantised filter passes nothing the exact one passes, in words; None when nowhere."""

class Section:
    """One designed biquad."""

    @property
    def coefficients(self) -> Tuple[float, float, float, float, float]:
        """(b0, b1, b2, a1, a2), the chip's sign convention."""
    @property
    def words(self) -> Tuple[int, int, int, int, int]:
        """The nearest 5.23 words."""
    @property
    def bytes(self) -> bytes:
        """The register's 20 bytes."""
    @property
    def report(self) -> Report:
        """The report of the whole design."""

def design(
    type: str, fs: float, f0: float, q: float = 0.7071, slope: float = 1.0, gain: float = 0.0
) -> list[Section]:
    """Designs the channel-6 biquad; two sections for the lr4 types. DesignError when refused."""

@overload
def response(sections: Iterable[Section], fs: float, freqs: Iterable[float]) -> list[float]:
    """Level in dB of the sections in series at each frequency (Hz); NaN where not finite."""
@overload
def response(sections: Iterable[Section], fs: float, freqs: Any) -> Any:
    """The same for a numpy array of frequencies, giving a numpy array."""


class _AdapterRequired(TypedDict):
    bus: str
    name: str
    driver: Optional[str]
    usb: Optional[str]
    serial: Optional[str]

class AdapterInfo(_AdapterRequired, total=False):
    """One adapter of tessavo.adapters(); chip and probe_error with probe=True only."""

    chip: Optional[bool]
    probe_error: str

def adapters(probe: bool = False) -> list[AdapterInfo]:
    """The machine's I2C adapters as tessavo-cli adapters --json lists them."""

class FitBiquad(TypedDict):
    role: str  # "designed", "kept", "off" (fit) or "coefficients" (import_eq)
    bytes: bytes
    design: Optional[dict[str, Any]]  # type, fs, f0 and q, slope or gain as the type reads them
    description: str

def fit(
    measurement: Union[PathName, Tuple[Sequence[float], Sequence[float]]],
    fs: float,
    band: Tuple[float, float] = (20.0, 250.0),
    target: Union[None, PathName, Tuple[Sequence[float], Sequence[float]]] = None,
    max_boost: float = 0.0,
    filter_boost: Optional[float] = None,
    level: Optional[float] = None,
    no_boost_below: Optional[float] = None,
    smooth: str = "none",
    keep: dict[int, bytes] = {},
) -> dict[str, Any]:
    """Fits the two biquads to a measurement; a dict with biquads (FitBiquad), error_before_db,
    error_after_db, worst_before, worst_after, level_db, roll_off_hz, no_boost_below_hz,
    level_change_db, largest_boost, warnings, report and eq_file. DesignError when refused."""

def import_eq(path: PathName, fs: float) -> dict[str, Any]:
    """Another EQ program's filter file designed at fs: format, biquads (FitBiquad), refit,
    refit_error_db, left_out, report and eq_file. DesignError with the line and the reason."""

def export_eq(
    sections: Sequence[Union[bytes, dict[str, Any], FitBiquad, Section]], fmt: str, fs: float = 48000.0
) -> str:
    """The biquads as a filter file: fmt 'apo', 'rew', 'minidsp' or 'camilladsp'."""
