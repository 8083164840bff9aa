/*
 * Gathers export's options from the command line and runs the export. TakeExportOption stores
 * names and values in one flat list, TakeExportFormat can lift --format out of it for another
 * command, and RunExport walks what is left. RunExport then builds a write sequence from a file or
 * the chip, turns it into text and writes that to out or OUT. Every function of the context that
 * reports an error must throw, because the code goes on as if the problem could not remain.
 */
#include "cli/ExportCommand.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "model/RegularFile.h"
#include "model/SequenceFormats.h"
#include "session/SessionExport.h"

namespace {

// One table serves both the gathering and the later walk over the list, so the two agree on which
// names are followed by a value.
struct TOptionRow {
    std::string_view name;
    bool takesValue;
};
constexpr TOptionRow kOptions[] = {
    {"--format", true}, {"--from", true}, {"--reset", false}, {"--delay-ms", true}, {"-o", true}};

}   // namespace

bool TakeExportOption(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& options,
                      std::string& error) {
    const std::string& a = args[i];
    for (const TOptionRow& row : kOptions) {
        if (a == row.name) {
            options.push_back(a);
            if (row.takesValue) {
                // The name is already in options without its value here, so the caller must stop
                // on error and not use the list.
                if (i + 1 >= args.size()) {
                    error = a + " needs a value";
                    return true;
                }
                options.push_back(args[++i]);
            }
            return true;
        }
        // Both spellings end up as two entries: "-o=x.h" is stored as "-o", "x.h". An empty value,
        // as in "--from=", is stored as an empty string.
        if (row.takesValue && a.size() > row.name.size() && a.starts_with(row.name) && a[row.name.size()] == '=') {
            options.emplace_back(row.name);
            options.push_back(a.substr(row.name.size() + 1));
            return true;
        }
    }
    return false;
}

std::optional<std::string> TakeExportFormat(std::vector<std::string>& options) {
    std::optional<std::string> format;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const TOptionRow& r) { return r.name == options[i]; });
        // Name and value are stepped over together, so a value that looks like an option is not
        // taken for one: "-o", "--format" stays as it is, while "--reset", "--format", "float"
        // leaves "--reset" and returns "float".
        const bool takesValue = row != std::end(kOptions) && row->takesValue && i + 1 < options.size();
        if (options[i] == "--format" && takesValue) {
            format = options[++i];
            continue;
        }
        kept.push_back(options[i]);
        if (takesValue) kept.push_back(options[++i]);
    }
    options.swap(kept);
    return format;
}

int RunExport(const std::vector<std::string>& arguments, const std::vector<std::string>& options,
              const TExportContext& c, std::ostream& out) {
    if (!arguments.empty()) c.usage("export takes no arguments but its options");
    std::optional<TExportFormat> format;
    std::optional<std::string> from, output;
    TSequenceOptions sequenceOptions;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& name = options[i];
        if (name == "--reset") {
            sequenceOptions.reset = true;
            continue;
        }
        // Relies on TakeExportOption's pairs: each name except --reset has its value right behind
        // it.
        const std::string& value = options[++i];
        if (name == "--format") {
            format = ExportFormatFromName(value);
            if (!format) c.usage("unknown export format '" + value + "': c, i2ctransfer, json or cfg");
        } else if (name == "--from") {
            from = value;
        } else if (name == "-o") {
            if (value.empty()) c.usage("-o needs a file name");
            output = value;
        } else if (name == "--delay-ms") {
            std::uint32_t ms = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            // Parsing into an unsigned number refuses "-1", the end check refuses "10.5", and a
            // number too large for 32 bits comes back in ec.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || ms > kMaxExportDelayMs)
                c.usage("bad --delay-ms '" + value + "': whole milliseconds, 0 to " +
                        std::to_string(kMaxExportDelayMs));
            sequenceOptions.delayMs = ms;
        }
    }
    if (!format) c.usage("export needs --format c, i2ctransfer, json or cfg");

    // The map is loaded for both sources, and only after the options have been accepted.
    c.loadMap();
    TWriteSequence sequence;
    if (from) {
        // Read as load reads it, and refused as load refuses it, before
        // anything is written.
        std::string text, why;
        if (!ReadRegularFile(*from, text, why)) c.refused("cannot read the configuration file " + *from + ": " + why);
        if (const auto refused = SequenceOfFile(c.session, *from, text, sequenceOptions, sequence))
            c.refused(refused->message);
    } else {
        c.connect();
        // A true result means the chip could not be read as asked; checkBus then ends the run with
        // the bus error.
        if (SequenceOfChip(c.session, sequenceOptions, sequence)) c.checkBus();
    }

    const std::string text = SequenceText(*format, sequence, c.session.Image(), ChipExportOptions());
    if (!output) {
        out << text;
        return 0;
    }
    if (const std::string failure = WriteExportFile(*output, text); !failure.empty())
        c.outputFailed("cannot write " + *output + ": " + failure);
    return 0;
}
