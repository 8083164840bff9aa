#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "model/ModelTestSupport.h"

namespace {

const char* const kMap =
    "#0 00 1 !Clock\n"
    "#3 03 1 !Name of register 03\n"
    "#14 0E 2 !Name of register 0E\n"
    "#15 0F 4 !Name of register 0F\n"
    "#32 20 4\n"
    "#35 23 3 !Biquad 1\n"
    "#36 24 3 !Biquad 2\n"
    "#48 30 1\n";

using Bytes = std::vector<std::uint8_t>;

// Runs body in a child process, which a reader that hangs or spins cannot
// take the test down with: true when the child ended within the bound and
// body returned true.
bool EndsWithin(std::chrono::milliseconds bound, const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body() ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Expect {
    std::int32_t subAddress;
    Bytes bytes;
};

struct ReadCase {
    const char* name;
    const char* text;
    std::vector<Expect> registers;   // image content afterwards
    std::vector<unsigned> sent;      // sub-addresses written, in order
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ConfigReaderTest : public testing::TestWithParam<ReadCase> {};

// Every register starts at 0xEE so that untouched ones stand out.
void Prefill(TConfigDataUnit& image) {
    const Bytes fill(kElementCapacity, 0xEE);
    for (int s = 0; s < 256; ++s) image.SetBytes(s, fill.data());
}

TEST_P(ConfigReaderTest, StoresAndSends) {
    const ReadCase& c = GetParam();
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, kMap));
    Prefill(image);
    RecordingBus bus;
    image.SetBus(&bus);

    std::istringstream in(c.text);
    image.SendConfigStream(in);

    for (const Expect& e : c.registers) {
        EXPECT_EQ(BytesOf(image, e.subAddress), e.bytes) << "register " << std::hex << e.subAddress;
    }
    EXPECT_EQ(bus.SubAddresses(), c.sent);
    // The last write to a register carries what the image ends with.
    std::vector<bool> seen(256);
    for (auto t = bus.transfers.rbegin(); t != bus.transfers.rend(); ++t) {
        EXPECT_TRUE(t->write);
        if (!seen[t->subAddress]) {
            EXPECT_EQ(t->bytes, BytesOf(image, t->subAddress));
        }
        seen[t->subAddress] = true;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, ConfigReaderTest,
    testing::Values(
        ReadCase{"SavedLayout",
                 "!Name of register 03\r\nX03 1b \r\n!Name of register 0F\r\nX0f 00 a5 0c ff \r\n",
                 {{0x03, {0x1B}}, {0x0F, {0x00, 0xA5, 0x0C, 0xFF}}},
                 {0x03, 0x0F}},
        ReadCase{"BareLineFeeds",
                 "X03 1b\nX0f 00 a5 0c ff\n",
                 {{0x03, {0x1B}}, {0x0F, {0x00, 0xA5, 0x0C, 0xFF}}},
                 {0x03, 0x0F}},
        // The space is the low digit and "1" the separator.
        ReadCase{"OneDigitSubAddress", "X3 1b\r\n", {{0x30, {0xB0}}, {0x03, {0xEE}}}, {0x30}},
        // The X of the second line ends 0x0E's second value; 0x0F's digits are then ignored.
        ReadCase{"ShortLineRunsIntoTheNext",
                 "X0e 01\r\nX0f 02 03 04 05\r\n",
                 {{0x0E, {0x01, 0x30}}, {0x0F, {0xEE, 0xEE, 0xEE, 0xEE}}},
                 {0x0E}},
        ReadCase{"ExtraValuesIgnored", "X03 11 22 33\r\n", {{0x03, {0x11}}}, {0x03}},
        ReadCase{"ValuesSplitOverLines",
                 "X0f 0\r\n1 2 \r\n  3\r\n\r\n 4 5\r\n6\r\n",
                 {{0x0F, {0x01, 0x23, 0x45, 0x60}}},
                 {0x0F}},
        ReadCase{"CaseOfLetterAndDigits", "x0E 01 02\r\n", {{0x0E, {0x01, 0x02}}}, {0x0E}},
        ReadCase{"CaseOfDigitsLower", "X0e AB cd\r\n", {{0x0E, {0xAB, 0xCD}}}, {0x0E}},
        ReadCase{"CaseUpper", "X0E aB Cd\r\n", {{0x0E, {0xAB, 0xCD}}}, {0x0E}},
        ReadCase{"TerminatorInsideAValue", "X0e 1T 22\r\n", {{0x0E, {0x30, 0x22}}}, {0x0E}},
        ReadCase{"TerminatorLettersOutsideDataMeanNothing", "T K O L t k o l\r\nX03 44\r\n", {{0x03, {0x44}}}, {0x03}},
        ReadCase{"NonHexCountsAsZero", "X0e zz g1\r\n", {{0x0E, {0x00, 0x01}}}, {0x0E}},
        ReadCase{"ShortcutStoredNotSent",
                 "Q1 01 02 03\r\nq2 0a 0b 0c\r\nX03 05\r\n",
                 {{0x23, {0x01, 0x02, 0x03}}, {0x24, {0x0A, 0x0B, 0x0C}}, {0x03, {0x05}}},
                 {0x03}},
        ReadCase{"ShortcutOtherDigitIgnored", "Q3 01 02 03\r\nQ 04\r\n", {{0x23, {0xEE, 0xEE, 0xEE}}}, {}},
        ReadCase{"UnmappedSubAddressSkipped", "X99 12 34\r\nX03 44\r\n", {{0x03, {0x44}}}, {0x03}},
        ReadCase{"Comments",
                 "! X03 11\r\n/ X03 22\r\nX03 33 ! X0e 11 11\r\n",
                 {{0x03, {0x33}}, {0x0E, {0xEE, 0xEE}}},
                 {0x03}},
        ReadCase{"EndsAfterLastDigit", "X0f 01 02 03 04", {{0x0F, {0x01, 0x02, 0x03, 0x04}}}, {0x0F}},
        ReadCase{"EndsOneValueEarly", "X0f 01 02 03", {{0x0F, {0x01, 0x02, 0x03, 0x00}}}, {0x0F}},
        ReadCase{"EndsTwoValuesEarly", "X0f 01 02\r\n", {{0x0F, {0x01, 0x02, 0x00, 0x30}}}, {0x0F}},
        ReadCase{"EndsAfterAHighDigit", "X0f 01 a", {{0x0F, {0x01, 0xA0, 0x30, 0x30}}}, {0x0F}},
        ReadCase{"EndsRightAfterX", "X", {{0x00, {0x30}}}, {0x00}},
        ReadCase{"RegisterAppearsTwice", "X03 01\r\nX03 02\r\n", {{0x03, {0x02}}}, {0x03, 0x03}}));

TEST(ConfigReader, CommentSwallowsAtMost254Characters) {
    const std::string a253(253, 'a');
    const struct {
        const char* what;
        std::string text;
        std::vector<unsigned> sent;
    } cases[] = {
        // 253 characters and the line end make 254: the line is swallowed whole.
        {"253 then a line end", "!" + a253 + "\r\nX03 11\r\n", {0x03}},
        {"253 then LF", "!" + a253 + "\nX03 11\n", {0x03}},
        // The X is the 254th character: swallowed with the comment, so the
        // rest of the line is no register line.
        {"253 then X", "!" + a253 + "X03 11\r\n", {}},
        // The tail of a longer comment line is scanned like data.
        {"254 then X", "!" + a253 + "aX03 11\r\n", {0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TConfigDataUnit image;
        ASSERT_TRUE(LoadMapText(image, kMap));
        RecordingBus bus;
        image.SetBus(&bus);
        std::istringstream in(c.text);
        image.SendConfigStream(in);
        EXPECT_EQ(bus.SubAddresses(), c.sent);
        if (!c.sent.empty()) {
            EXPECT_EQ(BytesOf(image, 0x03), Bytes{0x11});
        }
    }
}

TEST(ConfigReader, ReadRegisterDataFillsMissingValuesWith0x30) {
    std::istringstream in("  1\n2 x 34 5");
    EXPECT_EQ(TConfigDataUnit::ReadRegisterData(3, in), (Bytes{0x12, 0x30, 0x34}));
    EXPECT_FALSE(in.eof());
    // The end met inside a value gives it a zero low digit; later values keep 0x30.
    EXPECT_EQ(TConfigDataUnit::ReadRegisterData(3, in), (Bytes{0x50, 0x30, 0x30}));
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(TConfigDataUnit::ReadRegisterData(0, in), Bytes{});
}

TEST(ConfigReader, FileReaderAndMissingFile) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, kMap));
    RecordingBus bus;
    CountingAddress address;
    image.SetBus(&bus);
    image.SetDeviceAddressSource(&address);
    const Bytes before = BytesOf(image, 0x03);

    image.SendConfigFile("/nonexistent-dir/none.cfg");
    image.SendConfigFile("");
    TempDir folder;
    image.SendConfigFile(folder.path.string());
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(BytesOf(image, 0x03), before);

    TempDir dir;
    WriteText(dir.File("a.cfg"), "!Name\r\nX03 7f \r\nX0e 01 02 \r\n");
    image.SendConfigFile(dir.File("a.cfg"));
    EXPECT_EQ(bus.transfers,
              (std::vector<BusTransfer>{{true, 0x34, 0x03, 1, {0x7F}}, {true, 0x34, 0x0E, 2, {0x01, 0x02}}}));
}

// Only regular files are read: a FIFO without a writer would block the open,
// /dev/zero never ends. Each is skipped at once, sending nothing.
TEST(ConfigReader, SkipsWhatIsNoRegularFile) {
    TempDir dir;
    const std::string fifo = dir.File("pipe.cfg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path.string()}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(EndsWithin(std::chrono::seconds(10), [&] {
            TConfigDataUnit image;
            RecordingBus bus;
            image.SetBus(&bus);
            if (!LoadMapText(image, kMap)) return false;
            image.SendConfigFile(path);
            TConfigDataUnit map;
            return bus.transfers.empty() && !map.LoadAddressMap(path);
        }));
    }
}

}   // namespace
