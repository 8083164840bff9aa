// tessavo-cli: the chip from scripts. One command per run over the same
// register image, file readers and writers and adapter link as Tessavo's
// window, with no Qt: parse, call the core, print.
//
// Exit status: 0 done; 1 verify found a difference; 2 usage error or a file
// that cannot be read; 3 the adapter or the chip failed, or the board state
// could not be written; 4 standard output could not be written. stdout
// carries only what a command completed; everything else goes to stderr.
#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/Transport.h"
#include "link/transports/AdapterDirectory.h"

struct TCliEnvironment {
    // The register map used when --map is not given and the current
    // directory has none (the installed one); empty: none.
    std::string installedMap;
    // Makes the adapter from the --adapter option (the transport factory
    // unless a test hands in its own board).
    std::function<std::unique_ptr<ITransport>(const std::string& option, std::string& error)> makeTransport;
    // The machine's I2C adapters for adapters, batch --all-usb and a batch's
    // records (udev's unless a test hands in its own). The adapters themselves
    // come from makeTransport, which looks usb= and serial= up on its own.
    std::shared_ptr<IAdapterDirectory> adapters;
    // SIGTERM, SIGHUP and SIGINT end the run between transfers as a failed
    // transfer does (the board state written back, status 3); the program
    // sets it, tests running in-process leave it off.
    bool endOnSignals = false;
};

class TTessavoCli {
public:
    enum Exit { kOk = 0, kDiffers = 1, kUsage = 2, kAdapterFailed = 3, kOutputFailed = 4 };

    // args without the program name.
    static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const TCliEnvironment& environment);
    // Run with standard output on the file descriptor outFd. A write that
    // fails there (a full disk) is said on err with the system's reason and
    // gives kOutputFailed, unless the run had failed already.
    static int RunToDescriptor(const std::vector<std::string>& args, int outFd, std::ostream& err,
                               const TCliEnvironment& environment);
    // The --help text, which the man page follows.
    static const char* HelpText();
};
