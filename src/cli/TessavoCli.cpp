/*
 * Parses tessavo-cli's command line and runs one command. Run turns the arguments into TOptions,
 * refuses options that belong to another command, and sends the rest to a plain function (design,
 * fit), to the filter file commands or to a TSession, which owns the link to the chip. Errors
 * travel as a thrown TStop, and Run prints it after the session has been destroyed, so cleanup
 * comes before the message. RunToDescriptor wraps Run to notice failed writes to standard output.
 */
#include "cli/TessavoCli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "cli/CommandSupport.h"
#include "cli/ExportCommand.h"
#include "cli/FieldCommands.h"
#include "cli/RenderCommand.h"
#include "core/Conversions.h"
#include "dsp/BiquadDesign.h"
#include "dsp/BiquadFit.h"
#include "link/transports/AdapterForms.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "session/ChipSession.h"

// import-eq and export-eq live in a file of their own.
#include "cli/EqFileCommands.h"

namespace {

// Code here lies outside namespace cli and so finds this constant, not cli::kProgram, which has
// the same text. The same goes for Usage: the one below throws, while cli::Usage prints and
// returns a status.
constexpr const char* kProgram = "tessavo-cli";

// HelpText replaces the @ADAPTER_FORMS@ line, which must stay in the text with its line end. The
// text must not contain a closing parenthesis directly followed by a double quote, as that ends
// the raw string.
const char* const kHelp = R"(Usage: tessavo-cli [--adapter ADAPTER] [--map FILE] COMMAND [ARGUMENT...]

Reads and writes the registers of a QXA2740 audio processor, one command per
run, quiet on success.

Commands:
  dump [FIRST [LAST]]  Read the registers FIRST to LAST (LAST defaults to the
                       end; no range: all) and print them as a configuration
                       file: with no range, exactly the text File > Save As
                       writes; with a range, every register of it that the map
                       holds. A range stops at 0xFE: 0xFF is read only as a
                       range's first (dump ff).
  load FILE            What File > Load does: register 0x0F all ones, FILE's
                       register lines sent in order (Q1 and Q2 lines are not
                       sent), 0x0F all zeros. A FILE with no register line of
                       the map is refused.
  verify FILE          Read back every register FILE's X lines name and print
                       one line per register that differs:
                       0xNN NAME: file XX XX chip YY YY
                       and below it, indented, one line per differing field:
                           FIELD: file MEANING chip MEANING
                       A FILE with no register line of the map is refused.
  get REG              Print the register's bytes on one line.
  get REG --fields     Print one line per field of the register, most
                       significant first: NAME = VALUE  (MEANING).
  set REG BYTE...      Write the register: exactly as many bytes as the map
                       gives it.
  set REG FIELD=VALUE...
                       Read the register, change only those fields and write
                       it back. VALUE is a number (decimal, or hex with 0x),
                       a value's name (case, spaces, - and _ ignored), for a
                       volume field a level (-12dB) or mute, for a fixed-point
                       field a decimal number.
  describe [REG]       Print the chip description: each register's
                       sub-address, name, width, power-up bytes, whether
                       files save it, and its fields with their bits and
                       formats. Touches no adapter.
  reset                Pulse the chip's reset line (when the adapter has one),
                       then read every register back.
  design TYPE --fs HZ --f0 HZ [--q Q] [--slope S] [--gain DB] [--biquad 1|2]
                       Print the EQ file line of the designed biquad (Q1 or
                       Q2 and its 20 bytes, CR LF ended as in an EQ file;
                       two lines, Q1 and Q2, for the lr4 types). TYPE:
                       peaking lowshelf highshelf lowpass highpass bandpass
                       notch allpass lr4-lowpass lr4-highpass. --q (default
                       0.7071) is read by all but the shelves and the lr4
                       types, --slope (default 1) by the shelves only, --gain
                       (default 0) by peaking and the shelves only; an option
                       the type does not read is ignored, with a warning.
                       --biquad defaults to 1. Touches no adapter.
                       Refused (status 2) when the rounded 5.23 words would
                       pass nothing or put a pole on or outside the unit
                       circle; a design more than 0.1 dB off the exact
                       response is printed, with a warning on stderr.
  fit MEASUREMENT --fs HZ [--band LO:HI] [--target FILE] [--max-boost DB]
      [--filter-boost DB] [--level DB] [--no-boost-below HZ]
      [--smooth none|1/N|var] [--keep 1|2 --keep-eq FILE] [--report]
                       Fit the two biquads (peaking, low shelf, high shelf or
                       off each) to the measured response in MEASUREMENT (a
                       text export: frequency in Hz and level in dB a line)
                       and print their EQ file lines, Q1 and Q2, CR LF ended.
                       --band defaults to 20:250 (Hz), --max-boost to 0 (dB:
                       cuts only), the target to flat. The target sits at
                       a level L: --level DB, or the mean of measurement
                       minus target over the band above its roll-off (where
                       the low end comes up to 6 dB under the band's median);
                       the error is the RMS of measurement + EQ - target - L.
                       No EQ boosts below the roll-off, or below
                       --no-boost-below HZ (which then is the roll-off; 0:
                       boost anywhere). --filter-boost DB
                       caps each filter's gain (default: --max-boost).
                       --smooth smooths the measurement first: none
                       (default), 1/N octave, or var (1/48 octave up to 100
                       Hz widening to 1/3 octave from 10 kHz). --keep N
                       keeps biquad N as the Q line (or X23/X24 line) of
                       --keep-eq FILE holds it (printed as a Q line) and
                       fits the other. The report (each biquad, the level,
                       the error and largest deviation before and after,
                       the level change, the largest boost, warnings) goes
                       to stderr, or after the lines on stdout with
                       --report. A refused fit exits 2 with the reason.
                       Touches no adapter.
  export --format c|i2ctransfer|json|cfg [--from FILE] [--reset]
         [--delay-ms N] [-o OUT]
                       Print what to write, in order, to bring a chip from
                       reset to the configuration: the registers read from
                       the chip (with --from, FILE's register lines; no
                       adapter then) in the order and with the byte counts
                       Save As writes them, framed as load frames them (0x0F
                       all ones first, all zeros last, not written between),
                       each one I2C write. --reset puts a reset pulse first,
                       --delay-ms N a wait of N ms before the first write.
                       c: a C99 header with a record table and the function
                       that walks it; i2ctransfer: a shell script, the bus
                       its argument; json: the entries for other tools; cfg:
                       a configuration file. -o OUT writes OUT whole or not
                       at all. An unknown format or a FILE that cannot be
                       read exits 2 and writes nothing.
  render IN OUT [--config FILE] [--input-map SLOT=N,...] [--format F]
      [--arithmetic chip|reference]
                       Play the audio file IN through the audio path the
                       registers set (the adapter's registers, read first;
                       with --config, FILE loaded into a reset simulated
                       board instead, the adapter untouched) and write the
                       six PWM outputs, PWM1 to PWM6, to OUT, whose name
                       gives its type (.wav, .flac, .aiff, ...). IN's
                       channels go to the slots SDIN1L, SDIN1R, ... SDIN4R
                       in order, or as --input-map names them (channels
                       from 1: SDIN2L=1,SDIN2R=2; unnamed slots are silent).
                       --format: pcm16, pcm24 (default), pcm32 or float.
                       --arithmetic reference computes in 64-bit floating
                       point instead of the chip's fixed point. A note on
                       stderr names each setting the model passes no signal
                       through. Refused (status 2, nothing written): IN not
                       audio, a rate the chip does not take, more channels
                       than slots without --input-map.
  import-eq FILE --fs HZ
                       Read another EQ program's filter file (a parametric
                       EQ text: "Filter 1: ON PK Fc 45 Hz Gain -6.0 dB Q
                       5.00", also a room-EQ program's "Filter Settings
                       file"; a biquad list: biquad1, b0=..., a2=...; or a
                       CamillaDSP YAML filters: map), design each filter at
                       HZ through the designer and print the EQ file, both
                       biquads, CR LF ended. One or two filters become BQ1
                       and BQ2; more are refit onto the two by the fit, its
                       error reported. The report on stderr says what became
                       of each line; what the chip cannot run (a preamp, a
                       delay, an unsupported type) is named and left out.
  export-eq --format apo|rew|minidsp|camilladsp --fs HZ [EQFILE]
                       Write the two biquads of EQFILE (its Q or X lines),
                       or the chip's BQ1 and BQ2 when no EQFILE is given,
                       as that format: parameters where the EQ file's
                       comments name the design that makes its words (apo
                       and rew hold nothing else), the words' exact
                       coefficients otherwise (minidsp always).
  adapters [--probe] [--json]
                       List the machine's I2C adapters, one a line, tab-
                       separated: bus, kernel name, driver, USB port, USB
                       serial number ("-" where an adapter has none). --probe
                       adds whether a chip answers at 0x1B: chip, no chip or
                       error: REASON (register 0x00 is read). --json prints
                       one JSON object a line instead.
  batch (--adapter ADAPTER)... [--all-usb] [--log DIR] COMMAND [ARGUMENT...]
                       Run COMMAND (load, verify, dump, get, set, reset or any
                       other that talks to the chip) on every board at once,
                       each with its own adapter and link, and print one JSON
                       line per board as it ends: adapter, bus, usb, serial,
                       command, arguments, file and file_sha256 (load and
                       verify), result (ok, differs, refused, failed), exit,
                       differences (verify) or output and output_sha256, ms,
                       error. A board that fails does not stop the others.
                       --all-usb adds every adapter on USB (by serial number
                       where it is unique, else by port); --log DIR also
                       appends each record to DIR/SERIAL.jsonl. Exit 0 when
                       every board succeeded, 1 when any failed.

Options:
  --adapter ADAPTER    The adapter, in one of the forms below (default sim).
                       sim,state=FILE starts the simulated board from FILE
                       when it exists and writes its registers back to FILE
                       when the run ends (if they changed); its reset line is
                       not wired. Runs on one FILE take turns; one that waits
                       more than 5 s for another (Tessavo's window, say) exits
                       3 naming it. usb= and serial= are looked up again at
                       every connection; a form that fits no adapter or
                       several exits 3 naming the candidates.
  --map FILE           The register map (default: QXA2740.addr in the current
                       directory, else the installed one).
  --help               Print this text and exit.
  --version            Print the version and exit.
  --probe, --json      adapters: see above.
  --all-usb, --log DIR batch: see above.

Adapters:
@ADAPTER_FORMS@

REG may also be a register's name as the map gives it, in quotes, case
ignored ("Master Volume"). Fields and their meanings come from the chip
description QXA2740.yaml in the current directory, else the installed one,
else the one built in; one that cannot be read stops get --fields, set by
field and describe with its file, line and reason (status 2).

REG, BYTE, FIRST and LAST are hexadecimal, with or without 0x; the design,
fit and filter file numbers are decimal with "." as the decimal point,
whatever the locale. Files with NUL bytes (binary files) are refused; a measurement that
is UTF-16, compressed or binary is refused as such.

Exit status:
  0  success
  1  verify found a difference, or a board of a batch failed
  2  usage error (a design refused included), or a file that cannot be read
  3  the adapter or the chip failed, the board state could not be locked or written, or a signal ended the run
  4  standard output (or export's OUT) could not be written
)";

// Ends a run with its exit status; the message goes to stderr.
struct TStop {
    // One of TTessavoCli's exit values; Run returns it unchanged.
    int status;
    std::string message;
    bool hint = false;   // point at --help
};

// Because these functions do not return, callers can check an optional, call one of them and use
// the value on the next line without a return in between. Nothing is printed at the throw.
[[noreturn]] void Usage(const std::string& message) { throw TStop{TTessavoCli::kUsage, message, true}; }
// Status 2 without the pointer to --help: the command was well formed.
[[noreturn]] void Refused(const std::string& message) { throw TStop{TTessavoCli::kUsage, message}; }
// Status 3: the command was fine but the adapter, the chip or the saving of the board state was
// not.
[[noreturn]] void Failed(const std::string& message) { throw TStop{TTessavoCli::kAdapterFailed, message}; }
[[noreturn]] void OutputFailed(const std::string& message) { throw TStop{TTessavoCli::kOutputFailed, message}; }

// What the program says on stderr besides a failure.
void Warn(std::ostream& err, const std::string& message) { err << kProgram << ": " << message << '\n'; }
// One or two hex digits, with or without 0x.
std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    // The prefix goes only when something follows it. "0x1B" becomes "1B", but a bare "0x" keeps
    // its two characters and is refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    // With two digits at most the value stays within 0 to 255, so the cast below loses nothing:
    // "1B" gives 1 * 16 + 11 = 27.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + HexDigitValue(c);
    }
    return static_cast<std::uint8_t>(value);
}

// what is the placeholder name used in the help text, such as FIRST or BYTE, so that the message
// tells which argument was wrong.
std::uint8_t HexArgument(const std::string& text, const char* what) {
    const auto value = ParseHexByte(text);
    if (!value) Usage(std::string("bad ") + what + " '" + text + "': two hex digits at most, with or without 0x");
    return *value;
}

// The window's readers take any bytes; here a binary file is refused before
// its bytes reach the chip as register values.
std::string ReadFileOrStop(const std::string& path, const char* what) {
    std::string text, why;
    if (!ReadRegularFile(path, text, why)) Refused(std::string("cannot read the ") + what + " " + path + ": " + why);
    if (const std::string binary = BinaryFileReason(text); !binary.empty())
        Refused(std::string("cannot read the ") + what + " " + path + ": " + binary);
    return text;
}

// ParseOptions tries this list before fit's, so --fs is stored in TOptions::design for every
// command; fit and the filter file commands look it up there.
constexpr std::string_view kDesignOptions[] = {"--fs", "--f0", "--q", "--slope", "--gain", "--biquad"};
// fit's own; it shares --fs with design.
constexpr std::string_view kFitOptions[] = {"--band",  "--target",       "--max-boost", "--keep",          "--keep-eq",
                                            "--level", "--filter-boost", "--smooth",    "--no-boost-below"};

// What ParseOptions found, sorted by the command each option belongs to, so that Run can tell when
// one was given to the wrong command. In the maps a repeated option keeps its last value;
// exportOptions keeps repeats in the order given. TSession holds a reference to this, so it must
// outlive the session.
struct TOptions {
    std::string adapter = "sim";
    std::optional<std::string> map;
    std::map<std::string, std::string, std::less<>> design;   // design's options by name
    std::map<std::string, std::string, std::less<>> fit;      // fit's own
    std::map<std::string, std::string, std::less<>> render;   // render's own
    std::map<std::string, std::string, std::less<>> eqFile;   // export-eq's --format
    bool adapterGiven = false;
    bool report = false;                       // fit's --report
    std::vector<std::string> words;            // the command and its arguments
    std::vector<std::string> exportOptions;    // export's own, as TakeExportOption took them
    std::optional<std::size_t> ownOptionsAt;   // where a command with options of its own is
    bool help = false;
    bool version = false;
    bool fields = false;   // get --fields
};

// The design (or fit) option a names, as "--q" or "--q=0.5".
template <std::size_t N>
std::optional<std::string_view> NamedOption(const std::string& a, const std::string_view (&names)[N]) {
    // The character after the name must be "=", which keeps a name from matching a longer one:
    // "--keep-eq" starts with "--keep" but goes on with "-".
    for (std::string_view name : names)
        if (a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=')) return name;
    return std::nullopt;
}

// A whole decimal number with "." as the point, whatever the locale.
double DecimalArgument(const std::string& name, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text has to be used up, so "1,5" and "48k" are refused, as is an empty value.
    // from_chars takes no leading plus sign either.
    if (text.empty() || ec != std::errc() || ptr != end) Usage("bad " + name + " '" + text + "': a decimal number");
    return value;
}

// design: no map, no adapter; the designer window's core, its refusals and
// its quantisation warning (on stderr, the lines still printed).
int Design(const TOptions& o, std::ostream& out, std::ostream& err) {
    if (o.words.size() != 2) Usage("design takes one TYPE");
    const auto type = BiquadTypeFromName(o.words[1]);
    if (!type) Usage("unknown biquad type '" + o.words[1] + "'");
    TDesignRequest request;
    request.type = *type;
    // A missing optional value leaves the field alone, so the defaults are those TDesignRequest
    // starts with.
    const auto number = [&](const char* name, double& into, bool required) {
        const auto it = o.design.find(name);
        if (it != o.design.end())
            into = DecimalArgument(name, it->second);
        else if (required)
            Usage(std::string("design needs ") + name);
    };
    number("--fs", request.fs, true);
    number("--f0", request.f0, true);
    number("--q", request.q, false);
    number("--slope", request.slope, false);
    number("--gain", request.gainDb, false);
    // A value the type does not read is ignored, as the designer window
    // ignores its disabled fields, but a script should hear of it.
    const std::pair<const char*, bool> readByType[] = {{"--q", ShapeValueOf(*type) == TShapeValue::Q},
                                                       {"--slope", ShapeValueOf(*type) == TShapeValue::Slope},
                                                       {"--gain", UsesGain(*type)}};
    // Checked by whether the option was given, not by its value, so giving the default explicitly
    // also warns.
    for (const auto& [name, read] : readByType)
        if (!read && o.design.contains(name))
            Warn(err, std::string(BiquadTypeName(*type)) + " does not use " + name + ": ignored");
    int biquad = 1;
    if (const auto it = o.design.find("--biquad"); it != o.design.end()) {
        if (it->second != "1" && it->second != "2") Usage("bad --biquad '" + it->second + "': 1 or 2");
        // Such a type always prints Q1 and Q2, so a choice between them is refused and not
        // ignored.
        if (FillsBothBiquads(*type)) Usage(o.words[1] + " fills both biquads: --biquad does not apply");
        biquad = it->second[0] - '0';
    }
    const TDesignResult result = DesignBiquad(request);
    if (!result.ok()) Refused("cannot design " + DescribeDesign(request) + ": " + result.refusal);
    std::string text;
    // Two results are numbered by position, giving Q1 and Q2; a single one takes the number from
    // --biquad. A peaking design with --biquad 2 therefore prints one Q2 line.
    for (std::size_t i = 0; i < result.biquads.size(); ++i)
        text += EqFileLine(result.biquads.size() > 1 ? static_cast<int>(i) + 1 : biquad, result.biquads[i].bytes) +
                "\r\n";   // a line as the EQ file holds it
    out << text;
    // The lines are already on out and the status stays 0: this warning informs but does not fail
    // the run.
    if (const std::string warning = QuantisationWarning(ReportQuantisation(result.biquads, request.fs));
        !warning.empty())
        err << kProgram << ": warning: " << DescribeDesign(request) << ": " << warning << '\n';
    return TTessavoCli::kOk;
}

// fit: no map, no adapter; the designer window's fit, its refusals and its
// words.
int Fit(const TOptions& o, std::ostream& out, std::ostream& err) {
    if (o.words.size() != 2) Usage("fit takes one MEASUREMENT");
    // --fs is the one option shared with design, so any other entry in that map was given to the
    // wrong command.
    for (const auto& [name, text] : o.design)
        if (name != "--fs") Usage(name + " belongs to design");
    const auto fsOption = o.design.find("--fs");
    if (fsOption == o.design.end()) Usage("fit needs --fs");
    // Null means not given; the fields of the request then keep their defaults. The pointer leads
    // into o.fit.
    const auto option = [&](const char* name) -> const std::string* {
        const auto it = o.fit.find(name);
        return it == o.fit.end() ? nullptr : &it->second;
    };
    std::string note;
    const auto readResponse = [&note](const std::string& path, const char* what) {
        TMeasurementRead read = ReadMeasurementFile(path);
        if (!read.ok()) Refused(std::string("cannot read the ") + what + " " + read.error);
        // Notes from the measurement and the target are collected in one string, joined by "; ",
        // and go into the report further down.
        if (!read.note.empty()) note += (note.empty() ? "" : "; ") + std::string(what) + " " + read.note;
        return read.measurement;
    };

    TFitRequest request;
    request.fs = DecimalArgument("--fs", fsOption->second);
    if (const std::string* band = option("--band")) {
        // "20:250" splits into 20 and 250. A missing side, as in ":250", leaves an empty text,
        // which DecimalArgument refuses.
        const std::size_t colon = band->find(':');
        if (colon == std::string::npos) Usage("bad --band '" + *band + "': LO:HI in Hz");
        request.lowHz = DecimalArgument("--band", band->substr(0, colon));
        request.highHz = DecimalArgument("--band", band->substr(colon + 1));
    }
    if (const std::string* boost = option("--max-boost")) request.maxBoostDb = DecimalArgument("--max-boost", *boost);
    if (const std::string* boost = option("--filter-boost"))
        request.filterBoostDb = DecimalArgument("--filter-boost", *boost);
    if (const std::string* level = option("--level")) request.levelDb = DecimalArgument("--level", *level);
    if (const std::string* below = option("--no-boost-below"))
        request.noBoostBelowHz = DecimalArgument("--no-boost-below", *below);
    if (const std::string* smooth = option("--smooth")) {
        std::string why;
        const auto smoothing = ParseSmoothing(*smooth, why);
        if (!smoothing) Usage("bad --smooth '" + *smooth + "': " + why);
        request.smoothing = *smoothing;
    }
    const std::string* keep = option("--keep");
    const std::string* keepEq = option("--keep-eq");
    // --keep and --keep-eq only make sense together, so each is refused without the other, before
    // any file is read.
    if (keep && *keep != "1" && *keep != "2") Usage("bad --keep '" + *keep + "': 1 or 2");
    if (keep && !keepEq) Usage("--keep needs --keep-eq FILE");
    if (keepEq && !keep) Usage("--keep-eq needs --keep 1|2");

    request.measurement = readResponse(o.words[1], "measurement");
    if (const std::string* target = option("--target")) request.target = readResponse(*target, "target");
    std::string keptLine;
    if (keep) {
        // The value was checked to be "1" or "2", so the digit subtraction gives exactly 1 or 2,
        // and number - 1 is a valid index below.
        const int number = (*keep)[0] - '0';
        const std::string text = ReadFileOrStop(*keepEq, "EQ file");
        std::string why;
        const auto bytes = EqFileBiquadBytes(text, number, why, &keptLine);
        if (!bytes) Refused("cannot keep biquad " + *keep + " from " + *keepEq + ": " + why);
        // A register line (X23, X24) keeps its bytes as the Q line the
        // output holds.
        if (keptLine.empty() || (keptLine[0] != 'Q' && keptLine[0] != 'q')) keptLine = EqFileLine(number, *bytes);
        // Marks this biquad as fixed and hands over its bytes, so the fit works with it in place.
        // The output loop reads the same flag to choose between a new line and the kept one.
        request.fitted[std::size_t(number - 1)] = false;
        request.kept[std::size_t(number - 1)] = *bytes;
    }

    // FitBiquads does not throw a TStop; its refusal comes back in the result and is turned into
    // status 2 here.
    const TFitResult result = FitBiquads(request);
    if (!result.ok()) Refused("cannot fit " + o.words[1] + ": " + result.refusal);
    std::string text;
    // Both lines are always printed, Q1 first. With --keep 1 the first is keptLine and the second
    // is the fitted biquad.
    for (std::size_t i = 0; i < 2; ++i)
        text += (request.fitted[i] ? EqFileLine(static_cast<int>(i) + 1, result.biquads[i].biquad.bytes) : keptLine) +
                "\r\n";
    std::string report;
    for (const std::string& line : FitReportLines(request, result, note)) report += line + '\n';
    // The filter lines go out first, so with --report they still lead on standard output and the
    // report follows them.
    out << text;
    (o.report ? out : err) << report;
    return TTessavoCli::kOk;
}

// Sorts each argument into its place in one pass. Options may stand before or after the command's
// name, so at this stage none is checked against the command; Run does that once the name is
// known. The pass ends early at "--" or at the name of a command that reads its own options.
TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Gives the value in either spelling: "--map=x" yields "x" from the same argument, while
        // "--map" followed by "x" takes the next argument and moves i past it. "--map=" yields an
        // empty text, which each option judges for itself. It must be called at most once per
        // argument, since it may advance i.
        const auto value = [&](const std::string& name) -> std::string {
            if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0)
                return a.substr(name.size() + 1);
            if (i + 1 >= args.size()) Usage(name + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--fields") {
            o.fields = true;
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--adapter" || a.starts_with("--adapter=")) {
            o.adapter = value("--adapter");
            o.adapterGiven = true;
            if (o.adapter.empty()) Usage("--adapter needs a value");   // not the default in disguise
        } else if (a == "--map" || a.starts_with("--map=")) {
            o.map = value("--map");
        } else if (const auto name = NamedOption(a, kDesignOptions)) {
            o.design[std::string(*name)] = value(std::string(*name));
        } else if (const auto fitName = NamedOption(a, kFitOptions)) {
            o.fit[std::string(*fitName)] = value(std::string(*fitName));
        } else if (std::string missing; TakeExportOption(args, i, o.exportOptions, missing)) {
            // TakeExportOption also returns true when it knew the option but found no value, so
            // the message has to be looked at here.
            if (!missing.empty()) Usage(missing);
        } else if (const auto renderName = NamedOption(a, kRenderOptionNames)) {
            o.render[std::string(*renderName)] = value(std::string(*renderName));
        } else if (a == "--") {
            // Everything after "--" is a word, even when it starts with a dash, so a file named
            // "-x" can be given.
            o.words.insert(o.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            // A single "-" is too short to count as an option and becomes a word.
            Usage("unknown option '" + a + "'");
        } else {
            o.words.push_back(a);
            // Only the first word can be a command, so a file called "batch" given as an argument
            // does not stop the parse.
            if (o.words.size() == 1 && cli::TakesOwnOptions(a)) {
                // The index counts in args, not in words, because the whole argument list is
                // handed on. Options after this point have not been looked at.
                o.ownOptionsAt = i;
                break;
            }
        }
    }
    // --format is export's, export-eq's and render's: export's option list
    // takes it, and it goes to the command given.
    if (!o.words.empty() && (o.words.front() == "render" || o.words.front() == "export-eq"))
        if (auto format = TakeExportFormat(o.exportOptions))
            (o.words.front() == "render" ? o.render : o.eqFile)["--format"] = std::move(*format);
    // What is still in exportOptions now belongs to export alone; Run refuses it for any other
    // command, for instance --reset given to render.
    return o;
}

// One run against a board: it holds the chip session, the register image and the chip description.
// Use an object for a single Run or a single ReadBiquads, since both close the session at the end.
// It keeps references to the options, the environment and err, which must outlive it.
class TSession {
public:
    TSession(const TOptions& options, const TCliEnvironment& environment, std::ostream& err)
        : options(options), environment(environment), err(err) {
        if (environment.endOnSignals) session.EndOnSignals(true);
    }

    // The board state is written back whatever the command's outcome; a
    // state that cannot be written fails the run.
    int Run(std::ostream& out) {
        // Runs the command, then closes the session on the normal path and on a TStop alike.
        int status = TTessavoCli::kOk;
        try {
            status = Command(out);
        } catch (TStop& stop) {
            // The exception is caught by non-const reference, so the added line is part of the
            // object that throw; passes on. The status stays that of the first failure, and a
            // failed write-back is only mentioned after it.
            if (const std::string failure = WriteBackState(); !failure.empty())
                stop.message += "\n" + std::string(kProgram) + ": " + failure;
            throw;
        }
        // The command itself succeeded here, so a state that could not be saved becomes the run's
        // failure, with status 3.
        if (const std::string failure = WriteBackState(); !failure.empty()) Failed(failure);
        return status;
    }

private:
    // Each branch follows the same order: check the arguments, load the map, connect, transfer,
    // ask for a bus error, print. A mistake in the command line is thus found before the board is
    // touched, and output appears only after the transfers went through; verify is the exception
    // and prints what it found first.
    int Command(std::ostream& out) {
        const std::string& command = options.words.front();
        // The command's name is not counted, so arg(1) is the first argument and arg(argc) the
        // last. "set 07 FF" has three words and argc 2. Run has made sure that there is at least
        // one word.
        const std::size_t argc = options.words.size() - 1;
        const auto arg = [&](std::size_t i) -> const std::string& { return options.words[i]; };
        if (command == "dump") {
            if (argc > 2) Usage("dump takes at most FIRST and LAST");
            const std::uint8_t first = argc > 0 ? HexArgument(arg(1), "FIRST") : 0x00;
            const std::uint8_t last = argc > 1 ? HexArgument(arg(2), "LAST") : 0xFF;
            LoadMap();
            Connect();
            // No range and the range 00 to FF are different requests, so argc decides and not the
            // values: "dump 00" takes the ranged form.
            const std::string text = argc == 0 ? session.Dump() : session.Dump(first, last);
            // The text is held back until the bus is known to be fine, so a failed read does not
            // leave a partial file on out.
            CheckBus();
            out << text;
            return TTessavoCli::kOk;
        }
        if (command == "load" || command == "verify") {
            if (argc != 1) Usage(command + " takes one FILE");
            const std::string text = ReadFileOrStop(arg(1), "configuration file");
            LoadMap();
            TRegisterLines lines;
            // Both commands need the file to hold register lines of the map, and it is refused
            // before an adapter is opened. Only verify goes on to use lines; load sends from the
            // text.
            if (const auto refused = session.RegisterLines(arg(1), text, command == "verify", lines))
                Refused(refused->message);
            if (command == "verify") return Verify(lines, out);
            Connect();
            session.Load(text);
            CheckBus();
            return TTessavoCli::kOk;
        }
        if (command == "get") {
            if (argc != 1) Usage("get takes one REG");
            const std::uint8_t sub = RegisterArgument(arg(1));
            LoadMap();
            // Called for its refusal only; the count is not needed to read.
            MappedCount(sub);
            // The description is checked before connecting, so a missing or mismatched one stops
            // the command without a transfer.
            const TRegisterDescription* described = options.fields ? DescribedRegister(sub) : nullptr;
            Connect();
            const auto bytes = session.ReadRegister(sub);
            CheckBus();
            if (described)
                out << FieldLines(*described, bytes);
            else
                out << HexText(bytes) << '\n';
            return TTessavoCli::kOk;
        }
        if (command == "set") {
            if (argc < 1) Usage("set takes REG and its bytes");
            const std::uint8_t sub = RegisterArgument(arg(1));
            // The first argument after REG decides the form. Mixing them is refused either way:
            // "set 07 volume=0 FF" by ApplyFieldAssignments, "set 07 FF volume=0" by HexArgument.
            if (argc > 1 && IsFieldAssignment(arg(2))) return SetFields(sub);
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 2; i <= argc; ++i) bytes.push_back(HexArgument(arg(i), "BYTE"));
            LoadMap();
            const std::uint32_t n = MappedCount(sub);
            // Only whole registers are written. With no byte at all the list is empty, and this
            // comparison refuses it for a register of one byte or more.
            if (bytes.size() != n)
                Usage("register " + HexText(sub, HexCase::Upper, "0x") + " takes " + std::to_string(n) +
                      (n == 1 ? " byte, not " : " bytes, not ") + std::to_string(bytes.size()));
            Connect();
            session.WriteRegister(sub, bytes);
            CheckBus();
            return TTessavoCli::kOk;
        }
        if (command == "describe") {
            if (argc > 1) Usage("describe takes at most one REG");
            const TChipDescription& description = Description();
            if (argc == 0) {
                out << DescribeChip(description);
                return TTessavoCli::kOk;
            }
            // Text that reads as a hex byte is taken as a sub-address and is not tried as a name.
            // This lookup uses the description alone, so no map is loaded.
            const auto hex = ParseHexByte(arg(1));
            const TRegisterDescription* reg = hex ? description.Find(*hex) : description.FindByName(arg(1));
            if (!reg) Usage("register '" + arg(1) + "' is not in the chip description");
            out << DescribeRegister(*reg);
            return TTessavoCli::kOk;
        }
        if (command == "reset") {
            if (argc != 0) Usage("reset takes no arguments");
            LoadMap();
            Connect();
            // Reset returns its own failure, so no separate bus check follows.
            if (const auto failure = session.Reset()) Failed(failure->message);
            return TTessavoCli::kOk;
        }
        if (command == "export") {
            // The callbacks let RunExport use this session's steps without knowing TStop. The last
            // three always throw, as RunExport expects, and the exception passes through it to
            // Run, which still closes the session.
            const TExportContext context{session,
                                         [this] { LoadMap(); },
                                         [this] { Connect(); },
                                         [this] { CheckBus(); },
                                         [](const std::string& m) { Usage(m); },
                                         [](const std::string& m) { Refused(m); },
                                         [](const std::string& m) { OutputFailed(m); }};
            return RunExport({options.words.begin() + 1, options.words.end()}, options.exportOptions, context, out);
        }
        if (command == "render") {
            if (argc != 2) Usage("render takes IN and OUT");
            LoadMap();
            // Connect stops the run itself when the adapter fails.
            const auto connect = [this] {
                Connect();
                return std::optional<std::string>();
            };
            const TRenderOutcome outcome = RunRender({arg(1), arg(2), options.render, options.adapterGiven}, session,
                                                     connect, err);
            // RunRender's result becomes a TStop so that it takes the same way out as other
            // failures; the hint stays off.
            if (outcome.status != TTessavoCli::kOk) throw TStop{outcome.status, outcome.message};
            return TTessavoCli::kOk;
        }
        Usage("unknown command '" + command + "'");
    }

    // A sub-address in hex, or a register name of the map (case ignored).
    // Short texts stay hex attempts, so a typo in one reads as before.
    std::uint8_t RegisterArgument(const std::string& text) {
        // "1B" is a sub-address, and "0x1G" with its four characters is reported as bad hex.
        // "Master Volume" is longer and goes to the name lookup. A name of four characters or
        // fewer is therefore not looked up here.
        if (const auto sub = ParseHexByte(text); sub || text.size() <= 4) return HexArgument(text, "REG");
        // Names can be found only once the map is loaded. The commands load it again afterwards,
        // so LoadMap may run twice in one run.
        LoadMap();
        if (const auto sub = session.FindRegister(text)) return *sub;
        Usage("no register named '" + text + "' in the register map");
    }

    // The description, read once; one that cannot be read stops the command.
    const TChipDescription& Description() {
        // Kept for the life of the object and not replaced once set, so the references and
        // register pointers taken from it stay valid through a command.
        if (!description) {
            TDescriptionRead read = LoadChipDescription(environment.installedMap);
            if (!read.description) Refused("cannot read the chip description " + read.error);
            description = std::move(*read.description);
        }
        return *description;
    }
    // Finds a register whose fields can be applied to the chip's bytes, or stops the command. The
    // map must be loaded first, since its byte count is compared with the description's width.
    const TRegisterDescription* DescribedRegister(std::uint8_t sub) {
        const TRegisterDescription* reg = Description().Find(sub);
        if (!reg || reg->fields.empty())
            Refused("register " + HexText(sub, HexCase::Upper, "0x") + " has no fields in the chip description");
        // Fields count from the last byte: against another width they would
        // name other bits.
        if (const std::uint32_t n = image.GetByteCountOf(sub); n != reg->width)
            Refused("register " + HexText(sub, HexCase::Upper, "0x") + " is " + std::to_string(n) +
                    " byte(s) in the register map but " + std::to_string(reg->width) + " in the chip description");
        return reg;
    }

    // set REG FIELD=VALUE...: the register read, only those fields changed,
    // written back whole.
    int SetFields(std::uint8_t sub) {
        LoadMap();
        MappedCount(sub);
        const TRegisterDescription* reg = DescribedRegister(sub);
        std::vector<std::string> assignments(options.words.begin() + 2, options.words.end());
        std::string why;
        // The assignments are tried on a zeroed buffer of the register's size, which finds an
        // unknown field or a bad value while the chip is still untouched.
        std::vector<std::uint8_t> probe(image.GetByteCountOf(sub), 0);
        if (!ApplyFieldAssignments(*reg, assignments, probe, why)) Usage(why);   // before any transfer
        Connect();
        std::vector<std::uint8_t> bytes = session.ReadRegister(sub);
        // This check must stay between the read and the write: without it, bytes from a failed
        // read would be changed and written back to the register.
        CheckBus();
        // The result needs no check: whether an assignment is accepted depends on the register and
        // its text, not on the bytes, and the probe took the same list.
        ApplyFieldAssignments(*reg, assignments, bytes, why);
        session.WriteRegister(sub, bytes);
        CheckBus();
        return TTessavoCli::kOk;
    }

public:
    // BQ1's and BQ2's registers as the chip holds them; the board state is
    // written back (unchanged) as after any command.
    std::array<std::array<std::uint8_t, 20>, 2> ReadBiquads() {
        std::array<std::array<std::uint8_t, 20>, 2> biquads{};
        LoadMap();
        Connect();
        for (std::size_t i = 0; i < 2; ++i) {
            // The two registers are neighbours: i = 0 gives 0x23 for BQ1 and i = 1 gives 0x24 for
            // BQ2.
            const std::uint8_t sub = std::uint8_t(0x23 + i);
            const auto bytes = session.ReadRegister(sub);
            CheckBus();
            // The copy below fills a fixed array of 20 bytes, so a map that gives the register
            // another size must be refused before it.
            if (bytes.size() != biquads[i].size())
                Refused("register " + HexText(sub, HexCase::Upper, "0x") + " holds " + std::to_string(bytes.size()) +
                        " bytes in the register map, not 20");
            std::copy(bytes.begin(), bytes.end(), biquads[i].begin());
        }
        // This path does not go through Run, so it has to close the session itself.
        if (const std::string failure = WriteBackState(); !failure.empty()) Failed(failure);
        return biquads;
    }

private:
    // Empty when written (or nothing to write), else why not.
    std::string WriteBackState() {
        const auto failure = session.Close();
        return failure ? failure->message : std::string();
    }

    // A map that cannot be loaded gives status 2, like any other unusable file. It must come
    // before MappedCount, DescribedRegister and the commands' transfers, which rely on the map's
    // registers and sizes.
    void LoadMap() {
        if (const auto failure = session.LoadMap(TChipSession::FindMap(options.map, environment.installedMap)))
            Refused(failure->message);
    }

    // Besides giving the register's size it acts as a gate: a sub-address that the map lacks ends
    // the command here.
    std::uint32_t MappedCount(std::uint8_t sub) const {
        if (image.FindIndex(sub) == -1)
            Usage("register " + HexText(sub, HexCase::Upper, "0x") + " is not in the register map");
        return image.GetByteCountOf(sub);
    }

    // Opens the link in two steps with different statuses. An adapter text from which no transport
    // can be made is refused with status 2; a transport that was made but does not connect fails
    // with status 3. The environment's own factory, when set, replaces the normal one and puts its
    // reason into the same message.
    void Connect() {
        TSessionFailure failure;
        std::unique_ptr<ITransport> transport = environment.makeTransport
                                                    ? environment.makeTransport(options.adapter, failure.message)
                                                    : TChipSession::MakeAdapter(options.adapter, failure);
        if (!transport) Refused(failure.message);
        // A capture of one record: the call that failed, for the message.
        session.Attach(std::move(transport), 1, true);
        if (const auto failed = session.Connect()) Failed(failed->message);
    }

    // Dump, Load, ReadRegister and WriteRegister are used here without looking for an error in
    // what they return. A caller must call this after them and before it trusts the bytes or
    // reports success.
    void CheckBus() {
        if (const auto failure = session.BusFailure()) Failed(failure->message);
    }

    int Verify(const TRegisterLines& lines, std::ostream& out) {
        // The description is read after the comparison and only if something differs, so trouble
        // with it costs the field lines and a warning, not the result.
        Connect();
        std::optional<TSessionFailure> failure;
        const auto differences = session.Verify(lines, failure);
        // Field lines only with a description; verify's own lines stand
        // without. A run that finds nothing stays quiet whatever the file.
        TDescriptionRead read;
        if (!differences.empty()) read = LoadChipDescription(environment.installedMap);
        if (!differences.empty() && !read.description)
            Warn(err, "fields not shown: cannot read the chip description " + read.error);
        for (const TRegisterDifference& d : differences) {
            out << HexText(d.subAddress, HexCase::Upper, "0x") << ' ' << d.name << ": file " << HexText(d.file)
                << " chip " << HexText(d.chip) << '\n';
            // Fields are shown only when the description's width matches the number of bytes
            // compared; otherwise they would point at other bits. The byte line above is printed
            // regardless.
            if (read.description)
                if (const TRegisterDescription* reg = read.description->Find(d.subAddress);
                    reg && reg->width == d.file.size())
                    out << FieldDifferenceLines(*reg, d.file, d.chip);
        }
        // Looked at only now, so differences found before the link failed are still printed. The
        // failure then outranks them: the run ends with status 3, not 1.
        if (failure) Failed(failure->message);
        return differences.empty() ? TTessavoCli::kOk : TTessavoCli::kDiffers;
    }

    const TOptions& options;
    const TCliEnvironment& environment;
    std::ostream& err;
    std::optional<TChipDescription> description;
    TChipSession session;
    // Refers into session, so it must stay declared after it: members are initialised in the order
    // of declaration.
    TConfigDataUnit& image = session.Image();
};

// Translates the parsed options into what the filter file commands take. --fs and --format have
// places of their own, and any other option goes into others to be refused by name.
int EqFileCommand(const TOptions& o, std::ostream& out, std::ostream& err, const TCliEnvironment& environment) {
    // The session is created only if readBiquads is called, and it is a temporary, so the adapter
    // is released again before the filter file is written. A TStop thrown inside passes through
    // RunEqFileCommand and is reported by Run.
    TEqFileArguments a{o.words, {}, {}, {}, [&] { return TSession(o, environment, err).ReadBiquads(); }};
    for (const auto& [name, value] : o.design) {
        if (name == "--fs")
            a.fs = value;
        else
            a.others.push_back(name);
    }
    for (const auto& [name, value] : o.fit) a.others.push_back(name);
    if (o.report) a.others.emplace_back("--report");
    if (const auto it = o.eqFile.find("--format"); it != o.eqFile.end()) a.format = it->second;
    return RunEqFileCommand(a, out, err);
}

// Standard output that remembers why a write failed, which std::cout forgets.
class TDescriptorBuffer final : public std::streambuf {
public:
    // The whole array is the put area, so characters collect there until it is full or a flush
    // comes. There is no destructor that writes the rest: the owner must flush before letting the
    // buffer go.
    explicit TDescriptorBuffer(int descriptor) : descriptor(descriptor) { setp(buffer, buffer + sizeof buffer); }
    int Error() const { return error; }

protected:
    int_type overflow(int_type c) override {
        // Called when the buffer is full. Draining empties it, so there is room for c afterwards.
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // Gives a value other than eof even when c itself is eof, since returning eof would report
        // a failure.
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        // Writes until nothing is pending, because write may take only a part: if 1000 of 4096
        // bytes go out, p moves on by 1000 and the next turn offers the other 3096. A call
        // interrupted by a signal is repeated. The first other error is kept and ends the loop,
        // and later drains skip the loop altogether.
        for (const char* p = pbase(); p < pptr() && error == 0;) {
            const ssize_t n = ::write(descriptor, p, static_cast<std::size_t>(pptr() - p));
            if (n >= 0)
                p += n;
            else if (errno != EINTR)
                error = errno;
        }
        setp(buffer, buffer + sizeof buffer);   // after a failure the rest is dropped
        return error == 0;
    }

    int descriptor;
    int error = 0;   // errno of the first failed write
    char buffer[4096];
};

}   // namespace

// The text is put together on the first call and kept in a static, so the returned pointer stays
// valid for later callers.
const char* TTessavoCli::HelpText() {
    // The adapter forms come from their one table.
    static const std::string text = [] {
        std::string help = kHelp;
        constexpr std::string_view kMarker = "@ADAPTER_FORMS@\n";
        // The marker must be in kHelp: if find came back with npos, replace would throw
        // std::out_of_range. Its line end is part of the marker, so the table has to supply its
        // own.
        help.replace(help.find(kMarker), kMarker.size(), AdapterFormsTable(2, 21, 79));
        return help;
    }();
    return text.c_str();
}

int TTessavoCli::RunToDescriptor(const std::vector<std::string>& args, int outFd, std::ostream& err,
                                 const TCliEnvironment& environment) {
    TDescriptorBuffer buffer(outFd);
    std::ostream out(&buffer);
    int status = Run(args, out, err, environment);
    // Needed before the error is read: up to 4096 characters may still be waiting, and a full disk
    // or closed pipe might show only when they are written.
    out.flush();
    if (buffer.Error() != 0) {
        Warn(err, std::string("cannot write standard output: ") + std::strerror(buffer.Error()));
        // Only a run that otherwise did its job, with status 0 or 1, changes to 4. A usage error
        // or a failed adapter keeps its own status, as that is the earlier cause.
        if (status == kOk || status == kDiffers) status = kOutputFailed;
    }
    return status;
}

int TTessavoCli::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const TCliEnvironment& environment) {
    try {
        // options lives in this block and outlasts the TSession made from it below.
        const TOptions options = ParseOptions(args);
        // Help and version come before the check for a command, so they work alone and also win
        // when a command is given.
        if (options.help) {
            out << HelpText();
            return kOk;
        }
        if (options.version) {
            out << kProgram << ' ' << TESSAVO_VERSION << '\n';
            return kOk;
        }
        if (options.words.empty()) Usage("no command");
        // Must come before the checks below: these commands parse their own options from args, and
        // the shared parse stopped at their name.
        if (options.ownOptionsAt) return cli::RunOwnOptionCommand(args, *options.ownOptionsAt, out, err, environment);
        // For render and export-eq the --format has already been moved out of this list, so what
        // is left here is foreign to them as well.
        if (!options.exportOptions.empty() && options.words.front() != "export")
            Usage(options.exportOptions.front() + (options.exportOptions.front() == "--format"
                                                       ? " belongs to export, export-eq and render"
                                                       : " belongs to export"));
        if (!options.render.empty() && options.words.front() != "render")
            Usage(options.render.begin()->first + " belongs to render");
        // The checks and commands are in a deliberate order. The filter file commands and fit go
        // first, because they accept --fs or --report and refuse other options of design and fit
        // themselves. After them --report and fit's options are foreign to every command, and
        // after design so are design's own.
        if (IsEqFileCommand(options.words.front())) return EqFileCommand(options, out, err, environment);
        if (options.words.front() == "fit") return Fit(options, out, err);
        if (options.report) Usage("--report belongs to fit");
        if (!options.fit.empty()) Usage(options.fit.begin()->first + " belongs to fit");
        if (options.words.front() == "design") return Design(options, out, err);
        if (!options.design.empty()) Usage(options.design.begin()->first + " belongs to design");
        // The session (and the adapter it opened) ends before the message
        // is written, so a board's state is saved whatever the outcome.
        if (options.fields && options.words.front() != "get") Usage("--fields belongs to get");
        // The session is a temporary, so it is destroyed while a TStop is on its way to the
        // handler below.
        return TSession(options, environment, err).Run(out);
    } catch (const TStop& stop) {
        // Flushed first so that lines already printed, such as verify's differences, come out
        // ahead of the message when both streams go to one place.
        out.flush();
        err << kProgram << ": " << stop.message << '\n';
        if (stop.hint) err << "Try '" << kProgram << " --help'.\n";
        return stop.status;
    }
}
