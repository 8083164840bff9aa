// The register image against the chip, without a display: rows from the map,
// reading the chip beside the image, the filter, edits, settling the
// differences and the CSV text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "model/ModelTestSupport.h"
#include "model/RegisterComparison.h"

namespace {

// 0x05 is listed twice: the higher index (9) is the one every lookup finds.
constexpr const char* kMap =
    "#0 00 1 !Clock Control\n"
    "#2 05 1 !Shadowed\n"
    "#1 07 1 !Master Volume\n"
    "#3 20 4 !Input Mux, \"A\"\n"
    "#4 23 2 !Biquad\n"
    "#9 05 1 !System Control\n"
    "#7 1FF 1 !Out of reach\n";

// An image, a recording bus and a comparison that agree at the start, so a test creates just the
// differences it needs. The map is loaded into the image before compare.LoadMap, which builds its
// rows from it.
struct RegisterComparison : ::testing::Test {
    void SetUp() override {
        std::istringstream map(kMap);
        image.LoadAddressMapStream(map);
        image.SetBus(&bus);
        image.SetDeviceAddressSource(&address);
        compare.LoadMap();
        // The chip answers every byte with its sub-address; the image starts equal.
        for (std::uint8_t s : {0x00, 0x05, 0x07, 0x20, 0x23}) {
            // As many copies of the sub-address as the register has bytes, 20 20 20 20 for 0x20,
            // which is what RecordingBus answers by default. Storing them sends nothing, so the
            // recording is still empty when a test begins.
            const std::vector<std::uint8_t> bytes(image.GetByteCountOf(s), s);
            image.SetBytes(s, bytes.data(), bytes.size());
        }
    }
    // Turns a sub-address into the row index the comparison's methods take: 0x05 is row 4 here.
    // When there is none the test is marked failed and goes on with row 0.
    std::size_t Row(std::uint8_t subAddress) const {
        for (std::size_t i = 0; i < compare.Rows().size(); ++i)
            if (compare.Rows()[i].subAddress == subAddress) return i;
        ADD_FAILURE() << "no row for " << int(subAddress);
        return 0;
    }
    TConfigDataUnit image;
    RecordingBus bus;
    CountingAddress address;
    // Declared after image because it is constructed from it, and members are initialised in the
    // order of declaration.
    TRegisterComparison compare{image};
};

// Rows are ordered by map index, neither by line nor by sub-address: 0, 1, 3, 4, 9. Index 2 is
// dropped since index 9 hides it, and 0x1FF is dropped since it does not fit a one-byte
// sub-address.
TEST_F(RegisterComparison, RowsFollowTheMapOrderAndSkipWhatNoLookupReaches) {
    std::vector<std::pair<int, std::string>> rows;
    for (const TRegisterRow& r : compare.Rows()) rows.emplace_back(r.subAddress, r.name);
    const std::vector<std::pair<int, std::string>> expected = {{0x00, "Clock Control"},
                                                               {0x07, "Master Volume"},
                                                               {0x20, "Input Mux, \"A\""},
                                                               {0x23, "Biquad"},
                                                               {0x05, "System Control"}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(compare.Rows()[Row(0x20)].byteCount, 4u);
}

TEST_F(RegisterComparison, ReadChipLeavesTheImageAndCountsDifferences) {
    const std::uint8_t loud = 0x10;
    image.SetBytes(0x07, &loud, 1);   // a write the chip never got

    const TChipPass pass = compare.ReadChip(bus, 0x36);

    EXPECT_FALSE(pass.skipped);
    EXPECT_EQ(pass.read, 5);
    EXPECT_EQ(pass.failed, 0);
    EXPECT_EQ(bus.SubAddresses(), (std::vector<unsigned>{0x00, 0x07, 0x20, 0x23, 0x05}));
    // The third read in map order asks for all four bytes of 0x20 at once, under the device
    // address handed to ReadChip.
    EXPECT_EQ(bus.transfers[2], (BusTransfer{false, 0x36, 0x20, 4, {}}));
    EXPECT_EQ(BytesOf(image, 0x07), std::vector<std::uint8_t>{0x10});
    EXPECT_EQ(compare.Rows()[Row(0x07)].chip, std::vector<std::uint8_t>{0x07});
    EXPECT_EQ(compare.DifferenceCount(), 1);
    EXPECT_TRUE(compare.Differs(Row(0x07)));
}

TEST_F(RegisterComparison, AFailedReadIsMarkedAndABusInErrorReadsNothing) {
    // 0x20 is third in map order, so two reads succeed, the third counts as failed, and 0x23 and
    // 0x05 are not tried.
    bus.failAfterReadOf = 0x20;
    TChipPass pass = compare.ReadChip(bus, 0x36);
    EXPECT_EQ(pass.read, 2);
    EXPECT_EQ(pass.failed, 1);
    EXPECT_EQ(compare.Rows()[Row(0x20)].state, TRegisterRow::Chip::Failed);
    EXPECT_EQ(compare.Rows()[Row(0x23)].state, TRegisterRow::Chip::NotRead);
    EXPECT_EQ(compare.DifferenceCount(), 0);   // a failed read is no difference

    // The bus is still in error, so the next pass is skipped before its first read and leaves the
    // row states alone.
    bus.transfers.clear();
    pass = compare.ReadChip(bus, 0x36);
    EXPECT_TRUE(pass.skipped);
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(compare.Rows()[Row(0x00)].state, TRegisterRow::Chip::Read);   // the last pass's rows stay
}

// The watch's pass, a slice at a time: with no time to spare each slice reads
// one register, and the pass reads each register once, as ReadChip does.
TEST_F(RegisterComparison, APassInSlicesReadsEveryRegisterOnceAndEndsAtAFailedRead) {
    // The second round shows that BeginPass starts again from the first row with fresh counts.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        bus.transfers.clear();
        TChipPassCursor cursor = compare.BeginPass(bus);
        int slices = 0;
        // With a zero time budget a slice still reads one register, otherwise the pass would never
        // get on. After each unfinished slice there are therefore as many transfers as slices.
        while (!compare.ReadChipSlice(bus, 0x36, cursor, std::chrono::nanoseconds::zero())) {
            ++slices;
            EXPECT_EQ(bus.transfers.size(), static_cast<std::size_t>(slices));
        }
        EXPECT_EQ(bus.SubAddresses(), (std::vector<unsigned>{0x00, 0x07, 0x20, 0x23, 0x05}));
        EXPECT_EQ(cursor.pass.read, 5);
        EXPECT_FALSE(cursor.pass.skipped);
        EXPECT_TRUE(
            compare.ReadChipSlice(bus, 0x36, cursor, std::chrono::nanoseconds::zero()));   // over: no more reads
        EXPECT_EQ(bus.transfers.size(), 5u);
    }

    bus.transfers.clear();
    // 0x07 is second in map order: the first slice leaves the pass open and the second ends it.
    bus.failAfterReadOf = 0x07;
    TChipPassCursor cursor = compare.BeginPass(bus);
    EXPECT_FALSE(compare.ReadChipSlice(bus, 0x36, cursor, std::chrono::nanoseconds::zero()));
    EXPECT_TRUE(compare.ReadChipSlice(bus, 0x36, cursor, std::chrono::nanoseconds::zero()));   // the failure ends it
    EXPECT_EQ(bus.SubAddresses(), (std::vector<unsigned>{0x00, 0x07}));
    EXPECT_EQ(cursor.pass.read, 1);
    EXPECT_EQ(cursor.pass.failed, 1);
    // The rounds above had read this register, so a pass that fails early does not leave older
    // results standing as its own. A skipped pass, in contrast, keeps them.
    EXPECT_EQ(compare.Rows()[Row(0x20)].state, TRegisterRow::Chip::NotRead);

    cursor = compare.BeginPass(bus);   // the bus is in error: nothing to read
    EXPECT_TRUE(cursor.pass.skipped);
    EXPECT_TRUE(compare.ReadChipSlice(bus, 0x36, cursor, std::chrono::nanoseconds::zero()));
    EXPECT_EQ(bus.transfers.size(), 2u);
}

// The text has to give exactly count bytes, or the whole of it is refused. Spaces between bytes
// are optional, so "007F80ff" is taken two digits at a time, but a space may not split a pair: "0
// a1b" has the four digits two bytes need and is still refused. Empty text for a count of 0 is a
// valid empty list, not a refusal.
TEST(RegisterComparisonBytes, EditTextMustBeExactlyTheRegistersBytes) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* text;
        std::uint32_t count;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"0a", 1, Bytes{0x0A}},
        {"FF", 1, Bytes{0xFF}},
        {"00 7f 80 ff", 4, Bytes{0x00, 0x7F, 0x80, 0xFF}},
        {"007F80ff", 4, Bytes{0x00, 0x7F, 0x80, 0xFF}},
        {" 12  34 ", 2, Bytes{0x12, 0x34}},
        {"", 0, Bytes{}},
        {"a", 1, std::nullopt},     // one digit
        {"0a0", 1, std::nullopt},   // too many
        {"0a", 2, std::nullopt},    // too few
        {"0g", 1, std::nullopt},    // not hex
        {"0x0a", 1, std::nullopt},
        {"0 a1b", 2, std::nullopt},   // a space inside a byte
        {"-1", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TRegisterComparison::ParseBytes(c.text, c.count), c.bytes);
    }
    EXPECT_EQ(TRegisterComparison::BytesText({0x00, 0xAB}), "00 ab");
}

TEST_F(RegisterComparison, FilterBySubAddressesOrNameAndByDifferences) {
    // Makes 0x07 the only difference, 10 in the image against 07 from the chip.
    const std::uint8_t loud = 0x10;
    image.SetBytes(0x07, &loud, 1);
    compare.ReadChip(bus, 0x36);
    // Text that reads as a list of hex sub-addresses and ranges selects by number; other text is
    // looked for in the names, whatever its case, so "CONTROL" finds two. Both conditions must
    // hold: "20-23" with differences only shows nothing, as 0x07 lies outside the range. Shown
    // rows stay in map order, which puts 0x05 last.
    struct Case {
        const char* text;
        bool onlyDifferences;
        std::vector<int> shown;
    } cases[] = {
        {"", false, {0x00, 0x07, 0x20, 0x23, 0x05}},
        {"07", false, {0x07}},
        {"0x20-23 05", false, {0x20, 0x23, 0x05}},
        {"vol", false, {0x07}},
        {"CONTROL", false, {0x00, 0x05}},
        {"0x20-", false, {}},   // not a list, and no name holds it
        {"", true, {0x07}},
        {"20-23", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TRegisterFilter filter = TRegisterFilter::Parse(c.text, c.onlyDifferences);
        std::vector<int> shown;
        for (std::size_t i = 0; i < compare.Rows().size(); ++i)
            if (compare.Shows(filter, i)) shown.push_back(compare.Rows()[i].subAddress);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(RegisterComparison, EditStoresSendsAndReadsBackOrChangesNothing) {
    compare.ReadChip(bus, 0x36);
    bus.transfers.clear();

    // One byte for a register of two is refused before anything is stored or sent.
    EXPECT_FALSE(compare.StoreImageBytes(Row(0x23), "12", bus, 0x36));
    EXPECT_TRUE(bus.transfers.empty());
    EXPECT_EQ(BytesOf(image, 0x23), (std::vector<std::uint8_t>{0x23, 0x23}));

    // Answers 0x12, then 0x12 + 0x22 = 0x34, the bytes the edit below stores. The default answer
    // of 23 23 would leave the row differing after the read back.
    bus.answer = [](std::uint8_t, std::int32_t n, std::uint8_t* buf) {
        for (int i = 0; i < n; ++i) buf[i] = 0x12 + 0x22 * i;
    };
    EXPECT_TRUE(compare.StoreImageBytes(Row(0x23), "12 34", bus, 0x36));
    ASSERT_EQ(bus.transfers.size(), 2u);
    // The write carries the address from the image's own source, not the 0x36 passed in.
    EXPECT_EQ(bus.transfers[0], (BusTransfer{true, 0x34, 0x23, 2, {0x12, 0x34}}));
    EXPECT_FALSE(bus.transfers[1].write);
    EXPECT_FALSE(compare.Differs(Row(0x23)));
}

// A chip that keeps what it is sent: the bus's reads answer from it.
struct ChipBus : RecordingBus {
    std::map<std::uint8_t, std::vector<std::uint8_t>> chip;
    ChipBus() {
        // The function holds a pointer to this object, so a copied ChipBus would go on answering
        // from the original's map.
        answer = [this](std::uint8_t s, std::int32_t n, std::uint8_t* buf) {
            const auto& bytes = chip[s];
            // Stops at the shorter of the two lengths; for a register that was never stored the
            // buffer is left as it was.
            for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(bytes.size()); ++i) buf[i] = bytes[i];
        };
    }
    void WriteRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n, const std::uint8_t* bytes) override {
        RecordingBus::WriteRegisterBytes(device, s, n, bytes);
        chip[s].assign(bytes, bytes + n);
    }
};

TEST_F(RegisterComparison, WriteDifferencesSendsThemInMapOrderTakeChipCopiesThem) {
    ChipBus board;
    // The image and the comparison have to use the same board, or what is written could not be
    // read back.
    image.SetBus(&board);
    // The chip starts as a copy of the image, so the two changes that follow are the only
    // differences.
    for (std::uint8_t s : {0x00, 0x05, 0x07, 0x20, 0x23}) board.chip[s] = BytesOf(image, s);
    board.chip[0x05] = {0x55};   // index 9: last in map order
    board.chip[0x07] = {0x10};

    compare.ReadChip(board, 0x36);
    ASSERT_EQ(compare.DifferenceCount(), 2);
    board.transfers.clear();
    EXPECT_EQ(compare.WriteDifferences(board, 0x36), 2);
    std::vector<BusTransfer> writes;
    for (const BusTransfer& t : board.transfers)
        if (t.write) writes.push_back(t);
    // The image's bytes go out and replace the chip's 10 and 55. 0x07 has index 1 and so goes
    // before 0x05 with index 9.
    EXPECT_EQ(writes, (std::vector<BusTransfer>{{true, 0x34, 0x07, 1, {0x07}}, {true, 0x34, 0x05, 1, {0x05}}}));
    EXPECT_EQ(board.transfers.size(), 4u);   // and the two read back
    EXPECT_EQ(compare.DifferenceCount(), 0);

    board.chip[0x20] = {1, 2, 3, 4};
    // TakeChip sends and reads nothing itself but copies what this pass brought in, so the pass
    // has to come first.
    compare.ReadChip(board, 0x36);
    board.transfers.clear();
    EXPECT_EQ(compare.TakeChip(), 1);
    EXPECT_TRUE(board.transfers.empty());
    EXPECT_EQ(BytesOf(image, 0x20), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(compare.DifferenceCount(), 0);
}

TEST_F(RegisterComparison, CsvHoldsBothColumnsAndSaysWhatWasNotRead) {
    // Gives one row of each kind: 0x07 read, 0x20 failed and 0x23 not reached.
    bus.failAfterReadOf = 0x20;
    compare.ReadChip(bus, 0x36);
    std::ostringstream out;
    compare.WriteCsv(out, {Row(0x07), Row(0x20), Row(0x23)});
    // The name with a comma and quotes is put in quotes and its own quotes are doubled. In the
    // last column a failed read says so, while a register that was not read leaves it empty.
    EXPECT_EQ(out.str(),
              "sub_address,name,image_bytes,chip_bytes\r\n"
              "0x07,Master Volume,07,07\r\n"
              "0x20,\"Input Mux, \"\"A\"\"\",20 20 20 20,read failed\r\n"
              "0x23,Biquad,23 23,\r\n");
}

}   // namespace
