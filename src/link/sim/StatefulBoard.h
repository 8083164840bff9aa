// A simulated board that lasts across runs ("sim,state=FILE"): it starts
// from the registers a state file holds and writes them back when the run
// ends, so separate runs of a script meet the same board.
#pragma once
#include <memory>
#include <string>

#include "link/sim/SimulatedBoard.h"

class TStatefulBoard final : public TSimulatedBoard {
public:
    // Null with the reason in error when stateFile exists but cannot be read
    // (a directory, a FIFO, no permission). A missing file gives a board in
    // its power-up state. The file is a configuration file of the chip's
    // registers; lines for registers the chip lacks are ignored.
    static std::unique_ptr<TStatefulBoard> Open(const std::string& stateFile, std::string& error);
    // Writes every register back through the safe writer; a failure is said
    // on standard error and leaves the old file as it was.
    ~TStatefulBoard() override;

    // The board's registers in the state file's form, every register of the
    // chip in sub-address order, with its name.
    std::string StateText() const;
    bool SaveState() const;
    const std::string& StateFile() const { return stateFile; }

private:
    explicit TStatefulBoard(std::string stateFile) : stateFile(std::move(stateFile)) { SetResetLineWired(false); }
    std::string stateFile;   // absolute: the program may change directory
};
