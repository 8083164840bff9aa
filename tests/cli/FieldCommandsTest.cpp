// tessavo-cli's register fields on the simulated board kept in a state
// file: get --fields, set by field, describe, verify's field lines, and
// registers named by their map names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/TessavoCli.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

// Fixture for runs that share a board only through board.cfg: each Run is a complete tessavo-cli
// call, so what one run sets, the next can read only from that file.
class FieldCommands : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side apart. Tests in one process reuse
    // the path, which works because the destructor empties it after each test.
    FieldCommands() : dir(fs::temp_directory_path() / ("tessavo-fields-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~FieldCommands() override { fs::remove_all(dir); }

    std::string File(const std::string& name) const { return (dir / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following Run reads it.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

    // One run on the board whose registers persist in the test's state file.
    Outcome Run(std::vector<std::string> args) {
        // The common options go in front, so a test's own --map comes later on the command line.
        // The map width test relies on the later one taking effect.
        args.insert(args.begin(),
                    {"--map", TESSAVO_DATA_DIR "/QXA2740.addr", "--adapter", "sim,state=" + File("board.cfg")});
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, environment);
        return {status, out.str(), err.str()};
    }

    fs::path dir;
    TCliEnvironment environment;
};

}   // namespace

TEST_F(FieldCommands, GetPrintsOneLinePerFieldAndSetChangesOnlyTheNamedFields) {
    Outcome o = Run({"get", "0x20", "--fields"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "ch1_source = 0  (SDIN1-L)\nch2_source = 1  (SDIN1-R)\nch3_source = 2  (SDIN2-L)\n"
              "ch4_source = 3  (SDIN2-R)\nch5_source = 4  (SDIN3-L)\nch6_source = 5  (SDIN3-R)\n");

    // A value name in any case, a number, and the register by its map name.
    o = Run({"set", "input multiplexer register", "ch3_source=zero", "CH6_SOURCE=0"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    // Each source takes four bits. From the power-up bytes 00 01 23 45, ch3 becomes 6 (ZERO) and
    // turns 23 into 63, and ch6 becomes 0 and turns 45 into 40. The neighbours ch4 and ch5 keep
    // their 3 and 4.
    EXPECT_EQ(Run({"get", "20"}).out, "00 01 63 40\n");

    // Volume levels, mute, and fixed point with eight decimals.
    EXPECT_EQ(Run({"set", "08", "volume=-12dB"}).status, 0);
    // A level is 24 dB less half a dB per step: 24 - 72 / 2 = -12. Code 254 is therefore the
    // lowest level, -103 dB, and ff is left for mute.
    EXPECT_EQ(Run({"get", "Channel 1 Volume", "--fields"}).out, "volume = 72  (-12 dB)\n");
    EXPECT_EQ(Run({"set", "08", "volume=mute"}).status, 0);
    EXPECT_EQ(Run({"get", "08"}).out, "ff\n");
    EXPECT_EQ(Run({"set", "26", "inverse_gain=-0.5"}).status, 0);
    // With 23 fraction bits, -0.5 is -0x400000, which is 0xffc00000 as a 32-bit two's complement
    // number.
    EXPECT_EQ(Run({"get", "26", "--fields"}).out, "inverse_gain = 0xffc00000  (-0.50000000)\n");
    EXPECT_EQ(Run({"set", "06", "ch2_mute=muted", "ch6_mute=1"}).status, 0);
    // Bit 1 for channel 2 and bit 5 for channel 6 give 0x02 + 0x20 = 0x22.
    EXPECT_EQ(Run({"get", "06"}).out, "22\n");
}

TEST_F(FieldCommands, RefusalsSayWhyAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;   // the first line of stderr
    };
    // clang-format off
    const Case cases[] = {
        {{"set", "20", "pwm1_channel=Ch2"}, "no field 'pwm1_channel' in 0x20 Input Multiplexer Register: ch1_source, ch2_source"},
        {{"set", "20", "ch1_source=SDIN9"}, "no value 'SDIN9' for ch1_source: SDIN1-L, SDIN1-R, SDIN2-L, SDIN2-R, SDIN3-L, SDIN3-R, ZERO"},
        {{"set", "20", "ch1_source=16"}, "'16' is outside ch1_source's range 0 to 15"},
        {{"set", "20", "ch1_source=1", "00"}, "'00' is no FIELD=VALUE: set takes bytes or fields, not both"},
        {{"set", "07", "volume=30dB"}, "'30dB' is outside volume's range 24 dB to -103 dB"},
        {{"get", "Master", "--fields"}, "no register named 'Master' in the register map"},
        {{"get", "1g"}, "bad REG '1g': two hex digits at most, with or without 0x"},
        {{"dump", "--fields"}, "--fields belongs to get"},
        {{"describe", "1b"}, "register '1b' is not in the chip description"},
        {{"describe", "07", "08"}, "describe takes at most one REG"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Reads args[1], so every case needs at least two arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, TTessavoCli::kUsage);
        EXPECT_EQ(o.out, "");
        // "tessavo-cli: " is 13 characters long. Cutting the first line to that plus the expected
        // text makes this a prefix check, so a case may stop partway through a long list of
        // fields.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')).substr(0, 13 + c.err.size()), "tessavo-cli: " + c.err) << o.err;
    }
    // The state file would appear once a run stored registers, so its absence after all the cases
    // covers every one of them.
    EXPECT_FALSE(fs::exists(File("board.cfg"))) << "no refused set reached the board";
}

TEST_F(FieldCommands, DescribePrintsRegistersAndFields) {
    Outcome o = Run({"describe", "Clock Control Register"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(
        o.out,
        "0x00 Clock Control Register: 1 byte, power-up 6c, not saved\n"
        "  sample_rate  7-5  enum: 0 32k, 1 38k, 2 44.1k, 3 48k, 4 88.2k, 5 96k, 6 176.4k, 7 192k\n"
        "  mclk_ratio  4-2  enum: 0 64 * fs, 1 128 * fs, 2 192 * fs, 3 256 * fs, 4 384 * fs, 5 512 * fs, 6 768 * fs\n");
    o = Run({"describe"});
    ASSERT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("0x23 Channel 6 Biquad 1: 20 bytes, power-up 00 80 00 00 00"), std::string::npos);
    // 20 bytes are 160 bits, and the first of the five 32-bit coefficients takes the top ones, 159
    // to 128.
    EXPECT_NE(o.out.find("  b0  159-128  fixed5.23\n"), std::string::npos);
    EXPECT_NE(o.out.find("0xFE Device ID Register: 1 byte, power-up 27, not saved, read-only\n"), std::string::npos);
}

TEST_F(FieldCommands, VerifyAddsALinePerDifferingField) {
    Write("want.cfg", "!Channel 1 Volume\r\nX08 48 \r\n!Input Multiplexer Register\r\nX20 00 01 23 66 \r\n");
    // -6 dB is code 60, or 3c, against the file's 48. Register 0x20 stays at power-up, so only its
    // last byte differs, and just ch5 and ch6 get a line.
    ASSERT_EQ(Run({"set", "08", "volume=-6dB"}).status, 0);
    const Outcome o = Run({"verify", File("want.cfg")});
    EXPECT_EQ(o.status, TTessavoCli::kDiffers) << o.err;
    EXPECT_EQ(o.out,
              "0x08 Channel 1 Volume: file 48 chip 3c\n"
              "    volume: file -12 dB chip -6 dB\n"
              "0x20 Input Multiplexer Register: file 00 01 23 66 chip 00 01 23 45\n"
              "    ch5_source: file ZERO chip SDIN3-L\n"
              "    ch6_source: file ZERO chip SDIN3-R\n");
}

TEST_F(FieldCommands, AMapThatGivesARegisterAnotherWidthIsNotDecoded) {
    // Two bytes here against one in the description: field positions would no longer fit the
    // bytes, so the command refuses before it touches the board.
    Write("wide.addr", "#7 07 2 !Master Volume\n");
    const Outcome o = Run({"--map", File("wide.addr"), "get", "07", "--fields"});
    EXPECT_EQ(o.status, TTessavoCli::kUsage);
    EXPECT_EQ(o.err, "tessavo-cli: register 0x07 is 2 byte(s) in the register map but 1 in the chip description\n");
    EXPECT_FALSE(fs::exists(File("board.cfg")));
}

TEST_F(FieldCommands, ABadDescriptionStopsFieldCommandsButNotVerify) {
    // Bits 8-0 are nine bits in a one-byte register. The faulty entry is on the third line of the
    // text, hence the ":3:" in the message.
    Write("QXA2740.yaml",
          "chip: X\nregisters:\n  - {address: 0x07, name: A, width: 1, fields: [{name: v, bits: 8-0, format: "
          "unsigned}]}\n");
    environment.installedMap = File("QXA2740.addr");   // the description beside it is found
    Outcome o = Run({"get", "07", "--fields"});
    EXPECT_EQ(o.status, TTessavoCli::kUsage);
    EXPECT_EQ(o.err, "tessavo-cli: cannot read the chip description " + File("QXA2740.yaml") +
                         ":3: field 'v' (bits 8-0) runs past the register's 8 bits\n");

    Write("want.cfg", "!Master Volume\r\nX07 30 \r\n");
    o = Run({"verify", File("want.cfg")});
    EXPECT_EQ(o.status, TTessavoCli::kDiffers);
    // Verify still compares bytes and reports the difference by its status. Only the field lines
    // are lost, with the reason on stderr.
    EXPECT_EQ(o.out, "0x07 Master Volume: file 30 chip ff\n");
    EXPECT_NE(o.err.find("fields not shown: cannot read the chip description"), std::string::npos) << o.err;

    Write("same.cfg", "!Master Volume\r\nX07 ff \r\n");   // nothing differs: quiet
    o = Run({"verify", File("same.cfg")});
    EXPECT_EQ(o.status, TTessavoCli::kOk);
    EXPECT_EQ(o.out + o.err, "");
}
