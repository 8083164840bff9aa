// The capture layer between the link and the adapter: what it records for
// each kind of call, its bounded ring, and the texts it saves.
#include "link/capture/RecordingTransport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "FakeKernel.h"
#include "link/I2cunit.h"
#include "link/capture/CaptureExport.h"
#include "link/sim/SimulatedBoard.h"
#include "link/transports/LinuxI2cTransport.h"

namespace {

using Op = TCaptureRecord::Operation;

// Builds a transfer record by hand, with count and byteCount both taken from bytes. A test that
// needs them to differ, as for a failed read, changes count afterwards. The copy has no bound of
// its own, so bytes must fit the record's array.
TCaptureRecord Transfer(Op op, std::uint8_t sub, std::vector<std::uint8_t> bytes, std::int32_t status = 0,
                        int callResult = 0) {
    TCaptureRecord r;
    r.operation = op;
    r.address7 = 0x1B;
    r.subAddress = sub;
    r.count = static_cast<std::int32_t>(bytes.size());
    r.byteCount = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    r.status = status;
    r.callResult = callResult;
    return r;
}

// Copies just the recorded bytes, not the whole array, so that they compare directly with an
// expected vector.
std::vector<std::uint8_t> BytesOf(const TCaptureRecord& r) { return {r.Bytes().begin(), r.Bytes().end()}; }

// The whole link on the simulated board, captured, with a clock that moves
// 1 µs each time it is read.
struct CapturedLink : ::testing::Test {
    // The link ends up owning the recorder, and the recorder the board. The raw pointers are taken
    // before each move and stay valid as long as the link lives.
    CapturedLink() {
        auto board = std::make_unique<TSimulatedBoard>();
        sim = board.get();
        // The ring holds 8 records. The clock advances before it returns, so its first reading is
        // 1000; the recorder takes that one at construction as the zero of its record times.
        auto capture = std::make_unique<TRecordingTransport>(std::move(board), 8, [this] { return now += 1000; });
        recorder = capture.get();
        link.Construct(std::move(capture));
    }
    const TCaptureRecord& Record(std::size_t i) const { return recorder->Records().At(i); }

    // Declared before the link, and so destroyed after it: the recorder's clock refers to this
    // member.
    std::int64_t now = 0;
    TSimulatedBoard* sim = nullptr;
    TRecordingTransport* recorder = nullptr;
    TI2CLink link;
};

TEST_F(CapturedLink, RecordsEveryCallInOrderWithItsOutcome) {
    int notified = 0;
    recorder->onRecord = [&] { ++notified; };
    recorder->SetEnabled(true);
    link.ConnectUsb();   // connection query, reset pulse
    const std::uint8_t written[2] = {0xA5, 0x0C};
    link.WriteRegisterBytes(0x36, 0x0E, 1, written);
    std::uint8_t read[2] = {0x11, 0x22};
    link.ReadRegisterBytes(0x37, 0x0E, 2, read);   // the lowest address bit is dropped
    // The adapter still answers while the chip is silent, so the next write returns 0 as its call
    // result and the missing acknowledgement shows only in its status.
    sim->SetChipPowered(false);
    link.WriteRegisterBytes(0x36, 0x09, 2, written);   // not acknowledged
    link.ResetLink();
    // From here the call itself fails. The record keeps the requested count of 1 but holds no
    // bytes, since nothing was read.
    sim->SetCallsFail(true);
    link.ReadRegisterBytes(0x36, 0x09, 1, read);

    struct Expected {
        Op op;
        std::uint8_t sub;
        std::int32_t count;
        std::vector<std::uint8_t> bytes;
        int callResult;
        std::int32_t status;
        const char* outcome;
    };
    // Eight rows just fill the ring, so nothing is dropped and a record's position equals its
    // sequence number. A ninth call would need a larger ring in the fixture.
    const std::vector<Expected> rows = {
        {Op::ConnectionQuery, 0, 0, {}, 0, 0, "connected"},
        {Op::ResetPulse, 0, 0, {}, 0, 0, "ok"},
        {Op::Write, 0x0E, 1, {0xA5}, 0, 0, "ok"},
        {Op::Read, 0x0E, 2, {0xA5, 0x00}, 0, 0, "ok"},   // a one-byte register reads zeros past its width
        {Op::Write, 0x09, 2, {0xA5, 0x0C}, 0, 1, "NAK (1)"},
        {Op::ConnectionQuery, 0, 0, {}, 0, 0, "connected"},
        {Op::ResetPulse, 0, 0, {}, 0, 0, "ok"},
        {Op::Read, 0x09, 1, {}, transport::kCallFailed, -1, "call failed (-2147467259: Input/output error)"},
    };
    ASSERT_EQ(recorder->Records().Size(), rows.size());
    EXPECT_EQ(notified, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const TCaptureRecord& r = Record(i);
        EXPECT_EQ(r.sequence, i);
        EXPECT_EQ(r.operation, rows[i].op);
        EXPECT_EQ(r.subAddress, rows[i].sub);
        EXPECT_EQ(r.count, rows[i].count);
        EXPECT_EQ(BytesOf(r), rows[i].bytes);
        EXPECT_EQ(r.callResult, rows[i].callResult);
        EXPECT_EQ(r.status, rows[i].status);
        EXPECT_EQ(OutcomeText(r), rows[i].outcome);
        if (r.IsTransfer()) {
            EXPECT_EQ(r.address7, 0x1B);
        }
        // Each call reads the clock before and after the adapter: 1 µs apart.
        EXPECT_EQ(r.timeNs, static_cast<std::int64_t>(2 * i + 1) * 1000);
        // Row 2 as an example: its call reads the clock at 6000 and 7000, and with the 1000 from
        // construction taken off it starts at 5000, which is (2 * 2 + 1) * 1000.
        EXPECT_EQ(r.durationNs, 1000);
    }
    // The adapter saw the same calls, and the link the same outcomes.
    EXPECT_EQ(sim->Transactions().size(), rows.size());
    // The value comes from the successful read; the later failed one has not overwritten it.
    EXPECT_EQ(read[0], 0xA5);
    EXPECT_FALSE(link.IsBusOk());
}

// While switched off, the recorder must not even read the clock. Of the three writes made around
// the switching, only the middle one is kept, and switching off again does not discard it.
TEST_F(CapturedLink, SwitchedOffItPassesCallsOnAndRecordsNothing) {
    link.ConnectUsb();
    const std::uint8_t value = 0x42;
    link.WriteRegisterBytes(0x36, 0x09, 1, &value);
    EXPECT_EQ(recorder->Records().Size(), 0u);
    EXPECT_EQ(now, 1000);   // only the construction read the clock
    EXPECT_EQ(sim->Register(0x09), std::vector<std::uint8_t>{0x42});
    EXPECT_EQ(recorder->Describe(), sim->Describe());

    recorder->SetEnabled(true);
    link.WriteRegisterBytes(0x36, 0x09, 1, &value);
    recorder->SetEnabled(false);
    link.WriteRegisterBytes(0x36, 0x09, 1, &value);
    EXPECT_EQ(recorder->Records().Size(), 1u);
}

// The adapter's account of a failed call reaches the link through the capture.
TEST(CaptureRecording, PassesTheAdaptersAccountOfAFailureOn) {
    auto kernel = std::make_shared<FakeKernel>();
    kernel->openError = -EACCES;
    TRecordingTransport capture(std::make_unique<TLinuxI2cTransport>("/dev/i2c-0", nullptr, kernel));
    std::int32_t status = -1;
    EXPECT_EQ(capture.GetConnectionStatus(status), -EACCES);
    // Rules out two empty texts, which would satisfy the comparison below without showing that
    // anything was passed on.
    EXPECT_NE(capture.Problem(), "");
    EXPECT_EQ(capture.Problem(), capture.Inner().Problem());
}

// Connecting makes records 0 and 1 and the ten writes make 2 to 11, twelve in all. With room for
// 8, records 0 to 3 are dropped and 4 is the oldest left.
TEST_F(CapturedLink, TheRingKeepsTheNewestAndCountsTheDropped) {
    recorder->SetEnabled(true);
    link.ConnectUsb();
    for (std::uint8_t v = 0; v < 10; ++v) link.WriteRegisterBytes(0x36, 0x09, 1, &v);
    const TCaptureRing& ring = recorder->Records();
    EXPECT_EQ(ring.Capacity(), 8u);
    EXPECT_EQ(ring.Size(), 8u);
    EXPECT_EQ(ring.Dropped(), 4u);
    EXPECT_EQ(ring.FirstSequence(), 4u);
    EXPECT_EQ(ring.NextSequence(), 12u);
    EXPECT_EQ(ring.Find(3), nullptr);
    ASSERT_NE(ring.Find(11), nullptr);
    // Find goes by sequence number and At by position from the oldest. The write of value v has
    // sequence v + 2, so record 11 holds 9 and the oldest, record 4, holds 2.
    EXPECT_EQ(ring.Find(11)->bytes[0], 9);
    EXPECT_EQ(ring.At(0).bytes[0], 2);
    EXPECT_EQ(ring.Find(12), nullptr);
    const auto snapshot = ring.Snapshot();
    ASSERT_EQ(snapshot.size(), 8u);
    for (std::size_t i = 0; i < snapshot.size(); ++i) EXPECT_EQ(snapshot[i].sequence, 4 + i);

    // Clearing also resets the count of dropped records, and old sequence numbers are no longer
    // found.
    recorder->Clear();
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Dropped(), 0u);
    EXPECT_EQ(ring.Find(11), nullptr);
    link.WriteRegisterBytes(0x36, 0x09, 1, ring.At(0).bytes.data());
    EXPECT_EQ(ring.At(0).sequence, 12u);   // numbering goes on
}

TEST(CaptureRecording, LongTransfersKeepTheirCountButBoundedBytes) {
    TRecordingTransport capture(std::make_unique<TSimulatedBoard>(), 4, [] { return 0; });
    capture.SetEnabled(true);
    std::int32_t status = -1;
    const std::vector<std::uint8_t> data(100, 0x5A);
    capture.WriteI2C(0x1B, 0x23, 100, data, status);
    std::vector<std::uint8_t> in(3, 0);
    capture.ReadI2C(0x1B, 0x09, 3, in, status);
    // The count tells how much was asked for and byteCount how much was kept, so a shortened
    // record can be recognised by the two differing: 100 against kMaxBytes here.
    const TCaptureRecord& write = capture.Records().At(0);
    EXPECT_EQ(write.count, 100);
    EXPECT_EQ(write.byteCount, TCaptureRecord::kMaxBytes);
    EXPECT_EQ(capture.Records().At(1).byteCount, 3);
}

TEST(CaptureCsv, OneLinePerRecordWithEmptyFieldsWhereNothingApplies) {
    std::vector<TCaptureRecord> records = {
        Transfer(Op::Write, 0x0E, {0xA5, 0x0C}),
        Transfer(Op::Read, 0x09, {0x30}, 6),
        Transfer(Op::Write, 0x23, {0x01}, 1),
        Transfer(Op::Read, 0xFE, {}, -1, -5),
    };
    // Times are cut to whole microseconds, not rounded: 1,234,567,891 ns prints as 1.234567.
    // Durations keep their nanoseconds, so 12,345 ns prints as 12.345 µs.
    records[0].timeNs = 1'234'567'891;
    records[0].durationNs = 12'345;
    records[1].timeNs = 2'000'000'000;
    // A failed read that asked for 4 bytes and got none: the count is printed, while bytes stays
    // empty. Its status column is empty too, because a failed call has no status to report.
    records[3].count = 4;
    // Resets and queries have no address, sub-address, count or bytes, so those columns stay
    // empty. A query still prints its status, here 7, but a reset does not.
    TCaptureRecord reset;
    reset.operation = Op::ResetPulse;
    reset.timeNs = 999;
    reset.durationNs = 1;
    TCaptureRecord query;
    query.operation = Op::ConnectionQuery;
    query.status = 7;
    records.push_back(reset);
    records.push_back(query);

    std::ostringstream out;
    WriteCaptureCsv(out, records);
    EXPECT_EQ(out.str(),
              "time_s,operation,address7,sub_address,count,bytes,call_result,status,duration_us\r\n"
              "1.234567,write,0x1b,0x0e,2,a5 0c,0,0,12.345\r\n"
              "2.000000,read,0x1b,0x09,1,30,0,6,0.000\r\n"
              "0.000000,write,0x1b,0x23,1,01,0,1,0.000\r\n"
              "0.000000,read,0x1b,0xfe,4,,-5,,0.000\r\n"
              "0.000000,reset,,,,,0,,0.001\r\n"
              "0.000000,query,,,,,0,7,0.000\r\n");
}

// Numbers are hexadecimal with or without 0x, and ranges include both ends: "20-22" passes 0x20,
// 0x21 and 0x22. A reversed range or a number above ff makes the whole text invalid.
TEST(CaptureFilter, HexSubAddressesAndRanges) {
    struct Row {
        const char* text;
        std::vector<unsigned> passes;   // empty with valid: everything passes
        bool valid;
    };
    const Row rows[] = {
        {"", {}, true},
        {"  ", {}, true},
        {"08", {0x08}, true},
        {"0x0E, 20-22", {0x0E, 0x20, 0x21, 0x22}, true},
        {"f,FE", {0x0F, 0xFE}, true},
        {"0-ff", {}, true},
        {"g1", {}, false},
        {"123", {}, false},
        {"22-20", {}, false},
        {"0x", {}, false},
        {"-", {}, false},
        {"1-2-3", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto filter = ParseSubAddressFilter(row.text);
        ASSERT_EQ(filter.has_value(), row.valid);
        // Skips refused texts and the rows that let everything through, so the loop below runs
        // only for filters that name particular sub-addresses.
        if (!filter || row.passes.empty()) continue;
        // Tries every possible sub-address, so a filter that passes too much is caught as well as
        // one that passes too little.
        for (unsigned s = 0; s < 256; ++s) {
            const bool expected = std::find(row.passes.begin(), row.passes.end(), s) != row.passes.end();
            EXPECT_EQ(filter->Accepts(Transfer(Op::Read, static_cast<std::uint8_t>(s), {})), expected) << s;
        }
    }
    TCaptureRecord reset;
    reset.operation = Op::ResetPulse;
    // A reset has no sub-address. An empty filter lets it through, but one with ranges does not,
    // even when they cover 0 to ff.
    EXPECT_TRUE(ParseSubAddressFilter("")->Accepts(reset));
    EXPECT_FALSE(ParseSubAddressFilter("0-ff")->Accepts(reset));
}

TEST(CaptureWrittenValues, LastAcknowledgedWriteOfEachRegisterInSubAddressOrder) {
    const std::vector<TCaptureRecord> records = {
        Transfer(Op::Write, 0x0E, {0x01, 0x02}),
        Transfer(Op::Write, 0x09, {0x30}),
        Transfer(Op::Read, 0x08, {0x55}),
        Transfer(Op::Write, 0x0E, {0x03, 0x04}, 6),
        Transfer(Op::Write, 0x09, {0x31}, 1),                           // not acknowledged
        Transfer(Op::Write, 0x08, {0x77}, 0, transport::kCallFailed),   // call failed
    };
    // Status 6 counts as written and status 1 does not, so 0x0E takes its second value while 0x09
    // keeps 0x30. Register 0x08 is absent: it has only a read and a write whose call failed.
    const auto values = WrittenValues(records);
    ASSERT_EQ(values.size(), 2u);
    // 0x09 comes first although 0x0E was written earlier, since the result is ordered by
    // sub-address and not by time.
    EXPECT_EQ(values[0].subAddress, 0x09);
    EXPECT_EQ(values[0].bytes, std::vector<std::uint8_t>{0x30});
    EXPECT_EQ(values[1].subAddress, 0x0E);
    EXPECT_EQ(values[1].bytes, (std::vector<std::uint8_t>{0x03, 0x04}));
}

}   // namespace
