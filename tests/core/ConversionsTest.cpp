/*
 * Checks the conversions between numbers, hexadecimal text and the four-byte fixed-point words
 * with 23 fraction bits. Most tests walk a table of inputs and expected results; one compares the
 * encoder with strtod on generated text. The last two run the same checks under locales with a
 * decimal comma, since the texts must always use a point. Encode and Decode wrap the functions
 * under test so that a result left unwritten shows up.
 */
#include "core/Conversions.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Word = std::array<std::uint8_t, 4>;

Word Encode(const std::string& text) {
    // Filled with a pattern that no expected word consists of, so a byte the encoder leaves
    // unwritten makes the comparison fail.
    Word out{0xAA, 0xAA, 0xAA, 0xAA};
    EncodeFixed3_23(text, out.data());
    return out;
}

std::string Decode(Word bytes, int integerBits) {
    // Starts with old content: the decoder has to replace the text, not append to it.
    std::string text = "stale";
    DecodeFixed(bytes.data(), text, integerBits, 23);
    return text;
}

TEST(HexDigitValue, DigitsAndLettersOfEitherCaseOthersAreZero) {
    // The characters '/', ':', '@' and '`' stand directly beside the ranges 0-9, A-F and a-f in
    // ASCII, so a bound that is off by one shows here. 0xE9 is negative where char is signed. A
    // result of 0 does not tell the digit '0' from a character that is no digit.
    const struct {
        char c;
        int value;
    } cases[] = {
        {'0', 0},
        {'9', 9},
        {'a', 10},
        {'A', 10},
        {'f', 15},
        {'F', 15},
        {'g', 0},
        {'G', 0},
        {' ', 0},
        {'-', 0},
        {'\0', 0},
        {'x', 0},
        {'/', 0},
        {':', 0},
        {'@', 0},
        {'`', 0},
        {static_cast<char>(0xE9), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << int(c.c);
}

TEST(TwoHexDigits, LowerCaseWithLeadingZero) {
    const std::pair<std::uint8_t, const char*> cases[] = {{0x00, "00"}, {0x0a, "0a"}, {0x80, "80"}, {0xff, "ff"}};
    for (auto [b, text] : cases) EXPECT_EQ(TwoHexDigits(b), text) << int(b);
}

TEST(HexText, BytesWithPrefixSeparatorAndCase) {
    using Bytes = std::vector<std::uint8_t>;
    // The prefix goes before every byte, the separator only between bytes, and no bytes give an
    // empty text without a prefix. The letter case applies to the digits alone: Upper with "0x"
    // gives "0x1B", not "0X1B".
    const struct {
        Bytes bytes;
        HexCase letters;
        const char* prefix;
        const char* separator;
        const char* text;
    } cases[] = {
        {{}, HexCase::Lower, "", " ", ""},
        {{0x0a, 0xff, 0x00}, HexCase::Lower, "", " ", "0a ff 00"},
        {{0x1b}, HexCase::Upper, "0x", " ", "0x1B"},
        {{0x36, 0x0a}, HexCase::Lower, "0x", " ", "0x36 0x0a"},
        {{0xab, 0xcd}, HexCase::Upper, "", "", "ABCD"},
        {{0x01, 0x02}, HexCase::Lower, " ", "", " 01 02"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexText(c.bytes, c.letters, c.prefix, c.separator), c.text) << c.text;
    EXPECT_EQ(HexText(std::uint8_t{0x07}, HexCase::Upper, "0x"), "0x07");
}

TEST(HexNumber, AtLeastTheDigitsAskedAllThatAreNeeded) {
    // The digit count is a minimum: 0x1b at 4 digits is padded to "001b", while 0x100 at 2 digits
    // keeps all three, because cutting it would change the number.
    const struct {
        std::uint32_t value;
        std::size_t digits;
        const char* text;
    } cases[] = {
        {0, 2, "00"},      {7, 2, "07"},          {0xff, 2, "ff"},
        {0x100, 2, "100"}, {0x12345, 2, "12345"}, {0xffffffff, 2, "ffffffff"},
        {0x1b, 4, "001b"}, {0, 1, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexNumber(c.value, c.digits), c.text) << c.text;
    EXPECT_EQ(HexNumber(0xab, 2, HexCase::Upper), "AB");
}

struct EncodeCase {
    const char* text;
    Word bytes;
};

TEST(EncodeFixed3_23, ClampsTruncatesAndStopsWhereTheNumberEnds) {
    // The number is multiplied by 2^23 and cut towards zero: 0.1 gives 838860.8, stored as 838860
    // = 0x0CCCCC, and -0.1 gives the two's complement FF F3 33 34. Anything from 4 upwards is held
    // at 2^25 - 1 and anything below -4 at -2^25. Reading stops at the first character that cannot
    // continue the number, so "1e+" is 1 and "0x10" is 0. Not-a-number of either sign goes to the
    // upper limit.
    const EncodeCase cases[] = {
        {"1.0", {0x00, 0x80, 0x00, 0x00}},
        {"-1.0", {0xFF, 0x80, 0x00, 0x00}},
        {"0.5", {0x00, 0x40, 0x00, 0x00}},
        {"0.1", {0x00, 0x0C, 0xCC, 0xCC}},
        {"-0.1", {0xFF, 0xF3, 0x33, 0x34}},
        {"4.0", {0x01, 0xFF, 0xFF, 0xFF}},
        {"-4.0", {0xFE, 0x00, 0x00, 0x00}},
        {"1e-9", {0x00, 0x00, 0x00, 0x00}},
        {"3.99999999", {0x01, 0xFF, 0xFF, 0xFF}},
        {"-4.5", {0xFE, 0x00, 0x00, 0x00}},
        {"0.00000011", {0x00, 0x00, 0x00, 0x00}},
        {"-0.00000012", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"abc", {0x00, 0x00, 0x00, 0x00}},
        {"2.5V", {0x01, 0x40, 0x00, 0x00}},
        // The rest of the strtod grammar.
        {"", {0x00, 0x00, 0x00, 0x00}},
        {" \t\n+1.5", {0x00, 0xC0, 0x00, 0x00}},
        {".5", {0x00, 0x40, 0x00, 0x00}},
        {"2.", {0x01, 0x00, 0x00, 0x00}},
        {".", {0x00, 0x00, 0x00, 0x00}},
        {"-", {0x00, 0x00, 0x00, 0x00}},
        {"+-1", {0x00, 0x00, 0x00, 0x00}},
        {"- 1", {0x00, 0x00, 0x00, 0x00}},
        {"5e-1", {0x00, 0x40, 0x00, 0x00}},
        {"25E-1x", {0x01, 0x40, 0x00, 0x00}},
        {"1e", {0x00, 0x80, 0x00, 0x00}},
        {"1e+", {0x00, 0x80, 0x00, 0x00}},
        {"1.5,25", {0x00, 0xC0, 0x00, 0x00}},
        {"0x10", {0x00, 0x00, 0x00, 0x00}},
        {"inf", {0x01, 0xFF, 0xFF, 0xFF}},
        {"-Infinity", {0xFE, 0x00, 0x00, 0x00}},
        {"nan", {0x01, 0xFF, 0xFF, 0xFF}},
        {"-NAN(1)", {0x01, 0xFF, 0xFF, 0xFF}},
        {"1e400", {0x01, 0xFF, 0xFF, 0xFF}},
        {"-0.0001e99999999999999999999", {0xFE, 0x00, 0x00, 0x00}},
        {"-1e-400", {0x00, 0x00, 0x00, 0x00}},
        {"100000e-400", {0x00, 0x00, 0x00, 0x00}},
        {"0.000000000001e320", {0x01, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(EncodeFixed3_23, TextsAreTwoLowerCaseHexDigits) {
    Word out{};
    using Texts = std::array<std::string, 4>;
    // One call delivers both forms, the texts as its result and the bytes through the pointer, and
    // the two have to agree.
    EXPECT_EQ(EncodeFixed3_23ToTexts("0.1", out.data()), (Texts{"00", "0c", "cc", "cc"}));
    EXPECT_EQ(out, (Word{0x00, 0x0C, 0xCC, 0xCC}));
    EXPECT_EQ(EncodeFixed3_23ToTexts("-0.1", out.data()), (Texts{"ff", "f3", "33", "34"}));
    EXPECT_EQ(EncodeFixed3_23ToTexts("x", out.data()), (Texts{"00", "00", "00", "00"}));
}

// Same accepted prefix and value as strtod in the "C" locale, apart from the
// hexadecimal forms, which the alphabet leaves out.
TEST(EncodeFixed3_23, AgreesWithStrtodOnGeneratedText) {
    // strtod follows the C library's locale, so the reference needs the point as decimal sign.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // Digits appear twice to make numbers more frequent, and the letters can spell inf, infinity
    // and nan. There is no x, so no hexadecimal form can arise.
    const std::string alphabet = " \t+-..0123456789eE0123456789infatyINAN()V,";
    // The fixed seed and the plain remainder below give the same texts on every run and with every
    // standard library; the standard's distributions would not promise that.
    std::mt19937 random(2740);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        double product = std::strtod(text.c_str(), nullptr) * 8388608.0;
        // Written as a negated comparison so that not-a-number, for which every comparison is
        // false, also lands on the upper limit. Both clamps must come before the cast to an
        // integer, which is undefined for values out of range.
        if (!(product <= 33554431.0)) product = 33554431.0;
        if (product < -33554432.0) product = -33554432.0;
        const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(product));
        const Word expected{static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
        // Stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(Encode(text), expected) << '"' << text << '"';
    }
}

TEST(DecodeFixed, BothFormatsIgnoreBitsAboveTheirWidth) {
    // The 3.23 format takes the low 26 bits and the 5.23 format the low 28, each with its top bit
    // as the sign. So 02 00 00 00 is -4 in the first and 4 in the second, and 08 00 00 00 is 0 in
    // the first and -16 in the second. 01 FF FF FF reads 4.00000000, not 3.99999988, as rounding
    // to single precision would give; encoding that text again clamps to the same word.
    const struct {
        Word bytes;
        const char* q3_23;
        const char* q5_23;
    } cases[] = {
        {{0xFF, 0x80, 0x00, 0x00}, "-1.00000000", "-1.00000000"},
        {{0x01, 0xFF, 0xFF, 0xFF}, "4.00000000", "4.00000000"},
        {{0x07, 0xFF, 0xFF, 0xFF}, "-0.00000012", "16.00000000"},
        {{0xF0, 0x80, 0x00, 0x00}, "1.00000000", "1.00000000"},
        {{0x00, 0x80, 0x00, 0x00}, "1.00000000", "1.00000000"},
        {{0xFF, 0xC0, 0x00, 0x00}, "-0.50000000", "-0.50000000"},
        {{0x00, 0x00, 0x00, 0x01}, "0.00000012", "0.00000012"},
        {{0x00, 0x00, 0x00, 0x00}, "0.00000000", "0.00000000"},
        {{0x02, 0x00, 0x00, 0x00}, "-4.00000000", "4.00000000"},
        {{0x08, 0x00, 0x00, 0x00}, "0.00000000", "-16.00000000"},
        {{0x00, 0x0C, 0xCC, 0xCC}, "0.09999990", "0.09999990"},
    };
    for (const auto& c : cases) {
        // Decoding works on a copy, so the last check can tell whether either call wrote to its
        // input.
        Word bytes = c.bytes;
        std::string text;
        DecodeFixed(bytes.data(), text, 3, 23);
        EXPECT_EQ(text, c.q3_23);
        DecodeFixed5_23(bytes.data(), text);
        EXPECT_EQ(text, c.q5_23);
        EXPECT_EQ(bytes, c.bytes) << "input changed";
    }
}

TEST(DecodeFixed, FullAndOutOfRangeWidthsStayDefined) {
    // The width is integer bits plus 23, so 9 uses the whole word: -2^31 / 2^23 = -256. Asking for
    // 40 or -30 would mean 63 or -7 bits and shifts that C++ leaves undefined. At a width of 1 the
    // lowest bit is itself the sign, hence -1 / 2^23.
    EXPECT_EQ(Decode({0x80, 0x00, 0x00, 0x00}, 9), "-256.00000000");
    EXPECT_EQ(Decode({0xFF, 0xFF, 0xFF, 0xFF}, 9), "-0.00000012");
    EXPECT_EQ(Decode({0x80, 0x00, 0x00, 0x00}, 40), "-256.00000000");   // width held at 32
    EXPECT_EQ(Decode({0xFF, 0xFF, 0xFF, 0xFF}, -30), "-0.00000012");    // width held at 1
}

// Characters, not bytes: a character beyond ASCII holds one position.
TEST(HexCellByte, FirstTwoCharactersAfterTheSkippedOnes) {
    // The first character is the high digit and the second the low one; a missing or unreadable
    // one counts as 0 in its own place. So "7" is 0x70 and "g1" is 0x01. A stray UTF-8
    // continuation byte also takes one place. The literals are split because a hexadecimal escape
    // would otherwise swallow the digits after it.
    const struct {
        const char* text;
        std::size_t skip;
        int value;
    } cases[] = {
        // clang-format off
        {"00", 0, 0x00},   {"23", 0, 0x23},   {"7", 0, 0x70},       {"", 0, 0x00},     {"Ab9", 0, 0xAB},
        {"ff", 0, 0xFF},   {"zz", 0, 0x00},   {"g1", 0, 0x01},      {" f", 0, 0x0F},   {"-1", 0, 0x01},
        {"0x36", 2, 0x36}, {"0x3", 2, 0x30},  {"0x", 2, 0x00},      {"\xc3\xa9" "5", 0, 0x05},
        {"5\xc3\xa9", 0, 0x50}, {"\xe2\x82\xac" "a1", 0, 0x0A}, {"\xf0\x9f\x8e\xb5" "7", 0, 0x07},
        {"\xc3\xa9" "x12", 2, 0x12}, {"\xa9" "4", 0, 0x04},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(HexCellByte(c.text, c.skip), c.value) << '"' << c.text << "\" " << c.skip;
}

TEST(HexFieldsToFixed, FirstTwoCharactersCountMissingOnesAreZero) {
    using Fields = std::array<std::string, 4>;
    // The four cells become four bytes, of which the top four bits are cleared for both formats:
    // "7f" is stored as 0F even with 3 integer bits. The text is then decoded from the stored
    // word, where 3 integer bits see only the low 26 bits, all set here, giving -1 / 2^23.
    const struct {
        Fields fields;
        int integerBits;
        Word bytes;
        const char* text;
    } cases[] = {
        // clang-format off
        {{"0", "80", "00", "00"}, 3, {0x00, 0x80, 0x00, 0x00}, "1.00000000"},
        {{"00", "8", "00", "00"}, 3, {0x00, 0x80, 0x00, 0x00}, "1.00000000"},
        {{"", "", "", ""}, 3, {0x00, 0x00, 0x00, 0x00}, "0.00000000"},
        {{"F0", "80", "00", "00"}, 5, {0x00, 0x80, 0x00, 0x00}, "1.00000000"},
        {{"7f", "FF", "ff", "fF"}, 3, {0x0F, 0xFF, 0xFF, 0xFF}, "-0.00000012"},
        {{"07", "ff", "ff", "ff"}, 5, {0x07, 0xFF, 0xFF, 0xFF}, "16.00000000"},
        {{"01xyz", "G0", "-1", "a"}, 3, {0x01, 0x00, 0x01, 0xA0}, "2.00004959"},
        {{"ff", "c0", "00", "005"}, 5, {0x0F, 0xC0, 0x00, 0x00}, "-0.50000000"},
        {{"0\xc3\xa9", "\xc3\xa9" "8", "00", "00"}, 3, {0x00, 0x08, 0x00, 0x00}, "0.06250000"},
        // clang-format on
    };
    for (const auto& c : cases) {
        Word out{0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(HexFieldsToFixed(c.fields, out.data(), c.integerBits), c.text) << c.fields[0];
        EXPECT_EQ(out, c.bytes) << c.fields[0];
    }
}

// Both the C library's locale and the C++ global one belong to the whole process, so TearDown
// resets them even when a test stops early; otherwise later tests would run with the comma.
class CommaDecimalLocale : public ::testing::Test {
protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }

    static void ExpectPointEverywhere() {
        EXPECT_EQ(Encode("2.5"), (Word{0x01, 0x40, 0x00, 0x00}));
        // A comma ends the number under any locale, so only the 2 is read.
        EXPECT_EQ(Encode("2,5"), (Word{0x01, 0x00, 0x00, 0x00}));
        EXPECT_EQ(Encode(" -0.1e0"), (Word{0xFF, 0xF3, 0x33, 0x34}));
        EXPECT_EQ(Decode({0xFF, 0xC0, 0x00, 0x00}, 3), "-0.50000000");
        EXPECT_EQ(Decode({0x07, 0xFF, 0xFF, 0xFF}, 5), "16.00000000");
    }
};

TEST_F(CommaDecimalLocale, CLibraryLocale) {
    bool comma = false;
    // Systems spell and install locales differently; the first name accepted is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            comma = true;
            break;
        }
    }
    // scripts/install-deps.sh generates de_DE.UTF-8.
    ASSERT_TRUE(comma) << "no comma-decimal locale installed: run scripts/install-deps.sh";
    // Makes sure the accepted locale really uses a comma, as the checks would prove nothing
    // otherwise.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    ExpectPointEverywhere();
}

TEST_F(CommaDecimalLocale, StreamLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet and deletes it. Having no name, this locale leaves
    // the C library's locale alone, so this test covers the stream side separately.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    ExpectPointEverywhere();
}

}   // namespace
