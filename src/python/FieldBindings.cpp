/*
 * Reads and writes a chip's registers by named bit field, with the chip description saying where
 * each field lies and how its value reads. A read resolves the register, fetches its bytes and
 * decodes each field; a write turns every value into text, parses it, patches the bytes just read
 * and sends them back once. The volume calls are the same path narrowed to one field. All register
 * traffic goes through the Chip's own Python methods, and AddFieldBindings hangs these functions
 * on that class, so Chip has to be in the module before it runs.
 */
#include "python/FieldBindings.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "model/ChipDescription.h"
#include "python/PythonChip.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The volume registers: 0x07 the master, 0x07 + n channel n.
constexpr int kMasterVolume = 0x07;

// Read once per process, at the first call that needs it (under the GIL).
const TChipDescription& Description() {
    // The static keeps a failed read too, so after an error every later call raises the same one
    // until the process ends. References into the description stay valid just as long, which lets
    // the functions below hand out and store them freely.
    static const TDescriptionRead read = LoadChipDescription(InstalledMapPath());
    if (!read.description) throw py::value_error("cannot read the chip description " + read.error);
    return *read.description;
}

// The sub-address of a register argument, through the Chip's own lookup
// for a name so its messages stay the Chip's.
std::uint8_t SubAddressOf(const py::object& chip, const py::object& reg) {
    if (py::isinstance<py::str>(reg)) return chip.attr("register")(reg).cast<std::uint8_t>();
    // bool is a subclass of int in Python; without the second test True would mean register 0x01.
    if (!py::isinstance<py::int_>(reg) || py::isinstance<py::bool_>(reg))
        throw py::type_error("a register is an int (its sub-address) or a str (its map name)");
    const long long value = reg.cast<long long>();
    // Tested before narrowing to a byte: 0x107 would otherwise wrap to 0x07 and reach the master
    // volume.
    if (value < 0 || value > 0xFF) throw py::value_error("register " + std::to_string(value) + " is outside 0..255");
    return static_cast<std::uint8_t>(value);
}

// For callers that need fields to work on: a register missing from the description and one listed
// without fields are refused alike.
const TRegisterDescription& Described(std::uint8_t sub) {
    const TRegisterDescription* reg = Description().Find(sub);
    if (!reg || reg->fields.empty())
        throw py::value_error("register " + Hex(sub) + " has no fields in the chip description");
    return *reg;
}

// The register's bytes from the chip, as many as the map gives it; fields
// count from the last byte, so against another width they would name other
// bits.
std::vector<std::uint8_t> Read(const py::object& chip, const TRegisterDescription& reg) {
    // The string is only a container for the raw bytes, zeros included; no text decoding takes
    // place.
    const std::string raw = chip.attr("get")(reg.subAddress).cast<std::string>();
    if (raw.size() != reg.width)
        throw py::value_error("register " + Hex(reg.subAddress) + " is " + std::to_string(raw.size()) +
                              " byte(s) in the register map but " + std::to_string(reg.width) +
                              " in the chip description");
    // Copying converts each char to unsigned, so a byte 0xFF held as -1 in a signed char comes out
    // as 255.
    return {raw.begin(), raw.end()};
}

py::object Decoded(const TFieldDescription& field, std::uint32_t value) {
    const TDecodedField d = DecodeField(field, value);
    // The kind picks the Python type: a named value becomes a str, a real one a float, and an
    // integer leaves the switch for the return below.
    switch (d.kind) {
        case TDecodedField::Name: return py::str(d.name);
        case TDecodedField::Real: return py::float_(d.real);
        case TDecodedField::Integer: break;
    }
    return py::int_(d.integer);
}

// A Python value as the text the description parses: a str as it is; a
// number as a number, which for a volume field is a level in dB, the way
// fields() gives it.
std::string ValueText(const TFieldDescription& field, const py::handle& value) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    // Has to come before the int test, which a bool would pass, giving the text "True" where a
    // number is meant.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "1" : "0";
    // None means mute for a volume field only; for any other field it runs into the TypeError
    // below.
    if (value.is_none() && field.format == TFieldFormat::Volume) return "mute";
    if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value))
        throw py::type_error(field.name + " takes a number or a value's name, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    const std::string number = py::str(value);
    // The suffix marks the number as a level: -12.5 becomes "-12.5dB" for a volume field and stays
    // "-12.5" for any other.
    return field.format == TFieldFormat::Volume ? number + "dB" : number;
}

py::dict Fields(const py::object& chip, const py::object& reg) {
    const std::uint8_t sub = SubAddressOf(chip, reg);
    const TRegisterDescription& described = Described(sub);
    const std::vector<std::uint8_t> bytes = Read(chip, described);
    py::dict out;
    // All fields are cut from the one read above, so they show the register at a single moment. A
    // dict keeps insertion order, so they appear in the order of the description.
    for (const TFieldDescription& f : described.fields) out[py::str(f.name)] = Decoded(f, FieldValue(f, bytes));
    return out;
}

// Every value is checked before the register is read, so a refusal
// touches nothing; then one read and one write.
void SetFields(const py::object& chip, const py::object& reg, const py::object& values, const py::kwargs& more) {
    const std::uint8_t sub = SubAddressOf(chip, reg);
    const TRegisterDescription& described = Described(sub);
    // The pointers lead into the description's static storage, so they outlive this call.
    std::vector<std::pair<const TFieldDescription*, std::uint32_t>> changes;
    // Looks up and parses one field without touching the chip. Any failure throws out of
    // SetFields, so a bad third value also discards the two good ones before it.
    const auto add = [&](const py::handle& key, const py::handle& value) {
        const std::string name = py::str(key);
        const TFieldDescription* field = described.FindField(name);
        if (!field) {
            std::string names;
            // The refusal lists the field names the register does have, so a misspelling can be
            // corrected from the message.
            for (const TFieldDescription& f : described.fields) names += (names.empty() ? "" : ", ") + f.name;
            throw py::value_error("no field '" + name + "' in " + Hex(sub) + " " + described.name + ": " + names);
        }
        std::string why;
        const auto parsed = ParseFieldValue(*field, ValueText(*field, value), why);
        if (!parsed) throw py::value_error(why);
        changes.emplace_back(field, *parsed);
    };
    if (!values.is_none()) {
        if (!py::isinstance<py::dict>(values)) throw py::type_error("fields are a dict of field name to value");
        for (const auto& [key, value] : values.cast<py::dict>()) add(key, value);
    }
    // Keywords follow the dict, so a field named in both is set twice, the keyword's value last. A
    // field called reg or fields can only be given in the dict, because as keywords those names
    // belong to the parameters.
    for (const auto& [key, value] : more) add(key, value);
    // An empty dict or a bare register would otherwise read the register and write it back
    // unchanged.
    if (changes.empty()) throw py::value_error("set_fields names no field");
    // The current bytes are the base for the changes, so the bits of fields not named go back as
    // they were read.
    std::vector<std::uint8_t> bytes = Read(chip, described);
    for (const auto& [field, value] : changes) SetFieldValue(*field, bytes, value);
    chip.attr("set")(sub, py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

py::dict RegisterDict(const TRegisterDescription& reg) {
    py::list fields;
    for (const TFieldDescription& f : reg.fields) {
        py::dict values;
        // Keyed by the number, so Python code can look up the name of a raw value; a field without
        // named values gets an empty dict.
        for (const TFieldValueName& v : f.values) values[py::int_(v.value)] = py::str(v.name);
        // shift and mask are computed from the field and given beside msb and lsb, so a caller can
        // extract the value without working them out.
        fields.append(py::dict("name"_a = f.name, "msb"_a = f.msb, "lsb"_a = f.lsb, "shift"_a = f.Shift(),
                               "mask"_a = f.ValueMask(), "format"_a = FieldFormatName(f.format), "values"_a = values));
    }
    return py::dict("reg"_a = reg.subAddress, "name"_a = reg.name, "width"_a = reg.width,
                    "power_up"_a = py::bytes(reinterpret_cast<const char*>(reg.powerUp.data()), reg.powerUp.size()),
                    "saved"_a = reg.saved, "read_only"_a = reg.readOnly, "fields"_a = fields);
}

py::object Describe(const py::object& chip, const py::object& reg) {
    if (reg.is_none()) {
        py::list all;
        // Takes every register of the description, those without fields included; their fields
        // list is then empty.
        for (const TRegisterDescription& r : Description().registers) all.append(RegisterDict(r));
        return all;
    }
    const std::uint8_t sub = SubAddressOf(chip, reg);
    // Uses Find and not Described, because a register without fields can still be described.
    const TRegisterDescription* described = Description().Find(sub);
    if (!described) throw py::value_error("register " + Hex(sub) + " is not in the chip description");
    return RegisterDict(*described);
}

// Strip 0 the master, 1..6 the channels.
const TFieldDescription& VolumeField(int strip) {
    // The limit keeps the sum below within the volume registers: strip 6 gives 0x07 + 6 = 0x0D,
    // the last one.
    if (strip < 0 || strip > 6)
        throw py::value_error("channel " + std::to_string(strip) + " is outside 0..6 (0: master)");
    const TRegisterDescription& reg = Described(static_cast<std::uint8_t>(kMasterVolume + strip));
    const TFieldDescription* field = reg.FindField("volume");
    // The format is tested as well as the name, since reading a level as a real number and adding
    // "dB" on writing both depend on it.
    if (!field || field->format != TFieldFormat::Volume)
        throw py::value_error("register " + Hex(reg.subAddress) + " has no volume field in the chip description");
    return *field;
}

py::object VolumeDb(const py::object& chip, int strip) {
    const TFieldDescription& field = VolumeField(strip);
    const auto sub = static_cast<std::uint8_t>(kMasterVolume + strip);
    // The register is read anew on each call, so a change made elsewhere shows up.
    const TDecodedField d = DecodeField(field, FieldValue(field, Read(chip, Described(sub))));
    // Mute has no level in dB and decodes to a kind other than Real.
    if (d.kind != TDecodedField::Real) return py::none();   // muted
    return py::float_(d.real);
}

void SetVolumeDb(const py::object& chip, int strip, const py::object& db) {
    const TFieldDescription& field = VolumeField(strip);
    py::dict values;
    // The value is passed on unconverted: ValueText makes "mute" of None, adds "dB" to a number
    // and leaves a str alone, so the range and step checks are those of set_fields.
    values[py::str(field.name)] = db;
    // Goes through SetFields, so the register's other bits are kept and a refused level sends
    // nothing.
    SetFields(chip, py::int_(kMasterVolume + strip), values, py::kwargs());
}

}   // namespace

void AddFieldBindings(py::module_& m) {
    // The class is fetched from the module as a Python object, so its C++ binding is not needed
    // here; it fails if Chip has not been registered yet.
    py::object chip = m.attr("Chip");
    // A plain setattr does what class_::def would do. is_method on each function makes Python pass
    // the instance as the first argument, which the C++ functions receive as chip.
    const auto method = [&](const char* name, const py::cpp_function& f) { py::setattr(chip, name, f); };
    method("fields", py::cpp_function(&Fields, py::name("fields"), py::is_method(chip), "reg"_a,
                                      "fields(self, reg)\n--\n\n"
                                      "The register's fields read from the chip, most significant first: a dict of\n"
                                      "field name to value. Numbers where a number is meant (fixed point and volume\n"
                                      "levels in dB as float, counts as int), names where a value has one ('I2S 24\n"
                                      "bits', 'SDIN1-L', 'MUTE'). ValueError for a register without fields."));
    // SetFields ends in py::kwargs, which collects every keyword other than reg and fields as a
    // field name.
    method("set_fields",
           py::cpp_function(&SetFields, py::name("set_fields"), py::is_method(chip), "reg"_a, "fields"_a = py::none(),
                            "set_fields(self, reg, fields=None, **kwargs)\n--\n\n"
                            "Changes only the named fields of the register, given as a dict or as keywords\n"
                            "(chip.set_fields(0x20, ch3_source='ZERO')): one read, one write. A value is a\n"
                            "number (for a volume field a level in dB), a value's name (case, spaces, - and _\n"
                            "ignored), or a text as tessavo-cli takes it ('-12dB', 'mute', '0x1f'). Every value\n"
                            "is checked first: ValueError, and nothing sent, for a field or value that does not fit."));
    // Without reg the chip argument goes unused; with a name it serves to look the name up.
    method("describe",
           py::cpp_function(&Describe, py::name("describe"), py::is_method(chip), "reg"_a = py::none(),
                            "describe(self, reg=None)\n--\n\n"
                            "The chip description of the register (its sub-address or map name) as a dict:\n"
                            "reg, name, width, power_up (bytes), saved, read_only and fields, each a dict of\n"
                            "name, msb, lsb, shift, mask, format and values (value to name, for enums).\n"
                            "Without reg, a list of every register's. Touches no adapter."));
    method("volume_db", py::cpp_function(&VolumeDb, py::name("volume_db"), py::is_method(chip), "channel"_a,
                                         "volume_db(self, channel)\n--\n\n"
                                         "The volume of channel 1..6, or 0 for the master, in dB read from the\n"
                                         "chip; None while it is muted (code 255)."));
    // db is taken as any object so that None and text such as 'mute' arrive, which a double
    // parameter would refuse.
    method("set_volume_db",
           py::cpp_function(&SetVolumeDb, py::name("set_volume_db"), py::is_method(chip), "channel"_a, "db"_a,
                            "set_volume_db(self, channel, db)\n--\n\n"
                            "Sets the volume of channel 1..6, or 0 for the master: db from 24 down to -103 in\n"
                            "steps of 0.5, or None (or 'mute') to mute. ValueError for a level the chip\n"
                            "cannot take."));
}
