/*
 * Turns register bytes into readable field lines and FIELD=VALUE arguments back into bytes, guided
 * by the chip description. The functions keep no state and touch no adapter: callers read the
 * register, pass its bytes in and write the changed bytes back themselves. Extracting, parsing and
 * naming a single field is left to the model's helpers, so printing and setting share one view of
 * a field.
 */
#include "cli/FieldCommands.h"

#include "core/Conversions.h"

std::string FieldLines(const TRegisterDescription& reg, std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const TFieldDescription& f : reg.fields) {
        // bytes should be as long as the description's width, since fields are counted from the
        // last byte; the command line compares the widths before it calls this.
        const std::uint32_t v = FieldValue(f, bytes);
        text += f.name + " = " + FieldValueText(f, v) + "  (" + FieldMeaning(f, v) + ")\n";
    }
    return text;
}

bool IsFieldAssignment(const std::string& argument) { return argument.find('=') != std::string::npos; }

bool ApplyFieldAssignments(const TRegisterDescription& reg, const std::vector<std::string>& assignments,
                           std::vector<std::uint8_t>& bytes, std::string& why) {
    for (const std::string& a : assignments) {
        // The first = splits the argument, so a later one belongs to the value. "volume=-12dB"
        // gives the name "volume" and the value text "-12dB".
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos) {
            why = "'" + a + "' is no FIELD=VALUE: set takes bytes or fields, not both";
            return false;
        }
        const std::string name = a.substr(0, eq);
        const TFieldDescription* field = reg.FindField(name);
        if (field == nullptr) {
            std::string names;
            // Collects the names the register does have, so the message can offer them.
            for (const TFieldDescription& f : reg.fields) names += (names.empty() ? "" : ", ") + f.name;
            why = "no field '" + name + "' in " + HexText(reg.subAddress, HexCase::Upper, "0x") + " " + reg.name +
                  (names.empty() ? ": it has no fields" : ": " + names);
            return false;
        }
        const auto value = ParseFieldValue(*field, a.substr(eq + 1), why);
        if (!value) return false;
        // Assignments before a refused one have already changed bytes at this point, which is why
        // a caller tries them on a scratch buffer first. When a field is given twice, the later
        // value wins.
        SetFieldValue(*field, bytes, *value);
    }
    return true;
}

std::string DescribeRegister(const TRegisterDescription& reg) {
    std::string text = HexText(reg.subAddress, HexCase::Upper, "0x") + " " + reg.name + ": " +
                       std::to_string(reg.width) + (reg.width == 1 ? " byte" : " bytes") + ", power-up " +
                       HexText(reg.powerUp) + (reg.saved ? "" : ", not saved") + (reg.readOnly ? ", read-only" : "") +
                       "\n";
    for (const TFieldDescription& f : reg.fields) {
        text += "  " + f.name + "  " + FieldBitsText(f) + "  " + FieldFormatName(f.format);
        if (f.format == TFieldFormat::Enum) {
            std::string values;
            for (const TFieldValueName& v : f.values)
                values += (values.empty() ? "" : ", ") + std::to_string(v.value) + " " + v.name;
            text += ": " + values;
        }
        text += "\n";
    }
    return text;
}

std::string DescribeChip(const TChipDescription& description) {
    std::string text;
    for (const TRegisterDescription& reg : description.registers) text += DescribeRegister(reg);
    return text;
}

std::string FieldDifferenceLines(const TRegisterDescription& reg, std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> chip) {
    std::string text;
    for (const TFieldDescription& f : reg.fields) {
        const std::uint32_t a = FieldValue(f, file);
        const std::uint32_t b = FieldValue(f, chip);
        // The raw values are compared, not their meanings, so two values that print alike still
        // give a line.
        if (a != b) text += "    " + f.name + ": file " + FieldMeaning(f, a) + " chip " + FieldMeaning(f, b) + "\n";
    }
    return text;
}
