"""The pytest plugin of tessavo: a `chip` fixture and the `hardware` marker.

    def test_volume(chip):
        chip.set("Master Volume", b"\\x30")

`chip` is a tessavo.Chip on the simulated board, or on the adapter that
--tessavo-adapter names (an adapter string of tessavo-cli --adapter), opened
for each test and closed after it; --tessavo-map names the register map.
A test marked @pytest.mark.hardware runs only when --tessavo-adapter names
an adapter other than the simulated board.
"""
from typing import Iterator, Optional

import pytest

import tessavo


def _simulated(adapter: str) -> bool:
    return adapter == "sim" or adapter.startswith("sim,")


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("tessavo")
    group.addoption("--tessavo-adapter", default=None, metavar="ADAPTER",
                    help="adapter string the chip fixture opens (default: sim, the simulated board)")
    group.addoption("--tessavo-map", default=None, metavar="FILE",
                    help="register map of the chip fixture (default: the one tessavo.Chip finds)")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "hardware: runs only with --tessavo-adapter naming a real adapter")


def pytest_collection_modifyitems(config: pytest.Config, items: list[pytest.Item]) -> None:
    adapter: Optional[str] = config.getoption("--tessavo-adapter")
    if adapter is not None and not _simulated(adapter):
        return
    skip = pytest.mark.skip(reason="needs a real adapter: give --tessavo-adapter")
    for item in items:
        if "hardware" in item.keywords:
            item.add_marker(skip)


@pytest.fixture
def chip(request: pytest.FixtureRequest) -> Iterator[tessavo.Chip]:
    """A tessavo.Chip on the adapter of --tessavo-adapter (sim by default), closed after the test."""
    adapter = request.config.getoption("--tessavo-adapter") or "sim"
    with tessavo.Chip(adapter, map_file=request.config.getoption("--tessavo-map")) as c:
        yield c
