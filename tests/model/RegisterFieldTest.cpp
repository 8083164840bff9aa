#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"

namespace {

struct FieldCase {
    const char* what;
    std::vector<std::uint8_t> before;   // the register as the map sizes it
    unsigned width;
    std::uint32_t mask, value;
    std::vector<std::uint8_t> after;
};

}   // namespace

// Every control that owns some bits of a register goes through this one
// read-modify-write; the rows are fields the panels really change.
TEST(RegisterField, ChangesOnlyTheMaskedBits) {
    const FieldCase cases[] = {
        {"mute bit 2 set, bits 6 and 7 kept", {0xC1}, 1, 0x04, 0xFF, {0xC5}},
        {"mute bit 0 cleared", {0xFF}, 1, 0x01, 0x00, {0xFE}},
        {"input nibble of channel 3 to ZERO",
         {0x00, 0x01, 0x23, 0x45},
         4,
         0x00000F00,
         0x00000600,
         {0x00, 0x01, 0x26, 0x45}},
        {"value bits outside the mask ignored", {0x12, 0x34}, 2, 0x00F0, 0xFFFF, {0x12, 0x34 | 0xF0}},
        {"byte 3 of 0x21 (D9,D8)", {0xAB, 0x00, 0xE2, 0x1F}, 4, 0x00000300, 0x00000100, {0xAB, 0x00, 0xE1, 0x1F}},
        {"narrow field in a register the map makes longer",
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         1,
         0x40,
         0x40,
         {0x51, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {"word wider than the register: only its own byte changes", {0x0F}, 4, 0xFF000000, 0xA5000000, {0xA5}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        TConfigDataUnit image;
        ASSERT_TRUE(LoadMapText(image, "#5 20 " + std::to_string(c.before.size()) + "\n"));
        image.SetBytes(0x20, c.before.data(), c.before.size());
        image.UpdateWordBits(0x20, c.width, c.mask, c.value);
        EXPECT_EQ(BytesOf(image, 0x20), c.after);
    }
}

TEST(RegisterField, LongRegistersAndMissingRegisters) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#1 25 52\n#2 06 1\n"));
    std::vector<std::uint8_t> full(kElementCapacity);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i);
    image.SetBytes(0x25, full.data(), full.size());

    // A one-byte mask buffer: nothing past it is read, every other byte kept.
    const std::uint8_t mask = 0xF0, value = 0xA0;
    image.UpdateBits(0x25, &mask, &value, 1);
    auto expected = full;
    expected[0] = 0xA0;
    EXPECT_EQ(BytesOf(image, 0x25), expected);

    // A register the map does not hold stays the constant placeholder.
    image.UpdateWordBits(0x07, 1, 0xFF, 0x12);
    EXPECT_EQ(image.GetBytes(0x07)[0], 0x30);
    EXPECT_EQ(image.GetWord(0x25, 2), 0xA001u);
    EXPECT_EQ(image.GetWord(0x06, 4), 0u);   // the element's bytes past its count read as stored zeros
}
