#include "cli/BatchCommand.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/CommandSupport.h"
#include "core/Conversions.h"
#include "link/transports/LinuxI2cTransport.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Commands that touch no chip: nothing to run per board.
constexpr std::string_view kNoChip[] = {"design", "fit", "adapters", "batch"};
// Commands whose first argument is a file they read and send or compare.
constexpr std::string_view kReadsFile[] = {"load", "verify"};

struct TBoard {
    std::string option;
    std::optional<TAdapterInfo> found;   // where the option led at the start
    std::string logName;
};

struct TPlan {
    std::vector<std::string> before;    // options for every run
    std::vector<std::string> command;   // COMMAND ARGUMENT...
    std::vector<std::string> adapters;
    bool allUsb = false;
    std::optional<std::string> logDir;
    bool help = false;   // --help among the batch's options
};

bool IsAdapterOption(const std::string& a) { return a == "--adapter" || a.starts_with("--adapter="); }

// Reads the batch's own options; a usage error's message in error.
std::optional<TPlan> ReadPlan(const std::vector<std::string>& args, std::size_t at, std::string& error) {
    TPlan plan;
    for (std::size_t i = 0; i < at; ++i) {
        if (args[i] == "--adapter" && i + 1 < at)
            plan.adapters.push_back(args[++i]);
        else if (args[i].starts_with("--adapter="))
            plan.adapters.push_back(args[i].substr(10));
        else
            plan.before.push_back(args[i]);
    }
    std::size_t i = at + 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (a.size() > name.size()) return a.substr(name.size() + 1);
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (IsAdapterOption(a)) {
            const auto v = value("--adapter");
            if (!v || v->empty()) {
                error = "--adapter needs a value";
                return std::nullopt;
            }
            plan.adapters.push_back(*v);
        } else if (a == "--log" || a.starts_with("--log=")) {
            plan.logDir = value("--log");
            if (!plan.logDir || plan.logDir->empty()) {
                error = "--log needs a folder";
                return std::nullopt;
            }
        } else if (a == "--all-usb") {
            plan.allUsb = true;
        } else if (a == "--help" || a == "-h") {
            plan.help = true;
            return plan;
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.starts_with("-")) {
            error = "unknown batch option '" + a + "'";
            return std::nullopt;
        } else {
            break;
        }
    }
    plan.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (plan.command.empty()) {
        error = "batch needs a command to run on every board";
        return std::nullopt;
    }
    const std::string& name = plan.command.front();
    if (std::find(std::begin(kNoChip), std::end(kNoChip), name) != std::end(kNoChip)) {
        error = name + " talks to no chip: batch runs the commands that do";
        return std::nullopt;
    }
    for (const std::string& a : plan.command) {
        if (a == "--") break;
        if (IsAdapterOption(a)) {
            error = "a batch's adapters go before its command: batch --adapter A --adapter B " + name + " ...";
            return std::nullopt;
        }
    }
    if (plan.adapters.empty() && !plan.allUsb) {
        error = "batch needs --adapter, once per board, or --all-usb";
        return std::nullopt;
    }
    return plan;
}

// The adapter an i2c-dev option leads to now, as tessavo-cli's run will
// look it up; none for the simulated board and for what finds nothing.
std::optional<TAdapterInfo> Locate(const std::string& option, const std::vector<TAdapterInfo>& adapters) {
    const auto setup = ParseLinuxI2cSetup(option);
    if (!setup) return std::nullopt;
    if (setup->selector) {
        TAdapterInfo found;
        std::vector<TAdapterInfo> candidates;
        if (SelectAdapter(adapters, *setup->selector, found, candidates) == 0) return found;
        return std::nullopt;
    }
    std::vector<TI2cAdapterEntry> entries;
    entries.reserve(adapters.size());
    for (const TAdapterInfo& a : adapters) entries.push_back({a.number, a.name});
    TI2cAdapterEntry found;
    if (setup->devicePath.empty() && MatchI2cAdapterName(entries, setup->adapterName, found) < 0) return std::nullopt;
    const std::string node = setup->devicePath.empty() ? found.DevicePath() : setup->devicePath;
    for (const TAdapterInfo& a : adapters)
        if (a.DevicePath() == node) return a;
    return std::nullopt;
}

// The option --all-usb gives an adapter: its serial number finds it on any
// port, unless another adapter reports the same one.
std::string UsbOption(const TAdapterInfo& a, const std::vector<TAdapterInfo>& adapters) {
    const auto count = [&](auto member, const std::string& value) {
        return std::count_if(adapters.begin(), adapters.end(),
                             [&](const TAdapterInfo& b) { return b.*member == value; });
    };
    if (!a.serial.empty() && count(&TAdapterInfo::serial, a.serial) == 1) return "serial=" + a.serial;
    if (count(&TAdapterInfo::usbPath, a.usbPath) == 1) return "usb=" + a.usbPath;
    return a.DevicePath();
}

// A file name from what names a board: letters, digits, ".", "-" and "_"
// kept, anything else "_", never a hidden file or an empty name.
std::string SafeName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name += keep ? c : '_';
    }
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

// A board's log is named by its serial number, unless another board of the
// batch reports the same one (clones): then by its port, which tells them
// apart the same way at every run.
std::string LogBase(const TBoard& board, const std::vector<TBoard>& boards) {
    if (board.found) {
        const std::string& serial = board.found->serial;
        const auto sameSerial = std::count_if(boards.begin(), boards.end(),
                                              [&](const TBoard& b) { return b.found && b.found->serial == serial; });
        if (!serial.empty() && sameSerial == 1) return serial;
        if (!board.found->usbPath.empty()) return "usb-" + board.found->usbPath;
        return "i2c-" + std::to_string(board.found->number);
    }
    return board.option;
}

// What a run said on stderr, without the program's name before each line
// and the pointer to --help.
std::string ErrorText(const std::string& err) {
    std::istringstream lines(err);
    std::string line, text;
    const std::string prefix = std::string(kProgram) + ": ";
    while (std::getline(lines, line)) {
        if (line.starts_with("Try '")) continue;
        if (line.starts_with(prefix)) line.erase(0, prefix.size());
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

const char* Result(int status) {
    switch (status) {
        case TTessavoCli::kOk: return "ok";
        case TTessavoCli::kDiffers: return "differs";
        case TTessavoCli::kUsage: return "refused";
        default: return "failed";
    }
}

Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// verify's lines, "0x08 Channel 1 Volume: file 40 chip 55".
Json Differences(const std::string& out) {
    static const std::regex line(R"(^(0x[0-9A-F]{2}) (.*): file ([0-9a-f ]*) chip ([0-9a-f ]*)$)");
    Json list = Json::array();
    std::istringstream lines(out);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text))
        if (std::regex_match(text, m, line))
            list.push_back({{"register", m[1]}, {"name", m[2]}, {"file", m[3]}, {"chip", m[4]}});
    return list;
}

// Appends record to the board's log: the file read, the line added, the
// whole written anew through the safe writer. Empty, else why not.
std::string AppendLog(const std::filesystem::path& file, const std::string& record) {
    std::string text, why;
    int errorNumber = 0;
    if (!ReadRegularFile(file.string(), text, why, errorNumber) && errorNumber != ENOENT)
        return "cannot read the log " + file.string() + ": " + why;
    if (errorNumber == ENOENT) text.clear();
    TSafeFileWriter writer;
    // A name of our own (the serial): a link planted at it is refused, never followed.
    if (!writer.Open(file.string(), TFileOrigin::Own))
        return "cannot write the log " + file.string() + ": " + writer.Failure();
    writer.Stream() << text << record << '\n';
    if (!writer.Commit()) return "cannot write the log " + file.string() + ": " + writer.Failure();
    return {};
}

}   // namespace

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return HexText(std::span<const std::uint8_t>(digest, length), HexCase::Lower, {}, "");
}

std::string BatchRecord(const TBatchRun& run) {
    Json j;
    j["adapter"] = run.adapter;
    j["bus"] = TextOrNull(run.bus);
    j["usb"] = TextOrNull(run.usb);
    j["serial"] = TextOrNull(run.serial);
    j["command"] = run.command.empty() ? std::string() : run.command.front();
    j["arguments"] =
        Json(std::vector<std::string>(run.command.begin() + (run.command.empty() ? 0 : 1), run.command.end()));
    j["file"] = TextOrNull(run.file);
    j["file_sha256"] = TextOrNull(run.fileSha256);
    j["result"] = Result(run.status);
    j["exit"] = run.status;
    if (!run.command.empty() && run.command.front() == "verify") {
        j["differences"] = Differences(run.out);
    } else {
        j["output"] = TextOrNull(run.out);
        j["output_sha256"] = run.out.empty() ? Json() : Json(Sha256Hex(run.out));
    }
    j["ms"] = run.milliseconds;
    j["error"] = TextOrNull(ErrorText(run.err));
    // Serial numbers and file names are bytes the system handed over: bad
    // UTF-8 is replaced rather than losing the record.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int RunBatch(const std::vector<std::string>& args, std::size_t at, std::ostream& out, std::ostream& err,
             const TCliEnvironment& environment) {
    std::string error;
    const auto plan = ReadPlan(args, at, error);
    if (!plan) return Usage(err, error);
    if (plan->help) {
        out << TTessavoCli::HelpText();
        return TTessavoCli::kOk;
    }

    const std::vector<TAdapterInfo> machine = Directory(environment)->Adapters();
    // (option, whether --all-usb found it)
    std::vector<std::pair<std::string, bool>> options;
    for (const std::string& option : plan->adapters) options.emplace_back(option, false);
    if (plan->allUsb) {
        for (const TAdapterInfo& a : machine)
            if (!a.usbPath.empty()) options.emplace_back(UsbOption(a, machine), true);
        if (options.size() == plan->adapters.size())
            return Fail(err, TTessavoCli::kAdapterFailed, "batch --all-usb: no I2C adapter is on USB");
    }

    // Two runs on one adapter would mix their transfers on its bus.
    std::vector<TBoard> boards;
    std::map<std::string, std::string> optionOfBus;
    for (const auto& [option, foundOnUsb] : options) {
        TBoard board{option, Locate(option, machine), {}};
        const std::string same = board.found ? board.found->DevicePath() : "option " + option;
        if (const auto [it, fresh] = optionOfBus.emplace(same, option); !fresh) {
            if (foundOnUsb) continue;   // an --adapter named it already
            return Usage(err, it->second + " and " + option + " are the same adapter" +
                                  (board.found ? " (" + same + ")" : "") + ": one run per board");
        }
        boards.push_back(std::move(board));
    }

    std::filesystem::path logDir;
    if (plan->logDir) {
        logDir = *plan->logDir;
        std::error_code ec;
        std::filesystem::create_directories(logDir, ec);
        if (ec || !std::filesystem::is_directory(logDir))
            return Fail(err, TTessavoCli::kUsage,
                        "cannot make the log folder " + *plan->logDir + ": " + (ec ? ec.message() : "not a folder"));
        std::map<std::string, int> used;
        for (TBoard& board : boards) {
            const std::string base = SafeName(LogBase(board, boards));
            const int n = ++used[base];
            board.logName = base + (n > 1 ? "-" + std::to_string(n) : "") + ".jsonl";
        }
    }

    // The file as the batch found it: every board's record names the same bytes.
    std::string file, fileSha256;
    const std::string& name = plan->command.front();
    if (std::find(std::begin(kReadsFile), std::end(kReadsFile), name) != std::end(kReadsFile) &&
        plan->command.size() > 1) {
        file = plan->command[1];
        std::string text, why;
        if (ReadRegularFile(file, text, why)) fileSha256 = Sha256Hex(text);
    }

    std::mutex lock;   // out, err, the counts
    int failed = 0;
    std::vector<std::string> failures;
    const auto runBoard = [&](const TBoard& board) {
        std::vector<std::string> runArgs = plan->before;
        runArgs.insert(runArgs.end(), {"--adapter", board.option});
        runArgs.insert(runArgs.end(), plan->command.begin(), plan->command.end());
        TBatchRun run;
        run.adapter = board.option;
        if (board.found) {
            run.bus = board.found->DevicePath();
            run.usb = board.found->usbPath;
            run.serial = board.found->serial;
        }
        run.command = plan->command;
        run.file = file;
        run.fileSha256 = fileSha256;
        std::ostringstream boardOut, boardErr;
        const auto start = std::chrono::steady_clock::now();
        try {
            run.status = TTessavoCli::Run(runArgs, boardOut, boardErr, environment);
        } catch (const std::exception& e) {
            // One board's fault is its own record, never the end of the others.
            run.status = TTessavoCli::kAdapterFailed;
            boardErr << kProgram << ": " << e.what() << '\n';
        }
        run.milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        run.out = boardOut.str();
        run.err = boardErr.str();
        const std::string record = BatchRecord(run);
        const std::string logFailure = board.logName.empty() ? std::string()
                                                             : AppendLog(logDir / board.logName, record);
        std::lock_guard<std::mutex> hold(lock);
        out << record << '\n' << std::flush;
        if (!logFailure.empty()) err << kProgram << ": " << logFailure << '\n';
        if (run.status != TTessavoCli::kOk || !logFailure.empty()) {
            ++failed;
            failures.push_back(board.option);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(boards.size());
    for (const TBoard& board : boards) threads.emplace_back(runBoard, std::cref(board));
    for (std::thread& t : threads) t.join();

    if (failed == 0) return TTessavoCli::kOk;
    std::sort(failures.begin(), failures.end());
    std::string list;
    for (const std::string& f : failures) list += (list.empty() ? "" : ", ") + f;
    return Fail(
        err, TTessavoCli::kDiffers,
        "batch: " + std::to_string(failed) + " of " + std::to_string(boards.size()) + " boards failed: " + list);
}

}   // namespace cli
