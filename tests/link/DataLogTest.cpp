/*
 * Checks TDataLog from outside, through the bytes it leaves in DataLog.txt and the texts it hands
 * to a label callback. The log lands in the current directory, so the fixture moves the whole
 * process into a temporary one and back again. Tests feed records through one helper that repeats
 * the link's call sequence, then read the file while the log is still open, which works because a
 * line end puts the text on disk. The later tests make opening or writing fail and check that the
 * log's state, its reports and the file still agree.
 */
#include "link/Datalog.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh, empty current directory.
class DataLogTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal. The old directory is saved first because TearDown returns to it.
    void SetUp() override {
        previous = fs::current_path();
        char pattern[] = "/tmp/datalog-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::current_path(dir);
    }
    void TearDown() override {
        // Leave the directory before deleting it. The error_code overloads keep a failed cleanup
        // from throwing out of TearDown.
        fs::current_path(previous);
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    // Opens the file anew on each call and in binary mode, so CR LF pairs arrive unchanged. A
    // missing file also gives an empty string; tests that care about the difference ask
    // fs::exists.
    std::string Contents() const {
        std::ifstream in(dir / "DataLog.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The sink captures the fixture, so a log holding it must not outlive the test object. Logs
    // here are locals of the test body, which end earlier.
    TTextSink Label() {
        return [this](const std::string& text) { labels.push_back(text); };
    }

    // The calls the adapter link makes for one suppressed write.
    static void LogWrite(TDataLog& log, int device, int sub, const std::vector<std::uint8_t>& data) {
        // The expected text shows who adds what: a number is followed by one space, and LogChar('
        // ') adds a second space and ends the line. '}' ends its line too, '{' does not, and the
        // last LogChar(' ') makes the third line, a single space.
        log.LogText("I2C Error for SubAddress", sub);
        log.LogChar(' ');
        log.LogChar('{');
        log.LogHexByte(device);
        log.LogHexByte(sub);
        for (const auto b : data) log.LogHexByte(b);
        log.LogChar('}');
        log.LogChar(' ');
    }

    fs::path previous;
    fs::path dir;
    std::vector<std::string> labels;
};

TEST_F(DataLogTest, RecordsAreThreeCrLfLinesWithTwoDigitLowerCaseHex) {
    TDataLog log;
    log.ToggleLogging(Label());
    ASSERT_TRUE(log.IsLogging());
    LogWrite(log, 0x36, 0x1B, {0x00, 0x2A});
    // Each record is on disk as soon as it ends, before any close.
    EXPECT_EQ(Contents(), "I2C Error for SubAddress = 0x1b  \r\n{0x36 0x1b 0x00 0x2a }\r\n \r\n");
    LogWrite(log, 0x36, 0x0A, {});
    LogWrite(log, 0x36, 0xFF, {0x0A, 0xF0, 0x09});
    EXPECT_EQ(Contents(),
              "I2C Error for SubAddress = 0x1b  \r\n{0x36 0x1b 0x00 0x2a }\r\n \r\n"
              "I2C Error for SubAddress = 0x0a  \r\n{0x36 0x0a }\r\n \r\n"
              "I2C Error for SubAddress = 0xff  \r\n{0x36 0xff 0x0a 0xf0 0x09 }\r\n \r\n");
}

// Two digits are a minimum, not a mask: 0x100 keeps three digits and -1 prints as 32 bits,
// 0xffffffff. Nothing here ends a line, so CloseLog has to come before the file is read.
TEST_F(DataLogTest, NumbersOutsideAByteKeepAllTheirDigits) {
    TDataLog log;
    ASSERT_TRUE(log.OpenLog(Label()));
    log.LogHexByte(0);
    log.LogHexByte(0x100);
    log.LogText("t", 0x12345);
    log.LogHexByte(-1);
    log.CloseLog();
    EXPECT_EQ(Contents(), "0x00 0x100 t = 0x12345 0xffffffff ");
}

TEST_F(DataLogTest, TogglesShowTheirLabelsAndOnlyTheLastSessionSurvives) {
    TDataLog log;
    log.ToggleLogging(Label());
    LogWrite(log, 0x36, 0x01, {0x11});
    log.ToggleLogging(Label());
    EXPECT_FALSE(log.IsLogging());
    LogWrite(log, 0x36, 0x02, {0x22});   // off: nothing written
    // Turning the log off leaves the finished session readable; it is the next ON that empties the
    // file.
    EXPECT_EQ(Contents(), "I2C Error for SubAddress = 0x01  \r\n{0x36 0x01 0x11 }\r\n \r\n");
    log.ToggleLogging(Label());
    EXPECT_EQ(Contents(), "");
    LogWrite(log, 0x36, 0x03, {0x33});
    EXPECT_EQ(Contents(), "I2C Error for SubAddress = 0x03  \r\n{0x36 0x03 0x33 }\r\n \r\n");
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog ON ", "DataLog OFF", "DataLog ON "}));
}

TEST_F(DataLogTest, NothingIsCreatedWhileOff) {
    {
        // The inner block destroys the log before the checks, so the destructor is covered as well
        // as CloseLog.
        TDataLog log;
        LogWrite(log, 0x36, 0x1B, {0x00});
        log.CloseLog();
    }
    EXPECT_FALSE(fs::exists(dir / "DataLog.txt"));
    EXPECT_TRUE(labels.empty());
}

TEST_F(DataLogTest, CloseAndDestructionWriteOutEverything) {
    {
        TDataLog log;
        log.ToggleLogging(Label());
        log.LogText("tail", 7);   // no line end, so still buffered
        log.LogChar('{');
        log.CloseLog();
        EXPECT_FALSE(log.IsLogging());
        EXPECT_EQ(Contents(), "tail = 0x07 {");
        log.CloseLog();   // already off: nothing happens
    }
    {
        // Opening again truncates, so the text of the first block is gone and the destructor alone
        // must write out this tail.
        TDataLog log;
        log.ToggleLogging(Label());
        log.LogText("tail", 8);
    }
    EXPECT_EQ(Contents(), "tail = 0x08 ");
    // Two ON texts and no OFF: closing by CloseLog or by destruction is silent, while switching
    // off by toggle is reported.
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog ON ", "DataLog ON "}));
}

TEST_F(DataLogTest, ReopeningWhileOnStartsAnEmptyFile) {
    TDataLog log;
    ASSERT_TRUE(log.OpenLog(Label()));
    LogWrite(log, 0x36, 0x01, {});
    ASSERT_TRUE(log.OpenLog(Label()));
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(Contents(), "");
    LogWrite(log, 0x36, 0x02, {});
    EXPECT_EQ(Contents(), "I2C Error for SubAddress = 0x02  \r\n{0x36 0x02 }\r\n \r\n");
}

TEST_F(DataLogTest, OpenErrorKeepsLoggingOffAndTheNextToggleTriesAgain) {
    fs::create_directory(dir / "DataLog.txt");   // cannot be opened as a file, even by root
    TDataLog log;
    log.ToggleLogging(Label());
    EXPECT_FALSE(log.IsLogging());
    LogWrite(log, 0x36, 0x1B, {0x00});
    // A failed open must leave the state off; otherwise this toggle would close instead of trying
    // to open a second time.
    log.ToggleLogging(Label());
    EXPECT_FALSE(log.IsLogging());
    fs::remove(dir / "DataLog.txt");
    log.ToggleLogging(Label());
    EXPECT_TRUE(log.IsLogging());
    LogWrite(log, 0x36, 0x1B, {});
    EXPECT_EQ(Contents(), "I2C Error for SubAddress = 0x1b  \r\n{0x36 0x1b }\r\n \r\n");
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog.txt open error", "DataLog.txt open error", "DataLog ON "}));
}

// A current directory that has been removed takes no new file, not even
// from root (who ignores permissions).
TEST_F(DataLogTest, OpenErrorWhereNobodyCanWrite) {
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    TDataLog log;
    EXPECT_FALSE(log.OpenLog(Label()));
    EXPECT_FALSE(log.IsLogging());
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog.txt open error"}));
    // The parent directory must be empty too, which shows that the log did not fall back to
    // another place.
    EXPECT_TRUE(fs::is_empty(dir));
}

// A default-constructed sink has no target to call, yet the toggles must still change the state.
TEST_F(DataLogTest, AnEmptyLabelIsNotCalled) {
    TDataLog log;
    log.ToggleLogging(TTextSink{});
    EXPECT_TRUE(log.IsLogging());
    log.ToggleLogging(TTextSink{});
    EXPECT_FALSE(log.IsLogging());
}

// A full disk (the file size limit stands in for one): no entry is cut, none
// is lost; each failed write is said once, logging stays on, and the waiting
// entries go in once there is room.
TEST_F(DataLogTest, AFullDiskDelaysEntriesAndLosesNone) {
    TDataLog log;
    ASSERT_TRUE(log.OpenLog(Label()));
    LogWrite(log, 0x36, 0x01, {0x11});
    const std::string first = Contents();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, the "File too large" in the reports.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // The next line is 35 bytes with its CR LF, so 20 of them would fit. This forces a partial
    // write, which must not stay in the file. Only the soft limit is lowered, so it can be raised
    // again without privileges.
    tiny.rlim_cur = first.size() + 20;   // room for part of the next line only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    LogWrite(log, 0x36, 0x02, {0x22});
    LogWrite(log, 0x36, 0x03, {0x33});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(Contents(), first) << "no entry cut";
    // Two records of three lines make six line ends, and each one retries and reports, with the
    // waiting count rising from 1 to 6.
    ASSERT_EQ(labels.size(), 6u) << "one report per line that could not be written";
    EXPECT_EQ(labels[0], "DataLog.txt: cannot write an entry: File too large (1 waiting, written when there is room)");
    EXPECT_EQ(labels[5], "DataLog.txt: cannot write an entry: File too large (6 waiting, written when there is room)");
    labels.clear();
    LogWrite(log, 0x36, 0x04, {});
    EXPECT_EQ(Contents(), first +
                              "I2C Error for SubAddress = 0x02  \r\n{0x36 0x02 0x22 }\r\n \r\n"
                              "I2C Error for SubAddress = 0x03  \r\n{0x36 0x03 0x33 }\r\n \r\n"
                              "I2C Error for SubAddress = 0x04  \r\n{0x36 0x04 }\r\n \r\n");
    // The first line end of the new record writes the six waiting entries plus its own, hence 7;
    // its other two lines go out without a report.
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog.txt: 7 waiting entries written"}));
    EXPECT_EQ(log.WaitingBytes(), 0u);
}

// DataLog.txt is a name Tessavo makes in a folder others may share: a link
// planted there (to a file, or dangling) is never opened, and the file it
// names stays as it was.
TEST_F(DataLogTest, APlantedLinkIsNeverOpened) {
    std::ofstream(dir / "victim.txt") << "victim";
    // The first target exists and could be truncated through the link; the second does not, and
    // opening the link for creation would make it.
    for (const fs::path& target : {dir / "victim.txt", dir / "made-by-link.txt"}) {
        SCOPED_TRACE(target.string());
        // On the first pass there is nothing to remove, which fs::remove reports by returning
        // false and not by throwing.
        fs::remove(dir / "DataLog.txt");
        fs::create_symlink(target, dir / "DataLog.txt");
        TDataLog log;
        EXPECT_FALSE(log.OpenLog(Label()));
        EXPECT_FALSE(log.IsLogging());
    }
    EXPECT_FALSE(fs::exists(dir / "made-by-link.txt"));
    std::ifstream in(dir / "victim.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
    EXPECT_EQ(labels, (std::vector<std::string>{"DataLog.txt open error", "DataLog.txt open error"}));
}

}   // namespace
