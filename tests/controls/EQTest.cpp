/*
 * Exercises TEQ on two fronts: register work for biquads, gain words and the gain enable bit, and
 * the listing and resolving of EQ files in a directory. Gain text is parsed, limited, formatted
 * with six decimals and turned into four hex bytes, and the stages are checked singly and
 * together. Register tests use an image wired to a recording bus, so they see both what is stored
 * and what is sent. File tests build temporary directories and need a file system that tells upper
 * from lower case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "controls/EQUnit.h"
#include "core/Conversions.h"
#include "model/ModelTestSupport.h"

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The image wired to a recording bus, with the registers this controller uses.
struct EqImage : ::testing::Test {
    // The bus is connected after the map is loaded, so it records only what the test does from
    // here on. A failed ASSERT leaves Load, not the calling test.
    void Load(const std::string& map) {
        ASSERT_TRUE(LoadMapText(image, map));
        image.SetBus(&bus);
    }
    TConfigDataUnit image;
    RecordingBus bus;
};

using EqRegisters = EqImage;

}   // namespace

TEST(EQ, BiquadSelectionIndexToRegister) {
    EXPECT_EQ(TEQ::BiquadSubAddress(0), 0x23);
    EXPECT_EQ(TEQ::BiquadSubAddress(1), 0x24);
    EXPECT_EQ(TEQ::BiquadSubAddress(-1), 0x23);
    EXPECT_EQ(TEQ::BiquadSubAddress(2), 0x23);
}

// The grid always moves 20 bytes; the map's length decides what is stored
// and sent, and no buffer is read past.
TEST_F(EqRegisters, ApplyStoresTwentyBytesAndSendsTheMapsLength) {
    Load("#1 23 20\n#2 24 24\n#3 2A 4\n");
    TEQ::BiquadTexts cells;
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = TwoHexDigits(static_cast<std::uint8_t>(0xA0 + k));
    // These fill the last four bytes of register 0x24, for which the grid has no cells; they must
    // still be sent and kept.
    const auto tail = Bytes({0x11, 0x22, 0x33, 0x44});
    std::vector<std::uint8_t> wide(24, 0);
    std::copy(tail.begin(), tail.end(), wide.begin() + 20);
    image.SetBytes(0x24, wide.data(), wide.size());

    for (std::int32_t s : {0x23, 0x24, 0x2A}) TEQ::ApplyBiquad(image, s, cells);

    std::vector<std::uint8_t> twenty;
    for (int k = 0; k < 20; ++k) twenty.push_back(static_cast<std::uint8_t>(0xA0 + k));
    auto twentyFour = twenty;
    twentyFour.insert(twentyFour.end(), tail.begin(), tail.end());
    // The 20-byte register gets the grid as it is, the 24-byte one the grid plus its own last four
    // bytes, and the 4-byte one only the first four cells.
    const std::vector<BusTransfer> expected = {
        {true, 0x36, 0x23, 20, twenty},
        {true, 0x36, 0x24, 24, twentyFour},
        {true, 0x36, 0x2A, 4, Bytes({0xA0, 0xA1, 0xA2, 0xA3})},
    };
    EXPECT_EQ(bus.transfers, expected);
    EXPECT_EQ(TEQ::ShowBiquad(image, 0x24), cells);
}

TEST_F(EqRegisters, ShowReadsTheImageAsTwoLowerCaseDigits) {
    Load("#1 23 20\n#2 26 4\n");
    auto bytes = Bytes({0x00, 0x0a, 0x80, 0xff});
    bytes.resize(20, 0x05);
    image.SetBytes(0x23, bytes.data(), bytes.size());
    const TEQ::BiquadTexts texts = TEQ::ShowBiquad(image, 0x23);
    EXPECT_EQ(texts[0], "00");
    EXPECT_EQ(texts[1], "0a");
    EXPECT_EQ(texts[2], "80");
    EXPECT_EQ(texts[3], "ff");
    EXPECT_EQ(texts[19], "05");
    EXPECT_EQ(TEQ::ShowRegisterWord(image, 0x23), (TEQ::WordTexts{"00", "0a", "80", "ff"}));
    // Showing works from the image alone; nothing may be asked of the chip.
    EXPECT_TRUE(bus.transfers.empty());

    // Only the second byte is 80, which makes b0 0x00800000, or 1.0 in 5.23, and the other four
    // coefficients zero, so the filter passes its input through.
    const TEQ::BiquadTexts allPass = TEQ::AllPassTexts();
    for (std::size_t k = 0; k < allPass.size(); ++k) EXPECT_EQ(allPass[k], k == 1 ? "80" : "00") << k;
}

TEST(EQ, GainTextReadsALeadingPlainDecimalOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    // Parsing skips leading blanks, takes the longest plain decimal and ignores the rest: "2e+" is
    // 2 because the exponent has no digits, "1,5" stops at the comma and "0x10" at the x. The
    // words inf and nan read as 0, while 1e999 overflows to infinity.
    const std::pair<const char*, double> cases[] = {
        {"1.0", 1.0},     {"  2.5V", 2.5}, {"-.5", -0.5},   {"+3", 3.0},   {"5.", 5.0},    {"1e3", 1000.0},
        {"2e", 2.0},      {"2e+", 2.0},    {"1E-2x", 0.01}, {"1,5", 1.0},  {"\t-4", -4.0}, {"1e999", inf},
        {"-1e999", -inf}, {"1e-999", 0.0}, {"", 0.0},       {".", 0.0},    {"-", 0.0},     {"+-1", 0.0},
        {"abc", 0.0},     {"inf", 0.0},    {"nan", 0.0},    {"0x10", 0.0}, {"e5", 0.0},
    };
    for (auto [text, value] : cases) EXPECT_EQ(TEQ::ParseGain(text), value) << '"' << text << '"';
    // Zero of either sign becomes 1, which also covers text that is not a number; other values are
    // held within -4 to 4.
    EXPECT_EQ(TEQ::LimitGain(0.0), 1.0);
    EXPECT_EQ(TEQ::LimitGain(-0.0), 1.0);
    EXPECT_EQ(TEQ::LimitGain(4.0), 4.0);
    EXPECT_EQ(TEQ::LimitGain(-4.0), -4.0);
    EXPECT_EQ(TEQ::LimitGain(inf), 4.0);
    EXPECT_EQ(TEQ::LimitGain(-inf), -4.0);
    EXPECT_EQ(TEQ::LimitGain(-4.5), -4.0);
}

// "%f" in the "C" locale, checked against the C library itself, however
// many digits the value has.
TEST(EQ, FixedFormatIsPrintfPercentF) {
    for (double v : {0.0, -0.0, 1.0, -1.0 / 9.0, 4.0 / 3.0, 0.0000005, 2.5e-7, 123456789.125, 1e300, -1e308,
                     std::numeric_limits<double>::max()}) {
        // The largest double has 309 digits before the point; with the point, six decimals, a sign
        // and the terminator it still fits in 400 characters.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(TEQ::FormatFixed(v), expected) << v;
    }
    EXPECT_EQ(TEQ::FormatFixed(std::numeric_limits<double>::infinity()), "inf");
}

struct GainCase {
    const char* typed;
    const char* inverse;
    TEQ::WordTexts inverseBytes;
    const char* scale;
    TEQ::WordTexts scaleBytes;
};

TEST(EQ, GainWordsOfTypedGains) {
    // "10" is limited to 4, so 1/G is 0.25 and the scale is 1 / (1 - 0.25) = 1.333333. The bytes
    // come from the rounded text: 1.333333 * 2^23 is 11184807.87, cut to 0x00aaaaa7, where an
    // exact 4/3 would give 0x00aaaaaa. A gain of 1 would make the scale divide by zero, and 1 is
    // expected instead. "0.1" has 1/G = 10, beyond the word's range, so its bytes stop at 01 ff ff
    // ff.
    const GainCase cases[] = {
        {"1.0", "1.000000", {"00", "80", "00", "00"}, "1.000000", {"00", "80", "00", "00"}},
        {"0", "1.000000", {"00", "80", "00", "00"}, "1.000000", {"00", "80", "00", "00"}},
        {"2", "0.500000", {"00", "40", "00", "00"}, "2.000000", {"01", "00", "00", "00"}},
        {"10", "0.250000", {"00", "20", "00", "00"}, "1.333333", {"00", "aa", "aa", "a7"}},
        {"0.5", "2.000000", {"01", "00", "00", "00"}, "-1.000000", {"ff", "80", "00", "00"}},
        {"0.1", "10.000000", {"01", "ff", "ff", "ff"}, "-0.111111", {"ff", "f1", "c7", "1e"}},
        {"-2", "-0.500000", {"ff", "c0", "00", "00"}, "0.666667", {"00", "55", "55", "58"}},
        {"-4", "-0.250000", {"ff", "e0", "00", "00"}, "0.800000", {"00", "66", "66", "66"}},
        {"-10", "-0.250000", {"ff", "e0", "00", "00"}, "0.800000", {"00", "66", "66", "66"}},
        {"junk", "1.000000", {"00", "80", "00", "00"}, "1.000000", {"00", "80", "00", "00"}},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const TEQ::GainWord inverse = TEQ::InverseGain(c.typed);
        EXPECT_EQ(inverse.value, c.inverse);
        EXPECT_EQ(inverse.bytes, c.inverseBytes);
        const TEQ::GainWord scale = TEQ::GainScale(c.typed);
        EXPECT_EQ(scale.value, c.scale);
        EXPECT_EQ(scale.bytes, c.scaleBytes);
    }
}

TEST(EQ, TinyGainGivesAHugeInverseTextAndTheLargestWord) {
    // 1e-300 is not zero and lies within the limits, so it is inverted as it is: the text runs to
    // some 300 digits while the word stops at its maximum.
    const TEQ::GainWord inverse = TEQ::InverseGain("1e-300");
    EXPECT_GT(inverse.value.size(), 300u);
    EXPECT_EQ(inverse.value.substr(inverse.value.size() - 7), ".000000");
    EXPECT_EQ(inverse.bytes, (TEQ::WordTexts{"01", "ff", "ff", "ff"}));
    // 1/G overflows: the text is "inf", which still encodes as the largest word.
    const TEQ::GainWord overflow = TEQ::InverseGain("1e-320");
    EXPECT_EQ(overflow.value, "inf");
    EXPECT_EQ(overflow.bytes, (TEQ::WordTexts{"01", "ff", "ff", "ff"}));
}

TEST(EQ, RefreshReplacesTheGainTextOnlyBeyondTheLimits) {
    // The text is 1/G as read back: 0.125 stands for a gain of 8 and becomes "4", while 0 cannot
    // be inverted and becomes "1". 0.25 is exactly at the limit and gives no replacement.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"0.00000000", "1"},          {"0.12500000", "4"},           {"-0.12500000", "-4"},
        {"0.25000000", std::nullopt}, {"-0.25000000", std::nullopt}, {"1.00000000", std::nullopt},
        {"4.00000000", std::nullopt}, {"-4.00000000", std::nullopt}, {"0.00000012", "4"},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(TEQ::GainTextAfterRefresh(text), result) << text;
}

// The write goes to the chip before the image takes the bytes; a register
// the map makes longer goes out whole, its later bytes from the image.
TEST_F(EqRegisters, GainWordWrittenStraightToTheChipThenStored) {
    struct SnoopingBus : RecordingBus {
        TConfigDataUnit* image = nullptr;
        std::vector<std::vector<std::uint8_t>> imageAtWrite;
        void WriteRegisterBytes(std::uint8_t d, std::uint8_t s, std::int32_t n, const std::uint8_t* b) override {
            // Records the image's bytes before passing the write on, which shows whether the image
            // had already changed when the chip got the data.
            imageAtWrite.push_back(BytesOf(*image, s));
            RecordingBus::WriteRegisterBytes(d, s, n, b);
        }
    } snoop;
    snoop.image = &image;
    // Register 0x28 is longer than a gain word and 0x27 shorter, so they show the filling from the
    // image and the shortened write.
    ASSERT_TRUE(LoadMapText(image, "#1 26 4\n#2 28 8\n#3 27 2\n"));
    image.SetBus(&snoop);
    const auto before28 = Bytes({0, 0, 0, 0, 0x55, 0x66, 0x77, 0x88});
    image.SetBytes(0x28, before28.data(), before28.size());

    TEQ::WriteGainWord(image, 0x26, {"00", "20", "00", "00"});
    TEQ::WriteGainWord(image, 0x28, {"00", "aa", "aa", "a7"});
    TEQ::WriteGainWord(image, 0x27, {"12", "34", "56", "78"});
    TEQ::WriteGainWord(image, 0x29, {"12", "34", "56", "78"});   // not in the map: nothing

    const std::vector<BusTransfer> expected = {
        {true, 0x36, 0x26, 4, Bytes({0x00, 0x20, 0x00, 0x00})},
        {true, 0x36, 0x28, 8, Bytes({0x00, 0xaa, 0xaa, 0xa7, 0x55, 0x66, 0x77, 0x88})},
        {true, 0x36, 0x27, 2, Bytes({0x12, 0x34})},
    };
    EXPECT_EQ(snoop.transfers, expected);
    EXPECT_EQ(snoop.imageAtWrite[0], Bytes({0, 0, 0, 0}));
    EXPECT_EQ(snoop.imageAtWrite[1], before28);
    EXPECT_EQ(BytesOf(image, 0x26), Bytes({0x00, 0x20, 0x00, 0x00}));
    EXPECT_EQ(BytesOf(image, 0x28), Bytes({0x00, 0xaa, 0xaa, 0xa7, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(BytesOf(image, 0x27), Bytes({0x12, 0x34}));
}

TEST_F(EqRegisters, GainEnableChangesBitD6Only) {
    Load("#1 0E 4\n");
    const auto start = Bytes({0x10, 0x22, 0x33, 0x44});
    image.SetBytes(0x0E, start.data(), start.size());
    // D6 is 0x40 in the first byte, so 0x10 becomes 0x50. The second call changes no bit but is
    // sent all the same: a store does not skip equal data.
    TEQ::StoreGainEnable(image, true);
    TEQ::StoreGainEnable(image, true);
    const auto all = Bytes({0xFF, 0x22, 0x33, 0x44});
    image.SetBytes(0x0E, all.data(), all.size());
    TEQ::StoreGainEnable(image, false);
    const std::vector<BusTransfer> expected = {
        {true, 0x36, 0x0E, 4, Bytes({0x50, 0x22, 0x33, 0x44})},
        {true, 0x36, 0x0E, 4, Bytes({0x50, 0x22, 0x33, 0x44})},
        {true, 0x36, 0x0E, 4, Bytes({0xBF, 0x22, 0x33, 0x44})},
    };
    EXPECT_EQ(bus.transfers, expected);
}

TEST(EQFiles, ScanListsOrdinaryEqFilesSortedWithoutRegardToCaseUpperCased) {
    TempDir dir;
    // Only b, A, c and a qualify. A hidden name, a longer or second extension and a name without a
    // dot do not match.
    for (const char* name : {"b.EQ2740", "A.eq2740", "c.Eq2740", ".hidden.EQ2740", "x.EQ27400", "y.EQ2740.bak", "z.cfg",
                             "EQ2740", "a.EQ2740"})
        WriteText(dir.File(name), "X23 00\n");
    // A directory is left out even with a matching name; a link to a file is listed like a file, a
    // link to nothing is not.
    std::filesystem::create_directory(dir.path / "dir.EQ2740");
    std::filesystem::create_symlink(dir.path / "b.EQ2740", dir.path / "link.EQ2740");
    std::filesystem::create_symlink(dir.path / "gone", dir.path / "dangling.EQ2740");
    TEQ eq;
    EXPECT_TRUE(eq.ScanEqFiles(dir.path.string()));
    // A.EQ2740 appears twice because A.eq2740 and a.EQ2740 become equal once upper-cased, and both
    // are kept.
    EXPECT_EQ(eq.EqFileNames(),
              (std::vector<std::string>{"A.EQ2740", "A.EQ2740", "B.EQ2740", "C.EQ2740", "LINK.EQ2740"}));

    // Nothing found (an empty or missing directory) leaves an empty list.
    TempDir empty;
    EXPECT_FALSE(eq.ScanEqFiles(empty.path.string()));
    EXPECT_TRUE(eq.EqFileNames().empty());
    // The list is filled again first, so the failed scan has something to clear.
    ASSERT_TRUE(eq.ScanEqFiles(dir.path.string()));
    EXPECT_FALSE(eq.ScanEqFiles(dir.File("no-such-directory")));
    EXPECT_TRUE(eq.EqFileNames().empty());
}

// The 200 listed are the first 200 in name order, whatever order the
// directory gives them out in.
TEST(EQFiles, ScanCutsAfterTwoHundredInNameOrder) {
    TempDir dir;
    // Makes 205 files in descending order with the case alternating, so neither creation order nor
    // a case-sensitive sort would give the expected names.
    for (int i = 204; i >= 0; --i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 2 ? "eq%03d.EQ2740" : "EQ%03d.eq2740", i);
        WriteText(dir.File(name), "");
    }
    TEQ eq;
    ASSERT_TRUE(eq.ScanEqFiles(dir.path.string()));
    ASSERT_EQ(eq.EqFileNames().size(), 200u);
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "EQ%03d.EQ2740", i);
        EXPECT_EQ(eq.EqFileNames()[std::size_t(i)], name);
    }
}

TEST(EQFiles, ResolveOpensTheExactNameElseTheFirstCaseInsensitiveMatch) {
    TempDir dir;
    for (const char* name : {"low.eq2740", "Low.EQ2740", "only.eq2740"}) WriteText(dir.File(name), "");
    const std::string d = dir.path.string();
    // An exact name wins, so low.eq2740 resolves to itself. LOW.EQ2740 matches two files and gets
    // Low.EQ2740, as L sorts before l. Without a match the name is joined to the directory
    // unchanged, and an empty name gives an empty path.
    const std::pair<const char*, std::string> cases[] = {
        {"low.eq2740", d + "/low.eq2740"},
        {"LOW.EQ2740", d + "/Low.EQ2740"},   // two matches: the first in name order
        {"ONLY.EQ2740", d + "/only.eq2740"},
        {"NOPE.EQ2740", d + "/NOPE.EQ2740"},
        {"sub/ONLY.EQ2740", d + "/sub/ONLY.EQ2740"},
        {"", ""},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(TEQ::ResolveEqFile(d, name), path) << name;
}
