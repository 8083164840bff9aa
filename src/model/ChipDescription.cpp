/*
 * Reads a chip's register description from YAML, and uses its fields to take values out of
 * register bytes, show them as text and turn typed text back into values. Reading goes from the
 * root map down to registers and fields; the first fault throws TRefusal, which
 * ReadChipDescription turns into one error with file and line. The later functions rely on what
 * reading has checked: registers sorted by address, and fields of at most 32 bits that lie inside
 * their register without overlap. Bit 0 is the lowest bit of a register's last byte.
 */
#include "model/ChipDescription.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/Conversions.h"
#include "model/Elementsunit.h"
#include "model/RegularFile.h"

namespace {

// A description is a page of text; anything far larger is not one, and
// would only make the reader slow.
constexpr std::size_t kMaxDescriptionBytes = 4u << 20;
// Shared by both fixed-point formats, which differ only in their integer bits, 3 or 5 with the
// sign included.
constexpr int kFractionBits = 23;

// Thrown inside the reader only, caught at its top: the reason and the
// line (1-based) it refers to.
struct TRefusal {
    int line;
    std::string reason;
};

// yaml-cpp counts lines from 0 and the messages from 1, which leaves 0 free for errors about the
// file as a whole.
int LineOf(const YAML::Node& node) { return node.Mark().line + 1; }

[[noreturn]] void Refuse(const YAML::Node& node, std::string reason) {
    throw TRefusal{LineOf(node), std::move(reason)};
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower on a negative char is undefined, and bytes above 0x7F may be
    // negative.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A value name as a user may type it: case, blanks, "-" and "_" ignored.
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '-' && c != '_' && c != '\t')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A whole unsigned number, decimal or with 0x hex.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
    int base = 10;
    // A bare "0x" is too short for the prefix, is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12 " and "5a" are refused; so are a minus sign and a
    // number beyond 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const YAML::Node Child(const YAML::Node& map, const char* key) {
    // operator[] on a const node never inserts.
    return map[key];
}

std::string Scalar(const YAML::Node& map, const YAML::Node& value, const char* key) {
    // A missing or empty value has no useful line of its own, so the message then points at the
    // map around it.
    if (!value.IsScalar())
        Refuse(value.IsDefined() && !value.IsNull() ? value : map, std::string("'") + key + "' must be a single value");
    return value.Scalar();
}

std::string RequiredScalar(const YAML::Node& map, const char* key) {
    const YAML::Node value = Child(map, key);
    if (!value.IsDefined() || value.IsNull()) Refuse(map, std::string("missing '") + key + "'");
    return Scalar(map, value, key);
}

// Only a missing key gives the fallback. A key with nothing after it is refused by Scalar, and so
// are words such as "on" or "1" below.
bool OptionalBool(const YAML::Node& map, const char* key, bool fallback) {
    const YAML::Node value = Child(map, key);
    if (!value.IsDefined()) return fallback;
    const std::string text = Lower(Scalar(map, value, key));
    if (text == "true" || text == "yes") return true;
    if (text == "false" || text == "no") return false;
    Refuse(value, std::string("'") + key + "' must be true or false, not '" + value.Scalar() + "'");
}

// Keeps a misspelt key, such as "readonly" for "read_only", from being passed over in silence. A
// key that is itself a list or map counts as empty text and matches no known name.
void CheckKeys(const YAML::Node& map, std::initializer_list<const char*> known, const char* what) {
    for (const auto& entry : map) {
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
            Refuse(entry.first, std::string("unknown key '") + key + "' in a " + what);
    }
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Compares with the names FieldFormatName prints, so reading and messages use the same words. A
// new format must be added to this list as well, or no description can use it.
std::optional<TFieldFormat> FormatFromName(const std::string& name) {
    for (TFieldFormat f : {TFieldFormat::Unsigned, TFieldFormat::Signed, TFieldFormat::Hex, TFieldFormat::Enum,
                           TFieldFormat::Volume, TFieldFormat::Fixed3_23, TFieldFormat::Fixed5_23})
        if (name == FieldFormatName(f)) return f;
    return std::nullopt;
}

// "7-5", "4" or "31-0".
void ReadBits(const YAML::Node& field, TFieldDescription& out) {
    const YAML::Node node = Child(field, "bits");
    const std::string text = RequiredScalar(field, "bits");
    const std::size_t dash = text.find('-');
    const auto msb = ParseUnsigned(text.substr(0, dash));
    // "7-5" splits into 7 and 5. In "4" there is no dash, so the whole text is the upper bit and
    // serves as the lower one too. "7-" leaves an empty lower part, which is refused.
    const auto lsb = dash == std::string::npos ? msb : ParseUnsigned(text.substr(dash + 1));
    if (!msb || !lsb) Refuse(node, "bits '" + text + "' must be MSB-LSB or one bit number");
    // Must come before the width test: the numbers are unsigned, and "5-7" would wrap to a huge
    // difference there.
    if (*msb < *lsb) Refuse(node, "bits '" + text + "': the most significant bit comes first");
    // "31-0" differs by 31 and is 32 bits wide, the widest a std::uint32_t value can hold.
    if (*msb - *lsb >= 32) Refuse(node, "bits '" + text + "': a field is at most 32 bits wide");
    out.msb = static_cast<unsigned>(*msb);
    out.lsb = static_cast<unsigned>(*lsb);
}

// Needs the bits and format already in out: the format decides whether values are allowed at all,
// the bits how large they may be.
void ReadValues(const YAML::Node& field, TFieldDescription& out) {
    const YAML::Node values = Child(field, "values");
    if (!values.IsDefined()) {
        if (out.format == TFieldFormat::Enum) Refuse(field, "an enum field needs 'values'");
        return;
    }
    if (out.format != TFieldFormat::Enum) Refuse(values, "'values' belong to enum fields only");
    const auto add = [&](const YAML::Node& at, std::uint64_t value, const YAML::Node& name) {
        if (!name.IsScalar() || name.Scalar().empty())
            Refuse(name.IsDefined() ? name : at, "a value's name must be a text");
        // A three-bit field takes 0 to 7. After this test the narrowing to 32 bits below loses
        // nothing.
        if (value > out.ValueMask())
            Refuse(at, "value " + std::to_string(value) + " does not fit in " + std::to_string(out.Width()) + " bits");
        for (const TFieldValueName& v : out.values) {
            if (v.value == value) Refuse(at, "value " + std::to_string(value) + " is named twice");
            // Compared as ParseFieldValue compares them: "Soft-Mute" and "soft mute" would be the
            // same typed word, and the second could not be reached by name.
            if (Folded(v.name) == Folded(name.Scalar())) Refuse(at, "two values are named '" + name.Scalar() + "'");
        }
        out.values.push_back({static_cast<std::uint32_t>(value), name.Scalar()});
    };
    if (values.IsSequence()) {
        // A plain list counts from 0, so [off, on] names 0 off and 1 on. A map gives the numbers
        // itself and may leave gaps.
        std::uint64_t k = 0;
        for (const YAML::Node& name : values) add(name, k++, name);
    } else if (values.IsMap()) {
        for (const auto& entry : values) {
            const auto value = entry.first.IsScalar() ? ParseUnsigned(entry.first.Scalar()) : std::nullopt;
            if (!value) Refuse(entry.first, "a value must be a number");
            add(entry.first, *value, entry.second);
        }
    } else {
        Refuse(values, "'values' must be a list or a map of value to name");
    }
    if (out.values.empty()) Refuse(values, "an enum field needs at least one value");
    std::sort(out.values.begin(), out.values.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
}

TFieldDescription ReadField(const YAML::Node& node) {
    if (!node.IsMap()) Refuse(node, "a field must be a map of name, bits and format");
    CheckKeys(node, {"name", "bits", "format", "values"}, "field");
    TFieldDescription field;
    field.line = LineOf(node);
    field.name = RequiredScalar(node, "name");
    if (!IsIdentifier(field.name))
        Refuse(Child(node, "name"),
               "field name '" + field.name + "' must be letters, digits and '_', starting with a letter");
    ReadBits(node, field);
    const std::string format = RequiredScalar(node, "format");
    const auto f = FormatFromName(format);
    if (!f)
        Refuse(Child(node, "format"),
               "unknown format '" + format + "' (unsigned, signed, hex, enum, volume, fixed3.23, fixed5.23)");
    field.format = *f;
    // The width a format demands; 0 leaves the field free to have up to 32 bits.
    const unsigned needed = field.format == TFieldFormat::Volume                                                 ? 8
                            : field.format == TFieldFormat::Fixed3_23 || field.format == TFieldFormat::Fixed5_23 ? 32
                                                                                                                 : 0;
    if (needed != 0 && field.Width() != needed)
        Refuse(Child(node, "bits"), "a " + format + " field is " + std::to_string(needed) + " bits wide");
    ReadValues(node, field);
    return field;
}

// Five 32-bit coefficients, the first in the leading bytes. With width 20, b0 gets bits 159-128,
// b1 127-96, and a2 ends at 31-0. They share the line of the word biquad, since no field of theirs
// stands in the file.
std::vector<TFieldDescription> BiquadFields(unsigned width, int line) {
    std::vector<TFieldDescription> fields;
    const char* names[] = {"b0", "b1", "b2", "a1", "a2"};
    for (unsigned k = 0; k < 5; ++k) {
        TFieldDescription f;
        f.name = names[k];
        f.msb = width * 8 - 1 - 32 * k;
        f.lsb = f.msb - 31;
        f.format = TFieldFormat::Fixed5_23;
        f.line = line;
        fields.push_back(std::move(f));
    }
    return fields;
}

TRegisterDescription ReadRegister(const YAML::Node& node) {
    if (!node.IsMap()) Refuse(node, "a register must be a map of address, name, width and fields");
    CheckKeys(node, {"address", "name", "width", "power_up", "saved", "read_only", "fields"}, "register");
    TRegisterDescription reg;
    reg.line = LineOf(node);
    const std::string address = RequiredScalar(node, "address");
    const auto sub = ParseUnsigned(address);
    // One byte of address: 0xFF passes, 0x100 does not. The test also makes the cast and the index
    // into lineOf in ReadDescription fit.
    if (!sub || *sub > 0xFF) Refuse(Child(node, "address"), "address '" + address + "' must be 0x00 to 0xFF");
    reg.subAddress = static_cast<std::uint8_t>(*sub);
    reg.name = RequiredScalar(node, "name");
    if (reg.name.empty()) Refuse(node, "a register needs a name");
    const std::string width = RequiredScalar(node, "width");
    const auto w = ParseUnsigned(width);
    if (!w || *w < 1 || *w > kElementCapacity)
        Refuse(Child(node, "width"),
               "width '" + width + "' must be 1 to " + std::to_string(kElementCapacity) + " bytes");
    reg.width = static_cast<unsigned>(*w);
    reg.saved = OptionalBool(node, "saved", true);
    reg.readOnly = OptionalBool(node, "read_only", false);

    // Without power_up the register starts as zeros, so powerUp has width bytes in either case.
    reg.powerUp.assign(reg.width, 0x00);
    if (const YAML::Node powerUp = Child(node, "power_up"); powerUp.IsDefined()) {
        const std::string text = Scalar(node, powerUp, "power_up");
        std::vector<std::uint8_t> bytes;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            const std::size_t end = std::min(text.find(' ', i), text.size());
            // Tokens are separated by blanks and must be two characters long; the added "0x" makes
            // ParseUnsigned read them as hex. "00 6C" gives 0x00 and 0x6C, while "6C0" and "0x6C"
            // are refused for their length.
            const auto byte = end - i == 2 ? ParseUnsigned("0x" + text.substr(i, 2)) : std::nullopt;
            if (!byte)
                Refuse(powerUp, "power_up must be bytes of two hex digits, not '" + text.substr(i, end - i) + "'");
            bytes.push_back(static_cast<std::uint8_t>(*byte));
            i = end;
        }
        if (bytes.size() != reg.width)
            Refuse(powerUp, "power_up has " + std::to_string(bytes.size()) + " bytes for a register of " +
                                std::to_string(reg.width));
        reg.powerUp = std::move(bytes);
    }

    const YAML::Node fields = Child(node, "fields");
    // The single word biquad stands for the five coefficient fields. A missing or empty entry
    // leaves the register without fields.
    if (fields.IsDefined() && fields.IsScalar() && fields.Scalar() == "biquad") {
        if (reg.width != 20) Refuse(fields, "a biquad register is 20 bytes wide");
        reg.fields = BiquadFields(reg.width, LineOf(fields));
    } else if (fields.IsDefined() && !fields.IsNull()) {
        if (!fields.IsSequence()) Refuse(fields, "'fields' must be a list of fields or the word biquad");
        for (const YAML::Node& f : fields) reg.fields.push_back(ReadField(f));
    }
    // Bits count from 0, so a one-byte register ends at bit 7 and a field reaching bit 8 is
    // refused. The YAML node is gone by now; the line kept in the field takes its place.
    for (const TFieldDescription& f : reg.fields)
        if (f.msb >= reg.width * 8)
            throw TRefusal{f.line, "field '" + f.name + "' (bits " + FieldBitsText(f) + ") runs past the register's " +
                                       std::to_string(reg.width * 8) + " bits"};
    // Fields in bit order, most significant first, so overlaps are
    // neighbours; the file may list them in any order.
    std::stable_sort(reg.fields.begin(), reg.fields.end(), [](const auto& a, const auto& b) { return a.msb > b.msb; });
    for (std::size_t k = 1; k < reg.fields.size(); ++k) {
        const TFieldDescription& a = reg.fields[k - 1];
        const TFieldDescription& b = reg.fields[k];
        // Comparing neighbours is enough: if each field starts below the end of the one before it,
        // the later ones lie lower still. 7-5 and 4-0 pass, 7-5 and 5-3 share bit 5. The line
        // reported is that of the field further down in the file.
        if (b.msb >= a.lsb)
            throw TRefusal{std::max(a.line, b.line), "field '" + b.name + "' (bits " + FieldBitsText(b) +
                                                         ") overlaps field '" + a.name + "' (bits " + FieldBitsText(a) +
                                                         ")"};
    }
    std::set<std::string> names;
    // Names differing only in case count as the same, because FindField ignores case and would
    // find just the first.
    for (const TFieldDescription& f : reg.fields)
        if (!names.insert(Lower(f.name)).second) throw TRefusal{f.line, "field '" + f.name + "' is named twice"};
    return reg;
}

TChipDescription ReadDescription(const YAML::Node& root) {
    if (!root.IsMap()) Refuse(root, "the description must be a map with 'chip' and 'registers'");
    CheckKeys(root, {"chip", "registers"}, "description");
    TChipDescription description;
    description.chip = RequiredScalar(root, "chip");
    const YAML::Node registers = Child(root, "registers");
    if (!registers.IsDefined() || !registers.IsSequence()) Refuse(root, "'registers' must be a list of registers");
    // The line where an address was first described. Lines start at 1, so 0 means the address is
    // still free.
    std::array<int, 256> lineOf{};
    for (const YAML::Node& node : registers) {
        TRegisterDescription reg = ReadRegister(node);
        if (lineOf[reg.subAddress] != 0)
            throw TRefusal{reg.line, "register " + HexText(reg.subAddress, HexCase::Upper, "0x") +
                                         " is described twice (first on line " +
                                         std::to_string(lineOf[reg.subAddress]) + ")"};
        lineOf[reg.subAddress] = reg.line;
        description.registers.push_back(std::move(reg));
    }
    // Find searches by halves and depends on this order; the file may list registers in any order.
    std::sort(description.registers.begin(), description.registers.end(),
              [](const auto& a, const auto& b) { return a.subAddress < b.subAddress; });
    return description;
}

std::string Located(const std::string& fileName, int line, const std::string& reason) {
    return fileName + ":" + std::to_string(line) + ": " + reason;
}

// Reads the low width bits as two's complement. For width 3 and value 6 the sign bit is 4, so 6 -
// 8 gives -2. Bits above the width are ignored.
std::int64_t SignExtended(std::uint32_t value, unsigned width) {
    if (width >= 32) return static_cast<std::int32_t>(value);
    const std::uint32_t sign = 1u << (width - 1);
    return static_cast<std::int64_t>(value & ((sign << 1) - 1)) -
           ((value & sign) ? static_cast<std::int64_t>(sign) << 1 : 0);
}

int IntegerBits(TFieldFormat format) { return format == TFieldFormat::Fixed3_23 ? 3 : 5; }

// Uses the low 26 or 28 bits of the word and scales them by 2^-23. In fixed5.23, 0x00800000 is
// 1.0, and 0x0F800000 and 0xFF800000 are both -1.0, since the top four bits do not count.
double FixedReal(TFieldFormat format, std::uint32_t value) {
    return std::ldexp(
        static_cast<double>(SignExtended(value, static_cast<unsigned>(IntegerBits(format) + kFractionBits))),
        -kFractionBits);
}

std::string FixedText(TFieldFormat format, std::uint32_t value) {
    // DecodeFixed gets the word as four bytes, most significant first.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    std::string text;
    DecodeFixed(bytes, text, IntegerBits(format), kFractionBits);
    return text;
}

std::string ValueList(const TFieldDescription& field) {
    std::string list;
    for (const TFieldValueName& v : field.values) list += (list.empty() ? "" : ", ") + v.name;
    return list;
}

// The last test is needed because from_chars accepts "inf" and "nan". A leading "+" is refused.
bool ParseReal(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}   // namespace

const std::string* TFieldDescription::ValueName(std::uint32_t value) const {
    for (const TFieldValueName& v : values)
        if (v.value == value) return &v.name;
    return nullptr;
}

const TFieldDescription* TRegisterDescription::FindField(std::string_view fieldName) const {
    const std::string wanted = Lower(fieldName);
    for (const TFieldDescription& f : fields)
        if (Lower(f.name) == wanted) return &f;
    return nullptr;
}

std::uint32_t TRegisterDescription::WordMask(const TFieldDescription& field) const {
    // The mask is for a register seen as one 32-bit word, so a register of more than four bytes
    // gets 0.
    if (width > 4) return 0;
    return field.ValueMask() << field.Shift();
}

// Needs registers sorted by address, as ReadDescription leaves them. The pointer leads into the
// vector and is good only while that is not changed.
const TRegisterDescription* TChipDescription::Find(std::uint8_t subAddress) const {
    const auto it = std::lower_bound(registers.begin(), registers.end(), subAddress,
                                     [](const TRegisterDescription& r, std::uint8_t s) { return r.subAddress < s; });
    return it != registers.end() && it->subAddress == subAddress ? &*it : nullptr;
}

// Drops one leading "!" from the name looked for, not from those in the description. Register
// names are not checked for duplicates; of two equal ones the lower address is found.
const TRegisterDescription* TChipDescription::FindByName(std::string_view name) const {
    if (!name.empty() && name[0] == '!') name.remove_prefix(1);
    const std::string wanted = Lower(name);
    for (const TRegisterDescription& r : registers)
        if (Lower(r.name) == wanted) return &r;
    return nullptr;
}

TDescriptionRead ReadChipDescription(std::string_view text, const std::string& fileName) {
    TDescriptionRead read;
    if (text.size() > kMaxDescriptionBytes) {
        read.error = Located(fileName, 0, "larger than " + std::to_string(kMaxDescriptionBytes) + " bytes");
        return read;
    }
    // Checked before the YAML reader sees the text, so a binary file is refused with its own
    // reason rather than a syntax error.
    if (text.find('\0') != std::string_view::npos) {
        read.error = Located(fileName, 0, BinaryFileReason(text));
        return read;
    }
    try {
        // The order of the handlers matters: YAML::Exception derives from std::exception and would
        // lose its line if the general one came first, while TRefusal derives from neither. If
        // something is thrown, description stays empty and error holds the reason.
        read.description = ReadDescription(YAML::Load(std::string(text)));
    } catch (const TRefusal& refusal) {
        read.error = Located(fileName, refusal.line, refusal.reason);
    } catch (const YAML::Exception& e) {
        read.error = Located(fileName, e.mark.is_null() ? 0 : e.mark.line + 1, e.msg);
    } catch (const std::exception& e) {
        read.error = Located(fileName, 0, e.what());
    }
    return read;
}

TDescriptionRead ReadChipDescriptionFile(const std::string& path) {
    std::string text, why;
    if (!ReadRegularFile(path, text, why, kMaxDescriptionBytes)) {
        TDescriptionRead read;
        read.error = Located(path, 0, why);
        return read;
    }
    // The shipped file as it was built in (the usual case) is parsed once
    // per process: the simulated board has read it already.
    if (text == BuiltInChipDescriptionText()) {
        TDescriptionRead read;
        read.description = BuiltInChipDescription();
        return read;
    }
    return ReadChipDescription(text, path);
}

// Looks for the file under its plain name, then beside the map, then takes the built-in text. The
// first file found decides: if it has a fault, that error is returned and no later place is tried.
TDescriptionRead LoadChipDescription(const std::string& besideMap) {
    if (IsRegularFile(kChipDescriptionFile)) return ReadChipDescriptionFile(kChipDescriptionFile);
    if (!besideMap.empty()) {
        const std::string beside = (std::filesystem::path(besideMap).parent_path() / kChipDescriptionFile).string();
        if (IsRegularFile(beside)) return ReadChipDescriptionFile(beside);
    }
    TDescriptionRead read;
    read.description = BuiltInChipDescription();
    return read;
}

const TChipDescription& BuiltInChipDescription() {
    // Parsed at the first call and kept for the process. Should the built-in text be refused, the
    // result is a description without registers, and callers get no error.
    static const TChipDescription description = [] {
        TDescriptionRead read = ReadChipDescription(BuiltInChipDescriptionText(), kChipDescriptionFile);
        return read.description ? std::move(*read.description) : TChipDescription{};
    }();
    return description;
}

std::uint32_t FieldValue(const TFieldDescription& field, std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    // Goes from the top bit down; taking bit before the decrement lets the loop end at lsb 0,
    // where an unsigned bit >= 0 test would not stop. For field 7-5 and bytes 00 A0, the last byte
    // is 1010 0000 and the value is 5.
    for (unsigned bit = field.msb + 1; bit-- > field.lsb;) {
        const std::size_t fromEnd = bit / 8;
        // Bytes are counted from the end: bit 9 is bit 1 of the last byte but one. Bits before the
        // start of a short span read as 0.
        const bool set = fromEnd < bytes.size() && ((bytes[bytes.size() - 1 - fromEnd] >> (bit % 8)) & 1u);
        value = (value << 1) | (set ? 1u : 0u);
    }
    return value;
}

// Writes the field's bits and keeps its neighbours: value 5 into bits 7-5 of 0x1F gives 0xBF. Bits
// of value above the field's width are dropped, as are field bits that lie outside a short span.
void SetFieldValue(const TFieldDescription& field, std::span<std::uint8_t> bytes, std::uint32_t value) {
    for (unsigned bit = field.lsb; bit <= field.msb; ++bit) {
        const std::size_t fromEnd = bit / 8;
        if (fromEnd >= bytes.size()) break;
        std::uint8_t& byte = bytes[bytes.size() - 1 - fromEnd];
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
        byte = static_cast<std::uint8_t>(((value >> (bit - field.lsb)) & 1u) ? (byte | mask) : (byte & ~mask));
    }
}

// The value as a reader wants it, with names and units, where FieldValueText gives the plain
// number. Hex is handed on to that function, so both show it alike.
std::string FieldMeaning(const TFieldDescription& field, std::uint32_t value) {
    switch (field.format) {
        case TFieldFormat::Enum:
            if (const std::string* name = field.ValueName(value)) return *name;
            // The number stays visible for a value the description does not name.
            return "undefined (" + std::to_string(value) + ")";
        case TFieldFormat::Volume: {
            const std::string text = VolumeCodeText(static_cast<int>(value));
            // Codes above kMaxVolumeCode stand for a word rather than a level and get no unit.
            return value > kMaxVolumeCode ? text : text + " dB";
        }
        case TFieldFormat::Fixed3_23:
        case TFieldFormat::Fixed5_23: return FixedText(field.format, value);
        case TFieldFormat::Signed: return std::to_string(SignExtended(value, field.Width()));
        case TFieldFormat::Hex: return FieldValueText(field, value);
        case TFieldFormat::Unsigned: break;
    }
    return std::to_string(value);
}

std::string FieldValueText(const TFieldDescription& field, std::uint32_t value) {
    if (field.format == TFieldFormat::Hex || field.format == TFieldFormat::Fixed3_23 ||
        field.format == TFieldFormat::Fixed5_23)
        return "0x" + HexNumber(value, std::size_t{(field.Width() + 7) / 8} * 2);
    // Digits come in whole bytes in the case above: a 5-bit field shows two, a 12-bit field four.
    if (field.format == TFieldFormat::Signed) return std::to_string(SignExtended(value, field.Width()));
    return std::to_string(value);
}

// Joins the fields from the most significant down, the order reading left them in. A register
// without fields gives an empty text.
std::string RegisterMeaning(const TRegisterDescription& reg, std::span<const std::uint8_t> bytes) {
    // A field that is the whole register needs no name; one that is part
    // of it does ("gain_compensation off", not "off").
    if (reg.fields.size() == 1 && reg.fields.front().lsb == 0 && reg.fields.front().msb + 1 == reg.width * 8)
        return FieldMeaning(reg.fields.front(), FieldValue(reg.fields.front(), bytes));
    std::string text;
    for (const TFieldDescription& f : reg.fields)
        text += (text.empty() ? "" : ", ") + f.name + " " + FieldMeaning(f, FieldValue(f, bytes));
    return text;
}

// The value with a kind for callers that compute with it: a name, a real number or, with kind left
// at its default, an integer. An enum value without a name leaves the switch and comes out as an
// integer.
TDecodedField DecodeField(const TFieldDescription& field, std::uint32_t value) {
    TDecodedField d;
    switch (field.format) {
        case TFieldFormat::Enum:
            if (const std::string* name = field.ValueName(value)) {
                d.kind = TDecodedField::Name;
                d.name = *name;
                return d;
            }
            break;
        case TFieldFormat::Volume:
            if (value > kMaxVolumeCode) {
                d.kind = TDecodedField::Name;
                d.name = VolumeCodeText(static_cast<int>(value));
            } else {
                d.kind = TDecodedField::Real;
                d.real = VolumeCodeDb(static_cast<int>(value));
            }
            return d;
        case TFieldFormat::Fixed3_23:
        case TFieldFormat::Fixed5_23:
            d.kind = TDecodedField::Real;
            d.real = FixedReal(field.format, value);
            return d;
        case TFieldFormat::Signed: d.integer = SignExtended(value, field.Width()); return d;
        case TFieldFormat::Unsigned:
        case TFieldFormat::Hex: break;
    }
    d.integer = value;
    return d;
}

// Tries the forms that belong to the field's format first, then a plain number, then the names of
// an enum. On null, why holds the reason; on success it is left as it was.
std::optional<std::uint32_t> ParseFieldValue(const TFieldDescription& field, std::string_view text, std::string& why) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const std::string shown(text);
    const auto outOfRange = [&](const std::string& range) {
        why = "'" + shown + "' is outside " + field.name + "'s range " + range;
        return std::nullopt;
    };

    if (field.format == TFieldFormat::Fixed3_23 || field.format == TFieldFormat::Fixed5_23) {
        // Hex is taken as the raw word, not as a quantity: 0x00800000 in a fixed5.23 field means
        // 1.0. A word beyond 32 bits goes on to ParseReal, which stops at the x and refuses it.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            if (const auto word = ParseUnsigned(text); word && *word <= 0xFFFFFFFFu)
                return static_cast<std::uint32_t>(*word);
        }
        double value = 0.0;
        if (!ParseReal(text, value)) {
            why = "'" + shown + "' is not a number for " + field.name + " (" + FieldFormatName(field.format) + ")";
            return std::nullopt;
        }
        // The sign takes one integer bit, which leaves 2 to the power 2 or 4. The upper limit
        // itself is accepted here, though the format cannot quite hold it, and is lowered below.
        const double limit = field.format == TFieldFormat::Fixed3_23 ? 4.0 : 16.0;
        if (value < -limit || value > limit)
            return outOfRange("-" + std::to_string(static_cast<int>(limit)) + " to " +
                              std::to_string(static_cast<int>(limit)));
        // Truncated toward zero and held below the top, as the panels encode.
        const double scaled = std::ldexp(value, kFractionBits);
        // The largest word of the format: for fixed3.23 it is 2^25 - 1, so a typed 4, which scales
        // to 2^25, becomes 0x01FFFFFF. -4 fits exactly and needs no such limit.
        const double top = std::ldexp(1.0, IntegerBits(field.format) + kFractionBits - 1) - 1.0;
        // A negative value fills the upper bits with its sign: -1 gives 0xFF800000, which
        // FixedReal reads back as -1.
        const auto word = static_cast<std::int32_t>(std::min(scaled, top));
        return static_cast<std::uint32_t>(word);
    }

    if (field.format == TFieldFormat::Volume) {
        // Only blanks and case are ignored: a "-" is the level's sign.
        std::string folded;
        for (char c : text)
            if (c != ' ') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first code past the levels; FieldMeaning and DecodeField treat codes from there on
        // as words.
        if (folded == "mute") return static_cast<std::uint32_t>(kMaxVolumeCode + 1);
        // Only a text ending in "db" is read as a level. A bare 72 goes on to the number branch
        // and is taken as a code, so a bare -12 is refused there as out of range.
        if (folded.size() > 2 && folded.ends_with("db")) {
            double db = 0.0;
            if (!ParseReal(std::string_view(folded).substr(0, folded.size() - 2), db)) {
                why = "'" + shown + "' is not a level for " + field.name + " (such as -12dB or mute)";
                return std::nullopt;
            }
            // Code 0 is 24 dB and a step up lowers the level by 0.5 dB: -12 dB gives 72, -103 dB
            // gives 254. 0.25 dB would give 47.5, which the floor test refuses.
            const double code = (24.0 - db) * 2.0;
            if (code < 0.0 || code > kMaxVolumeCode) return outOfRange("24 dB to -103 dB");
            if (code != std::floor(code)) {
                why = "'" + shown + "': " + field.name + " moves in steps of 0.5 dB";
                return std::nullopt;
            }
            return static_cast<std::uint32_t>(code);
        }
    }

    // A number: decimal, 0x hex, or negative for a signed field.
    const bool negative = !text.empty() && text.front() == '-';
    // Comes before the enum names, so an enum field takes a number too, even one without a name,
    // provided it fits the width. A value name made of digits would be read as a number here.
    if (const auto number = ParseUnsigned(negative ? text.substr(1) : text)) {
        // Held in 64 bits because mask + 1 for a 32-bit field would wrap to 0 in 32.
        const std::uint64_t mask = field.ValueMask();
        if (field.format == TFieldFormat::Signed) {
            const auto half = static_cast<std::int64_t>((mask + 1) / 2);
            // Capping at 2^40 keeps the cast and the negation within std::int64_t, while a capped
            // number is still far outside the range of a 32-bit field and is refused below.
            const std::int64_t v = negative ? -static_cast<std::int64_t>(std::min<std::uint64_t>(*number, 1ull << 40))
                                            : static_cast<std::int64_t>(std::min<std::uint64_t>(*number, 1ull << 40));
            if (v < -half || v >= half) return outOfRange(std::to_string(-half) + " to " + std::to_string(half - 1));
            // Masking leaves the two's complement bits of the field: -2 in three bits becomes 6,
            // which SignExtended turns back into -2.
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & mask);
        }
        if (negative || *number > mask) return outOfRange("0 to " + std::to_string(mask));
        return static_cast<std::uint32_t>(*number);
    }

    if (field.format == TFieldFormat::Enum) {
        // Case, blanks, "-" and "_" do not matter, so "soft mute" finds a value named Soft_Mute.
        // ReadValues has refused names that would be equal here.
        const std::string folded = Folded(text);
        for (const TFieldValueName& v : field.values)
            if (Folded(v.name) == folded) return v.value;
        why = "no value '" + shown + "' for " + field.name + ": " + ValueList(field);
        return std::nullopt;
    }
    why = "'" + shown + "' is not a number for " + field.name +
          (field.format == TFieldFormat::Volume ? " (a code, a level such as -12dB, or mute)" : "");
    return std::nullopt;
}

// These are the words a description file uses, since FormatFromName looks them up here; changing
// one changes which files can be read.
const char* FieldFormatName(TFieldFormat format) {
    switch (format) {
        case TFieldFormat::Unsigned: return "unsigned";
        case TFieldFormat::Signed: return "signed";
        case TFieldFormat::Hex: return "hex";
        case TFieldFormat::Enum: return "enum";
        case TFieldFormat::Volume: return "volume";
        case TFieldFormat::Fixed3_23: return "fixed3.23";
        case TFieldFormat::Fixed5_23: return "fixed5.23";
    }
    return "unsigned";
}

// Writes the bits as ReadBits accepts them: "7-5", or "4" for a single bit.
std::string FieldBitsText(const TFieldDescription& field) {
    return field.msb == field.lsb ? std::to_string(field.msb)
                                  : std::to_string(field.msb) + "-" + std::to_string(field.lsb);
}
