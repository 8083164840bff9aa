"""The QXA2740 audio processor from Python: registers, configuration files, biquad design."""
import os
from types import TracebackType
from typing import Any, Iterable, Optional, Sequence, Tuple, Type, Union, overload

__version__: str

Register = Union[int, str]
"""A register: its sub-address (0..255) or its name in the register map."""

class LinkError(OSError):
    """The adapter or the chip failed; errno says how, the message names the register and the adapter."""

class DesignError(ValueError):
    """The designer refused the request; the message says why."""

class Chip:
    """An open QXA2740 behind an adapter (see help(tessavo.Chip))."""

    def __init__(self, adapter: str = "sim", map_file: Optional[Union[str, os.PathLike[str]]] = None) -> None: ...
    def get(self, reg: Register) -> bytes:
        """The register's bytes read from the chip, as many as the map gives it."""
    def set(self, reg: Register, data: Union[bytes, bytearray, memoryview, Sequence[int]]) -> None:
        """Writes the register: exactly its byte count, each byte 0..255."""
    def load(self, path: Union[str, os.PathLike[str]]) -> None:
        """Sends a configuration file as File > Load does; ValueError for a binary file or one with no register line."""
    def verify(self, path: Union[str, os.PathLike[str]]) -> list[Tuple[int, str, bytes, bytes]]:
        """(reg, name, file_bytes, chip_bytes) for each register the file names that differs; ValueError as load."""
    def dump(self, first: Optional[int] = None, last: Optional[int] = None) -> str:
        """The registers read and written out as a configuration file (tessavo-cli dump)."""
    def reset(self) -> None:
        """Pulses the reset line (when wired), then reads every register back."""
    @property
    def registers(self) -> list[Tuple[int, str, int]]:
        """(reg, name, byte_count) of every register, in map order."""
    def register(self, name: str) -> int:
        """The sub-address of the register the map calls name (case ignored)."""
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
    """What rounding to 5.23 words does to a designed biquad."""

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
    def report(self) -> Report: ...

def design(
    type: str, fs: float, f0: float, q: float = 0.7071, slope: float = 1.0, gain: float = 0.0
) -> list[Section]:
    """Designs the channel-6 biquad; two sections for the lr4 types. DesignError when refused."""

@overload
def response(sections: Iterable[Section], fs: float, freqs: Sequence[float]) -> list[float]:
    """Level in dB of the sections in series at each frequency (Hz); NaN where not finite."""
@overload
def response(sections: Iterable[Section], fs: float, freqs: Any) -> Any:
    """The same for a numpy array of frequencies, giving a numpy array."""
