// A simulated board that lasts across runs ("sim,state=FILE"): it starts
// from the registers a state file holds and writes them back when the run
// ends, so separate runs of a script meet the same board.
#pragma once
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "link/sim/SimulatedBoard.h"

class TStatefulBoard final : public TSimulatedBoard {
public:
    // How long Open waits for another run's hold on the state file; the wait
    // starts again whenever the holder changes, so a queue of short runs
    // gets through while a window that keeps the file makes the others give up.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    // Holds the state file from before reading it until the board is
    // destroyed or closed: an exclusive lock (flock) on FILE.lock beside it,
    // which names its holder ("tessavo-cli (pid 4242)") and is removed when
    // let go. Runs on one state file thus take turns and no write is lost.
    // While the file stays held longer than lockWait, the board is not
    // there: every call fails (EBUSY), Problem() names the holder, and
    // nothing is read or written back. The lock fails closed: where FILE.lock
    // cannot be opened or locked (a directory, a symbolic link, which is
    // never followed, another user's file we may not open, a file system
    // without flock) the board is not there in the same way, every call
    // failing with that errno and Problem() naming the lock file and the
    // reason.
    //
    // Null with the reason in error when stateFile exists but cannot be read
    // (a directory, a FIFO, no permission, over 1 MB), or is not a board
    // state: only an empty file or a configuration file with at least one
    // register line is one (a binary file, or a text without register lines,
    // is refused and never replaced). A missing file gives a board in
    // its power-up state. The file is a configuration file of the chip's
    // registers; lines for registers the chip lacks are ignored. Temporary
    // files of the state file's own naming (FILE.XXXXXXXX.tmp) that a killed
    // run left behind are removed.
    static std::unique_ptr<TStatefulBoard> Open(const std::string& stateFile, std::string& error,
                                                std::chrono::milliseconds lockWait = kLockWait);
    // Asked between tries while another run holds the state file: false
    // ends the wait at once, the board then busy as after a long wait
    // (Ctrl+C in a program that waits). Process-wide; null asks nothing.
    using TLockWaitCheck = bool (*)();
    static void SetLockWaitCheck(TLockWaitCheck keepWaiting);

    // Close(); a failure is said on standard error with the system's reason.
    ~TStatefulBoard() override;

    // The busy board's failures; otherwise the simulated board's. A board
    // that was let go (Release) or found its file held by another run first
    // tries to take the state file again, without waiting: got, it reads
    // the file afresh (what the other run left) and is there again.
    int GetConnectionStatus(std::int32_t& status) override;
    // DISCONNECT USB: writes the state back and lets go of the state file so
    // that a script may use it meanwhile. When the state cannot be written,
    // the file stays held and Problem() says so and why.
    void Release() override;
    int ResetPulse(std::string& text) override;
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override;
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override;
    std::string Problem() const override { return busy.empty() ? releaseProblem : busy; }
    // Whether this board holds the state file's lock now.
    bool HoldsStateFile() const { return lockDescriptor >= 0; }

    // The board's registers in the state file's form, every register of the
    // chip in sub-address order, with its name.
    std::string StateText() const;
    // Writes the registers to the state file through the safe writer when
    // they differ from what the file holds (as read, or as last written): a
    // run that changed nothing writes nothing. False with the system's
    // reason in why when the file cannot be written; the old file stays.
    bool SaveState(std::string& why);
    // The errno of the last SaveState that failed (ENOSPC, EACCES, ...).
    int SaveErrno() const { return saveErrno; }
    // SaveState, then lets go of the state file; the board is not written
    // again. Later calls do nothing and return true.
    bool Close(std::string& why);
    // Lets go of the state file without writing it; later calls do nothing.
    void Abandon() {
        closed = true;
        Unlock();
    }
    // Whether another run held the state file too long (see Open).
    bool IsBusy() const { return !busy.empty(); }
    const std::string& StateFile() const { return stateFile; }

private:
    explicit TStatefulBoard(std::string stateFile) : stateFile(std::move(stateFile)) { SetResetLineWired(false); }
    void Unlock();
    // The lock taken again after Release or a busy open; see GetConnectionStatus.
    void TakeStateFileAgain();
    // Fills the board from its state file (shownName names it in the
    // reason): an absent or empty file leaves it as it is; a file that
    // cannot be read or is no board state (binary, text without a register
    // line) is refused, the board untouched. Empty when taken, else why not.
    std::string LoadStateFile(const std::string& shownName);
    // The lock file could not be opened: the board is not there, every call
    // failing with the lock's errno, the reason naming the file.
    void LockUnavailable(const std::string& shownName, int lockError);

    std::string stateFile;   // absolute: the program may change directory
    std::string savedText;   // what the file holds, as far as this board knows
    // The last StateText and the ChangeCount() it was made at: a board that
    // nothing changed since (a run that only reads, the close after the
    // open) does not write all its registers out again.
    mutable std::string stateText;
    mutable std::optional<std::uint64_t> stateTextAt;
    std::string lockFile;         // empty while no lock is held
    std::string lockPath;         // where the lock is taken, held or not
    bool letGo = false;           // Release let go of the file; taken again at the next connection query
    std::string releaseProblem;   // why Release kept the file
    int lockDescriptor = -1;
    std::string busy;        // why the board is not there; empty when it is
    int busyError = EBUSY;   // what every call then fails with
    bool closed = false;
    int saveErrno = 0;
};
