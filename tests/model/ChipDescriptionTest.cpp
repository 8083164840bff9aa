// The chip description's reader, its refusals with file and line, and the
// field values read, written, shown and parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ChipDescription.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses text that is meant to be valid, for the tests that go on to look at the result. A refusal
// is recorded with EXPECT rather than ASSERT, because gtest's fatal assertions only work in
// functions returning void. The test therefore fails with the reader's own reason, and the caller
// gets an empty description with no registers.
TChipDescription Read(const std::string& text) {
    TDescriptionRead read = ReadChipDescription(text, "chip.yaml");
    EXPECT_TRUE(read.description) << read.error;
    return read.description ? *read.description : TChipDescription{};
}

// One register with the given field lines, for the refusals and the values.
std::string OneRegister(const std::string& fields, unsigned width = 4) {
    return "chip: X\n"
           "registers:\n"
           "  - address: 0x20\n"
           "    name: Mux\n"
           "    width: " +
           std::to_string(width) +
           "\n"
           "    fields:\n" +
           fields;
}

}   // namespace

// Covers both YAML spellings of a register, flow map and block, and the values filled in when a
// key is left out. The registers are written as 0x07, 0x00, 0x23 so that file order and
// sub-address order differ.
TEST(ChipDescription, ReadsRegistersFieldsAndDefaults) {
    const TChipDescription d = Read(
        "chip: QXA2740\n"
        "registers:\n"
        "  - {address: 0x07, name: Master Volume, width: 1, power_up: ff, fields: [{name: volume, bits: 7-0, format: "
        "volume}]}\n"
        "  - address: 0x00\n"
        "    name: Clock\n"
        "    width: 1\n"
        "    saved: false\n"
        "    read_only: yes\n"
        "    fields:\n"
        "      - {name: ratio, bits: 4-2, format: enum, values: {3: '256 * fs', 0: '64 * fs'}}\n"
        "      - {name: rate, bits: 7-5, format: enum, values: [32k, 38k]}\n"
        "  - {address: 0x23, name: Biquad, width: 20, fields: biquad}\n");
    // Fatal on purpose: the checks below index into the registers and would read past the end if
    // some were missing.
    ASSERT_EQ(d.registers.size(), 3u);
    EXPECT_EQ(d.chip, "QXA2740");

    const TRegisterDescription& clock = d.registers[0];   // sorted by sub-address
    EXPECT_EQ(clock.subAddress, 0x00);
    EXPECT_FALSE(clock.saved);
    EXPECT_TRUE(clock.readOnly);
    // The text gives no power_up for this register, so it starts as zeros, as many bytes as the
    // register is wide.
    EXPECT_EQ(clock.powerUp, Bytes{0x00});
    EXPECT_EQ(clock.line, 4);
    ASSERT_EQ(clock.fields.size(), 2u);
    EXPECT_EQ(clock.fields[0].name, "rate") << "most significant field first";
    // A mask covers the field's bits in place within the register: bits 7-5 of a one-byte register
    // give 1110 0000, or 0xE0.
    EXPECT_EQ(clock.WordMask(clock.fields[0]), 0xE0u);
    EXPECT_EQ(clock.fields[1].values.front().name, "64 * fs") << "values in value order";
    // Compares addresses, not contents: the lookup ignores case and returns a pointer to the field
    // held inside the register, so the pointer is good only as long as the description is.
    EXPECT_EQ(clock.FindField("RATIO"), &clock.fields[1]);

    // A name is found whatever its case and with a leading '!', the mark that register names carry
    // in address maps and patch files.
    const TRegisterDescription* master = d.FindByName("!master volume");
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->saved);
    EXPECT_EQ(master->powerUp, Bytes{0xFF});
    EXPECT_EQ(d.Find(0x07), master);
    EXPECT_EQ(d.Find(0x08), nullptr);

    const TRegisterDescription* biquad = d.Find(0x23);
    ASSERT_NE(biquad, nullptr);
    // The single word 'biquad' in place of a field list expands to five fields. They span the
    // whole register: 20 bytes are 160 bits, so the first field starts at bit 159 and the last
    // ends at bit 0.
    ASSERT_EQ(biquad->fields.size(), 5u);
    EXPECT_EQ(biquad->fields[0].name, "b0");
    EXPECT_EQ(biquad->fields[0].msb, 159u);
    EXPECT_EQ(biquad->fields[4].name, "a2");
    EXPECT_EQ(biquad->fields[4].lsb, 0u);
    EXPECT_EQ(biquad->WordMask(biquad->fields[0]), 0u) << "no single word for a 20-byte register";
}

// Each row breaks one rule of the format and expects a refusal that points at the offending place.
// Numbering starts at 1, and 0 stands for the text as a whole, as in the NUL byte row. A duplicate
// register is reported where it appears again, with the first place named in the message.
TEST(ChipDescription, RefusesBadDescriptionsWithFileLineAndReason) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, so that a row can hold a NUL byte. That row passes
        // the length 8 explicitly, since construction from the literal alone would stop after the
        // seven characters before the NUL.
        std::string text;
        std::string error;
    };
    // clang-format off
    const Case cases[] = {
        {"not YAML", "chip: [1, 2\n", "chip.yaml:2: "},
        {"not a map", "- 1\n", "chip.yaml:1: the description must be a map"},
        {"no registers", "chip: X\n", "chip.yaml:1: 'registers' must be a list of registers"},
        {"unknown key", "chip: X\nregisters: []\ncolour: red\n", "chip.yaml:3: unknown key 'colour' in a description"},
        {"no address", "chip: X\nregisters:\n  - {name: A, width: 1}\n", "chip.yaml:3: missing 'address'"},
        {"address too big", "chip: X\nregisters:\n  - {address: 0x100, name: A, width: 1}\n", "chip.yaml:3: address '0x100' must be 0x00 to 0xFF"},
        {"width zero", "chip: X\nregisters:\n  - {address: 1, name: A, width: 0}\n", "chip.yaml:3: width '0' must be 1 to 52 bytes"},
        {"twice", "chip: X\nregisters:\n  - {address: 1, name: A, width: 1}\n  - {address: 0x01, name: B, width: 1}\n",
         "chip.yaml:4: register 0x01 is described twice (first on line 3)"},
        {"power-up length", "chip: X\nregisters:\n  - {address: 1, name: A, width: 2, power_up: '00'}\n", "chip.yaml:3: power_up has 1 bytes for a register of 2"},
        {"power-up digits", "chip: X\nregisters:\n  - {address: 1, name: A, width: 1, power_up: 'g0'}\n", "chip.yaml:3: power_up must be bytes of two hex digits, not 'g0'"},
        {"saved not a bool", "chip: X\nregisters:\n  - {address: 1, name: A, width: 1, saved: maybe}\n", "chip.yaml:3: 'saved' must be true or false, not 'maybe'"},
        {"overlap", OneRegister("      - {name: a, bits: 7-4, format: unsigned}\n      - {name: b, bits: 4-0, format: unsigned}\n"),
         "chip.yaml:8: field 'b' (bits 4-0) overlaps field 'a' (bits 7-4)"},
        {"past the register", OneRegister("      - {name: a, bits: 8-0, format: unsigned}\n", 1), "chip.yaml:7: field 'a' (bits 8-0) runs past the register's 8 bits"},
        {"bits backwards", OneRegister("      - {name: a, bits: 0-7, format: unsigned}\n"), "chip.yaml:7: bits '0-7': the most significant bit comes first"},
        {"too wide", OneRegister("      - {name: a, bits: 32-0, format: unsigned}\n", 8), "chip.yaml:7: bits '32-0': a field is at most 32 bits wide"},
        {"bad bits", OneRegister("      - {name: a, bits: x, format: unsigned}\n"), "chip.yaml:7: bits 'x' must be MSB-LSB or one bit number"},
        {"bad name", OneRegister("      - {name: 2a, bits: 1, format: unsigned}\n"), "chip.yaml:7: field name '2a' must be letters"},
        {"same name", OneRegister("      - {name: a, bits: 1, format: unsigned}\n      - {name: A, bits: 0, format: unsigned}\n"), "chip.yaml:8: field 'A' is named twice"},
        {"unknown format", OneRegister("      - {name: a, bits: 1, format: float}\n"), "chip.yaml:7: unknown format 'float'"},
        {"volume width", OneRegister("      - {name: a, bits: 3-0, format: volume}\n"), "chip.yaml:7: a volume field is 8 bits wide"},
        {"enum without values", OneRegister("      - {name: a, bits: 1-0, format: enum}\n"), "chip.yaml:7: an enum field needs 'values'"},
        {"value too big", OneRegister("      - {name: a, bits: 0, format: enum, values: {2: two}}\n"), "chip.yaml:7: value 2 does not fit in 1 bits"},
        {"values twice", OneRegister("      - {name: a, bits: 1-0, format: enum, values: [On, 'on']}\n"), "chip.yaml:7: two values are named 'on'"},
        {"values on a number", OneRegister("      - {name: a, bits: 1-0, format: unsigned, values: [a]}\n"), "chip.yaml:7: 'values' belong to enum fields only"},
        {"biquad width", OneRegister("      biquad\n"), "chip.yaml:7: a biquad register is 20 bytes wide"},
        {"binary", std::string("chip: X\0", 8), "chip.yaml:0: it holds NUL bytes"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDescriptionRead read = ReadChipDescription(c.text, "chip.yaml");
        EXPECT_FALSE(read.description);
        // Only the start of the message is compared, so a row may give as much of it as matters.
        // The row with malformed YAML pins just the file and line, leaving the parser's wording
        // free, and the full message is printed on failure.
        EXPECT_EQ(read.error.substr(0, c.error.size()), c.error) << read.error;
    }
}

// A file that can't be opened is reported in the same form as bad text, path, line and reason. The
// line is 0 because nothing was read, and the reason is the system's own error text.
TEST(ChipDescription, FileThatCannotBeReadNamesItself) {
    const TDescriptionRead read = ReadChipDescriptionFile("/nonexistent-dir/QXA2740.yaml");
    EXPECT_FALSE(read.description);
    EXPECT_EQ(read.error, "/nonexistent-dir/QXA2740.yaml:0: No such file or directory");
}

TEST(ChipDescription, FieldBitsCountFromTheLastByteAndKeepTheirNeighbours) {
    const TChipDescription d =
        Read(OneRegister("      - {name: ch1, bits: 23-20, format: unsigned}\n"
                         "      - {name: wide, bits: 11-4, format: hex}\n"
                         "      - {name: top, bits: 31, format: unsigned}\n"));
    const TRegisterDescription& r = d.registers[0];
    // Fields are indexed from the most significant bit down, not as written above: bit 31 comes
    // first although it is listed last.
    const TFieldDescription& top = r.fields[0];
    const TFieldDescription& ch1 = r.fields[1];
    const TFieldDescription& wide = r.fields[2];
    // Read as one word this is 0x805ABCDE, first byte highest. Bits 23-20 are the 5, and bits 11-4
    // take the C from the third byte and the D from the fourth, giving 0xCD.
    Bytes bytes = {0x80, 0x5A, 0xBC, 0xDE};
    EXPECT_EQ(FieldValue(top, bytes), 1u);
    EXPECT_EQ(FieldValue(ch1, bytes), 0x5u);
    EXPECT_EQ(FieldValue(wide, bytes), 0xCDu) << "straddles the third and fourth bytes";

    SetFieldValue(ch1, bytes, 0x6);
    // The new value is split across two bytes: its 1 replaces the low half of 0xBC and its 2 the
    // high half of 0xDE. The B and the E belong to no part of this field and must survive, which
    // gives 0xB1 and 0x2E.
    SetFieldValue(wide, bytes, 0x12);
    EXPECT_EQ(bytes, (Bytes{0x80, 0x6A, 0xB1, 0x2E}));
    // The value is cut to the field's width, not refused. The lowest bit of 0xFE is 0, so bit 31
    // is cleared and 0x80 becomes 0x00.
    SetFieldValue(top, bytes, 0xFE);   // only the field's one bit
    EXPECT_EQ(bytes[0], 0x00);

    // A register shorter than the description: the bits beyond it read 0
    // and are never written.
    Bytes shortBytes = {0xFF};
    EXPECT_EQ(FieldValue(ch1, shortBytes), 0u);
    SetFieldValue(ch1, shortBytes, 0xF);
    EXPECT_EQ(shortBytes, Bytes{0xFF});
    EXPECT_EQ(r.WordMask(ch1), 0x00F00000u);
}

// Checks three views of one raw value: the meaning shown to a reader, the plain value text, and
// the decoded form with its kind. The rows hold pointers into the description, which must outlive
// them.
TEST(ChipDescription, MeaningsValuesAndDecodedForms) {
    const TChipDescription d =
        Read(OneRegister("      - {name: src, bits: 31-29, format: enum, values: [SDIN1-L, I2S 24 bits]}\n"
                         "      - {name: level, bits: 27-20, format: volume}\n"
                         "      - {name: offset, bits: 19-16, format: signed}\n"
                         "      - {name: raw, bits: 15-8, format: hex}\n"
                         "      - {name: count, bits: 7-0, format: unsigned}\n") +
             "  - address: 0x26\n    name: Gain\n    width: 8\n    fields:\n"
             "      - {name: g3, bits: 63-32, format: fixed3.23}\n"
             "      - {name: g5, bits: 31-0, format: fixed5.23}\n");
    const TRegisterDescription& r = *d.Find(0x20);
    const TRegisterDescription& g = *d.Find(0x26);
    struct Case {
        const TFieldDescription* field;
        std::uint32_t value;
        const char* meaning;
        const char* valueText;
        // The kind depends on the value as well as the format. An enum value without a name
        // decodes as an integer, and a volume of 255 decodes as the name MUTE, while other volumes
        // are real numbers: 24 dB less half a dB per step, so 48 is 0 dB and 254 is -103 dB.
        TDecodedField::Kind kind;
        // For the fixed formats this is the value divided by 2^23, after dropping the bits above
        // the format's own. fixed5.23 uses 28 bits, so 0xF0800000 loses its top F and reads 1.0,
        // while 0x08000000 has just the sign bit set and reads -16. fixed3.23 uses 26 bits, so
        // 0xFE000000 is -4.
        double number;   // the integer or real the decoded form holds
    };
    // clang-format off
    const Case cases[] = {
        {r.FindField("src"), 1, "I2S 24 bits", "1", TDecodedField::Name, 0},
        {r.FindField("src"), 5, "undefined (5)", "5", TDecodedField::Integer, 5},
        {r.FindField("level"), 48, "0 dB", "48", TDecodedField::Real, 0.0},
        {r.FindField("level"), 47, "0.5 dB", "47", TDecodedField::Real, 0.5},
        {r.FindField("level"), 254, "-103 dB", "254", TDecodedField::Real, -103.0},
        {r.FindField("level"), 255, "MUTE", "255", TDecodedField::Name, 0},
        {r.FindField("offset"), 0xF, "-1", "-1", TDecodedField::Integer, -1},
        {r.FindField("offset"), 0x7, "7", "7", TDecodedField::Integer, 7},
        {r.FindField("raw"), 0x0C, "0x0c", "0x0c", TDecodedField::Integer, 12},
        {r.FindField("count"), 200, "200", "200", TDecodedField::Integer, 200},
        {g.FindField("g3"), 0x00800000, "1.00000000", "0x00800000", TDecodedField::Real, 1.0},
        {g.FindField("g3"), 0xFFC00000, "-0.50000000", "0xffc00000", TDecodedField::Real, -0.5},
        {g.FindField("g3"), 0xFE000000, "-4.00000000", "0xfe000000", TDecodedField::Real, -4.0},
        {g.FindField("g5"), 0x08000000, "-16.00000000", "0x08000000", TDecodedField::Real, -16.0},
        {g.FindField("g5"), 0xF0800000, "1.00000000", "0xf0800000", TDecodedField::Real, 1.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Stops before the next line dereferences the pointer, which would be null if a field name
        // in the table had no match.
        ASSERT_NE(c.field, nullptr);
        SCOPED_TRACE(c.field->name + " " + std::to_string(c.value));
        EXPECT_EQ(FieldMeaning(*c.field, c.value), c.meaning);
        EXPECT_EQ(FieldValueText(*c.field, c.value), c.valueText);
        const TDecodedField decoded = DecodeField(*c.field, c.value);
        EXPECT_EQ(decoded.kind, c.kind);
        if (c.kind == TDecodedField::Name) {
            EXPECT_EQ(decoded.name, c.meaning);
        } else if (c.kind == TDecodedField::Integer) {
            EXPECT_EQ(decoded.integer, static_cast<std::int64_t>(c.number));
        } else {
            EXPECT_DOUBLE_EQ(decoded.real, c.number);
        }
    }
    // As a word this is 0x3FF0AB07. Its top three bits, 001, are src. Bit 28 is also set but
    // belongs to no field, so it doesn't show up in the meaning.
    const Bytes bytes = {0x3F, 0xF0, 0xAB, 0x07};   // src 1, level 255, offset 0, raw 0xab, count 7
    EXPECT_EQ(RegisterMeaning(r, bytes), "src I2S 24 bits, level MUTE, offset 0, raw 0xab, count 7");
}

// The opposite direction: typed text becomes the raw bits of a field, or nothing plus a reason.
// Enum names match without regard to case and with underscores for spaces, and a number is taken
// as the raw value even if it has no name, so 9 passes for the four-bit src but 16 does not.
TEST(ChipDescription, ParsesTypedValuesAndRefusesWhatDoesNotFit) {
    const TChipDescription d =
        Read(OneRegister("      - {name: src, bits: 31-28, format: enum, values: [SDIN1-L, I2S 24 bits]}\n"
                         "      - {name: level, bits: 27-20, format: volume}\n"
                         "      - {name: offset, bits: 19-16, format: signed}\n"
                         "      - {name: count, bits: 15-8, format: unsigned}\n") +
             "  - address: 0x26\n    name: Gain\n    width: 8\n    fields:\n"
             "      - {name: g3, bits: 63-32, format: fixed3.23}\n"
             "      - {name: g5, bits: 31-0, format: fixed5.23}\n");
    const TRegisterDescription& r = *d.Find(0x20);
    const TRegisterDescription& g = *d.Find(0x26);
    struct Case {
        const TFieldDescription* field;
        const char* text;
        // An empty optional means the text must be refused. For volume, the unit decides the
        // reading: "-12dB" is a level, (24 + 12) * 2 = 72, while a bare "72" is already the raw
        // value. For fixed formats a decimal is scaled by 2^23 and cut towards zero, so -0.1 gives
        // -838860, or 0xFFF33334. The upper limit 4 is accepted but stored as the largest positive
        // value, 0x01FFFFFF.
        std::optional<std::uint32_t> value;
        const char* why;   // the start of the reason
    };
    // clang-format off
    const Case cases[] = {
        {r.FindField("src"), "i2s_24_bits", 1, ""},
        {r.FindField("src"), "sdin1-l", 0, ""},
        {r.FindField("src"), "0x1", 1, ""},
        {r.FindField("src"), "9", 9, ""},
        {r.FindField("src"), "16", std::nullopt, "'16' is outside src's range 0 to 15"},
        {r.FindField("src"), "SDIN9", std::nullopt, "no value 'SDIN9' for src: SDIN1-L, I2S 24 bits"},
        {r.FindField("level"), "-12dB", 72, ""},
        {r.FindField("level"), "-12 dB", 72, ""},
        {r.FindField("level"), "24dB", 0, ""},
        {r.FindField("level"), "Mute", 255, ""},
        {r.FindField("level"), "72", 72, ""},
        {r.FindField("level"), "-0.25dB", std::nullopt, "'-0.25dB': level moves in steps of 0.5 dB"},
        {r.FindField("level"), "30dB", std::nullopt, "'30dB' is outside level's range 24 dB to -103 dB"},
        {r.FindField("level"), "loud", std::nullopt, "'loud' is not a number for level"},
        {r.FindField("offset"), "-8", 0x8, ""},
        {r.FindField("offset"), "7", 0x7, ""},
        {r.FindField("offset"), "8", std::nullopt, "'8' is outside offset's range -8 to 7"},
        {r.FindField("count"), "-1", std::nullopt, "'-1' is outside count's range 0 to 255"},
        {r.FindField("count"), "1.5", std::nullopt, "'1.5' is not a number for count"},
        {g.FindField("g3"), "1.0", 0x00800000, ""},
        {g.FindField("g3"), "-0.1", 0xFFF33334, ""},
        {g.FindField("g3"), "4", 0x01FFFFFF, ""},
        {g.FindField("g3"), "0x00400000", 0x00400000, ""},
        {g.FindField("g3"), "4.5", std::nullopt, "'4.5' is outside g3's range -4 to 4"},
        {g.FindField("g5"), "-16", 0xF8000000, ""},
        {g.FindField("g5"), "nan", std::nullopt, "'nan' is not a number for g5 (fixed5.23)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ASSERT_NE(c.field, nullptr);
        SCOPED_TRACE(c.field->name + " '" + c.text + "'");
        std::string why;
        EXPECT_EQ(ParseFieldValue(*c.field, c.text, why), c.value);
        // Compares the start of the reason only, as long as the row's text, so rows with an empty
        // reason check just the parsed value.
        EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << why;
    }
}

// Reads the compiled-in text afresh, then the file in the data directory, and compares both with
// the ready-made built-in description by number of registers. A register added to one source has
// to be added to the other.
TEST(ChipDescription, BuiltInDescriptionParsesAndIsTheShippedFile) {
    const TDescriptionRead read = ReadChipDescription(BuiltInChipDescriptionText(), kChipDescriptionFile);
    ASSERT_TRUE(read.description) << read.error;
    EXPECT_EQ(read.description->registers.size(), BuiltInChipDescription().registers.size());
    // The directory macro must expand to a string literal, because it is joined to the file name
    // by literal concatenation.
    const TDescriptionRead shipped = ReadChipDescriptionFile(TESSAVO_DATA_DIR "/QXA2740.yaml");
    ASSERT_TRUE(shipped.description) << shipped.error;
    EXPECT_EQ(shipped.description->registers.size(), read.description->registers.size());
}
