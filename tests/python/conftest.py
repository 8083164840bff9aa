# Shared set-up of the Python package's tests: the module from the build
# (PYTHONPATH), the repository's data files and tessavo-cli beside it.
import os
import pathlib

import pytest

DATA = pathlib.Path(os.environ.get("TESSAVO_DATA_DIR", pathlib.Path(__file__).parents[2] / "data"))
MAP = str(DATA / "QXA2740.addr")
INIT = str(DATA / "QXA2740Init.cfg")


@pytest.fixture
def chip():
    import tessavo

    with tessavo.Chip("sim", map_file=MAP) as c:
        yield c


@pytest.fixture
def cli():
    """tessavo-cli as built beside the module."""
    path = os.environ.get("TESSAVO_CLI")
    if not path:
        pytest.skip("TESSAVO_CLI names no tessavo-cli")
    return path
