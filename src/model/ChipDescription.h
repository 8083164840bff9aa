// The chip described once: every register's sub-address, width, name,
// power-up bytes, whether configuration files save it, whether it is
// read-only, and its fields, read from a YAML file (data/QXA2740.yaml).
//
// Walked as registers, then fields (a C header, say):
//   for (const TRegisterDescription& reg : description.registers)
//       for (const TFieldDescription& f : reg.fields)
//           Emit(reg.subAddress, reg.name, f.name, f.msb, f.lsb, f.Shift(), f.ValueMask(),
//                reg.WordMask(f));   // the mask in place, for registers of up to four bytes
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a field's bits read. Every format holds at most 32 bits.
enum class TFieldFormat {
    Unsigned,    // a number
    Signed,      // a two's-complement number of the field's width
    Hex,         // a number shown in hex ("0x0c"), for bits without a known meaning
    Enum,        // named values; a value without a name reads as "undefined (N)"
    Volume,      // the volume code: 24 - 0.5 * code dB, 255 "MUTE"
    Fixed3_23,   // 3.23 in a 32-bit word: the low 26 bits, two's complement
    Fixed5_23,   // 5.23 in a 32-bit word: the low 28 bits, two's complement
};

struct TFieldValueName {
    std::uint32_t value = 0;
    std::string name;
};

// One field. Bits are counted in the register's most-significant-first
// bytes: bit 0 is the least significant bit of the last byte, so in a
// four-byte register bits 23..20 are the second byte's upper half. A C
// header or any other walker takes msb, lsb, Shift() and ValueMask(); for
// registers of at most four bytes TRegisterDescription::WordMask gives the
// field's mask in the register as one word.
struct TFieldDescription {
    std::string name;   // letters, digits and "_", unique in its register (case ignored)
    unsigned msb = 0;
    unsigned lsb = 0;
    TFieldFormat format = TFieldFormat::Unsigned;
    std::vector<TFieldValueName> values;   // Enum only, ascending by value
    int line = 0;                          // in the description file, 1-based

    unsigned Width() const { return msb - lsb + 1; }   // 1..32
    unsigned Shift() const { return lsb; }
    std::uint32_t ValueMask() const { return Width() >= 32 ? 0xFFFFFFFFu : (1u << Width()) - 1u; }
    // The name of a value of an Enum field; null when it has none.
    const std::string* ValueName(std::uint32_t value) const;
};

struct TRegisterDescription {
    std::uint8_t subAddress = 0;
    unsigned width = 0;                      // bytes, 1..52
    std::string name;                        // as the map names it, without the leading "!"
    std::vector<std::uint8_t> powerUp;       // width bytes, most significant first
    bool saved = true;                       // configuration files save it
    bool readOnly = false;                   // the chip ignores writes to it
    std::vector<TFieldDescription> fields;   // descending by msb, never overlapping
    int line = 0;

    // Case ignored; null when the register has no such field.
    const TFieldDescription* FindField(std::string_view fieldName) const;
    // The field's bits as a mask of the register read as one big-endian
    // word; 0 for a register wider than four bytes.
    std::uint32_t WordMask(const TFieldDescription& field) const;
};

struct TChipDescription {
    std::string chip;                              // "QXA2740"
    std::vector<TRegisterDescription> registers;   // ascending by sub-address, each once

    const TRegisterDescription* Find(std::uint8_t subAddress) const;
    // By the register's name, case ignored (a leading "!" is ignored too).
    const TRegisterDescription* FindByName(std::string_view name) const;
};

// The outcome of reading a description: the description, or why not as
// "FILE:LINE: reason" (line 0 when the reason has no line).
struct TDescriptionRead {
    std::optional<TChipDescription> description;
    std::string error;
};

// The name of the shipped description, read beside the register map.
inline constexpr const char* kChipDescriptionFile = "QXA2740.yaml";

// Never throws. Refuses a text that is not YAML, a register or field that
// lacks a key or has a bad one, a sub-address given twice, power-up bytes
// that are not the register's width, fields that overlap or run past their
// register, and an enum without values. fileName only names the file in
// the error.
TDescriptionRead ReadChipDescription(std::string_view text, const std::string& fileName);
// The same for a file, read through the regular-file reader (directories
// and devices are refused, "FILE:0: reason").
TDescriptionRead ReadChipDescriptionFile(const std::string& path);

// The description the programs decode with: QXA2740.yaml in the current
// directory when it is there, else the one beside besideMap (the installed
// register map, or the application directory's) when that is there, else
// the description built in. The read names the file and line of a fault.
TDescriptionRead LoadChipDescription(const std::string& besideMap);

// The shipped description as the build took it from data/, for the parts
// that model the silicon rather than what an engineer has edited: the
// simulated board's registers and the list of saved registers. Always
// parses (a test holds it); empty registers if it ever did not.
const TChipDescription& BuiltInChipDescription();
std::string_view BuiltInChipDescriptionText();

// ---- Field values. bytes are the register's bytes, most significant
// first; bits of a field beyond bytes.size() read as 0 and are not written.
std::uint32_t FieldValue(const TFieldDescription& field, std::span<const std::uint8_t> bytes);
// Puts value (its low Width() bits) into the field; the other bits stay.
void SetFieldValue(const TFieldDescription& field, std::span<std::uint8_t> bytes, std::uint32_t value);

// What a value means, as the panels show it: an enum's name ("I2S 24 bits",
// "undefined (9)" without one), a volume level ("-12 dB", "0.5 dB", "MUTE"),
// fixed point with eight decimals ("1.00000000"), a number in decimal, a
// hex field as 0x and two digits per byte of its width ("0x0c").
std::string FieldMeaning(const TFieldDescription& field, std::uint32_t value);
// The value as tessavo-cli prints it beside the meaning: decimal, or hex
// (0x...) for hex and fixed-point fields.
std::string FieldValueText(const TFieldDescription& field, std::uint32_t value);
// One line for a register: the meaning of a field that spans the whole
// register, or each field as "name meaning" joined by ", ".
std::string RegisterMeaning(const TRegisterDescription& reg, std::span<const std::uint8_t> bytes);

// A value as a number where a number is meant: Integer for numbers and
// enum values without a name, Real for fixed point and volume levels in
// dB, Name for enum names and "MUTE".
struct TDecodedField {
    enum Kind { Integer, Real, Name } kind = Integer;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string name;
};
TDecodedField DecodeField(const TFieldDescription& field, std::uint32_t value);

// A value typed by a user: a number (decimal, or hex with 0x; negative for
// signed fields), an enum's value name (case, spaces, "-" and "_" ignored:
// "i2s_24_bits" names "I2S 24 bits"), for volume fields a code or a level
// ("-12dB", "-12 dB", "mute"), for fixed-point fields a decimal number
// (truncated toward zero as the panels encode, refused outside the
// format's range). nullopt with why ("no value 'x' for ch1_source:
// SDIN1-L, SDIN1-R, ...") otherwise.
std::optional<std::uint32_t> ParseFieldValue(const TFieldDescription& field, std::string_view text, std::string& why);

// "unsigned", "signed", "hex", "enum", "volume", "fixed3.23", "fixed5.23".
const char* FieldFormatName(TFieldFormat format);
// "7-5" or "4".
std::string FieldBitsText(const TFieldDescription& field);
