#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"

namespace {

struct Element {
    std::int32_t subAddress;
    std::uint32_t byteCount;
    std::string name;
    bool operator==(const Element&) const = default;
};

void PrintTo(const Element& e, std::ostream* os) {
    *os << "{" << e.subAddress << ", " << e.byteCount << ", \"" << e.name << "\"}";
}

Element At(const TConfigDataUnit& image, std::int32_t index) {
    return {image.GetSubAddress(index), image.GetByteCount(index), image.GetNameAt(index)};
}

const Element kUnassigned{-1, 0, ""};

}   // namespace

TEST(AddressMap, ExampleLines) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image,
                            "register list, version 2\r\n"
                            "#0 00 1\r\n"
                            "!Name of register 00\r\n"
                            "#4 04 1 !Name of register 04 #5 05 1\r\n"
                            "#41 0x29 4\n"
                            "#8 08 1  #9 09 1\r\n"
                            "#300 2A 4\r\n"
                            "#-1 2B 4\r\n"));
    EXPECT_EQ(At(image, 0), (Element{0x00, 1, "!Name of register 00"}));
    EXPECT_EQ(At(image, 4), (Element{0x04, 1, "!Name of register 04 #5 05 1"}));
    EXPECT_EQ(At(image, 5), kUnassigned);   // a "#" after "!" is part of the name
    EXPECT_EQ(At(image, 41), (Element{0x29, 4, ""}));
    EXPECT_EQ(At(image, 8), (Element{0x08, 1, ""}));
    EXPECT_EQ(At(image, 9), (Element{0x09, 1, ""}));
    EXPECT_EQ(image.FindIndex(0x2A), -1);
    EXPECT_EQ(image.FindIndex(0x2B), -1);
    int assigned = 0;
    for (int i = 0; i < 256; ++i) assigned += image.GetSubAddress(i) != -1;
    EXPECT_EQ(assigned, 5);
}

TEST(AddressMap, NamesAttachToTheMostRecentEntry) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image,
                            "!before any entry\r\n"
                            "#7 07 1\r\n"
                            "!first name\r\n"
                            "\r\n"
                            "comment line\r\n"
                            "!second name\r\n"
                            "#12 07 1\n"   // same sub-address, higher index
                            "#13 0d 1\n"
                            "#14 07 2 !goes to the highest index of 07\n"));
    EXPECT_EQ(At(image, 7), (Element{0x07, 1, "!second name"}));
    EXPECT_EQ(At(image, 13), (Element{0x0D, 1, ""}));
    EXPECT_EQ(At(image, 14), (Element{0x07, 2, "!goes to the highest index of 07"}));
    EXPECT_EQ(At(image, 12), (Element{0x07, 1, ""}));
    for (int i = 0; i < 256; ++i) EXPECT_NE(image.GetNameAt(i), "!before any entry");
}

struct FieldCase {
    const char* line;   // follows "#1 10 3\n", which sets the previous values
    std::int32_t index;
    Element expected;
};

class MapFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(MapFieldTest, ParsesLikeFormattedInput) {
    const FieldCase& c = GetParam();
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, std::string("#1 10 3\n") + c.line));
    EXPECT_EQ(At(image, c.index), c.expected) << c.line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fields, MapFieldTest,
    testing::Values(
        FieldCase{"#5 1F 4", 5, {0x1F, 4, ""}},
        FieldCase{"#5 1f 4", 5, {0x1F, 4, ""}},
        FieldCase{"#5 0x1F 4", 5, {0x1F, 4, ""}},
        FieldCase{"#5 0X1f 4", 5, {0x1F, 4, ""}},
        FieldCase{"  #   5    22   4   ", 5, {0x22, 4, ""}},
        FieldCase{"#5\t10 22 4", 5, {0x22, 4, ""}},        // a tab belongs to the field: "5\t10" reads 5
        FieldCase{"#\t5 22 4", 5, {0x22, 4, ""}},          // leading tab skipped as white space
        FieldCase{"#5 22 4\t7", 5, {0x22, 4, ""}},
        FieldCase{"#5 2g 4", 5, {0x02, 4, ""}},            // stops at the first non-hex char
        FieldCase{"#+5 22 +4", 5, {0x22, 4, ""}},
        FieldCase{"#5 zz 4", 5, {0x10, 4, ""}},            // sub-address of the previous entry
        FieldCase{"#5 22 xx", 5, {0x22, 3, ""}},           // byte count of the previous entry
        FieldCase{"#xx 22 4", 1, {0x22, 4, ""}},           // index of the previous entry
        FieldCase{"#5", 5, {0x10, 3, ""}},                 // empty fields: previous values
        FieldCase{"#5 22", 5, {0x22, 3, ""}},
        FieldCase{"#5 22 1!name", 5, {0x22, 1, ""}},       // "!" inside a field is not a name
        FieldCase{"#5 22 60", 5, {0x22, kElementCapacity, ""}},   // above capacity: clamped
        FieldCase{"#5 22 -3", 5, {0x22, 0, ""}},           // negative count: no data
        FieldCase{"#5 -1 4", 5, {-1, 4, ""}},
        FieldCase{"#255 FF 1", 255, {0xFF, 1, ""}},
        FieldCase{"#256 FF 1", 1, {0x10, 3, ""}},          // ignored, element 1 unchanged
        FieldCase{"#4294967301 FF 1", 1, {0x10, 3, ""}},   // overflow never wraps into range
        FieldCase{"#5 22 99999999999", 5, {0x22, kElementCapacity, ""}}));
// clang-format on

TEST(AddressMap, LongLineIsReadInPiecesOf127) {
    // The first piece ends inside "#7 0A 2": it holds "#7 0", so element 7
    // gets sub-address 0x00 and the previous count; "A 2" starts the second
    // piece, which has no "#" before "#8".
    const std::string filler(123, 'a');
    const std::string longLine = filler + "#7 0A 2  #8 08 1";
    ASSERT_GT(longLine.size(), 127u);
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#1 01 3\r\n" + longLine + "\r\n#9 09 1"));
    EXPECT_EQ(At(image, 7), (Element{0x00, 3, ""}));
    EXPECT_EQ(At(image, 8), (Element{0x08, 1, ""}));
    EXPECT_EQ(At(image, 9), (Element{0x09, 1, ""}));   // last line without line end
}

TEST(AddressMap, LongNameIsCutAndTheRestScannedAsALine) {
    const std::string name = "!" + std::string(130, 'n');   // 127 chars, then "nnnn #6 06 2"
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#5 05 1\n" + name + " #6 06 2\n"));
    EXPECT_EQ(At(image, 5), (Element{0x05, 1, name.substr(0, 127)}));
    EXPECT_EQ(At(image, 6), (Element{0x06, 2, ""}));
}

TEST(AddressMap, LineEndsAndEmbeddedNul) {
    TConfigDataUnit image;
    std::string text = "#1 01 1 !one\r\n#2 02 1 !two\rstill two\n#3 03 1";
    text += '\0';
    text += " #4 04 1\n#5 05 1\n";
    ASSERT_TRUE(LoadMapText(image, text));
    EXPECT_EQ(image.GetNameAt(1), "!one");
    EXPECT_EQ(image.GetNameAt(2), "!two\rstill two");   // a bare CR is text
    EXPECT_EQ(At(image, 3), (Element{0x03, 1, ""}));
    EXPECT_EQ(At(image, 4), kUnassigned);   // after the NUL, as C text ends there
    EXPECT_EQ(At(image, 5), (Element{0x05, 1, ""}));
}

TEST(AddressMap, MissingFileLeavesTheTableAndReportsFalse) {
    TConfigDataUnit image;
    image.SetSubAddressAt(3, 0x03);
    const std::string missing = "/nonexistent-dir/QXA2740.addr";
    EXPECT_FALSE(image.LoadAddressMap(missing));
    EXPECT_EQ(image.GetMapFileName(), missing);
    EXPECT_EQ(image.FindIndex(0x03), 3);

    const std::string longName = "/nonexistent/" + std::string(200, 'm');
    EXPECT_FALSE(image.LoadAddressMap(longName));
    EXPECT_EQ(image.GetMapFileName(), longName.substr(0, 127));
}
