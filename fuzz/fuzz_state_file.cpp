// The simulated board's state file (--adapter sim,state=FILE): whatever the
// file holds, the board opens, or is refused with a reason and the file left
// as it was (a file that is no board state); the state an opened board
// writes back opens to the same board.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "link/sim/StatefulBoard.h"

namespace {

// One file per process, on a memory file system where there is one: the
// board reads a named file, and the safe writer replaces it at the end.
const std::string& StatePath() {
    static const std::string path = [] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/tessavo-fuzz-state-" + std::to_string(::getpid()) + ".cfg";
    }();
    return path;
}

FUZZ_ORACLE void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    FUZZ_CHECK(out.good());
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    WriteFile(StatePath(), input);
    std::string error, state;
    {
        const auto board = TStatefulBoard::Open(StatePath(), error);
        if (!board) {
            FUZZ_CHECK(!error.empty());
            std::ifstream in(StatePath(), std::ios::binary);
            const std::string kept{std::istreambuf_iterator<char>(in), {}};
            FUZZ_CHECK(kept == input);
            std::remove(StatePath().c_str());
            return 0;
        }
        FUZZ_CHECK(error.empty());
        state = board->StateText();
    }
    WriteFile(StatePath(), state);
    {
        const auto board = TStatefulBoard::Open(StatePath(), error);
        FUZZ_CHECK(board);
        FUZZ_CHECK(board->StateText() == state);
    }
    std::remove(StatePath().c_str());
    return 0;
}
