#include <gtest/gtest.h>

#include "link/Transport.h"
#include "link/capture/CaptureSequence.h"

namespace {

using Op = TCaptureRecord::Operation;

TCaptureRecord Record(Op op, std::uint8_t sub, std::vector<std::uint8_t> bytes, std::int64_t timeMs,
                      std::int32_t status = 0, std::uint8_t address7 = 0x1B) {
    TCaptureRecord r;
    r.operation = op;
    r.address7 = address7;
    r.subAddress = sub;
    r.count = static_cast<std::int32_t>(bytes.size());
    r.byteCount = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    r.status = status;
    r.timeNs = timeMs * 1'000'000;
    return r;
}

// Unlike the written values (the last of each register, by sub-address), the
// export keeps every write that reached the chip, in the recorded order,
// repeats included, with the time between them.
TEST(CaptureSequence, KeepsTheRecordedOrderOfTheWritesThatReachedTheChip) {
    const std::vector<TCaptureRecord> records = {
        Record(Op::Write, 0x0E, {0x01, 0x02}, 0),
        Record(Op::Read, 0x08, {0x55}, 1),
        Record(Op::Write, 0x09, {0x30}, 3),
        Record(Op::ResetPulse, 0, {}, 4),
        Record(Op::Write, 0x09, {0x31}, 5, transport::kTransferNak),   // not acknowledged
        Record(Op::Write, 0x07, {0x10}, 6, 0, 0x1A),                   // another device
        Record(Op::Write, 0x0E, {0x03, 0x04}, 23),
    };
    const auto writes = RecordedWrites(records, 0x1B);
    ASSERT_EQ(writes.size(), 3u);
    const TWriteSequence s = SequenceFromWrites(writes, 0x36, true, {}, "Bus Capture");
    std::vector<std::string> got;
    for (const TSequenceEntry& e : s.entries)
        got.push_back(e.kind == TSequenceEntry::Kind::Delay
                          ? "wait " + std::to_string(e.delayMs)
                          : std::to_string(e.subAddress) + ":" + std::to_string(e.bytes.back()));
    EXPECT_EQ(got, (std::vector<std::string>{"14:2", "wait 3", "9:48", "wait 20", "14:4"}));
}

}   // namespace
