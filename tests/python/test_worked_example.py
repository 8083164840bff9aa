# The guide's worked example: examples/render/check_routing.py passes on its
# configuration and names the fault of a mis-routed or mis-levelled one.
import pathlib
import subprocess
import sys

import pytest

from conftest import MAP

SCRIPT = pathlib.Path(__file__).parents[2] / "examples" / "render" / "check_routing.py"
CONFIG = SCRIPT.with_name("routing.cfg")


def run(cli, config):
    return subprocess.run([sys.executable, str(SCRIPT), "--cli", cli, "--map", MAP, str(config)],
                          capture_output=True, text=True)


def test_the_shipped_configuration_passes(cli):
    done = run(cli, CONFIG)
    assert done.returncode == 0, done.stderr
    assert "PWM3: SDIN2L at -6.00 dB" in done.stdout


@pytest.mark.parametrize(
    "change, failure",
    [
        (("X0a 3c", "X0a 3a"), "PWM3 carries SDIN2L at -5.00 dB, not -6.00 dB"),
        (("X25 00 01 23 45", "X25 00 01 33 45"), "PWM3 carries more than SDIN2L"),
        (("X20 00 01 23 45", "X20 00 01 63 45"), "PWM3 should carry SDIN2L"),
    ],
)
def test_a_wrong_configuration_fails_naming_the_output(cli, tmp_path, change, failure):
    config = tmp_path / "wrong.cfg"
    config.write_text(CONFIG.read_text().replace(*change))
    done = run(cli, config)
    assert done.returncode == 1
    assert failure in done.stderr
