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
        ++lines;
        if (count > 0) board.SetRegister(subAddress, std::vector<std::uint8_t>(bytes, bytes + count));
    }
    std::size_t Lines() const { return lines; }
    void ReadRegisterBytes(std::uint8_t, std::uint8_t, std::int32_t, std::uint8_t*) override {}
    bool IsBusOk() const override { return true; }

private:
    TSimulatedBoard& board;
    std::size_t lines = 0;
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
// file, or none) is no lock: try again on the path as it is now. The lock
// file's name is Tessavo's own: a symbolic link there (planted, or left
// dangling) is never followed, and only a regular file locks. Unavailable
// gives the errno in error.
TLockOutcome TakeLock(const std::string& path, std::chrono::milliseconds wait, int& descriptor, std::string& holder,
                      int& error) {
    using Clock = std::chrono::steady_clock;
    auto giveUp = Clock::now() + wait;
    std::string lastHolder;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
        // Another user's lock file that we may only read still locks.
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno;
            return TLockOutcome::Unavailable;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            error = S_ISDIR(locked.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return TLockOutcome::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            if (::lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
                NameHolder(fd);
                descriptor = fd;
                return TLockOutcome::Held;
            }
            ::close(fd);
            continue;
        }
        error = errno;
        holder = LockHolder(fd);
        ::close(fd);
        // A file system without flock: no run could keep the others out.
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

// The longest state file read: a board state is some 5 KB, and anything far
// larger was named by mistake.
constexpr std::size_t kMaxStateBytes = std::size_t{1} << 20;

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
    int lockError = 0;
    switch (TakeLock(lockFile, lockWait, board->lockDescriptor, holder, lockError)) {
        case TLockOutcome::Held:
            board->lockFile = lockFile;
            RemoveStaleTemporaries(path.string(), kStaleTemporary);
            break;
        case TLockOutcome::Busy:
            board->busy = "the board state " + stateFile + " is in use by " + holder + " (waited " +
                          (lockWait.count() % 1000 == 0 ? std::to_string(lockWait.count() / 1000) + " s)"
                                                        : std::to_string(lockWait.count()) + " ms)");
            return board;
        case TLockOutcome::Unavailable:
            // Running unlocked would let two runs write over each other:
            // the board is not there, as when another run holds it.
            board->LockUnavailable(stateFile, lockError);
            return board;
    }
    // Read before the board is filled: a board that could not read its file
    // is never made, so it writes nothing back over it.
    if (std::string refused = board->LoadStateFile(stateFile); !refused.empty()) {
        error = std::move(refused);
        board->closed = true;
        return nullptr;
    }
    return board;
}

void TStatefulBoard::LockUnavailable(const std::string& shownName, int lockError) {
    busy = "cannot lock the board state " + shownName + ": " + lockPath + ": " + std::strerror(lockError);
    busyError = lockError;
}

std::string TStatefulBoard::LoadStateFile(const std::string& shownName) {
    std::string text, why;
    struct stat st {};
    const bool fresh = ::lstat(stateFile.c_str(), &st) != 0 && errno == ENOENT;
    if (!fresh && !ReadRegularFile(stateFile, text, why, kMaxStateBytes))
        return "cannot read the board state " + shownName + ": " + why;
    // Only an empty file or one with register lines is a board state; any
    // other file was named by mistake and is never replaced by one.
    if (std::string binary = BinaryFileReason(text); !binary.empty())
        return "cannot use " + shownName + " as a board state: " + binary;
    TConfigDataUnit image = ChipImage();
    TBackDoor door(*this);
    image.SetBus(&door);
    std::istringstream in(text);
    image.SendConfigStream(in);
    // Nothing reached the board when no line was a register's.
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank && door.Lines() == 0)
        return "cannot use " + shownName +
               " as a board state: it holds no register line (a board state is a configuration file)";
    savedText = StateText();
    return {};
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
    return IsBusy() ? -busyError : TSimulatedBoard::GetConnectionStatus(status);
}

int TStatefulBoard::ResetPulse(std::string& text) {
    // The line is not wired: a busy board has nothing to pulse either.
    if (!IsBusy()) return TSimulatedBoard::ResetPulse(text);
    text = "Reset pulse sent";
    return transport::kCallOk;
}

int TStatefulBoard::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                             const std::vector<std::uint8_t>& data, std::int32_t& status) {
    return IsBusy() ? -busyError : TSimulatedBoard::WriteI2C(address7, subAddress, count, data, status);
}

int TStatefulBoard::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                            std::vector<std::uint8_t>& data, std::int32_t& status) {
    return IsBusy() ? -busyError : TSimulatedBoard::ReadI2C(address7, subAddress, count, data, status);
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
    saveErrno = file.FailureNumber() != 0 ? file.FailureNumber() : EIO;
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
    int lockError = 0;
    switch (TakeLock(lockPath, std::chrono::milliseconds(0), descriptor, holder, lockError)) {
        case TLockOutcome::Held:
            lockDescriptor = descriptor;
            lockFile = lockPath;
            break;
        case TLockOutcome::Busy:
            // A board busy from the start keeps the account of its wait.
            if (busy.empty()) busy = "the board state " + stateFile + " is in use by " + holder;
            busyError = EBUSY;
            return;
        case TLockOutcome::Unavailable:
            LockUnavailable(stateFile, lockError);   // as at the start: never unlocked
            return;
    }
    // What the other run left is the board now. A file that is not a board
    // state is let go again, and never replaced by one.
    if (std::string refused = LoadStateFile(stateFile); !refused.empty()) {
        Unlock();
        busy = std::move(refused);
        busyError = EINVAL;
        return;
    }
    busy.clear();
    busyError = EBUSY;
    letGo = false;
}
