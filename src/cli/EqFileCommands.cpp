/*
 * Converts between the filter files of other EQ programs and the EQ file lines of the two biquads.
 * RunEqFileCommand picks the direction, and the helpers below stop by throwing a TRefusal, which
 * it turns into a message on err and status 2. Result text goes to out only after the last check
 * has passed, so a refused run leaves out empty. Export takes its biquads from an EQ file or,
 * without one, from the caller's readBiquads.
 */
#include "cli/EqFileCommands.h"

#include <charconv>

#include "cli/TessavoCli.h"
#include "dsp/BiquadFit.h"
#include "dsp/FilterFile.h"
#include "model/RegularFile.h"

namespace {

// Ends the command with status 2 and the message.
struct TRefusal {
    std::string message;
    // True for a wrongly formed command line, which adds the pointer to --help; false for a file
    // or value that was understood but cannot be used.
    bool usage = false;
};

[[noreturn]] void Usage(const std::string& message) { throw TRefusal{message, true}; }
[[noreturn]] void Refuse(const std::string& message) { throw TRefusal{message, false}; }

double Rate(const std::optional<std::string>& text, const std::string& command) {
    if (!text) Usage(command + " needs --fs");
    double value = 0.0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // from_chars stops at the first character it cannot use, so "48000Hz" leaves ptr short of end
    // and is refused instead of being read as 48000.
    if (text->empty() || ec != std::errc() || ptr != end) Usage("bad --fs '" + *text + "': a decimal number");
    // Written as a negation so that nan, which from_chars accepts, is refused too: any comparison
    // with it is false.
    if (!(value > 0.0)) Refuse("the sample rate must be a positive number of Hz");
    return value;
}

int Import(const TEqFileArguments& a, std::ostream& out, std::ostream& err) {
    if (a.format) Usage("--format belongs to export-eq");
    if (a.words.size() != 2) Usage("import-eq takes one FILE");
    const double fs = Rate(a.fs, "import-eq");
    const TFilterImport imported = ImportFilters(ReadFilterFile(a.words[1]), fs);
    // The path is put in front only when the file was read and a later step refused; after a
    // failed read the refusal text stands alone.
    if (!imported.ok())
        Refuse("cannot import " + (imported.read.ok() ? a.words[1] + ": " : std::string()) + imported.refusal);
    std::string text = EqFileText({imported.biquads[0].bytes, imported.descriptions[0]},
                                  {imported.biquads[1].bytes, imported.descriptions[1]});
    // CR LF, as design prints its lines and as the EQ files of the chip are.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out << crlf;
    err << FilterFormatCaption(imported.read.format) << ", " << imported.read.filters.size()
        << (imported.read.filters.size() == 1 ? " filter" : " filters") << ":\n";
    for (const std::string& line : imported.report) err << "  " << line << '\n';
    return TTessavoCli::kOk;
}

int Export(const TEqFileArguments& a, std::ostream& out) {
    if (!a.format) Usage("export-eq needs --format apo|rew|minidsp|camilladsp");
    const auto format = FilterFormatFromName(*a.format);
    if (!format) Usage("bad --format '" + *a.format + "': apo, rew, minidsp or camilladsp");
    if (a.words.size() > 2) Usage("export-eq takes at most one EQFILE");
    const double fs = Rate(a.fs, "export-eq");
    std::vector<TExportSection> sections;
    if (a.words.size() == 2) {
        const std::string& path = a.words[1];
        std::string text, why;
        if (!ReadRegularFile(path, text, why)) Refuse("cannot read the EQ file " + path + ": " + why);
        if (const std::string binary = BinaryFileReason(text); !binary.empty())
            Refuse("cannot read the EQ file " + path + ": " + binary);
        // Either biquad may be missing, so sections ends up with one or two entries, Q1's before
        // Q2's.
        for (int n = 1; n <= 2; ++n) {
            std::string error;
            const auto bytes = EqFileBiquadBytes(text, n, error);
            if (!bytes) {
                // A file for one biquad leaves the other out; a bad line refuses.
                if (error.starts_with("line ")) {
                    std::string why = "cannot read the EQ file ";
                    why.append(path).append(": ").append(error);
                    Refuse(why);
                }
                continue;
            }
            sections.push_back({*bytes, DescribedDesign(text, n, *bytes)});
        }
        if (sections.empty()) Refuse("cannot read the EQ file " + path + ": no Q1, Q2, X23 or X24 line");
    } else {
        // readBiquads is called only here, so the chip is not touched when an EQFILE is given.
        // Whatever it throws passes through RunEqFileCommand, which catches TRefusal alone. The
        // chip's bytes come without a described design.
        for (const auto& bytes : a.readBiquads()) sections.push_back({bytes, std::nullopt});
    }
    const TFilterExport written = ExportFilters(sections, *format, fs);
    if (!written.ok()) Refuse("cannot write " + std::string(FilterFormatName(*format)) + ": " + written.refusal);
    out << written.text;
    return TTessavoCli::kOk;
}

}   // namespace

bool IsEqFileCommand(std::string_view command) { return command == "import-eq" || command == "export-eq"; }

int RunEqFileCommand(const TEqFileArguments& a, std::ostream& out, std::ostream& err) {
    try {
        // words must hold at least the command name. Only the first foreign option is named.
        if (!a.others.empty()) Usage(a.others.front() + " does not belong to " + a.words.front());
        return a.words.front() == "import-eq" ? Import(a, out, err) : Export(a, out);
    } catch (const TRefusal& refusal) {
        err << "tessavo-cli: " << refusal.message << '\n';
        if (refusal.usage) err << "Try 'tessavo-cli --help'.\n";
        return TTessavoCli::kUsage;
    }
}
