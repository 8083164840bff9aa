/*
 * Turns one TWriteSequence into text: a C header with a table and its walker, a shell script of
 * i2ctransfer calls, a JSON document or a configuration file. WriteSequence picks one writer by
 * format, and SequenceText runs the same path into a string. The writers share HeaderLines for the
 * opening comment and then walk the entries in order, branching on their kind, while the
 * TConfigDataUnit supplies register names, byte counts and configuration lines. Names from outside
 * pass CommentText before they enter a comment of the output and CIdentifier before they become
 * part of a macro name. Nothing is remembered between calls.
 */
#include "model/SequenceFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/Conversions.h"
#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"

namespace {

using Kind = TSequenceEntry::Kind;

// WriteC spells this name out again in its fixed text (QXA2740_I2C_ADDR7, qxa2740_sequence), so a
// change here alone would give the register macros another prefix than the rest of the header.
constexpr const char* kChip = "QXA2740";
constexpr std::uint32_t kMaxDelayRecordMs = 0xFFFF;   // a C delay record holds 16 bits
constexpr std::size_t kConfigCommentRoom = 150;       // Load's reader skips 254 characters of a comment line

struct TFormatRow {
    TExportFormat format;
    const char* name;
    const char* extension;
};
// The first row doubles as RowOf's fallback, so the order matters.
constexpr std::array<TFormatRow, 4> kFormats{{{TExportFormat::C, "c", ".h"},
                                              {TExportFormat::I2cTransfer, "i2ctransfer", ".sh"},
                                              {TExportFormat::Json, "json", ".json"},
                                              {TExportFormat::Cfg, "cfg", ".cfg"}}};

// A value that no row lists gets the C row, so callers can use the reference without a check.
const TFormatRow& RowOf(TExportFormat format) {
    for (const TFormatRow& row : kFormats)
        if (row.format == format) return row;
    return kFormats[0];
}

// A file name or a map name inside a comment: no line end may close a shell
// or configuration comment early (the rest would run or load), and no "*/"
// a C comment ("*_/").
std::string CommentText(std::string_view text, std::size_t room = std::string::npos) {
    std::string s;
    // The cut counts input bytes and comes before the marks are split, so the result can exceed
    // room by the added underscores and the "...".
    for (const char c : text.substr(0, room)) {
        const auto u = static_cast<unsigned char>(c);
        // One '?' stands for each control character, so a name with CR LF stays on its comment
        // line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
        s += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    // "/*" too: inside a comment, -Wcomment warns of it (an error under -Werror).
    for (const char* mark : {"*/", "/*"})
        for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at)) s.insert(at + 1, 1, '_');
    if (text.size() > room) s += "...";
    return s;
}

std::string Hex0x(std::uint8_t b) { return HexText(b, HexCase::Lower, "0x"); }

// Drops a single leading '!' from the map's name; an empty name stays empty, which
// RegisterIdentifiers handles.
std::string MapName(const TConfigDataUnit& image, std::uint8_t sub) {
    std::string name = image.GetName(sub);
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    return name;
}

// Counts entries, not table records: a wait of 70000 ms is one here, though WriteC splits it into
// two records.
std::size_t DelayCount(const TWriteSequence& s) {
    return static_cast<std::size_t>(std::ranges::count(s.entries, Kind::Delay, &TSequenceEntry::kind));
}
bool HasReset(const TWriteSequence& s) { return std::ranges::count(s.entries, Kind::Reset, &TSequenceEntry::kind) > 0; }

// "114 register writes, a reset pulse and 1 wait" for every header.
std::string Contents(const TWriteSequence& s) {
    const std::size_t writes = s.WriteCount(), delays = DelayCount(s);
    std::string text = std::to_string(writes) + (writes == 1 ? " register write" : " register writes");
    // The "and" belongs to the last item: 3 writes and a reset give "3 register writes and a reset
    // pulse", while 2 waits on top give "3 register writes, a reset pulse and 2 waits".
    if (HasReset(s)) text += delays > 0 ? ", a reset pulse" : " and a reset pulse";
    if (delays > 0) text += " and " + std::to_string(delays) + (delays == 1 ? " wait" : " waits");
    return text;
}

// The header's lines, the same in every format but for the comment marks.
std::vector<std::string> HeaderLines(const TWriteSequence& s, std::size_t sourceRoom = std::string::npos) {
    // The lines carry neither comment marks nor line ends; each writer adds its own, and WriteJson
    // joins them with spaces into one string.
    std::vector<std::string> lines;
    lines.push_back(std::string(kChip) + " configuration, exported by Tessavo.");
    lines.push_back("Holds " + Contents(s) + ", in order, from " + CommentText(s.source, sourceRoom) + ",");
    // The 8-bit form is the address shifted over the read/write bit, which is 0 for a write: 0x1a
    // becomes 0x34.
    lines.push_back("for the chip at I2C address " + Hex0x(s.address7) + " (7-bit; " +
                    Hex0x(static_cast<std::uint8_t>(s.address7 << 1)) + " in 8-bit form).");
    lines.emplace_back("Each write is one I2C write: the sub-address, then the register's bytes,");
    lines.emplace_back("most significant byte first, as many as the register has.");
    // The flag alone decides; the entries are not searched for the two writes to 0x0f. WriteCfg
    // relies on the same flag when it leaves out the first and last write.
    if (s.framed) {
        lines.emplace_back("The first write sets register 0x0f (configuration load) to all ones, the");
        lines.emplace_back("last clears it, and 0x0f is not written in between. Start from a chip just");
        lines.emplace_back("out of reset.");
    }
    return lines;
}

void WriteCfg(std::ostream& out, const TWriteSequence& s, const TConfigDataUnit& image) {
    for (const std::string& line : HeaderLines(s, kConfigCommentRoom)) out << "// " << line << "\r\n";
    out << "// Load it with File > Load or tessavo-cli load, which set and clear 0x0f\r\n"
           "// themselves: the frame's writes are not among the lines below.\r\n";
    // Counts writes only, so a reset or a wait ahead of the first write does not shift the frame.
    // With 114 writes in a framed sequence, numbers 0 and 113 are left out.
    std::size_t write = 0;
    const std::size_t writes = s.WriteCount();
    for (const TSequenceEntry& e : s.entries) {
        switch (e.kind) {
            // A reset or a wait becomes a comment here, so loading the file performs neither.
            case Kind::Reset: out << "// (reset pulse)\r\n"; break;
            case Kind::Delay: out << "// (wait " << e.delayMs << " ms)\r\n"; break;
            case Kind::Write: {
                const bool frame = s.framed && (write == 0 || write + 1 == writes);
                ++write;
                if (!frame) image.WriteRegisterLines(out, e.subAddress, e.bytes.data(), e.bytes.size());
                break;
            }
        }
    }
}

// Milliseconds as decimal seconds, in integer arithmetic so that no rounding creeps in: 2000 gives
// "2", 1050 gives "1.05" and 0 gives "0".
std::string SleepArgument(std::uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 and dropping the first digit keeps the leading zeros: 50 becomes "1050",
        // then "050", and "05" once the trailing zero goes. The remainder is not 0 here, so the
        // trimming stops before the string is empty.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

void WriteI2cTransfer(std::ostream& out, const TWriteSequence& s) {
    out << "#!/bin/sh\n";
    for (const std::string& line : HeaderLines(s)) out << "# " << line << '\n';
    out << "#\n"
           "# Usage: sh THIS_FILE BUS, BUS the I2C bus number i2cdetect -l lists (1 for\n"
           "# /dev/i2c-1). Needs i2c-tools; stops at the first write that fails.\n"
           "# Waits use sleep with fractions of a second, as GNU and busybox sleep take them.\n";
    if (HasReset(s))
        out << "# The reset pulse runs the command in RESET, for example\n"
               "#   RESET='gpioset -m time -u 1000 gpiochip0 17=0' sh THIS_FILE 1\n";
    // The replacement function depends on the exact argument order of the write lines below. For
    // "i2ctransfer -y 1 w3@0x1a 0x02 0x01 0x17", shift 2 drops "-y 1", the text after '@' gives
    // the address, and the rest goes to i2cset as sub-address and data. The i2cdetect test stands
    // in an if, so its failure selects the fallback instead of ending the script under set -e.
    out << "set -e\n"
           "BUS=${1:?usage: sh $0 BUS (the I2C bus number, as i2cdetect -l lists it)}\n"
           "# A controller that offers SMBus only (i2cdetect -F: \"I2C  no\") refuses\n"
           "# i2ctransfer; there each write goes as an SMBus I2C block write, the same\n"
           "# bytes on the wire, 32 data bytes at most.\n"
           "if ! i2cdetect -F \"$BUS\" | grep -q '^I2C  *yes$'; then\n"
           "  i2ctransfer() {\n"
           "    shift 2\n"
           "    addr=${1#*@}\n"
           "    shift\n"
           "    i2cset -y \"$BUS\" \"$addr\" \"$@\" i\n"
           "  }\n"
           "fi\n";
    // Defined before the entries, because the shell must know the function when a line calls it.
    // eval lets RESET hold a command with its arguments, and a command that fails ends the script
    // through set -e.
    if (HasReset(s))
        out << "reset_pulse() {\n"
               "  if [ -z \"${RESET:-}\" ]; then\n"
               "    echo \"$0: set RESET to the command that pulses the chip's reset line\" >&2\n"
               "    exit 2\n"
               "  fi\n"
               "  eval \"$RESET\"\n"
               "}\n";
    for (const TSequenceEntry& e : s.entries) {
        switch (e.kind) {
            case Kind::Reset: out << "reset_pulse\n"; break;
            case Kind::Delay: out << "sleep " << SleepArgument(e.delayMs) << '\n'; break;
            case Kind::Write:
                // The count after 'w' includes the sub-address, so a register of two bytes is sent
                // as w3.
                out << "i2ctransfer -y \"$BUS\" w" << e.bytes.size() + 1 << '@' << Hex0x(s.address7) << ' '
                    << Hex0x(e.subAddress);
                for (const std::uint8_t b : e.bytes) out << ' ' << Hex0x(b);
                out << '\n';
                break;
        }
    }
}

void WriteJson(std::ostream& out, const TWriteSequence& s, const TConfigDataUnit& image) {
    // The ordered variant keeps the keys in the order they are assigned, so the comment comes
    // first in the file.
    nlohmann::ordered_json doc;
    std::string comment;
    for (const std::string& line : HeaderLines(s)) comment += (comment.empty() ? "" : " ") + line;
    doc["comment"] = comment + " Entries: write (sub_address, bytes), delay (ms), reset.";
    doc["chip"] = kChip;
    doc["address"] = Hex0x(s.address7);
    // The source is stored as given, since JSON escapes it itself; only its copy in the comment
    // went through CommentText.
    doc["source"] = s.source;
    doc["framed"] = s.framed;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // The frame's writes to 0x0f stay among the entries, unlike in WriteCfg; "framed" tells a
    // reader that they are there.
    for (const TSequenceEntry& e : s.entries) {
        nlohmann::ordered_json j;
        switch (e.kind) {
            case Kind::Reset: j["kind"] = "reset"; break;
            case Kind::Delay:
                j["kind"] = "delay";
                j["ms"] = e.delayMs;
                break;
            case Kind::Write:
                j["kind"] = "write";
                j["sub_address"] = Hex0x(e.subAddress);
                j["name"] = MapName(image, e.subAddress);
                j["bytes"] = HexText(e.bytes);
                break;
        }
        entries.push_back(std::move(j));
    }
    doc["entries"] = std::move(entries);
    // A map name or file name that is not UTF-8 is written with U+FFFD, not refused.
    out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// "#define NAME VALUE" with the values in one column.
void Define(std::ostream& out, const std::string& name, const std::string& value) {
    out << "#define " << name;
    // Pads to 44 characters. The separate space after it keeps a longer name apart from its value,
    // at the cost of the column.
    for (std::size_t n = name.size(); n < 44; ++n) out << ' ';
    out << ' ' << value << '\n';
}

// The registers of the map, each under one identifier: a name taken
// already gets its sub-address appended ("..._AT_1A"), and a name with no
// letter or digit is the sub-address alone ("AT_1A").
std::map<std::uint8_t, std::string> RegisterIdentifiers(const TConfigDataUnit& image) {
    std::map<std::uint8_t, std::string> ids;
    std::set<std::string> taken;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 0xFF to 0 and the
    // loop would not end.
    for (std::int32_t s = 0; s <= 0xFF; ++s) {
        if (image.FindIndex(s) == -1) continue;
        const auto sub = static_cast<std::uint8_t>(s);
        std::string id = CIdentifier(MapName(image, sub));
        // Sub-addresses rise, so the lowest register keeps the plain name: two called "Volume" at
        // 0x02 and 0x03 become VOLUME and VOLUME_AT_03.
        if (id.empty() || taken.contains(id)) id += (id.empty() ? "AT_" : "_AT_") + HexText(sub, HexCase::Upper);
        taken.insert(id);
        // The prefix also makes a name that starts with a digit a valid macro name. The set above
        // holds names without it, to compare with what CIdentifier returns.
        ids[sub] = std::string(kChip) + "_REG_" + id;
    }
    return ids;
}

void WriteC(std::ostream& out, const TWriteSequence& s, const TConfigDataUnit& image, const TExportOptions& options) {
    out << "/*\n";
    for (const std::string& line : HeaderLines(s)) out << " * " << line << '\n';
    out << " *\n"
           " * qxa2740_sequence[] holds the records back to back, in order:\n"
           " *   SUB, LEN, DATA[0], ..., DATA[LEN - 1]   (LEN >= 1)\n"
           " *       one I2C write of LEN + 1 bytes: SUB first, then DATA, the\n"
           " *       register's bytes most significant first. LEN counts the data\n"
           " *       bytes only, not SUB.\n"
           " *   QXA2740_SEQ_DELAY, 0, MS_HI, MS_LO   wait MS milliseconds\n"
           " *   QXA2740_SEQ_RESET, 0                 pulse the chip's reset line\n"
           " * A LEN of 0 marks these two: a register write always has data.\n"
           " *\n"
           " * How to use it: include this header in one C file and call\n"
           " *   qxa2740_apply(write, delay_ms, reset)\n"
           " * where write(addr7, buf, len) sends buf as one I2C write to the 7-bit\n"
           " * address and returns 0 on success; delay_ms and reset may be NULL when\n"
           " * the table has no such record. Or walk the table with your own loop.\n"
           " */\n"
           "#ifndef QXA2740_CONFIG_H\n"
           "#define QXA2740_CONFIG_H\n\n"
           "#include <stddef.h>\n"
           "#include <stdint.h>\n\n";
    Define(out, "QXA2740_I2C_ADDR7", Hex0x(s.address7) + "u");
    Define(out, "QXA2740_SEQ_DELAY", "0x00u");
    Define(out, "QXA2740_SEQ_RESET", "0x01u");
    // Sizes the walker's buffer, which has one more byte for the sub-address. With no entries this
    // is 0 and the buffer still holds that byte.
    std::size_t longest = 0;
    for (const TSequenceEntry& e : s.entries) longest = std::max(longest, e.bytes.size());
    Define(out, "QXA2740_SEQ_MAX_LEN", std::to_string(longest) + "u");

    out << "\n/* Registers: sub-address, and byte count (_LEN)";
    if (options.fields) out << "; fields: _MASK over the first bytes as one big-endian word, _SHIFT";
    out << ". */\n";
    const auto ids = RegisterIdentifiers(image);
    for (const auto& [sub, id] : ids) {
        Define(out, id, Hex0x(sub) + "u");
        Define(out, id + "_LEN", std::to_string(image.GetByteCountOf(sub)) + "u");
        // The field lookup is optional; without one each register gets just its address and _LEN.
        if (!options.fields) continue;
        for (const TRegisterField& f : options.fields(sub)) {
            // A name without a letter or digit would leave a macro with nothing between the
            // register's name and _MASK.
            if (CIdentifier(f.name).empty()) continue;
            const std::string field = id + "_" + CIdentifier(f.name);
            Define(out, field + "_MASK", "0x" + HexNumber(f.mask, 2) + "u");
            Define(out, field + "_SHIFT", std::to_string(f.shift) + "u");
        }
    }

    out << "\nstatic const uint8_t qxa2740_sequence[] = {\n";
    // One byte is less than a record's two-byte head, so the walker's loop does not start and it
    // returns 0.
    if (s.entries.empty()) out << "    0 /* no records: one byte, so that the array is not empty */\n";
    for (const TSequenceEntry& e : s.entries) {
        switch (e.kind) {
            case Kind::Reset: out << "    QXA2740_SEQ_RESET, 0,\n"; break;
            case Kind::Delay:
                // A record holds at most 65535 ms, so a longer wait takes several: 70000 ms
                // becomes 65535 (0xff, 0xff) and 4465 (0x11, 0x71). A wait of 0 writes no record.
                for (std::uint32_t left = e.delayMs; left > 0;) {
                    const std::uint32_t ms = std::min(left, kMaxDelayRecordMs);
                    left -= ms;
                    out << "    QXA2740_SEQ_DELAY, 0, " << Hex0x(static_cast<std::uint8_t>(ms >> 8)) << ", "
                        << Hex0x(static_cast<std::uint8_t>(ms)) << ", /* " << ms << " ms */\n";
                }
                break;
            case Kind::Write: {
                // The table needs 1 to 255 data bytes per write: a LEN of 0 marks a delay or
                // reset, and LEN itself is stored in one uint8_t. The register's name is for the
                // reader only.
                out << "    /* " << CommentText(MapName(image, e.subAddress)) << " */\n    " << Hex0x(e.subAddress)
                    << ", " << e.bytes.size() << ',';
                for (std::size_t i = 0; i < e.bytes.size(); ++i)
                    out << (i > 0 && i % 12 == 0 ? "\n        " : " ") << Hex0x(e.bytes[i]) << ',';
                out << '\n';
                break;
            }
        }
    }
    // The walker must match the records written above. It tests LEN before SUB, because 0x00 and
    // 0x01 can also be register addresses. The record 0x00, 0, 0x01, 0xf4 calls delay_ms(500);
    // with a NULL delay_ms its two bytes are still stepped over, or they would be read as the next
    // record's head. Each length is checked against the table's end before its data is read.
    out << "};\n\n"
           "/* Walks qxa2740_sequence[]: 0 when every write returned 0, else the first\n"
           " * nonzero value write returned, or -1 for a table that does not parse. */\n"
           "static inline int qxa2740_apply(int (*write)(uint8_t addr7, const uint8_t *buf, size_t len),\n"
           "                                void (*delay_ms)(uint32_t ms), void (*reset)(void))\n"
           "{\n"
           "    uint8_t buf[1 + QXA2740_SEQ_MAX_LEN];\n"
           "    const size_t size = sizeof qxa2740_sequence;\n"
           "    size_t i = 0;\n"
           "    while (i + 2 <= size) {\n"
           "        const uint8_t sub = qxa2740_sequence[i];\n"
           "        const size_t len = qxa2740_sequence[i + 1];\n"
           "        size_t k;\n"
           "        int r;\n"
           "        i += 2;\n"
           "        if (len == 0 && sub == QXA2740_SEQ_DELAY) {\n"
           "            if (i + 2 > size) return -1;\n"
           "            if (delay_ms) delay_ms(((uint32_t)qxa2740_sequence[i] << 8) | qxa2740_sequence[i + 1]);\n"
           "            i += 2;\n"
           "            continue;\n"
           "        }\n"
           "        if (len == 0) {\n"
           "            if (sub != QXA2740_SEQ_RESET) return -1;\n"
           "            if (reset) reset();\n"
           "            continue;\n"
           "        }\n"
           "        if (len > QXA2740_SEQ_MAX_LEN || i + len > size) return -1;\n"
           "        buf[0] = sub;\n"
           "        for (k = 0; k < len; ++k) buf[1 + k] = qxa2740_sequence[i + k];\n"
           "        i += len;\n"
           "        r = write(QXA2740_I2C_ADDR7, buf, len + 1);\n"
           "        if (r != 0) return r;\n"
           "    }\n"
           "    return 0;\n"
           "}\n\n"
           "#endif /* QXA2740_CONFIG_H */\n";
}

}   // namespace

// The match is exact and case-sensitive: "json" is found, "JSON" gives nullopt.
std::optional<TExportFormat> ExportFormatFromName(std::string_view name) {
    for (const TFormatRow& row : kFormats)
        if (name == row.name) return row.format;
    return std::nullopt;
}

const char* ExportFormatName(TExportFormat format) { return RowOf(format).name; }
const char* ExportFormatExtension(TExportFormat format) { return RowOf(format).extension; }

// Upper-cases ASCII letters and digits and turns each run of other characters between them into
// one underscore: "DAC volume (L)" gives DAC_VOLUME_L. The result is empty when nothing usable
// remains and may start with a digit, so callers check for the first and put a prefix before the
// second.
std::string CIdentifier(std::string_view name) {
    std::string id;
    bool gap = false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The range test keeps the bytes of UTF-8 letters out whatever the locale says. The
        // unsigned value matters too, as isalnum is undefined for a negative char.
        if (u < 0x80 && std::isalnum(u)) {
            // The underscore waits for the next usable character, so none appears at the start or
            // the end.
            if (gap && !id.empty()) id += '_';
            id += static_cast<char>(std::toupper(u));
            gap = false;
        } else {
            gap = true;
        }
    }
    return id;
}

void WriteSequence(std::ostream& out, TExportFormat format, const TWriteSequence& sequence,
                   const TConfigDataUnit& image, const TExportOptions& options) {
    // Only the C writer uses options, and the i2ctransfer writer does without the image as well. A
    // value outside the four formats writes nothing.
    switch (format) {
        case TExportFormat::C: WriteC(out, sequence, image, options); break;
        case TExportFormat::I2cTransfer: WriteI2cTransfer(out, sequence); break;
        case TExportFormat::Json: WriteJson(out, sequence, image); break;
        case TExportFormat::Cfg: WriteCfg(out, sequence, image); break;
    }
}

std::string SequenceText(TExportFormat format, const TWriteSequence& sequence, const TConfigDataUnit& image,
                         const TExportOptions& options) {
    std::ostringstream out;
    WriteSequence(out, format, sequence, image, options);
    return out.str();
}

// The returned lookup holds a reference, not a copy: the description must outlive it and every
// TExportOptions that carries it.
TRegisterFieldLookup FieldLookupOf(const TChipDescription& description) {
    return [&description](std::uint8_t subAddress) {
        std::vector<TRegisterField> fields;
        const TRegisterDescription* reg = description.Find(subAddress);
        // An unknown sub-address or a register of width above 4 gives an empty list, so WriteC
        // writes no field macros for it but keeps its address and length.
        if (!reg || reg->width > 4) return fields;
        for (const TFieldDescription& f : reg->fields) fields.push_back({f.name, reg->WordMask(f), f.Shift()});
        return fields;
    };
}

// The options keep a reference to what BuiltInChipDescription returns, so that object has to stay
// alive as long as they are used.
TExportOptions ChipExportOptions() { return {FieldLookupOf(BuiltInChipDescription())}; }
