/*
 * Exercises the register image on its own: 256 elements, each with a sub-address, byte count, name
 * and bytes, reached by element index or by sub-address lookup. The tests assign elements directly
 * or from map text, then send or read through a RecordingBus, whose recorded transfers and status
 * queries show what reached the bus. A send carries an element's bytes to the bus; a range read
 * carries bytes back into the image unless the read failed. The bus has to be set first, since
 * without one sends and reads leave the image as it is.
 */
#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"

namespace {

std::vector<std::uint8_t> Area(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

// What a lookup by an unmapped sub-address or an invalid index reads. The first byte of 0x30 sets
// it apart from an unassigned element, whose bytes are all zero.
std::vector<std::uint8_t> MissingArea() {
    std::vector<std::uint8_t> area(kElementCapacity, 0);
    area[0] = 0x30;
    return area;
}

}   // namespace

TEST(RegisterImage, FreshImageHasNoRegisters) {
    TConfigDataUnit image;
    EXPECT_EQ(image.FindIndex(-1), 255);   // the highest unassigned element
    EXPECT_EQ(image.FindIndex(0x08), -1);
    EXPECT_EQ(image.GetByteCountOf(0x08), 0u);
    EXPECT_EQ(image.GetName(0x08), "0");
    EXPECT_EQ(Area(image.GetBytes(0x08), kElementCapacity), MissingArea());
    // By index an unassigned element is still a real element: sub-address -1, empty name, zero
    // bytes. The lookup of 0x08 above found no element and gave the placeholder and the name "0"
    // instead.
    for (std::int32_t index = 0; index < 256; ++index) {
        ASSERT_EQ(image.GetSubAddress(index), -1);
        ASSERT_EQ(image.GetByteCount(index), 0u);
        ASSERT_EQ(image.GetNameAt(index), "");
        ASSERT_EQ(Area(image.GetBytesAt(index), kElementCapacity), std::vector<std::uint8_t>(kElementCapacity, 0));
    }
}

TEST(RegisterImage, InvalidIndexesReadAsDefaultsAndIgnoreWrites) {
    TConfigDataUnit image;
    const std::uint8_t bytes[kElementCapacity] = {1, 2, 3};
    // One step past either end of 0..255 and far beyond both. An index cut to a byte would land in
    // a real element, 256 in element 0 and 1000 in element 232.
    for (std::int32_t index : {-1, 256, 1000, INT32_MIN}) {
        SCOPED_TRACE(index);
        image.SetSubAddressAt(index, 0x05);
        image.SetByteCountAt(index, 3);
        image.SetBytesAt(index, bytes);
        image.SetNameAt(index, "!x");
        // An invalid index gives 0 here, not the -1 of an unassigned element, so -1 can't serve as
        // a test for a bad index.
        EXPECT_EQ(image.GetSubAddress(index), 0);
        EXPECT_EQ(image.GetByteCount(index), 0u);
        EXPECT_EQ(image.GetNameAt(index), "0");
        EXPECT_EQ(Area(image.GetBytesAt(index), kElementCapacity), MissingArea());
    }
    // Every invalid index above was offered 0x05, so a miss shows that none of those writes landed
    // in an element.
    EXPECT_EQ(image.FindIndex(0x05), -1);
}

TEST(RegisterImage, DuplicateSubAddressResolvesToHigherIndex) {
    TConfigDataUnit image;
    RecordingBus bus;
    image.SetBus(&bus);
    image.SetSubAddressAt(10, 0x07);
    image.SetByteCountAt(10, 1);
    image.SetNameAt(10, "!low");
    image.SetSubAddressAt(20, 0x07);
    image.SetByteCountAt(20, 2);
    image.SetNameAt(20, "!high");

    // The highest index wins, the same rule that makes the lookup of -1 in a fresh image give 255.
    EXPECT_EQ(image.FindIndex(0x07), 20);
    const std::uint8_t bytes[] = {0xAA, 0xBB};
    image.SetBytes(0x07, bytes);
    EXPECT_EQ(Area(image.GetBytesAt(10), 2), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(Area(image.GetBytesAt(20), 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
    // Compares pointers, not contents: both routes lead to the same storage.
    EXPECT_EQ(image.GetBytes(0x07), image.GetBytesAt(20));
    EXPECT_EQ(image.GetName(0x07), "!high");
    EXPECT_EQ(image.GetByteCountOf(0x07), 2u);
    image.SetName(0x07, "!renamed");
    EXPECT_EQ(image.GetNameAt(10), "!low");
    EXPECT_EQ(image.GetNameAt(20), "!renamed");

    image.SendRegister(0x07);
    ASSERT_EQ(bus.transfers.size(), 1u);
    // Count and bytes come from element 20. No address source is set, so the device is the default
    // address.
    EXPECT_EQ(bus.transfers[0], (BusTransfer{true, 0x36, 0x07, 2, {0xAA, 0xBB}}));
}

TEST(RegisterImage, ReassigningAnElementMovesItsLookup) {
    TConfigDataUnit image;
    image.SetSubAddressAt(10, 0x07);
    image.SetSubAddressAt(20, 0x07);
    image.SetSubAddressAt(20, 0x08);
    // Moving element 20 away must uncover element 10, which held 0x07 all along behind it.
    EXPECT_EQ(image.FindIndex(0x07), 10);
    EXPECT_EQ(image.FindIndex(0x08), 20);
    image.SetSubAddressAt(10, -1);
    EXPECT_EQ(image.FindIndex(0x07), -1);
    // Element 10 is unassigned again as well, but 255 is still the highest such element.
    EXPECT_EQ(image.FindIndex(-1), 255);
    image.SetSubAddressAt(255, 0x300);   // outside a byte: still found
    EXPECT_EQ(image.FindIndex(0x300), 255);
    EXPECT_EQ(image.FindIndex(-1), 254);
}

TEST(RegisterImage, ByteCountAndCopiesStayWithinTheElement) {
    TConfigDataUnit image;
    image.SetSubAddressAt(1, 0x23);
    image.SetByteCountAt(1, 500);
    // A count of 500 is cut to the capacity, not refused, so later copies by count stay inside the
    // element.
    EXPECT_EQ(image.GetByteCount(1), kElementCapacity);

    std::vector<std::uint8_t> big(kElementCapacity, 0x11);
    image.SetBytes(0x23, big.data());
    EXPECT_EQ(BytesOf(image, 0x23), big);

    // The length form copies no further than the caller's buffer.
    const std::uint8_t two[] = {0xAB, 0xCD};
    image.SetBytes(0x23, two, sizeof two);
    std::vector<std::uint8_t> expected = big;
    expected[0] = 0xAB;
    expected[1] = 0xCD;
    EXPECT_EQ(BytesOf(image, 0x23), expected);

    // A sub-address outside the map changes nothing.
    image.SetBytes(0x42, two, sizeof two);
    // The form without a length has to cope with a missed lookup too, where there is no element to
    // take a count from.
    image.SetBytes(0x42, two);
    EXPECT_EQ(BytesOf(image, 0x23), expected);
}

TEST(RegisterImage, SendRegisterWritesTheElement) {
    TConfigDataUnit image;
    RecordingBus bus;
    CountingAddress address;
    image.SetBus(&bus);
    image.SetDeviceAddressSource(&address);
    image.SetSubAddressAt(3, 0x0F);
    image.SetByteCountAt(3, 4);
    const std::uint8_t bytes[] = {0x00, 0xA5, 0x0C, 0xFF};
    image.SetBytes(0x0F, bytes);
    image.SetSubAddressAt(4, 0x1FE);   // only the low byte travels
    image.SetSubAddressAt(5, 0x50);    // byte count 0: a write of length 0

    image.SendRegister(0x0F);
    image.SendRegisterAt(4);
    image.SendRegister(0x50);
    image.SendRegister(0x51);   // not in the map
    image.SendRegisterAt(-1);
    image.SendRegisterAt(256);

    // Three of the six sends reach the bus. The unmapped 0x51 and the indexes -1 and 256 produce
    // no transfer, while a mapped register of count 0 still does.
    EXPECT_EQ(bus.transfers, (std::vector<BusTransfer>{{true, 0x34, 0x0F, 4, {0x00, 0xA5, 0x0C, 0xFF}},
                                                       {true, 0x34, 0xFE, 0, {}},
                                                       {true, 0x34, 0x50, 0, {}}}));
    // The address is asked for once per transfer that goes out; the three dropped sends don't ask.
    EXPECT_EQ(address.asked, 3);
}

struct RangeCase {
    // A range as the caller gives it, both ends included, and the sub-addresses the bus should see
    // in order.
    std::uint8_t first, last;
    std::vector<unsigned> visited;
};

class ReadRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ReadRangeTest, VisitsTheRangeOneReadEach) {
    const RangeCase& c = GetParam();
    TConfigDataUnit image;
    RecordingBus bus;
    CountingAddress address;
    image.SetBus(&bus);
    image.SetDeviceAddressSource(&address);
    // Just two registers are mapped, so the ranges mix mapped and unmapped sub-addresses.
    image.SetSubAddressAt(0, 0x20);
    image.SetByteCountAt(0, 4);
    image.SetSubAddressAt(1, 0xFF);
    image.SetByteCountAt(1, 2);

    image.ReadRegisterRange(c.first, c.last);

    EXPECT_EQ(bus.SubAddresses(), c.visited);
    // One query serves the whole range, unlike sends, which ask again for each register.
    EXPECT_EQ(address.asked, 1);
    for (const auto& t : bus.transfers) {
        EXPECT_FALSE(t.write);
        EXPECT_EQ(t.device, 0x34);
        // Unmapped sub-addresses are read too, with a count of 0.
        EXPECT_EQ(static_cast<std::uint32_t>(t.count), image.GetByteCountOf(t.subAddress)) << int(t.subAddress);
        // Mapped registers took what the bus delivered.
        if (image.FindIndex(t.subAddress) != -1) {
            // The bus fills each byte with the sub-address, so 0x20 with its count of 4 becomes 20
            // 20 20 20.
            EXPECT_EQ(BytesOf(image, t.subAddress), std::vector<std::uint8_t>(t.count, t.subAddress));
        }
    }
}

static std::vector<unsigned> Seq(unsigned from, unsigned to) {
    std::vector<unsigned> out;
    for (unsigned s = from; s <= to; ++s) out.push_back(s);
    return out;
}

// The first register is read whatever the last one is, so 0x20 to 0x10 reads 0x20 alone. Going on,
// the range stops short of 0xFF: 0x00 to 0xFF ends at 0xFE, and 0xFF is read when it is the first.
INSTANTIATE_TEST_SUITE_P(RangeRule, ReadRangeTest,
                         testing::Values(RangeCase{0x00, 0xFF, Seq(0x00, 0xFE)}, RangeCase{0x20, 0x10, {0x20}},
                                         RangeCase{0xFF, 0xFF, {0xFF}}, RangeCase{0x1E, 0x21, Seq(0x1E, 0x21)}));

// A failed read never becomes a value: the register keeps what it held and
// is marked until a read of it succeeds.
TEST(RegisterImage, ReadRangeStopsAfterTheFirstFailedReadAndKeepsTheImage) {
    TConfigDataUnit image;
    RecordingBus bus;
    image.SetBus(&bus);
    for (int s = 0x20; s <= 0x23; ++s) {
        image.SetSubAddressAt(s, s);
        image.SetByteCountAt(s, 1);
    }
    bus.failAfterReadOf = 0x21;
    // 0x77 differs both from the 0x21 a good read would deliver and from zero, so a kept value
    // can't be mistaken for either.
    image.SetBytes(0x21, std::vector<std::uint8_t>{0x77}.data());

    image.ReadRegisterRange(0x20, 0x23);

    EXPECT_EQ(bus.SubAddresses(), (std::vector<unsigned>{0x20, 0x21}));
    EXPECT_EQ(BytesOf(image, 0x20), std::vector<std::uint8_t>{0x20});
    EXPECT_EQ(BytesOf(image, 0x21), std::vector<std::uint8_t>{0x77});
    EXPECT_EQ(BytesOf(image, 0x22), std::vector<std::uint8_t>{0x00});
    EXPECT_FALSE(image.IsReadFailed(0x20));
    EXPECT_TRUE(image.IsReadFailed(0x21));
    EXPECT_FALSE(image.IsReadFailed(0x22));   // skipped, not failed

    // Both settings are needed: the first stops new failures, the second ends the error state the
    // failed read left behind.
    bus.failAfterReadOf = -1;
    bus.busOk = true;
    image.ReadRegisterRange(0x21, 0x21);
    EXPECT_FALSE(image.IsReadFailed(0x21));
    EXPECT_EQ(BytesOf(image, 0x21), std::vector<std::uint8_t>{0x21});
}

// A link in error skips reads and leaves the buffer alone: the registers keep
// their values, not zeros (0 is the loudest volume code).
TEST(RegisterImage, ReadRangeTheLinkSkipsKeepsTheImage) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#7 07 1\n#8 08 1\n#35 23 20\n"));
    RecordingBus bus;
    // The answer leaves the buffer untouched while the bus still reports success. What lands in
    // the image is then whatever the buffer held beforehand, so it has to start out with the
    // register's current bytes.
    bus.answer = [](std::uint8_t, std::int32_t, std::uint8_t*) {};
    image.SetBus(&bus);
    // Twenty different bytes, 0x40 to 0x53, so a shifted or partial copy would show.
    std::vector<std::uint8_t> biquad(20);
    for (std::size_t i = 0; i < biquad.size(); ++i) biquad[i] = static_cast<std::uint8_t>(0x40 + i);
    image.SetBytes(0x07, std::vector<std::uint8_t>{0x30}.data());
    image.SetBytes(0x08, std::vector<std::uint8_t>{0xFF}.data());
    image.SetBytes(0x23, biquad.data());
    image.ReadRegisterRange(0x07, 0x23);
    EXPECT_EQ(BytesOf(image, 0x07), std::vector<std::uint8_t>{0x30});
    EXPECT_EQ(BytesOf(image, 0x08), std::vector<std::uint8_t>{0xFF});
    EXPECT_EQ(BytesOf(image, 0x23), biquad);
}

TEST(RegisterImage, ReadRangeTestsTheRangeEndBeforeTheBus) {
    TConfigDataUnit image;
    RecordingBus bus;
    image.SetBus(&bus);
    image.ReadRegisterRange(0x10, 0x12);
    // One after each read (did it fail?), and one before going on after 0x10
    // and 0x11, not after 0x12.
    EXPECT_EQ(bus.busOkQueries, 3 + 2);
    bus.busOkQueries = 0;
    image.ReadRegisterRange(0xFF, 0xFF);
    // The single query is the failure check after the read; the range has ended, so the bus isn't
    // asked about going on.
    EXPECT_EQ(bus.busOkQueries, 1);
}

TEST(RegisterImage, NoBusMeansNoTransferAndDefaultAddress) {
    TConfigDataUnit image;
    image.SetSubAddressAt(0, 0x08);
    image.SetByteCountAt(0, 1);
    const std::uint8_t v = 0x5A;
    image.SetBytes(0x08, &v);
    image.SendRegister(0x08);
    image.ReadRegisterRange(0x00, 0x10);
    EXPECT_EQ(BytesOf(image, 0x08), std::vector<std::uint8_t>{0x5A});

    RecordingBus bus;
    image.SetBus(&bus);
    image.SendRegister(0x08);
    // Exactly one transfer: the send made without a bus was dropped, not held back for later.
    ASSERT_EQ(bus.transfers.size(), 1u);
    EXPECT_EQ(bus.transfers[0].device, kDefaultDeviceAddress);
}
