# tessavo.adapters() and the usb= and serial= forms from Python. The machine
# that runs the tests may have no adapter on USB at all: what is checked is
# the shape of the list, that it is the list tessavo-cli prints, and that
# the forms find nothing that is not there and refuse what is malformed.
import errno
import json
import subprocess

import pytest
import tessavo

from conftest import MAP

KEYS = {"bus", "name", "driver", "usb", "serial"}


def test_adapters_is_the_list_tessavo_cli_prints(cli):
    listed = tessavo.adapters()
    printed = subprocess.run([cli, "adapters", "--json"], capture_output=True, text=True, check=True).stdout
    assert listed == [json.loads(line) for line in printed.splitlines()]
    for adapter in listed:
        assert set(adapter) == KEYS
        assert adapter["bus"].startswith("/dev/i2c-")
    for adapter in tessavo.adapters(probe=True):
        assert set(adapter) - {"probe_error"} == KEYS | {"chip"}
        assert adapter["chip"] in (True, False, None)
        assert (adapter["chip"] is None) == ("probe_error" in adapter)


@pytest.mark.parametrize(
    "adapter,message",
    [
        ("serial=", "serial= needs the adapter's USB serial number"),
        ("usb=1.2", "bad USB port path '1.2'"),
        ("usb=1-1,reset=gpiochip0", "unknown adapter"),
    ],
)
def test_malformed_usb_forms_raise_value_error(adapter, message):
    with pytest.raises(ValueError, match=message):
        tessavo.Chip(adapter, map_file=MAP)


@pytest.mark.parametrize("adapter", ["serial=no board reports this", "usb=99-9.9.9"])
def test_usb_forms_that_fit_no_adapter_raise_link_error_naming_the_form(adapter):
    with pytest.raises(tessavo.LinkError) as caught:
        tessavo.Chip(adapter, map_file=MAP)
    assert caught.value.errno == errno.ENODEV
    assert f"{adapter}: not connected (No adapter has {adapter}" in str(caught.value)


def test_chip_docstring_lists_the_forms_tessavo_cli_lists(cli):
    help_text = subprocess.run([cli, "--help"], capture_output=True, text=True, check=True).stdout
    table = help_text.split("\nAdapters:\n", 1)[1].split("\n\n", 1)[0]
    forms = [line.split()[0] for line in table.splitlines() if line.startswith("  ") and line[2] != " "]
    assert "serial=TEXT" in forms and ",reset=gpiochipN:LINE" in forms
    for form in forms:
        assert f"\n    {form} " in tessavo.Chip.__doc__, form
