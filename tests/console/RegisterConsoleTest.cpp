// The register console's logic on an image with a recording bus: the hex
// field readers, the block byte total and the two GO transfers.
#include "console/RegisterConsole.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "model/ConfigDataUnit.h"
#include "model/ModelTestSupport.h"
#include "model/RegisterBus.h"

namespace {

// Records each transfer; a read hands the buffer to `read`, which may leave
// it alone (a read the link skips) or fill it.
class ConsoleBus : public IRegisterBus {
public:
    struct Transfer {
        bool write;
        std::uint8_t device, subAddress;
        std::int32_t count;
        std::vector<std::uint8_t> bytes;   // written, or the buffer as the read found it
        bool operator==(const Transfer&) const = default;
    };
    std::vector<Transfer> transfers;
    std::function<void(std::int32_t, std::uint8_t*)> read = [](std::int32_t, std::uint8_t*) {};

    void WriteRegisterBytes(std::uint8_t d, std::uint8_t s, std::int32_t n, const std::uint8_t* b) override {
        transfers.push_back({true, d, s, n, {b, b + n}});
    }
    void ReadRegisterBytes(std::uint8_t d, std::uint8_t s, std::int32_t n, std::uint8_t* b) override {
        transfers.push_back({false, d, s, n, {b, b + n}});
        read(n, b);
    }
    bool IsBusOk() const override { return true; }
};

struct Console : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(LoadMapText(image,
                                "#0 00 1\n#8 08 1\n#14 0E 4\n#16 10 1\n#35 23 20\n"
                                "#110 FE 1\n#111 FF 2\n#120 F8 52\n"));
        image.SetBytes(0x08, std::vector<std::uint8_t>{0x30}.data());
    }
    std::vector<std::uint8_t> Bytes(std::uint8_t s) { return BytesOf(image, s); }
    TConfigDataUnit image;
    ConsoleBus bus;
};

TEST(RegisterConsoleFields, CellsReadAsTwoHexDigits) {
    TRegisterConsole::CellTexts texts;
    texts[0] = "5";
    texts[1] = "ff";
    texts[2] = "zz";
    texts[38] =
        "\xc3\xa9"
        "5";   // é5, as every other cell reader reads it
    texts[39] = "1234";
    const auto bytes = TRegisterConsole::CollectBytes(texts);
    EXPECT_EQ(bytes[0], 0x50);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);   // empty
    EXPECT_EQ(bytes[38], 0x05);
    EXPECT_EQ(bytes[39], 0x12);
}

TEST(RegisterConsoleFields, ByteTextsStopAtCountAndAtTheCells) {
    std::vector<std::uint8_t> data(52);
    std::iota(data.begin(), data.end(), std::uint8_t{10});
    const auto three = TRegisterConsole::ByteTexts(data.data(), 3);
    EXPECT_EQ(three[0], "0a");
    EXPECT_EQ(three[2], "0c");
    EXPECT_EQ(three[3], "");
    const auto all = TRegisterConsole::ByteTexts(data.data(), 52);
    EXPECT_EQ(all[39], "31");
}

TEST_F(Console, BlockByteCountFollowsTheRangeRule) {
    const struct {
        std::uint8_t start, stop;
        std::uint32_t total;
    } cases[] = {
        {0x10, 0x05, 1},   // start after stop: the start alone
        {0x00, 0x10, 1 + 1 + 4 + 1},
        {0x23, 0x23, 20},
        {0xFE, 0xFF, 1},   // never past 0xFE
        {0xFF, 0xFF, 2},   // a range that starts at 0xFF holds it
        {0x70, 0x70, 0},   // not in the map
        {0x00, 0xFF, 1 + 1 + 4 + 1 + 20 + 52 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.start) << "-" << int(c.stop));
        EXPECT_EQ(TRegisterConsole::BlockByteCount(image, c.start, c.stop), c.total);
    }
}

TEST_F(Console, ReadStoresWhatTheReadDelivers) {
    bus.read = [](std::int32_t n, std::uint8_t* b) { std::iota(b, b + n, std::uint8_t{0xA0}); };
    const auto buffer = TRegisterConsole::ReadRegister(image, bus, 0x36, 0x0E);
    ASSERT_EQ(bus.transfers.size(), 1u);
    EXPECT_EQ(bus.transfers[0].subAddress, 0x0E);
    EXPECT_EQ(bus.transfers[0].count, 4);
    EXPECT_EQ(bus.transfers[0].device, 0x36);
    EXPECT_EQ(Bytes(0x0E), (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(buffer[3], 0xA3);
}

// A read the link skips (bus in error) or whose call fails leaves the buffer
// alone: the register keeps its bytes instead of taking zeros.
TEST_F(Console, SkippedReadLeavesTheRegisterAsItWas) {
    const auto buffer = TRegisterConsole::ReadRegister(image, bus, 0x36, 0x08);
    ASSERT_EQ(bus.transfers.size(), 1u);
    EXPECT_EQ(bus.transfers[0].bytes, std::vector<std::uint8_t>{0x30});   // the buffer started as the image
    EXPECT_EQ(Bytes(0x08), std::vector<std::uint8_t>{0x30});
    EXPECT_EQ(buffer[0], 0x30);
}

TEST_F(Console, LongRegisterIsReadAndWrittenWhole) {
    std::vector<std::uint8_t> stored(52);
    std::iota(stored.begin(), stored.end(), std::uint8_t{0});
    image.SetBytes(0xF8, stored.data());
    TRegisterConsole::Cells cells;
    cells.fill(0xEE);
    TRegisterConsole::WriteRegister(image, bus, 0x36, 0xF8, cells);
    ASSERT_EQ(bus.transfers.size(), 1u);
    std::vector<std::uint8_t> expected(40, 0xEE);
    expected.insert(expected.end(), stored.begin() + 40, stored.end());   // beyond the cells: the image's bytes
    EXPECT_EQ(bus.transfers[0].count, 52);
    EXPECT_EQ(bus.transfers[0].bytes, expected);
    EXPECT_EQ(Bytes(0xF8), expected);

    bus.read = [](std::int32_t n, std::uint8_t* b) { std::fill(b, b + n, 0x5A); };
    TRegisterConsole::ReadRegister(image, bus, 0x36, 0xF8);
    EXPECT_EQ(Bytes(0xF8), std::vector<std::uint8_t>(52, 0x5A));
}

TEST_F(Console, WriteSendsTheMapCountAndUnmappedGetsLengthZero) {
    TRegisterConsole::Cells cells{};
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    TRegisterConsole::WriteRegister(image, bus, 0x36, 0x0E, cells);
    TRegisterConsole::WriteRegister(image, bus, 0x36, 0x70, cells);
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[0], (ConsoleBus::Transfer{true, 0x36, 0x0E, 4, {0x11, 0x22, 0x33, 0x44}}));
    EXPECT_EQ(bus.transfers[1], (ConsoleBus::Transfer{true, 0x36, 0x70, 0, {}}));
    EXPECT_EQ(Bytes(0x0E), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(image.FindIndex(0x70), -1);
}

}   // namespace
