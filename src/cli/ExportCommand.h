// tessavo-cli export: the configuration as a product takes it (a C header,
// an i2ctransfer script, JSON or a configuration file), from the chip's
// registers or from a configuration file.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class TChipSession;

// Takes args[i], and its value, when it is one of export's options
// (--format F, --from FILE, --reset, --delay-ms N, -o OUT; the first, second,
// fourth and fifth also as --format=F ...) into options, moving i to the
// last argument taken. False for any other argument. A missing value sets
// error.
bool TakeExportOption(const std::vector<std::string>& args, std::size_t& i, std::vector<std::string>& options,
                      std::string& error);

// What export needs from the command line's session; each of the functions
// throws the run's own stop, so export ends where they say.
struct TExportContext {
    TChipSession& session;
    std::function<void()> loadMap;                          // the map, or a refusal
    std::function<void()> connect;                          // the adapter, or a failure
    std::function<void()> checkBus;                         // a failure when the bus is in error
    std::function<void(const std::string&)> usage;          // status 2 with the pointer to --help
    std::function<void(const std::string&)> refused;        // status 2
    std::function<void(const std::string&)> outputFailed;   // status 4
};

// Takes the --format options out of options (as TakeExportOption made
// them) and returns the value of the last; render has a --format of its own.
std::optional<std::string> TakeExportFormat(std::vector<std::string>& options);

// Runs export with its arguments (none) and the options TakeExportOption
// gathered: the text goes to -o OUT through the safe writer (replacing OUT
// whole, or leaving it as it was), else to out. Nothing is written when the
// run is refused: an unknown or missing format, a source that cannot be
// read or holds no register of the map. Returns 0.
int RunExport(const std::vector<std::string>& arguments, const std::vector<std::string>& options,
              const TExportContext& context, std::ostream& out);
