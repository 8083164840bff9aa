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

#include "core/Conversions.h"
#include "dsp/BiquadDesign.h"
#include "dsp/BiquadFit.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "session/ChipSession.h"

namespace {

constexpr const char* kProgram = "tessavo-cli";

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
                       A FILE with no register line of the map is refused.
  get REG              Print the register's bytes on one line.
  set REG BYTE...      Write the register: exactly as many bytes as the map
                       gives it.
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
      [--keep 1|2 --keep-eq FILE]
                       Fit the two biquads (peaking, low shelf, high shelf or
                       off each) to the measured response in MEASUREMENT (a
                       text export: frequency in Hz and level in dB a line)
                       and print their EQ file lines, Q1 and Q2, CR LF ended.
                       --band defaults to 20:250 (Hz), --max-boost to 0 (dB:
                       cuts only), the target to flat. --keep N keeps biquad N
                       as the Q line of --keep-eq FILE holds it (printed as
                       it was) and fits the other. A refused fit exits 2
                       with the reason. Touches no adapter.

Options:
  --adapter ADAPTER    sim (the simulated board, default), sim,state=FILE,
                       /dev/i2c-N or name=NAME (the adapter i2cdetect -l lists
                       as NAME, or a unique part of it); the last two
                       optionally with ,reset=gpiochipN:LINE. sim,state=FILE
                       starts the simulated board from FILE when it exists and
                       writes its registers back to FILE when the run ends (if
                       they changed); its reset line is not wired. Runs on one
                       FILE take turns; one that waits more than 5 s for
                       another (Tessavo's window, say) exits 3 naming it.
                       sim,latency=MS makes every transfer of the simulated
                       board take MS milliseconds (fractions allowed, up to
                       1000), as a USB adapter does; it goes with state= in
                       either order.
  --map FILE           The register map (default: QXA2740.addr in the current
                       directory, else the installed one).
  --help               Print this text and exit.
  --version            Print the version and exit.

REG, BYTE, FIRST and LAST are hexadecimal, with or without 0x; the design
and fit numbers are decimal with "." as the decimal point, whatever the
locale. Files with NUL bytes (binary files) are refused.

Exit status:
  0  success
  1  verify found a difference
  2  usage error (a design refused included), or a file that cannot be read
  3  the adapter or the chip failed, the board state could not be locked or written, or a signal ended the run
  4  standard output could not be written
)";

// Ends a run with its exit status; the message goes to stderr.
struct TStop {
    int status;
    std::string message;
    bool hint = false;   // point at --help
};

[[noreturn]] void Usage(const std::string& message) { throw TStop{TTessavoCli::kUsage, message, true}; }
// Status 2 without the pointer to --help: the command was well formed.
[[noreturn]] void Refused(const std::string& message) { throw TStop{TTessavoCli::kUsage, message}; }
[[noreturn]] void Failed(const std::string& message) { throw TStop{TTessavoCli::kAdapterFailed, message}; }

// What the program says on stderr besides a failure.
void Warn(std::ostream& err, const std::string& message) { err << kProgram << ": " << message << '\n'; }
// One or two hex digits, with or without 0x.
std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + HexDigitValue(c);
    }
    return static_cast<std::uint8_t>(value);
}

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

constexpr std::string_view kDesignOptions[] = {"--fs", "--f0", "--q", "--slope", "--gain", "--biquad"};
// fit's own; it shares --fs with design.
constexpr std::string_view kFitOptions[] = {"--band", "--target", "--max-boost", "--keep", "--keep-eq"};

struct TOptions {
    std::string adapter = "sim";
    std::optional<std::string> map;
    std::map<std::string, std::string, std::less<>> design;   // design's options by name
    std::map<std::string, std::string, std::less<>> fit;      // fit's own
    std::vector<std::string> words;                           // the command and its arguments
    bool help = false;
    bool version = false;
};

// The design (or fit) option a names, as "--q" or "--q=0.5".
template <std::size_t N>
std::optional<std::string_view> NamedOption(const std::string& a, const std::string_view (&names)[N]) {
    for (std::string_view name : names)
        if (a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=')) return name;
    return std::nullopt;
}

// A whole decimal number with "." as the point, whatever the locale.
double DecimalArgument(const std::string& name, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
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
    for (const auto& [name, read] : readByType)
        if (!read && o.design.contains(name))
            Warn(err, std::string(BiquadTypeName(*type)) + " does not use " + name + ": ignored");
    int biquad = 1;
    if (const auto it = o.design.find("--biquad"); it != o.design.end()) {
        if (it->second != "1" && it->second != "2") Usage("bad --biquad '" + it->second + "': 1 or 2");
        if (FillsBothBiquads(*type)) Usage(o.words[1] + " fills both biquads: --biquad does not apply");
        biquad = it->second[0] - '0';
    }
    const TDesignResult result = DesignBiquad(request);
    if (!result.ok()) Refused("cannot design " + DescribeDesign(request) + ": " + result.refusal);
    std::string text;
    for (std::size_t i = 0; i < result.biquads.size(); ++i)
        text += EqFileLine(result.biquads.size() > 1 ? static_cast<int>(i) + 1 : biquad, result.biquads[i].bytes) +
                "\r\n";   // a line as the EQ file holds it
    out << text;
    if (const std::string warning = QuantisationWarning(ReportQuantisation(result.biquads, request.fs));
        !warning.empty())
        err << kProgram << ": warning: " << DescribeDesign(request) << ": " << warning << '\n';
    return TTessavoCli::kOk;
}

// fit: no map, no adapter; the designer window's fit, its refusals and its
// words.
int Fit(const TOptions& o, std::ostream& out) {
    if (o.words.size() != 2) Usage("fit takes one MEASUREMENT");
    for (const auto& [name, text] : o.design)
        if (name != "--fs") Usage(name + " belongs to design");
    const auto fsOption = o.design.find("--fs");
    if (fsOption == o.design.end()) Usage("fit needs --fs");
    const auto option = [&](const char* name) -> const std::string* {
        const auto it = o.fit.find(name);
        return it == o.fit.end() ? nullptr : &it->second;
    };
    const auto readResponse = [](const std::string& path, const char* what) {
        TMeasurementRead read = ReadMeasurementFile(path);
        if (!read.ok()) Refused(std::string("cannot read the ") + what + " " + read.error);
        return read.measurement;
    };

    TFitRequest request;
    request.fs = DecimalArgument("--fs", fsOption->second);
    if (const std::string* band = option("--band")) {
        const std::size_t colon = band->find(':');
        if (colon == std::string::npos) Usage("bad --band '" + *band + "': LO:HI in Hz");
        request.lowHz = DecimalArgument("--band", band->substr(0, colon));
        request.highHz = DecimalArgument("--band", band->substr(colon + 1));
    }
    if (const std::string* boost = option("--max-boost")) request.maxBoostDb = DecimalArgument("--max-boost", *boost);
    const std::string* keep = option("--keep");
    const std::string* keepEq = option("--keep-eq");
    if (keep && *keep != "1" && *keep != "2") Usage("bad --keep '" + *keep + "': 1 or 2");
    if (keep && !keepEq) Usage("--keep needs --keep-eq FILE");
    if (keepEq && !keep) Usage("--keep-eq needs --keep 1|2");

    request.measurement = readResponse(o.words[1], "measurement");
    if (const std::string* target = option("--target")) request.target = readResponse(*target, "target");
    std::string keptLine;
    if (keep) {
        const int number = (*keep)[0] - '0';
        const std::string text = ReadFileOrStop(*keepEq, "EQ file");
        std::string why;
        const auto bytes = EqFileBiquadBytes(text, number, why, &keptLine);
        if (!bytes) Refused("cannot keep biquad " + *keep + " from " + *keepEq + ": " + why);
        request.fitted[std::size_t(number - 1)] = false;
        request.kept[std::size_t(number - 1)] = *bytes;
    }

    const TFitResult result = FitBiquads(request);
    if (!result.ok()) Refused("cannot fit " + o.words[1] + ": " + result.refusal);
    std::string text;
    for (std::size_t i = 0; i < 2; ++i)
        text += (request.fitted[i] ? EqFileLine(static_cast<int>(i) + 1, result.biquads[i].biquad.bytes) : keptLine) +
                "\r\n";
    out << text;
    return TTessavoCli::kOk;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        } else if (a == "--adapter" || a.starts_with("--adapter=")) {
            o.adapter = value("--adapter");
            if (o.adapter.empty()) Usage("--adapter needs a value");   // not the default in disguise
        } else if (a == "--map" || a.starts_with("--map=")) {
            o.map = value("--map");
        } else if (const auto name = NamedOption(a, kDesignOptions)) {
            o.design[std::string(*name)] = value(std::string(*name));
        } else if (const auto fitName = NamedOption(a, kFitOptions)) {
            o.fit[std::string(*fitName)] = value(std::string(*fitName));
        } else if (a == "--") {
            o.words.insert(o.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            Usage("unknown option '" + a + "'");
        } else {
            o.words.push_back(a);
        }
    }
    return o;
}

class TSession {
public:
    TSession(const TOptions& options, const TCliEnvironment& environment) : options(options), environment(environment) {
        if (environment.endOnSignals) session.EndOnSignals(true);
    }

    // The board state is written back whatever the command's outcome; a
    // state that cannot be written fails the run.
    int Run(std::ostream& out) {
        int status = TTessavoCli::kOk;
        try {
            status = Command(out);
        } catch (TStop& stop) {
            if (const std::string failure = WriteBackState(); !failure.empty())
                stop.message += "\n" + std::string(kProgram) + ": " + failure;
            throw;
        }
        if (const std::string failure = WriteBackState(); !failure.empty()) Failed(failure);
        return status;
    }

private:
    int Command(std::ostream& out) {
        const std::string& command = options.words.front();
        const std::size_t argc = options.words.size() - 1;
        const auto arg = [&](std::size_t i) -> const std::string& { return options.words[i]; };
        if (command == "dump") {
            if (argc > 2) Usage("dump takes at most FIRST and LAST");
            const std::uint8_t first = argc > 0 ? HexArgument(arg(1), "FIRST") : 0x00;
            const std::uint8_t last = argc > 1 ? HexArgument(arg(2), "LAST") : 0xFF;
            LoadMap();
            Connect();
            const std::string text = argc == 0 ? session.Dump() : session.Dump(first, last);
            CheckBus();
            out << text;
            return TTessavoCli::kOk;
        }
        if (command == "load" || command == "verify") {
            if (argc != 1) Usage(command + " takes one FILE");
            const std::string text = ReadFileOrStop(arg(1), "configuration file");
            LoadMap();
            TRegisterLines lines;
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
            const std::uint8_t sub = HexArgument(arg(1), "REG");
            LoadMap();
            MappedCount(sub);
            Connect();
            const auto bytes = session.ReadRegister(sub);
            CheckBus();
            out << HexText(bytes) << '\n';
            return TTessavoCli::kOk;
        }
        if (command == "set") {
            if (argc < 1) Usage("set takes REG and its bytes");
            const std::uint8_t sub = HexArgument(arg(1), "REG");
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 2; i <= argc; ++i) bytes.push_back(HexArgument(arg(i), "BYTE"));
            LoadMap();
            const std::uint32_t n = MappedCount(sub);
            if (bytes.size() != n)
                Usage("register " + HexText(sub, HexCase::Upper, "0x") + " takes " + std::to_string(n) +
                      (n == 1 ? " byte, not " : " bytes, not ") + std::to_string(bytes.size()));
            Connect();
            session.WriteRegister(sub, bytes);
            CheckBus();
            return TTessavoCli::kOk;
        }
        if (command == "reset") {
            if (argc != 0) Usage("reset takes no arguments");
            LoadMap();
            Connect();
            if (const auto failure = session.Reset()) Failed(failure->message);
            return TTessavoCli::kOk;
        }
        Usage("unknown command '" + command + "'");
    }

    // Empty when written (or nothing to write), else why not.
    std::string WriteBackState() {
        const auto failure = session.Close();
        return failure ? failure->message : std::string();
    }

    void LoadMap() {
        if (const auto failure = session.LoadMap(TChipSession::FindMap(options.map, environment.installedMap)))
            Refused(failure->message);
    }

    std::uint32_t MappedCount(std::uint8_t sub) const {
        if (image.FindIndex(sub) == -1)
            Usage("register " + HexText(sub, HexCase::Upper, "0x") + " is not in the register map");
        return image.GetByteCountOf(sub);
    }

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

    void CheckBus() {
        if (const auto failure = session.BusFailure()) Failed(failure->message);
    }

    int Verify(const TRegisterLines& lines, std::ostream& out) {
        Connect();
        std::optional<TSessionFailure> failure;
        const auto differences = session.Verify(lines, failure);
        for (const TRegisterDifference& d : differences)
            out << HexText(d.subAddress, HexCase::Upper, "0x") << ' ' << d.name << ": file " << HexText(d.file)
                << " chip " << HexText(d.chip) << '\n';
        if (failure) Failed(failure->message);
        return differences.empty() ? TTessavoCli::kOk : TTessavoCli::kDiffers;
    }

    const TOptions& options;
    const TCliEnvironment& environment;
    TChipSession session;
    TConfigDataUnit& image = session.Image();
};

// Standard output that remembers why a write failed, which std::cout forgets.
class TDescriptorBuffer final : public std::streambuf {
public:
    explicit TDescriptorBuffer(int descriptor) : descriptor(descriptor) { setp(buffer, buffer + sizeof buffer); }
    int Error() const { return error; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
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

const char* TTessavoCli::HelpText() { return kHelp; }

int TTessavoCli::RunToDescriptor(const std::vector<std::string>& args, int outFd, std::ostream& err,
                                 const TCliEnvironment& environment) {
    TDescriptorBuffer buffer(outFd);
    std::ostream out(&buffer);
    int status = Run(args, out, err, environment);
    out.flush();
    if (buffer.Error() != 0) {
        Warn(err, std::string("cannot write standard output: ") + std::strerror(buffer.Error()));
        if (status == kOk || status == kDiffers) status = kOutputFailed;
    }
    return status;
}

int TTessavoCli::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const TCliEnvironment& environment) {
    try {
        const TOptions options = ParseOptions(args);
        if (options.help) {
            out << kHelp;
            return kOk;
        }
        if (options.version) {
            out << kProgram << ' ' << TESSAVO_VERSION << '\n';
            return kOk;
        }
        if (options.words.empty()) Usage("no command");
        if (options.words.front() == "fit") return Fit(options, out);
        if (!options.fit.empty()) Usage(options.fit.begin()->first + " belongs to fit");
        if (options.words.front() == "design") return Design(options, out, err);
        if (!options.design.empty()) Usage(options.design.begin()->first + " belongs to design");
        // The session (and the adapter it opened) ends before the message
        // is written, so a board's state is saved whatever the outcome.
        return TSession(options, environment).Run(out);
    } catch (const TStop& stop) {
        out.flush();
        err << kProgram << ": " << stop.message << '\n';
        if (stop.hint) err << "Try '" << kProgram << " --help'.\n";
        return stop.status;
    }
}
