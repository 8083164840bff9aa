#include "link/sim/StatefulBoard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "model/RegisterBus.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace {

// The chip's own table as a register map, so the file readers and writers
// see the board's widths and names whatever map file the program uses.
void FillFromChip(TConfigDataUnit& image) {
    const auto& regs = Qxa2740Registers();
    for (std::size_t i = 0; i < regs.size() && i < 256; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        image.SetSubAddressAt(index, regs[i].subAddress);
        image.SetByteCountAt(index, regs[i].byteCount);
        image.SetNameAt(index, regs[i].name);
    }
}

// Register lines read from the state file land in the board by its back
// door: no transaction, read-only registers included.
class TBackDoor final : public IRegisterBus {
public:
    explicit TBackDoor(TSimulatedBoard& board) : board(board) {}
    void WriteRegisterBytes(std::uint8_t, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes) override {
        if (count > 0) board.SetRegister(subAddress, std::vector<std::uint8_t>(bytes, bytes + count));
    }
    void ReadRegisterBytes(std::uint8_t, std::uint8_t, std::int32_t, std::uint8_t*) override {}
    bool IsBusOk() const override { return true; }

private:
    TSimulatedBoard& board;
};

}  // namespace

std::unique_ptr<TStatefulBoard> TStatefulBoard::Open(const std::string& stateFile, std::string& error) {
    error.clear();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(stateFile, ec);
    if (ec) {
        error = "cannot use the board state " + stateFile + ": " + ec.message();
        return nullptr;
    }
    // Read before the board exists: a board that was never made writes
    // nothing back over a file it could not read.
    std::string text, why;
    struct stat st {};
    const bool fresh = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (!fresh && !ReadRegularFile(path.string(), text, why)) {
        error = "cannot read the board state " + stateFile + ": " + why;
        return nullptr;
    }
    std::unique_ptr<TStatefulBoard> board(new TStatefulBoard(path.string()));
    TConfigDataUnit image;
    FillFromChip(image);
    TBackDoor door(*board);
    image.SetBus(&door);
    std::istringstream in(text);
    image.SendConfigStream(in);
    return board;
}

TStatefulBoard::~TStatefulBoard() {
    if (!SaveState()) std::fprintf(stderr, "tessavo: cannot write the board state %s\n", stateFile.c_str());
}

std::string TStatefulBoard::StateText() const {
    TConfigDataUnit image;
    FillFromChip(image);
    std::ostringstream out;
    for (const TChipRegister& r : Qxa2740Registers()) {
        const std::vector<std::uint8_t> bytes = Register(r.subAddress);
        image.WriteRegisterLines(out, r.subAddress, bytes.data(), bytes.size());
    }
    return out.str();
}

bool TStatefulBoard::SaveState() const {
    TSafeFileWriter file;
    if (!OpenForWrite(stateFile, file) || !file.IsOpen()) return false;
    file.Stream() << StateText();
    return file.Commit();
}
