// What tessavo-cli's commands in files of their own share with the rest:
// the program's way of speaking on stderr, the adapters and directory of the
// environment, and the hook for the commands that read options of their own.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/TessavoCli.h"

namespace cli {

inline constexpr const char* kProgram = "tessavo-cli";

// "tessavo-cli: message" on err; a usage error also points at --help.
// Both give the exit status to return.
int Usage(std::ostream& err, const std::string& message);
int Fail(std::ostream& err, int status, const std::string& message);

// The environment's adapter directory, else udev's.
std::shared_ptr<IAdapterDirectory> Directory(const TCliEnvironment& environment);
// The environment's transport for option, else the factory's (usb= and
// serial= looked up in Directory()).
std::unique_ptr<ITransport> MakeTransport(const TCliEnvironment& environment, const std::string& option,
                                          std::string& error);

// The commands whose options follow their name and are theirs (adapters,
// batch). The shared option reader stops at such a command's name and
// hands over the whole argument list with the name's place.
bool TakesOwnOptions(std::string_view command);
int RunOwnOptionCommand(const std::vector<std::string>& args, std::size_t commandAt, std::ostream& out,
                        std::ostream& err, const TCliEnvironment& environment);

}   // namespace cli
