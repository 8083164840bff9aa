/*
 * Holds the table of adapter forms and renders it in three shapes: one line, one paragraph and a
 * wrapped two-column table. Each renderer walks the same array in order and then adds the reset
 * suffix, saying in words how many of the last entries take it. That count is worked out at
 * compile time from the table's flags, so the entries that take the suffix have to stay together
 * at the end. The texts are built afresh on each call and no state is kept.
 */
#include "link/transports/AdapterForms.h"

#include <array>
#include <vector>

namespace {

// clang-format off
constexpr std::array<TAdapterForm, 7> kForms = {{
    {"sim", "the simulated QXA2740 board (the default)", "sim", false},
    {"sim,state=FILE", "the simulated board, started from the registers FILE holds and written back to FILE at the end",
     "sim,state=bench.cfg", false},
    {"sim,latency=MS", "the simulated board taking MS milliseconds per transfer (0 to 1000, fractions allowed) as a "
     "USB adapter does, also with state= in either order", "sim,latency=3", false},
    {"/dev/i2c-N", "the Linux i2c-dev adapter with that node", "/dev/i2c-3", true},
    {"name=NAME", "the adapter whose kernel name (as i2cdetect -l lists it) is NAME, or the only one whose name "
     "contains NAME", "name=MCP2221", true},
    {"usb=PATH", "the adapter on the USB port PATH as sysfs names it (bus-port.port...), found again on that port "
     "after a replug", "usb=1-1.3", true},
    {"serial=TEXT", "the adapter whose USB serial number is TEXT, found again on any port", "serial=0001234567", true},
}};
// clang-format on

// The forms that take the reset suffix are the last ones, so the refusal
// can say "the last N".
constexpr std::size_t ResetForms() {
    std::size_t n = 0;
    for (const TAdapterForm& f : kForms) n += f.takesReset ? 1 : 0;
    return n;
}
// With seven forms of which four take the suffix, this looks at index 2, which must not take it,
// and index 6, which must. A new form without the suffix therefore goes before the first one that
// takes it.
static_assert(!kForms[kForms.size() - ResetForms() - 1].takesReset && kForms.back().takesReset);

// Indexed by the count itself, so a count of 4 picks "four"; the blanks only fill places 0 and 1.
constexpr std::string_view kCounts[] = {"", "", "two", "three", "four", "five", "six"};

// Words of text from column indent, lines at most width long; the first
// line continues one already at column start.
void Wrap(std::string& out, std::string_view text, std::size_t start, std::size_t indent, std::size_t width) {
    std::size_t column = start;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the space before the word. The first word skips this check, and a word too long
        // for a fresh line is not split but runs past width.
        if (!first && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    out += '\n';
}

void Row(std::string& out, std::string_view form, std::string_view meaning, std::size_t indent, std::size_t formWidth,
         std::size_t width) {
    out.append(indent, ' ');
    out += form;
    std::size_t column = indent + form.size();
    // At least two spaces part form and meaning. With indent 2 and formWidth 18, a 14-character
    // form ends at column 16 and gets 4 spaces, while the 21-character reset suffix ends at 23, so
    // its meaning starts on the next line at column 20. The check also keeps the unsigned
    // subtraction below from wrapping.
    if (column + 2 > indent + formWidth) {
        out += '\n';
        column = 0;
    }
    out.append(indent + formWidth - column, ' ');
    Wrap(out, meaning, indent + formWidth, indent + formWidth, width);
}

}   // namespace

std::span<const TAdapterForm> AdapterForms() { return kForms; }

std::string AdapterFormsInline() {
    std::string text;
    for (std::size_t i = 0; i < kForms.size(); ++i) {
        if (i > 0) text += i + 1 == kForms.size() ? " or " : ", ";
        text += kForms[i].form;
    }
    // A table with more suffix forms than there are words stops the build here instead of reading
    // past kCounts.
    static_assert(ResetForms() < std::size(kCounts));
    return text + ", the last " + std::string(kCounts[ResetForms()]) + " optionally with " + std::string(kResetSuffix);
}

std::string AdapterFormsProse() {
    std::string text;
    for (const TAdapterForm& f : kForms) text += std::string(f.form) + ": " + std::string(f.meaning) + "; ";
    return text + "after any of the last " + std::string(kCounts[ResetForms()]) + ", " + std::string(kResetSuffix) +
           ": " + std::string(kResetMeaning);
}

std::string AdapterFormsTable(std::size_t indent, std::size_t formWidth, std::size_t width) {
    std::string text;
    for (const TAdapterForm& f : kForms) Row(text, f.form, std::string(f.meaning), indent, formWidth, width);
    std::string suffix = "after any of the last " + std::string(kCounts[ResetForms()]) + ": " +
                         std::string(kResetMeaning);
    Row(text, kResetSuffix, suffix, indent, formWidth, width);
    return text;
}
