/*
 * Holds the small pieces that tessavo-cli's commands share. Both message functions write to err
 * and hand back the exit status, so a caller can print and return in one statement. Directory and
 * MakeTransport prefer what the environment supplies and otherwise use udev and the transport
 * factory, which lets a caller swap the hardware out.
 */
#include "cli/CommandSupport.h"

#include "cli/AdaptersCommand.h"
#include "cli/BatchCommand.h"
#include "link/transports/TransportFactory.h"
#include "link/udev/UdevAdapterDirectory.h"

namespace cli {

int Usage(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return TTessavoCli::kUsage;
}

int Fail(std::ostream& err, int status, const std::string& message) {
    err << kProgram << ": " << message << '\n';
    return status;
}

std::shared_ptr<IAdapterDirectory> Directory(const TCliEnvironment& environment) {
    return environment.adapters ? environment.adapters : UdevAdapterDirectory();
}

std::unique_ptr<ITransport> MakeTransport(const TCliEnvironment& environment, const std::string& option,
                                          std::string& error) {
    if (environment.makeTransport) return environment.makeTransport(option, error);
    return CreateTransport(option, error, Directory(environment));
}

bool TakesOwnOptions(std::string_view command) { return command == "adapters" || command == "batch"; }

int RunOwnOptionCommand(const std::vector<std::string>& args, std::size_t commandAt, std::ostream& out,
                        std::ostream& err, const TCliEnvironment& environment) {
    // commandAt must index args. adapters gets only the words after its name, while batch gets the
    // whole list, including options given before the name.
    if (args[commandAt] == "adapters")
        return RunAdapters(
            std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(commandAt) + 1, args.end()), out, err,
            environment);
    return RunBatch(args, commandAt, out, err, environment);
}

}   // namespace cli
