// tessavo-cli batch: one command on many boards at once, each board on its
// own adapter and link, one JSON record per board.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/TessavoCli.h"

namespace cli {

// args is the whole argument list and args[at] "batch":
//   [GLOBAL...] batch (--adapter A)... [--all-usb] [--log DIR] [--] COMMAND [ARGUMENT...]
// GLOBAL options (--map) go to every board's run; an --adapter among them
// is one more board. Every board runs GLOBAL --adapter A COMMAND ARGUMENT...
// through tessavo-cli's own dispatch, in a thread of its own, and its record
// is written to out as one JSON line when it ends (BatchRecord). --all-usb
// adds every adapter on USB, named by its serial number where that is
// unique, else by its port, else by its node. --log DIR also appends each
// record to DIR/NAME.jsonl, NAME the board's serial number (its port where
// it reports none or another board the same, else its node or adapter
// option), made safe for a file name.
// Exit status: 0 every board succeeded, 1 any failed (or its log could not
// be written); 2 a usage error (no board, no command, a command that talks
// to no chip, two options for one adapter, a log folder that cannot be
// made) before any board runs; 3 --all-usb found no adapter on USB.
int RunBatch(const std::vector<std::string>& args, std::size_t at, std::ostream& out, std::ostream& err,
             const TCliEnvironment& environment);

// A board's record: its adapter as given and as found at the start (bus,
// usb, serial; null when unknown), the command and its arguments, for load
// and verify the file and its SHA-256, the result ("ok", "differs",
// "refused", "failed") with the run's exit status, verify's differences,
// what another command printed and its SHA-256, the milliseconds the run
// took and its error text (null when it said nothing).
struct TBatchRun {
    std::string adapter;
    std::string bus, usb, serial;
    std::vector<std::string> command;   // the command and its arguments
    std::string file, fileSha256;       // load's and verify's FILE
    int status = 0;
    std::string out, err;   // what the run wrote
    long long milliseconds = 0;
};
std::string BatchRecord(const TBatchRun& run);

// The lower-case hex SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);

}   // namespace cli
