# The pytest plugin, as a test bench that uses only its fixture sees it.
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest
import tessavo

from conftest import MAP

BENCH = pathlib.Path(__file__).with_name("plugin") / "fixture_bench.py"


def run_bench(tmp_path, *options):
    """pytest on a copy of the bench, away from this folder's conftest."""
    shutil.copy(BENCH, tmp_path / "test_bench.py")
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "tessavo.pytest_plugin", "-p", "no:cacheprovider",
                           "-rs", "--tessavo-map", MAP, *options, "test_bench.py"],
                          cwd=tmp_path, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(pathlib.Path(tessavo.__file__).parents[1])))
    return done.stdout + done.stderr


def outcome(out):
    summary = [line for line in out.splitlines() if line.startswith("=") and " in " in line]
    return re.findall(r"(\d+ (?:passed|skipped|failed|errors?))", summary[-1] if summary else "")


@pytest.mark.parametrize(
    "options, expected",
    [
        ((), ["2 passed", "1 skipped"]),
        (("--tessavo-adapter", "sim,latency=0"), ["2 passed", "1 skipped"]),
        (("--tessavo-adapter", "sim,state=board.cfg"), ["2 passed", "1 skipped"]),
        # A real adapter is asked for, and this machine has none there.
        (("--tessavo-adapter", "/dev/i2c-250"), ["3 errors"]),
    ],
)
def test_the_fixture_opens_the_adapter_given_and_the_marker_skips_without_hardware(tmp_path, options, expected):
    out = run_bench(tmp_path, *options)
    assert outcome(out) == expected, out
    if "skipped" in out:
        assert "needs a real adapter: give --tessavo-adapter" in out
    if "errors" in out:
        assert "LinkError" in out and "i2c-250" in out
