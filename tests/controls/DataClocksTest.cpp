/*
 * Checks how TDataClocks translates between register bytes and the texts and indexes shown for
 * serial format, sample rate and clock ratio. The helpers work on an image holding registers 0x00
 * and 0x04, so a test sets a byte or an index, calls a helper and compares the result. One test
 * connects a recording bus to see when a read goes past the image to the chip. Out-of-range inputs
 * sit in the same tables as valid ones, because they must land on fixed fallbacks.
 */
#include <gtest/gtest.h>

#include "controls/DataClocksUnit.h"
#include "model/ModelTestSupport.h"

namespace {

class DataClocksTest : public ::testing::Test {
protected:
    // Both registers are one byte long. A failed ASSERT in SetUp keeps the test body from running
    // on an image without a map.
    void SetUp() override { ASSERT_TRUE(LoadMapText(image, "#0 00 1\n#4 04 1\n")); }
    void SetClock(std::uint8_t value) { image.SetBytes(0x00, &value, 1); }
    std::uint8_t Clock() const { return image.GetBytes(0x00)[0]; }
    TConfigDataUnit image;
};

}   // namespace

TEST_F(DataClocksTest, FormatTextsOfEveryIndexAndTheFallback) {
    struct Case {
        int index;
        const char* item;
        const char* type;
        const char* bits;
    };
    const Case cases[] = {
        {0, "Right Justified 16 bits  (data=0x00)", "RJ", "16"},
        {2, "Right Justified 24 bits  (data=0x02)", "RJ", "24"},
        {3, "I2S 16 bits  (data=0x03)", "I2S", "16"},
        {4, "I2S 20 bits  (data=0x04)", "I2S", "20"},
        {7, "Left Justified 20 bits  (data=0x07)", "LJ", "20"},
        {8, "Left Justified 24 bits  (data=0x08)", "LJ", "24"},
        {-1, "I2S 24 bits  (data=0x05)", "I2S", "24"},   // no selection
        {9, "I2S 24 bits  (data=0x05)", "I2S", "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(TDataClocks::FormatItemText(c.index), c.item);
        EXPECT_EQ(TDataClocks::FormatTypeText(c.index), c.type);
        EXPECT_EQ(TDataClocks::WordLengthText(c.index), c.bits);
    }
}

TEST_F(DataClocksTest, SerialFormatStoredAndReadBackWithFallbacks) {
    const std::pair<int, std::uint8_t> stores[] = {{0, 0x00}, {7, 0x07}, {8, 0x08}, {-1, 0x05}, {9, 0x05}};
    for (auto [index, stored] : stores) {
        TDataClocks::StoreSerialFormat(image, index);
        EXPECT_EQ(image.GetBytes(0x04)[0], stored) << index;
    }
    // Codes above 8 have no item: 0x09 and 0xFF read as index 5, the same item an out-of-range
    // index is stored as.
    const std::pair<std::uint8_t, int> reads[] = {{0x00, 0}, {0x03, 3}, {0x08, 8}, {0x09, 5}, {0xFF, 5}};
    for (auto [value, index] : reads) {
        image.SetBytes(0x04, &value, 1);
        EXPECT_EQ(TDataClocks::SerialFormatIndex(image), index) << int(value);
    }
    // A map without 0x04 shows its placeholder 0x30: out of range, item 5.
    TConfigDataUnit bare;
    EXPECT_EQ(TDataClocks::SerialFormatIndex(bare), 5);
}

TEST_F(DataClocksTest, ClockTextsAndRateOfRegister00) {
    struct Case {
        std::uint8_t value;
        const char* rate;
        double hz;
        const char* ratio;
    };
    // Bits 7 to 5 select the rate and bits 4 to 2 the ratio: 0xDB is 110 110 11, so rate 6 is
    // 176.4k and ratio 6 is 768 * fs. Ratio code 7 reads as 256 * fs, and bits 1 and 0 affect
    // neither.
    const Case cases[] = {
        {0x6C, "48k", 48000, "256 * fs"},   {0xFF, "192k", 192000, "256 * fs"},   // ratio code 7
        {0x00, "32k", 32000, "64 * fs"},    {0xDB, "176.4k", 176400, "768 * fs"}, {0x80, "88.2k", 88200, "64 * fs"},
        {0x9F, "88.2k", 88200, "256 * fs"}, {0xC0, "176.4k", 176400, "64 * fs"},  {0x24, "38k", 38000, "128 * fs"},
        {0x48, "44.1k", 44100, "192 * fs"}, {0xB0, "96k", 96000, "384 * fs"},     {0x54, "44.1k", 44100, "512 * fs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.value));
        SetClock(c.value);
        EXPECT_EQ(TDataClocks::SampleRateText(image, false), c.rate);
        EXPECT_EQ(TDataClocks::SampleRateHz(image), c.hz);
        EXPECT_EQ(TDataClocks::MclkRatioText(image), c.ratio);
        EXPECT_EQ(Clock(), c.value);
    }
}

TEST_F(DataClocksTest, SampleRateReadsRegister00OnlyWhileTheBusIsOk) {
    RecordingBus bus;
    // The chip answers 0x40, which is rate 2 and ratio 0, so a refreshed image is easy to tell
    // from the 0x6C set below.
    bus.answer = [](std::uint8_t, std::int32_t, std::uint8_t* buf) { buf[0] = 0x40; };
    image.SetBus(&bus);
    SetClock(0x6C);
    EXPECT_EQ(TDataClocks::SampleRateText(image, false), "48k");
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(TDataClocks::SampleRateText(image, true), "44.1k");
    ASSERT_EQ(bus.transfers.size(), 1u);
    EXPECT_EQ(bus.transfers[0], (BusTransfer{false, 0x36, 0x00, 1, {}}));
    // The byte read replaces the image's copy, so the helpers that stay off the bus now see the
    // new rate too.
    EXPECT_EQ(Clock(), 0x40);
    // The hertz and the ratio never go to the chip.
    EXPECT_EQ(TDataClocks::SampleRateHz(image), 44100);
    EXPECT_EQ(TDataClocks::MclkRatioText(image), "64 * fs");
    EXPECT_EQ(bus.transfers.size(), 1u);
}

TEST_F(DataClocksTest, SetClockIndexesKeepsBits1And0AndFallsBackTo48kAt256) {
    struct Case {
        std::uint8_t before;
        int rate, ratio;
        std::uint8_t after;
    };
    // 0x03 with 3, 3 gives 011 011 11, or 0x6F. Rate and ratio both fall back to 3 when out of
    // range, so 8, 7 over 0x01 gives 0x6D.
    const Case cases[] = {
        {0x03, 3, 3, 0x6F},   {0x00, 0, 0, 0x00}, {0xFF, 0, 0, 0x03},
        {0x00, 7, 6, 0xF8},   {0x01, 8, 7, 0x6D},   // rate and ratio out of range
        {0x02, -1, -1, 0x6E}, {0x00, 2, 5, 0x54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "," << c.ratio);
        SetClock(c.before);
        TDataClocks::SetClockIndexes(image, c.rate, c.ratio);
        EXPECT_EQ(Clock(), c.after);
    }
}

TEST(DataClocksToggle, TenPressesWalkTheRateAndRatioApart) {
    TDataClocks::TFsToggle toggle;
    // The rate wraps after eight values and the ratio after seven, so the eighth press gives 7, 0
    // and the ninth 0, 1.
    const std::pair<int, int> expected[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                            {5, 5}, {6, 6}, {7, 0}, {0, 1}, {1, 2}};
    for (const auto& pair : expected) EXPECT_EQ(toggle.Next(), pair);
}
