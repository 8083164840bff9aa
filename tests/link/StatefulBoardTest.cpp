// The state file's lock, its write-back and its leftovers.
#include "link/sim/StatefulBoard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StatefulBoardTest : public ::testing::Test {
protected:
    StatefulBoardTest() {
        dir = fs::temp_directory_path() / ("tessavo-stateful-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        state = (dir / "board.cfg").string();
    }
    ~StatefulBoardTest() override { fs::remove_all(dir); }

    std::unique_ptr<TStatefulBoard> Open(std::chrono::milliseconds wait = 0ms) {
        std::string error;
        auto board = TStatefulBoard::Open(state, error, wait);
        EXPECT_EQ(error, "");
        return board;
    }
    static ino_t Inode(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path dir;
    std::string state;
};

// A second board on the same file while the first holds it is not there:
// every call fails as busy and the problem names the holder. Once the first
// is gone, the lock file is too, and the next board takes the file.
TEST_F(StatefulBoardTest, OneHolderAtATime) {
    auto first = Open();
    ASSERT_FALSE(first->IsBusy());
    first->SetRegister(0x07, {0x42});
    EXPECT_TRUE(fs::exists(state + ".lock"));

    auto second = Open(30ms);
    ASSERT_TRUE(second->IsBusy());
    EXPECT_EQ(second->Problem(), "the board state " + state + " is in use by " + program_invocation_short_name +
                                     " (pid " + std::to_string(::getpid()) + ") (waited 30 ms)");
    std::int32_t status = 0;
    std::vector<std::uint8_t> data(1);
    EXPECT_EQ(second->GetConnectionStatus(status), -EBUSY);
    EXPECT_EQ(second->ReadI2C(0x1B, 0x07, 1, data, status), -EBUSY);
    EXPECT_EQ(second->WriteI2C(0x1B, 0x07, 1, data, status), -EBUSY);
    second.reset();   // writes nothing: it never read the file

    first.reset();
    EXPECT_FALSE(fs::exists(state + ".lock"));
    auto third = Open();
    EXPECT_FALSE(third->IsBusy());
    EXPECT_EQ(third->Register(0x07), (std::vector<std::uint8_t>{0x42}));
}

// A run that changed nothing leaves the file as it was, and a missing file
// missing; a change is written back once.
TEST_F(StatefulBoardTest, WritesOnlyWhatChanged) {
    Open().reset();
    EXPECT_FALSE(fs::exists(state));

    auto board = Open();
    board->SetRegister(0x08, {0x11});
    std::string why;
    ASSERT_TRUE(board->SaveState(why)) << why;
    const ino_t written = Inode(state);
    ASSERT_NE(written, 0u);
    EXPECT_TRUE(board->SaveState(why));
    board.reset();
    EXPECT_EQ(Inode(state), written) << "unchanged since the save: not written again";

    board = Open();
    board->SetRegister(0x08, {0x11});   // the value it already holds
    board.reset();
    EXPECT_EQ(Inode(state), written);
}

// The state text is kept while nothing changes the board; whatever changes
// what a register reports makes it anew, and the close writes it.
TEST_F(StatefulBoardTest, EveryKindOfChangeReachesTheStateText) {
    const std::vector<std::pair<const char*, std::function<void(TStatefulBoard&)>>> changes = {
        {"a write over the bus",
         [](TStatefulBoard& b) {
             std::int32_t status = 0;
             ASSERT_EQ(b.WriteI2C(0x1B, 0x08, 1, {0x22}, status), 0);
         }},
        {"the back door", [](TStatefulBoard& b) { b.SetRegister(0x08, {0x22}); }},
        {"a power-up value", [](TStatefulBoard& b) { b.SetPowerUpValue(0x08, {0x22}); }},
        {"a reset", [](TStatefulBoard& b) { b.ResetChip(); }},
        {"a power cycle",
         [](TStatefulBoard& b) {
             b.SetChipPowered(false);
             b.SetChipPowered(true);
         }},
        {"the input clock", [](TStatefulBoard& b) { b.SetInputClock(44100, 512); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        std::ofstream(state, std::ios::binary) << "X08 11 \r\n";
        auto board = Open();
        const std::string before = board->StateText();
        EXPECT_EQ(board->StateText(), before);
        change(*board);
        const std::string after = board->StateText();
        EXPECT_NE(after, before);
        board.reset();
        std::ifstream in(state, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), after);
    }
}

TEST_F(StatefulBoardTest, FailedWriteBackGivesTheReason) {
    std::filesystem::create_directory(dir / "gone");
    state = (dir / "gone" / "board.cfg").string();
    auto board = Open();
    ASSERT_FALSE(board->IsBusy());
    std::filesystem::remove_all(dir / "gone");   // lock file and folder
    board->SetRegister(0x07, {0x01});
    std::string why;
    EXPECT_FALSE(board->Close(why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_TRUE(board->Close(why)) << "closed: nothing more to write";
}

// Temporary files of the state file's naming that are old are a killed
// run's and go; young ones, and other names, stay.
TEST_F(StatefulBoardTest, StaleTemporariesAreRemoved) {
    const auto make = [&](const std::string& name, std::chrono::seconds age) {
        const fs::path p = dir / name;
        std::ofstream(p) << "X07 01 \r\n";
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
        return p;
    };
    const fs::path stale = make("board.cfg.0badc0de.tmp", 120s);
    const fs::path young = make("board.cfg.1234abcd.tmp", 0s);
    const std::vector<fs::path> others = {make("other.cfg.0badc0de.tmp", 120s), make("board.cfg.0badc0d.tmp", 120s),
                                          make("board.cfg.0badc0dz.tmp", 120s), make("board.cfg.0badc0de.tmp~", 120s)};
    auto board = Open();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
    for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
}

// The lock fails closed: where FILE.lock cannot be opened as a regular file
// of its own (a folder, a link planted to another file, a dangling link,
// which is never followed), the board is not there, every call failing with
// the lock's errno and the problem naming the lock file; the file a link
// names is never touched, and the state is neither read nor written back.
TEST_F(StatefulBoardTest, ALockThatCannotBeTakenFailsClosed) {
    const fs::path lock = state + ".lock";
    const fs::path victim = dir / "victim.txt";
    struct Case {
        const char* name;
        std::function<void()> plant;
        int error;
    };
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(lock); }, EISDIR},
        {"a link to another file", [&] { fs::create_symlink(victim, lock); }, ELOOP},
        {"a dangling link", [&] { fs::create_symlink(dir / "made-by-link", lock); }, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(lock);
        std::ofstream(victim) << "victim";
        std::ofstream(state, std::ios::binary) << "X07 11 \r\n";
        c.plant();
        {
            auto board = Open();
            ASSERT_NE(board, nullptr);
            ASSERT_TRUE(board->IsBusy());
            EXPECT_EQ(board->Problem(),
                      "cannot lock the board state " + state + ": " + lock.string() + ": " + std::strerror(c.error));
            std::int32_t status = 0;
            std::vector<std::uint8_t> data(1);
            EXPECT_EQ(board->GetConnectionStatus(status), -c.error);
            EXPECT_EQ(board->WriteI2C(0x1B, 0x07, 1, {0x22}, status), -c.error);
            std::string why;
            EXPECT_TRUE(board->Close(why));
        }
        std::ifstream in(state, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "X07 11 \r\n");
        std::ifstream v(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(v), {}), "victim");
        EXPECT_FALSE(fs::exists(dir / "made-by-link"));
    }
}

// A typo in the name must not cost a file: only an absent or empty file, or
// a configuration file with register lines, is a board state. Anything
// else is refused, named, and left as it was.
TEST_F(StatefulBoardTest, OnlyABoardStateIsTakenForOne) {
    struct Case {
        const char* name;
        std::string content;
        std::string error;   // after "cannot ... FILE"
    };
    const std::string big(std::size_t{1} << 21, 'a');
    const Case cases[] = {
        {"empty", "", ""},
        {"blank lines", "\r\n\r\n", ""},
        {"a configuration file", "! volume\r\nX07 11 \r\n", ""},
        {"a binary file",
         std::string("\x7f"
                     "ELF\0\0\1",
                     7),
         " as a board state: it holds NUL bytes, as binary files do"},
        {"a text", "Dear diary,\ntoday I typed the wrong name.\n",
         " as a board state: it holds no register line (a board state is a configuration file)"},
        {"a 2 MB file", big, ": larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(state, std::ios::binary | std::ios::trunc) << c.content;
        std::string error;
        {
            auto board = TStatefulBoard::Open(state, error, 0ms);
            EXPECT_EQ(board == nullptr, !c.error.empty());
            if (board) board->SetRegister(0x07, {0x5A});
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        const std::string verb = c.error[0] == ':' ? "cannot read the board state " : "cannot use ";
        EXPECT_EQ(error, verb + state + c.error);
        std::ifstream in(state, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.content) << "left as it was";
        EXPECT_FALSE(fs::exists(state + ".lock"));
    }

    // A FIFO is refused without waiting for a writer, and stays a FIFO.
    fs::remove(state);
    ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(TStatefulBoard::Open(state, error, 0ms), nullptr);
    EXPECT_EQ(error, "cannot read the board state " + state + ": not a regular file");
    EXPECT_TRUE(fs::is_fifo(state));
}

// The wait starts again whenever the holder changes, so a queue of short
// runs, each holding the file for less than the wait but all together for
// longer, does not make the next one give up. Here one process stands for
// the queue: it keeps the lock and names a new holder every 40 ms, for
// 240 ms, against a wait of 100 ms.
TEST_F(StatefulBoardTest, TheWaitStartsAgainWhenTheHolderChanges) {
    const std::string lock = state + ".lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        for (int run = 0; run < 6; ++run) {
            const std::string holder = "run " + std::to_string(run) + " (pid 1)\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.data(), holder.size(), 0) < 0) ::_exit(1);
            if (run == 0) (void)!::write(ready[1], "x", 1);
            std::this_thread::sleep_for(40ms);
        }
        ::_exit(0);   // the lock goes with the process
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto board = Open(100ms);
    EXPECT_FALSE(board->IsBusy()) << board->Problem();
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}   // namespace
