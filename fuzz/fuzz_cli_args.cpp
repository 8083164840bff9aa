// tessavo-cli's command line on the simulated board: any arguments end in
// one of the documented statuses, and a failure says why on standard error.
// Arguments are the input split at NUL bytes.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/TessavoCli.h"
#include "link/sim/SimulatedBoard.h"

namespace {

class TNoAdapters final : public IAdapterDirectory {
public:
    std::vector<TAdapterInfo> Adapters() override { return {}; }
};

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    // Files are read by name: keep to the fuzzer's own directory, so no
    // input reaches into the system's files.
    for (const std::string& arg : args)
        if (arg.find('/') != std::string::npos) return 0;
    // A batch's log would be written where the fuzzer runs.
    for (const std::string& arg : args)
        if (arg.starts_with("--log")) return 0;

    TCliEnvironment environment;
    environment.installedMap = TESSAVO_DATA_DIR "/QXA2740.addr";
    // Only the plain simulated board: a state file would be written back,
    // and a real adapter is the machine's.
    environment.makeTransport = [](const std::string& option, std::string& error) -> std::unique_ptr<ITransport> {
        if (option.empty() || option == "sim") return std::make_unique<TSimulatedBoard>();
        error = "no adapter but the simulated board while fuzzing";
        return nullptr;
    };
    // No adapter of the machine's: batch --all-usb and adapters find none.
    environment.adapters = std::make_shared<TNoAdapters>();
    std::ostringstream out, err;
    const int status = TTessavoCli::Run(args, out, err, environment);
    FUZZ_CHECK(status >= TTessavoCli::kOk && status <= TTessavoCli::kAdapterFailed);
    if (status == TTessavoCli::kUsage || status == TTessavoCli::kAdapterFailed) FUZZ_CHECK(!err.str().empty());
    return 0;
}
