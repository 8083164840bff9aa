/*
 * Saves register images to configuration files and checks the exact text, the registers that are
 * included and what is left on disk when a save is refused or fails. Most tests load a map into a
 * TConfigDataUnit, set some bytes, save into a temporary folder and compare the file that comes
 * out. One feeds the saved file to a second image and compares both images and the bus traffic.
 * The last two drive TSafeFileWriter directly: Open, then Stream, then Commit, without which the
 * target keeps its old content.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "model/FileExists.h"
#include "model/ModelTestSupport.h"
#include "model/SafeFileWriter.h"

namespace {

namespace fs = std::filesystem;

// Gives the preset answer to each question and keeps the file name, so a test can check both that
// a question was asked and about which file.
class FakePrompt : public IFileExistsPrompt {
public:
    bool answer = true;
    std::vector<std::string> asked;
    bool AskReplace(const std::string& fileName) override {
        asked.push_back(fileName);
        return answer;
    }
};

// Sub-addresses of the register lines of a saved file, in file order.
std::vector<unsigned> SavedSubAddresses(const std::string& text) {
    std::vector<unsigned> out;
    // The leading group ties the X to the start of a line, so an X inside a register name is not
    // counted; after a "\r\n" line end it matches by the "\n". The space is part of the pattern
    // and follows the sub-address even when a register has no bytes, as in "X11 ".
    static const std::regex line("(^|\n)X([0-9a-f]+) ");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        out.push_back(static_cast<unsigned>(std::stoul((*it)[2].str(), nullptr, 16)));
    }
    return out;
}

// A map that holds every sub-address 0x00..0xFF, one byte each, at index = sub-address.
std::string FullMap() {
    std::string text;
    for (int s = 0; s < 256; ++s) {
        char line[40];
        // The byte count runs through 1 to 5 with the sub-address: 0x07 gets 1 + 7 % 5 = 3 bytes,
        // 0xFF gets 1. The longest line, "#255 FF 1 !reg FF", needs 19 characters with its line
        // end and terminator, so 40 are enough.
        std::snprintf(line, sizeof line, "#%d %02X %d !reg %02X\n", s, s, 1 + s % 5, s);
        text += line;
    }
    return text;
}

}   // namespace

TEST(ConfigWriter, SavedLayout) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image,
                            "#3 03 1 !Name of register 03\n"
                            "#15 0F 4 !Name of register 0F\n"
                            "#16 10 1\n"
                            "#17 11 0 !empty\n"
                            "#18 27 1 !never saved\n"));
    // 0x00 and 0x0C need their leading zero in the file. 0x11 has no bytes to set, and 0x27 is one
    // of the registers IsSavedRegister turns down.
    const std::uint8_t r03[] = {0x1B}, r0f[] = {0x00, 0xA5, 0x0C, 0xFF}, r10[] = {0x07};
    image.SetBytes(0x03, r03);
    image.SetBytes(0x0F, r0f);
    image.SetBytes(0x10, r10);
    TempDir dir;
    EXPECT_EQ(image.SaveConfigFileNoPrompt(dir.File("out.cfg")), "");
    // Each register gives a name line and an X line, with lower case digits and a space after each
    // byte, the last one included. A register without a name still gets its line, left empty, and
    // one with a count of 0 gets an X line that ends after the sub-address. 0x27 is missing
    // altogether.
    EXPECT_EQ(ReadText(dir.File("out.cfg")),
              "!Name of register 03\r\nX03 1b \r\n"
              "!Name of register 0F\r\nX0f 00 a5 0c ff \r\n"
              "\r\nX10 07 \r\n"
              "!empty\r\nX11 \r\n");
}

TEST(ConfigWriter, WriteHexValue) {
    const std::pair<int, const char*> cases[] = {{0, "00 "},    {9, "09 "},   {15, "0f "},      {16, "10 "},
                                                 {0xA5, "a5 "}, {255, "ff "}, {0x1234, "1234 "}};
    for (const auto& [value, text] : cases) {
        std::ostringstream out;
        // Both flags are set beforehand to show that they do not reach the text: 0xA5 must still
        // come out as "a5 ". The 12 written afterwards would read as a hex digit if the base were
        // left changed. 0x1234 shows that two digits are the least width, not a limit.
        out << std::uppercase << std::showbase;
        TConfigDataUnit::WriteHexValue(out, value);
        out << 12;   // back in decimal
        EXPECT_EQ(out.str(), std::string(text) + "12") << value;
    }
}

TEST(ConfigWriter, NeverSavedList) {
    // The pairs sit on both sides of the places where the answer changes, such as 0x02 and 0x03,
    // 0x26 to 0x29, 0xB1 and 0xB2, or 0xCE and 0xCF.
    const std::pair<int, bool> cases[] = {{0x00, false}, {0x02, false}, {0x03, true},  {0x23, true},  {0x24, true},
                                          {0x25, true},  {0x26, true},  {0x27, false}, {0x28, true},  {0x29, false},
                                          {0x3F, false}, {0x40, true},  {0xB1, true},  {0xB2, false}, {0xCE, false},
                                          {0xCF, true},  {0xE0, true},  {0xE1, false}, {0xFF, false}};
    for (const auto& [s, saved] : cases) EXPECT_EQ(TConfigDataUnit::IsSavedRegister(s), saved) << std::hex << s;
}

TEST(ConfigWriter, SaveSkipsNeverSavedWhileRangesDoNot) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, FullMap()));
    TempDir dir;

    image.SaveConfigFile(dir.File("all.cfg"));
    std::vector<unsigned> expected;
    for (unsigned s = 0; s < 256; ++s) {
        if (TConfigDataUnit::IsSavedRegister(static_cast<std::int32_t>(s))) expected.push_back(s);
    }
    EXPECT_EQ(SavedSubAddresses(ReadText(dir.File("all.cfg"))), expected);

    // A range names its registers outright, so 0x00 to 0x02 are written although a full save
    // leaves them out. The other rows are the edges: a last below the first still gives the first,
    // and 0xFF is written as a first but not as a last.
    const struct {
        std::uint8_t first, last;
        std::vector<unsigned> written;
    } ranges[] = {{0x00, 0x02, {0x00, 0x01, 0x02}}, {0x20, 0x10, {0x20}}, {0xFE, 0xFF, {0xFE}}, {0xFF, 0x00, {0xFF}}};
    for (const auto& r : ranges) {
        // No prompt is set, so each round replaces the file of the round before and the check sees
        // its own registers only.
        image.SaveRegisterRange(dir.File("range.cfg"), r.first, r.last);
        EXPECT_EQ(SavedSubAddresses(ReadText(dir.File("range.cfg"))), r.written) << int(r.first);
    }

    // Registers the map does not hold are skipped.
    TConfigDataUnit sparse;
    ASSERT_TRUE(LoadMapText(sparse, "#0 05 1\n#1 07 2\n"));
    sparse.SaveRegisterRange(dir.File("sparse.cfg"), 0x00, 0x10);
    EXPECT_EQ(SavedSubAddresses(ReadText(dir.File("sparse.cfg"))), (std::vector<unsigned>{0x05, 0x07}));
}

TEST(ConfigWriter, SaveThenLoadRestoresAndSendsEverySavedRegister) {
    const std::string map = FullMap();
    TConfigDataUnit source;
    ASSERT_TRUE(LoadMapText(source, map));
    for (int s = 0; s < 256; ++s) {
        std::uint8_t bytes[kElementCapacity];
        // Neighbouring registers and neighbouring bytes get different values, so a swap or a shift
        // would show. For 0x03, which has four bytes, the file holds 15 34 53 72.
        for (unsigned k = 0; k < kElementCapacity; ++k) bytes[k] = static_cast<std::uint8_t>(s * 7 + k * 31);
        source.SetBytes(s, bytes);
    }
    TempDir dir;
    source.SaveConfigFile(dir.File("round.cfg"));

    // A second image with the same map: the values it ends with can only have come from the file.
    TConfigDataUnit target;
    ASSERT_TRUE(LoadMapText(target, map));
    RecordingBus bus;
    target.SetBus(&bus);
    target.SendConfigFile(dir.File("round.cfg"));

    std::vector<BusTransfer> expected;
    for (int s = 0; s < 256; ++s) {
        if (!TConfigDataUnit::IsSavedRegister(s)) {
            // A register left out of the file keeps the zeros it had after the map was loaded, and
            // no transfer is expected for it.
            EXPECT_EQ(BytesOf(target, s), std::vector<std::uint8_t>(target.GetByteCountOf(s), 0)) << s;
            continue;
        }
        EXPECT_EQ(BytesOf(target, s), BytesOf(source, s)) << s;
        // The target has no address source here and its writes carry 0x36. Tests that set a
        // CountingAddress see that fake's 0x34 instead.
        expected.push_back({true, 0x36, static_cast<std::uint8_t>(s),
                            static_cast<std::int32_t>(source.GetByteCountOf(s)), BytesOf(source, s)});
    }
    EXPECT_EQ(bus.transfers, expected);
}

// The save goes through the map entries, so two entries give two pairs, but name and bytes are
// looked up by sub-address. That lookup finds index 9 both times, which is why "low" and its count
// of 1 appear nowhere.
TEST(ConfigWriter, DuplicateSubAddressGivesTwoIdenticalPairs) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#5 07 1 !low\n#9 07 2 !high\n"));
    const std::uint8_t bytes[] = {0xAA, 0xBB};
    image.SetBytes(0x07, bytes);
    TempDir dir;
    image.SaveConfigFile(dir.File("dup.cfg"));
    EXPECT_EQ(ReadText(dir.File("dup.cfg")), "!high\r\nX07 aa bb \r\n!high\r\nX07 aa bb \r\n");
}

TEST(ConfigWriter, AsksBeforeReplacingAnExistingFile) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#3 03 1 !r3\n"));
    FakePrompt prompt;
    image.SetFileExistsPrompt(&prompt);
    TempDir dir;
    const std::string file = dir.File("old.cfg");
    // The new file has just 14 characters, so any part of the old text that survived a replacement
    // would be seen.
    const std::string old = "old content that is longer than the new one\r\n" + std::string(500, '.');

    // A new file is written without a question.
    image.SaveConfigFile(dir.File("new.cfg"));
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(ReadText(dir.File("new.cfg")), "!r3\r\nX03 00 \r\n");

    WriteText(file, old);
    prompt.answer = false;
    image.SaveConfigFile(file);
    image.SaveRegisterRange(file, 0x00, 0x10);
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{file, file}));
    EXPECT_EQ(ReadText(file), old);

    prompt.answer = true;
    image.SaveRegisterRange(file, 0x00, 0x10);
    EXPECT_EQ(ReadText(file), "!r3\r\nX03 00 \r\n");   // replaced, nothing of the old text left

    WriteText(file, old);
    prompt.asked.clear();
    image.SaveConfigFileNoPrompt(file);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(ReadText(file), "!r3\r\nX03 00 \r\n");

    // Without a prompt an existing file is replaced.
    image.SetFileExistsPrompt(nullptr);
    WriteText(file, old);
    image.SaveConfigFile(file);
    EXPECT_EQ(ReadText(file), "!r3\r\nX03 00 \r\n");

    EXPECT_EQ(dir.Names().size(), 2u);   // no temporary left behind
}

// Each of the three save calls has to turn an empty name away before the prompt is reached.
TEST(ConfigWriter, EmptyFileNameWritesNothing) {
    TConfigDataUnit image;
    FakePrompt prompt;
    image.SetFileExistsPrompt(&prompt);
    image.SaveConfigFile("");
    image.SaveConfigFileNoPrompt("");
    image.SaveRegisterRange("", 0, 255);
    EXPECT_TRUE(prompt.asked.empty());
}

// The save calls return the system's text for the error, and an empty string on success. Each part
// below brings about a different failure and then checks that the folder holds what it held
// before.
TEST(ConfigWriter, FailedWriteLeavesTheOldFileIntact) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, FullMap()));
    TempDir dir;

    // The temporary cannot be created: nothing appears. Below a regular
    // file not even root may write.
    EXPECT_EQ(image.SaveConfigFileNoPrompt(dir.File("missing-dir/out.cfg")), "No such file or directory");
    EXPECT_FALSE(fs::exists(dir.path / "missing-dir"));
    WriteText(dir.File("plain"), "kept");
    EXPECT_EQ(image.SaveConfigFile(dir.File("plain/out.cfg")), "Not a directory");
    EXPECT_EQ(image.SaveRegisterRange(dir.File("plain/out.cfg"), 0x00, 0xFF), "Not a directory");
    EXPECT_EQ(ReadText(dir.File("plain")), "kept");
    // Removed so that the next check can compare the whole folder with a single name; a temporary
    // left behind would be a second one.
    fs::remove(dir.path / "plain");

    // The target is a directory: the rename fails, the temporary goes.
    fs::create_directory(dir.path / "adir");
    EXPECT_EQ(image.SaveConfigFileNoPrompt(dir.File("adir")), "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir.path / "adir"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"adir"});
    fs::remove(dir.path / "adir");

    // Writing fails part way (the file size limit stands in for a full disk).
    const std::string file = dir.File("old.cfg");
    WriteText(file, "old content\r\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and the save can report it.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // The full map needs far more than 64 bytes. Only the soft limit is lowered, so the process
    // may raise it again without special rights.
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const std::string failure = image.SaveConfigFileNoPrompt(file);
    // The limit holds for the whole process, so it is lifted before the first check, whose failure
    // message could otherwise be cut short when output goes to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(failure, "File too large");
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadText(file), "old content\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.cfg"});
}

TEST(ConfigWriter, ReplacingKeepsPermissionsAndFollowsLinks) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#3 03 1 !r3\n"));
    TempDir dir;
    const std::string real = dir.File("real.cfg");
    WriteText(real, "old\r\n");
    // Narrower than what a new file usually gets, so a replacement that did not carry the
    // permissions over would be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, dir.path / "link.cfg");

    image.SaveConfigFileNoPrompt(dir.File("link.cfg"));

    // A rename onto the link itself would turn it into a regular file and leave real.cfg with the
    // old text.
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.cfg"));
    EXPECT_EQ(ReadText(real), "!r3\r\nX03 00 \r\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SafeFileWriter, UncommittedWriterLeavesNoTrace) {
    TempDir dir;
    const std::string file = dir.File("t.cfg");
    WriteText(file, "keep\r\n");
    {
        // The inner block destroys the writer before the checks, with text in its stream and no
        // Commit.
        TSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(file));
        writer.Stream() << "discarded";
    }
    EXPECT_EQ(ReadText(file), "keep\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"t.cfg"});

    // A writer that was never opened has nothing to put in place, so Commit reports failure.
    TSafeFileWriter closed;
    EXPECT_FALSE(closed.Commit());
}

TEST(SafeFileWriter, AFailedOpenOrCommitSaysWhy) {
    TempDir dir;
    TSafeFileWriter missingFolder;
    EXPECT_FALSE(missingFolder.Open(dir.File("no/such/folder.csv")));
    EXPECT_EQ(missingFolder.Failure(), "No such file or directory");

    // The target is a folder: the temporary is written, the rename fails.
    fs::create_directory(dir.path / "folder.csv");
    TSafeFileWriter ontoFolder;
    ASSERT_TRUE(ontoFolder.Open(dir.File("folder.csv")));
    // Open succeeds on a folder's name because the target is not touched until Commit; up to then
    // there is no failure to tell.
    EXPECT_TRUE(ontoFolder.Failure().empty());
    ontoFolder.Stream() << "text";
    EXPECT_FALSE(ontoFolder.Commit());
    EXPECT_EQ(ontoFolder.Failure(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir.path / "folder.csv"));
}
