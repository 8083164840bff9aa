#include "cli/TessavoCli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "controls/BiquadDesign.h"
#include "core/Conversions.h"
#include "session/ChipSession.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"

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
                       holds.
  load FILE            What File > Load does: register 0x0F all ones, FILE's
                       register lines sent in order (Q1 and Q2 lines are not
                       sent), 0x0F all zeros.
  verify FILE          Read back every register FILE's X lines name and print
                       one line per register that differs:
                       0xNN NAME: file XX XX chip YY YY
  get REG              Print the register's bytes on one line.
  set REG BYTE...      Write the register: exactly as many bytes as the map
                       gives it.
  reset                Pulse the chip's reset line (when the adapter has one),
                       then read every register back.
  design TYPE --fs HZ --f0 HZ [--q Q] [--slope S] [--gain DB] [--biquad 1|2]
                       Print the EQ file line of the designed biquad (Q1 or
                       Q2 and its 20 bytes, CR LF ended as in an EQ file;
                       two lines, Q1 and Q2, for the lr4 types). TYPE: peaking lowshelf highshelf lowpass
                       highpass bandpass notch allpass lr4-lowpass
                       lr4-highpass. --q defaults to 0.7071, --slope to 1,
                       --gain to 0, --biquad to 1. Touches no adapter.

Options:
  --adapter ADAPTER    sim (the simulated board, default), sim,state=FILE,
                       /dev/i2c-N or name=NAME (the adapter i2cdetect -l lists
                       as NAME, or a unique part of it); the last two
                       optionally with ,reset=gpiochipN:LINE. sim,state=FILE
                       starts the simulated board from FILE when it exists and
                       writes its registers back to FILE when the run ends; its
                       reset line is not wired.
  --map FILE           The register map (default: QXA2740.addr in the current
                       directory, else the installed one).
  --help               Print this text and exit.
  --version            Print the version and exit.

REG, BYTE, FIRST and LAST are hexadecimal, with or without 0x; the design
numbers are decimal with "." as the decimal point, whatever the locale.

Exit status:
  0  success
  1  verify found a difference
  2  usage error (a design refused included), or a file that cannot be read
  3  the adapter or the chip failed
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

std::string Hex(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
}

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

std::string ReadFileOrStop(const std::string& path, const char* what) {
    std::string text, why;
    if (!ReadRegularFile(path, text, why)) Refused(std::string("cannot read the ") + what + " " + path + ": " + why);
    return text;
}

constexpr std::string_view kDesignOptions[] = {"--fs", "--f0", "--q", "--slope", "--gain", "--biquad"};

struct TOptions {
    std::string adapter = "sim";
    std::optional<std::string> map;
    std::map<std::string, std::string, std::less<>> design;   // design's options by name
    std::vector<std::string> words;   // the command and its arguments
    bool help = false;
    bool version = false;
};

// The design option a names, as "--q" or "--q=0.5".
std::optional<std::string_view> DesignOption(const std::string& a) {
    for (std::string_view name : kDesignOptions)
        if (a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '='))
            return name;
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

// design: no map, no adapter; the designer window's core and refusals.
int Design(const TOptions& o, std::ostream& out) {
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
        } else if (const auto name = DesignOption(a)) {
            o.design[std::string(*name)] = value(std::string(*name));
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

std::string BytesText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) text += (i ? " " : "") + TwoHexDigits(bytes[i]);
    return text;
}

class TSession {
public:
    TSession(const TOptions& options, const TCliEnvironment& environment)
        : options(options), environment(environment) {}

    int Run(std::ostream& out) {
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
            if (command == "verify") return Verify(text, out);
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
            out << BytesText(bytes) << '\n';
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
                Usage("register " + Hex(sub) + " takes " + std::to_string(n) + (n == 1 ? " byte, not " : " bytes, not ") +
                      std::to_string(bytes.size()));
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

private:
    void LoadMap() {
        if (const auto failure = session.LoadMap(TChipSession::FindMap(options.map, environment.installedMap)))
            Refused(failure->message);
    }

    std::uint32_t MappedCount(std::uint8_t sub) {
        if (image.FindIndex(sub) == -1) Usage("register " + Hex(sub) + " is not in the register map");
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

    int Verify(const std::string& text, std::ostream& out) {
        Connect();
        std::optional<TSessionFailure> failure;
        const auto differences = session.Verify(text, failure);
        for (const TRegisterDifference& d : differences)
            out << Hex(d.subAddress) << ' ' << d.name << ": file " << BytesText(d.file) << " chip "
                << BytesText(d.chip) << '\n';
        if (failure) Failed(failure->message);
        return differences.empty() ? TTessavoCli::kOk : TTessavoCli::kDiffers;
    }

    const TOptions& options;
    const TCliEnvironment& environment;
    TChipSession session;
    TConfigDataUnit& image = session.Image();
};

}  // namespace

const char* TTessavoCli::HelpText() { return kHelp; }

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
        if (options.words.front() == "design") return Design(options, out);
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
