#include "link/sim/StatefulBoard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace {

// The chip's own table as a register map, so the file readers and writers
// see the board's widths and names whatever map file the program uses. Made
// once: filling a map updates its lookup by sub-address register by
// register, which took longer than all the rest of an open.
const TConfigDataUnit& ChipImage() {
    static const TConfigDataUnit image = [] {
        TConfigDataUnit chip;
        const auto& regs = Qxa2740Registers();
        for (std::size_t i = 0; i < regs.size() && i < 256; ++i) {
            const auto index = static_cast<std::int32_t>(i);
            chip.SetSubAddressAt(index, regs[i].subAddress);
            chip.SetByteCountAt(index, regs[i].byteCount);
            chip.SetNameAt(index, regs[i].name);
        }
        return chip;
    }();
    return image;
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

// A killed run's temporary file is this old at least before a later run
// removes it; a younger one may be a save still under way.
constexpr std::chrono::seconds kStaleTemporary{30};

// Who holds the lock, as its holder wrote it into the lock file.
std::string LockHolder(int descriptor) {
    char text[128];
    const ssize_t n = ::pread(descriptor, text, sizeof text - 1, 0);
    std::string holder(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) holder.pop_back();
    return holder.empty() ? std::string("another program") : holder;
}

void NameHolder(int descriptor) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%s (pid %ld)\n", program_invocation_short_name,
                                static_cast<long>(::getpid()));
    // A lock file we may only read still locks; it just cannot say who holds it.
    if (::ftruncate(descriptor, 0) == 0 && n > 0) (void)::pwrite(descriptor, text, static_cast<std::size_t>(n), 0);
}

enum class TLockOutcome { Held, Busy, Unavailable };

std::atomic<TStatefulBoard::TLockWaitCheck> gKeepWaiting{nullptr};

// Takes an exclusive lock on the file at path, made if missing. A lock taken
// on a file its holder removed in letting go (the path now names another
// file, or none) is no lock: try again on the path as it is now.
TLockOutcome TakeLock(const std::string& path, std::chrono::milliseconds wait, int& descriptor, std::string& holder) {
    using Clock = std::chrono::steady_clock;
    auto giveUp = Clock::now() + wait;
    std::string lastHolder;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return TLockOutcome::Unavailable;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat locked {};
            struct stat named {};
            if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                NameHolder(fd);
                descriptor = fd;
                return TLockOutcome::Held;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        holder = LockHolder(fd);
        ::close(fd);
        // A file system without flock: no run can lock, so none waits.
        if (error != EWOULDBLOCK) return TLockOutcome::Unavailable;
        if (holder != lastHolder) {
            lastHolder = holder;
            giveUp = Clock::now() + wait;
        }
        if (Clock::now() >= giveUp) return TLockOutcome::Busy;
        if (const auto keepWaiting = gKeepWaiting.load(); keepWaiting && !keepWaiting()) return TLockOutcome::Busy;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

}   // namespace

std::unique_ptr<TStatefulBoard> TStatefulBoard::Open(const std::string& stateFile, std::string& error,
                                                     std::chrono::milliseconds lockWait) {
    error.clear();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(stateFile, ec);
    if (ec) {
        error = "cannot use the board state " + stateFile + ": " + ec.message();
        return nullptr;
    }
    std::unique_ptr<TStatefulBoard> board(new TStatefulBoard(path.string()));
    // One lock whatever path or link names the file.
    std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (ec) real = path;
    const std::string lockFile = real.string() + ".lock";
    board->lockPath = lockFile;
    std::string holder;
    switch (TakeLock(lockFile, lockWait, board->lockDescriptor, holder)) {
        case TLockOutcome::Held:
            board->lockFile = lockFile;
            RemoveStaleTemporaries(path.string(), kStaleTemporary);
            break;
        case TLockOutcome::Busy:
            board->busy = "the board state " + stateFile + " is in use by " + holder + " (waited " +
                          (lockWait.count() % 1000 == 0 ? std::to_string(lockWait.count() / 1000) + " s)"
                                                        : std::to_string(lockWait.count()) + " ms)");
            return board;
        case TLockOutcome::Unavailable: break;
    }
    // Read before the board is filled: a board that could not read its file
    // is never made, so it writes nothing back over it.
    std::string text, why;
    struct stat st {};
    const bool fresh = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (!fresh && !ReadRegularFile(path.string(), text, why)) {
        error = "cannot read the board state " + stateFile + ": " + why;
        board->closed = true;
        return nullptr;
    }
    TConfigDataUnit image = ChipImage();
    TBackDoor door(*board);
    image.SetBus(&door);
    std::istringstream in(text);
    image.SendConfigStream(in);
    board->savedText = board->StateText();
    return board;
}

void TStatefulBoard::SetLockWaitCheck(TLockWaitCheck keepWaiting) { gKeepWaiting.store(keepWaiting); }

TStatefulBoard::~TStatefulBoard() {
    std::string why;
    if (!Close(why))
        std::fprintf(stderr, "%s: cannot write the board state %s: %s\n", program_invocation_short_name,
                     stateFile.c_str(), why.c_str());
}

int TStatefulBoard::GetConnectionStatus(std::int32_t& status) {
    if ((letGo || IsBusy()) && !closed) TakeStateFileAgain();
    return IsBusy() ? -EBUSY : TSimulatedBoard::GetConnectionStatus(status);
}

int TStatefulBoard::ResetPulse(std::string& text) {
    // The line is not wired: a busy board has nothing to pulse either.
    if (!IsBusy()) return TSimulatedBoard::ResetPulse(text);
    text = "Reset pulse sent";
    return transport::kCallOk;
}

int TStatefulBoard::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                             const std::vector<std::uint8_t>& data, std::int32_t& status) {
    return IsBusy() ? -EBUSY : TSimulatedBoard::WriteI2C(address7, subAddress, count, data, status);
}

int TStatefulBoard::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                            std::vector<std::uint8_t>& data, std::int32_t& status) {
    return IsBusy() ? -EBUSY : TSimulatedBoard::ReadI2C(address7, subAddress, count, data, status);
}

std::string TStatefulBoard::StateText() const {
    if (stateTextAt == ChangeCount()) return stateText;
    const TConfigDataUnit& image = ChipImage();
    std::ostringstream out;
    for (const TChipRegister& r : Qxa2740Registers()) {
        const std::vector<std::uint8_t> bytes = Register(r.subAddress);
        image.WriteRegisterLines(out, r.subAddress, bytes.data(), bytes.size());
    }
    stateText = out.str();
    stateTextAt = ChangeCount();
    return stateText;
}

bool TStatefulBoard::SaveState(std::string& why) {
    why.clear();
    // Let go of: another run may own the file now.
    if (closed || IsBusy() || letGo) return true;
    const std::string text = StateText();
    if (text == savedText) return true;
    TSafeFileWriter file;
    if (file.Open(stateFile)) {
        file.Stream() << text;
        if (file.Commit()) {
            savedText = text;
            return true;
        }
    }
    why = file.Failure();
    return false;
}

bool TStatefulBoard::Close(std::string& why) {
    const bool saved = SaveState(why);
    closed = true;
    Unlock();
    return saved;
}

void TStatefulBoard::Unlock() {
    if (lockDescriptor < 0) return;
    // Removed while still held: a run waiting on this file finds it gone
    // once it gets the lock, and takes the path's new file instead.
    if (!lockFile.empty()) ::unlink(lockFile.c_str());
    ::close(lockDescriptor);
    lockDescriptor = -1;
    lockFile.clear();
}

void TStatefulBoard::Release() {
    if (closed || letGo || IsBusy()) return;
    std::string why;
    if (!SaveState(why)) {
        releaseProblem = "the board state " + stateFile + " stays held: it cannot be written back: " + why;
        return;
    }
    releaseProblem.clear();
    Unlock();
    letGo = true;
}

// No wait: a connection query runs on the window's thread, and the next one
// (RESET, CONNECT USB) tries again.
void TStatefulBoard::TakeStateFileAgain() {
    if (lockPath.empty()) return;
    std::string holder;
    int descriptor = -1;
    switch (TakeLock(lockPath, std::chrono::milliseconds(0), descriptor, holder)) {
        case TLockOutcome::Held:
            lockDescriptor = descriptor;
            lockFile = lockPath;
            break;
        case TLockOutcome::Busy:
            // A board busy from the start keeps the account of its wait.
            if (busy.empty()) busy = "the board state " + stateFile + " is in use by " + holder;
            return;
        case TLockOutcome::Unavailable: break;
    }
    // What the other run left is the board now; a file that cannot be read
    // leaves the board as it was, and the next write-back replaces the file.
    std::string text, why;
    struct stat st {};
    if (::lstat(stateFile.c_str(), &st) == 0 && ReadRegularFile(stateFile, text, why)) {
        TConfigDataUnit image = ChipImage();
        TBackDoor door(*this);
        image.SetBus(&door);
        std::istringstream in(text);
        image.SendConfigStream(in);
        savedText = StateText();
    }
    busy.clear();
    letGo = false;
}
