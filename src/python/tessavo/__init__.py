"""The QXA2740 audio processor from Python: registers, configuration files, biquad design.

The names come from the compiled module tessavo._tessavo; see help(tessavo.Chip).
"""
import inspect as _inspect
import os as _os
import typing as _typing

from tessavo._tessavo import (  # noqa: F401
    Capture,
    Chip,
    DesignError,
    LinkError,
    Report,
    Section,
    Simulation,
    Transaction,
    __doc__,
    __version__,
    design,
    response,
)
from tessavo import _tessavo

Register = _typing.Union[_typing.SupportsIndex, str]
Data = _typing.Union[bytes, bytearray, memoryview, _typing.Iterable[_typing.SupportsIndex]]
PathName = _typing.Union[str, "_os.PathLike[str]"]


class _AdapterRequired(_typing.TypedDict):
    bus: str
    name: str
    driver: _typing.Optional[str]
    usb: _typing.Optional[str]
    serial: _typing.Optional[str]


class AdapterInfo(_AdapterRequired, total=False):
    """One adapter of tessavo.adapters(); chip and probe_error with probe=True only."""

    chip: _typing.Optional[bool]
    probe_error: str


class FitBiquad(_typing.TypedDict):
    """One biquad of fit() or import_eq(): its role, 20 register bytes, design and description."""

    role: str
    bytes: bytes
    design: _typing.Optional[dict]
    description: str


# The classes are the package's: their repr, pickle and help name tessavo.X.
for _cls in (Capture, Chip, Report, Section, Simulation, Transaction):
    _cls.__module__ = __name__
# A class made in C++ has no signature inspect can read from its __init__.
_P = _inspect.Parameter
Chip.__signature__ = _inspect.Signature(  # type: ignore[attr-defined]
    [_P("adapter", _P.POSITIONAL_OR_KEYWORD, default="sim"), _P("map_file", _P.POSITIONAL_OR_KEYWORD, default=None)]
)


# What pickle calls to make a report or a section again: functions of the
# package, as pickle names them (a compiled function would not pickle).
def _report(state: tuple) -> Report:
    return _tessavo._report(state)


def _section(state: tuple) -> Section:
    return _tessavo._section(state)


# Names other bindings add to the compiled module are the package's too.
for _name in dir(_tessavo):
    if not _name.startswith("_") and _name not in globals():
        globals()[_name] = getattr(_tessavo, _name)
del _cls, _P, _name
