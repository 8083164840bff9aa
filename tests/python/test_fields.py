# Register fields of the Chip: decoded values, field writes, the
# description and the volume helpers, on the simulated board.
import pytest
import tessavo

INPUT_MUX = 0x20


def test_fields_give_names_and_numbers_where_each_is_meant(chip):
    assert chip.fields(INPUT_MUX) == {
        "ch1_source": "SDIN1-L", "ch2_source": "SDIN1-R", "ch3_source": "SDIN2-L",
        "ch4_source": "SDIN2-R", "ch5_source": "SDIN3-L", "ch6_source": "SDIN3-R",
    }
    assert chip.fields("Clock Control Register") == {"sample_rate": "48k", "mclk_ratio": "256 * fs"}
    assert chip.fields(0x23) == {"b0": 1.0, "b1": 0.0, "b2": 0.0, "a1": 0.0, "a2": 0.0}
    assert chip.fields(0x07) == {"volume": "MUTE"}   # the master powers up muted
    chip.set(0x51, b"\x01\x02")
    assert chip.fields(0x51) == {"delay": 0x102}
    chip.set(0x20, b"\x00\x09\x23\x45")
    fields = chip.fields(0x20)
    assert fields["ch1_source"] == "SDIN1-L"
    assert fields["ch2_source"] == 9   # a value without a name is its number


def test_set_fields_changes_only_those_fields_by_keyword_or_dict(chip):
    chip.set_fields(INPUT_MUX, ch3_source="zero", CH6_SOURCE=0)
    assert chip.get(INPUT_MUX) == b"\x00\x01\x63\x40"
    chip.set_fields(INPUT_MUX, {"ch1_source": "SDIN3-R"})
    assert chip.get(INPUT_MUX) == b"\x00\x51\x63\x40"
    chip.set_fields(0x26, inverse_gain=-0.5)
    assert chip.get(0x26) == b"\xff\xc0\x00\x00"
    assert chip.fields(0x26) == {"inverse_gain": -0.5}
    chip.set_fields(0x08, volume="-12dB")
    assert chip.get(0x08) == b"\x48"


@pytest.mark.parametrize(
    "reg, fields, message",
    [
        (INPUT_MUX, {"pwm1_channel": "Ch1"}, "no field 'pwm1_channel' in 0x20 Input Multiplexer Register"),
        (INPUT_MUX, {"ch1_source": "SDIN9"}, "no value 'SDIN9' for ch1_source"),
        (INPUT_MUX, {"ch1_source": 16}, "'16' is outside ch1_source's range 0 to 15"),
        (0x07, {"volume": 30}, "'30dB' is outside volume's range"),
        (0x1B, {"value": 1}, "register 0x1B has no fields"),
        (INPUT_MUX, {}, "set_fields names no field"),
    ],
)
def test_set_fields_refuses_before_anything_is_sent(chip, reg, fields, message):
    before = chip.get(INPUT_MUX)
    with pytest.raises(ValueError, match=message):
        chip.set_fields(reg, fields)
    assert chip.get(INPUT_MUX) == before


def test_set_fields_type_errors(chip):
    with pytest.raises(TypeError):
        chip.set_fields(INPUT_MUX, ch1_source=[1])
    with pytest.raises(TypeError):
        chip.set_fields(INPUT_MUX, "ch1_source=1")


def test_describe_walks_registers_and_fields_with_masks_and_shifts(chip):
    clock = chip.describe("Clock Control Register")
    assert clock["reg"] == 0 and clock["width"] == 1 and clock["power_up"] == b"\x6c"
    assert clock["saved"] is False and clock["read_only"] is False
    rate = clock["fields"][0]
    assert (rate["name"], rate["msb"], rate["lsb"], rate["shift"], rate["mask"]) == ("sample_rate", 7, 5, 5, 7)
    assert rate["format"] == "enum" and rate["values"][3] == "48k"
    everything = chip.describe()
    assert [r["reg"] for r in everything] == [r[0] for r in chip.registers]
    with pytest.raises(ValueError, match="0x1B is not in the chip description"):
        chip.describe(0x1B)


def test_volume_helpers_speak_decibels(chip):
    assert chip.volume_db(0) is None   # muted at power-up
    assert chip.volume_db(1) == 0.0
    chip.set_volume_db(1, -12)
    assert chip.get(0x08) == b"\x48"
    chip.set_volume_db(0, 23.5)
    assert chip.volume_db(0) == 23.5
    chip.set_volume_db(6, None)
    assert chip.get(0x0D) == b"\xff"
    with pytest.raises(ValueError, match="steps of 0.5 dB"):
        chip.set_volume_db(2, -0.3)
    with pytest.raises(ValueError, match="outside 0..6"):
        chip.volume_db(7)


def test_a_map_that_gives_a_register_another_width_is_not_decoded(tmp_path):
    wide = tmp_path / "wide.addr"
    wide.write_text("#7 07 2 !Master Volume\n")
    with tessavo.Chip("sim", map_file=str(wide)) as chip:
        with pytest.raises(ValueError, match="0x07 is 2 byte\\(s\\) in the register map but 1 in the chip description"):
            chip.fields(0x07)
