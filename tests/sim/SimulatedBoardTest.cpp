// The simulated board as the adapter link sees it: call results, statuses,
// what is stored and delivered, register 0x00, reset and the bus record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/sim/SimulatedBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The 7-bit form of the address, as the board's I2C calls take it.
constexpr std::uint8_t kChip = TSimulatedBoard::kChipAddress7;

struct WriteResult {
    int call;
    std::int32_t status;
};

// The status starts at 99, which no case expects from a completed transfer, so a test can tell
// when the board left it alone. The count is taken from the bytes; a test that needs a wrong count
// calls WriteI2C itself.
WriteResult Write(TSimulatedBoard& board, std::uint8_t sub, const Bytes& bytes, std::uint8_t address7 = kChip) {
    std::int32_t status = 99;
    const int call = board.WriteI2C(address7, sub, static_cast<std::int32_t>(bytes.size()), bytes, status);
    return {call, status};
}

struct ReadResult {
    int call;
    std::int32_t status;
    Bytes data;
};

// The array is sized to count before the call, so count must not be negative here. As in Write, a
// status of 99 means that the board did not set one.
ReadResult Read(TSimulatedBoard& board, std::uint8_t sub, std::int32_t count, std::uint8_t address7 = kChip) {
    ReadResult r{0, 99, Bytes(static_cast<std::size_t>(count), 0x00)};
    r.call = board.ReadI2C(address7, sub, count, r.data, r.status);
    return r;
}

// Returns an empty vector for a sub-address that is not in the table.
Bytes ResetValueOf(std::uint8_t sub) {
    for (const TChipRegister& r : Qxa2740Registers())
        if (r.subAddress == sub) return r.resetValue;
    return {};
}

}   // namespace

TEST(SimulatedBoard, TransfersPerBoardState) {
    struct Case {
        const char* name;
        bool plugged, powered, callsFail;
        std::uint8_t address7;
        // Whether the call itself must fail, as opposed to a call that runs and reports a bad
        // transfer in its status.
        bool callFails;
        std::int32_t status;   // when the call ran
        bool stored;
    };
    // The rows with two faults fix which one wins: a failing call hides an unplugged adapter, and
    // an unplugged adapter (7) hides an unpowered chip (1).
    const Case cases[] = {
        {"answering", true, true, false, kChip, false, 0, true},
        {"address 0x37 >> 1 is the chip", true, true, false, 0x37 >> 1, false, 0, true},
        {"other address", true, true, false, 0x1C, false, 1, false},
        {"chip unpowered", true, false, false, kChip, false, 1, false},
        {"adapter unplugged", false, true, false, kChip, false, 7, false},
        {"unplugged beats unpowered", false, false, false, kChip, false, 7, false},
        {"calls fail", true, true, true, kChip, true, 0, false},
        {"calls fail beats unplugged", false, true, true, kChip, true, 0, false},
    };
    // Four bytes, the full width of 0x20.
    const Bytes written = {0xA1, 0xB2, 0xC3, 0xD4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedBoard board;
        board.SetAdapterPlugged(c.plugged);
        board.SetChipPowered(c.powered);
        board.SetCallsFail(c.callsFail);

        const WriteResult w = Write(board, 0x20, written, c.address7);
        const ReadResult r = Read(board, 0x20, 4, c.address7);

        // Inspect with the failure states cleared.
        board.SetCallsFail(false);
        // In the rows with the chip off this is a power-up, which loads the reset values those
        // rows expect. Elsewhere the chip is already on and keeps its contents.
        board.SetChipPowered(true);
        const Bytes held = board.Register(0x20);
        EXPECT_EQ(held, c.stored ? written : ResetValueOf(0x20));

        if (c.callFails) {
            EXPECT_LT(w.call, 0);
            EXPECT_LT(r.call, 0);
            EXPECT_EQ(w.status, 99) << "out-parameter left alone";
            EXPECT_EQ(r.status, 99);
            // A failed call delivers neither status nor data, so there is nothing more to compare.
            continue;
        }
        EXPECT_EQ(w.call, 0);
        EXPECT_EQ(r.call, 0);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.data, c.stored ? written : Bytes(4, 0x00));
    }
}

TEST(SimulatedBoard, FailedReadCallLeavesTheArrayAlone) {
    TSimulatedBoard board;
    board.SetCallsFail(true);
    // Filled with values other than zero so that clearing the array would show too; the Read
    // helper starts from zeros and could not tell.
    Bytes data = {0x55, 0x66};
    std::int32_t status = 6;
    EXPECT_LT(board.ReadI2C(kChip, 0x20, 2, data, status), 0);
    EXPECT_EQ(data, (Bytes{0x55, 0x66}));
}

TEST(SimulatedBoard, ConnectionStatus) {
    TSimulatedBoard board;
    EXPECT_EQ(board.Describe(), "Simulated QXA2740 board");
    std::int32_t status = 6;
    EXPECT_EQ(board.GetConnectionStatus(status), 0);
    EXPECT_EQ(status, transport::kConnected);

    board.SetAdapterPlugged(false);
    // An unplugged adapter is an answer, not an error: the call returns 0 and the status carries
    // the news. A negative result comes from SetCallsFail.
    EXPECT_EQ(board.GetConnectionStatus(status), 0);
    EXPECT_EQ(status, transport::kNotConnected);

    board.SetCallsFail(true);
    // Any value that is not a real answer will do; it must still be there after the failed call.
    status = 6;
    EXPECT_LT(board.GetConnectionStatus(status), 0);
    EXPECT_EQ(status, 6);
}

TEST(SimulatedBoard, WidthsAndSubAddresses) {
    TSimulatedBoard board;
    // The contents of the next register, kept to show that an overlong write to 0x20 does not
    // reach it.
    const Bytes routing = board.Register(0x21);

    // Short write: only the bytes given change.
    ASSERT_EQ(Write(board, 0x20, {0x11, 0x22, 0x33}).status, 0);
    // The board is new, so the fourth byte, which was not written, still has its reset value.
    EXPECT_EQ(board.Register(0x20), (Bytes{0x11, 0x22, 0x33, ResetValueOf(0x20)[3]}));

    // Long write: acknowledged, the width holds, nothing spills into 0x21.
    ASSERT_EQ(Write(board, 0x20, {1, 2, 3, 4, 5, 6}).status, 0);
    EXPECT_EQ(board.Register(0x20), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(board.Register(0x21), routing);

    // Reads: the register's bytes, zeros past the width, a prefix when short.
    EXPECT_EQ(Read(board, 0x20, 6).data, (Bytes{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(Read(board, 0x20, 2).data, (Bytes{1, 2}));

    // A sub-address the chip does not decode: acknowledged, holds nothing.
    EXPECT_TRUE(board.Register(0x1B).empty());
    EXPECT_EQ(Write(board, 0x1B, {0x42}).status, 0);
    EXPECT_TRUE(board.Register(0x1B).empty());
    const ReadResult undecoded = Read(board, 0x1B, 3);
    EXPECT_EQ(undecoded.status, 0);
    EXPECT_EQ(undecoded.data, Bytes(3, 0x00));

    // Zero-length transfers, as the range read issues for unmapped registers.
    EXPECT_EQ(Write(board, 0x08, {}).status, 0);
    EXPECT_EQ(board.Register(0x08), ResetValueOf(0x08));
    const ReadResult empty = Read(board, 0x08, 0);
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.data.empty());

    // Status and identity registers ignore writes.
    for (std::uint8_t sub : {0x01, 0x02, 0xFE}) {
        // The write is acknowledged although nothing is stored, so the status alone does not tell
        // a caller that a register is read-only.
        EXPECT_EQ(Write(board, sub, {0x5A}).status, 0);
        EXPECT_EQ(board.Register(sub), ResetValueOf(sub)) << int(sub);
    }
}

TEST(SimulatedBoard, MalformedTransferCallsFailWithoutTouchingMemory) {
    TSimulatedBoard board;
    std::int32_t status = 99;
    const Bytes two = {1, 2};
    // The count claims four bytes and the array has two. The call must fail as a whole; the last
    // check shows that not even those two were stored.
    EXPECT_LT(board.WriteI2C(kChip, 0x20, 4, two, status), 0);   // array shorter than count
    EXPECT_LT(board.WriteI2C(kChip, 0x20, -1, two, status), 0);
    Bytes data;
    EXPECT_LT(board.ReadI2C(kChip, 0x20, -1, data, status), 0);
    EXPECT_EQ(board.Register(0x20), ResetValueOf(0x20));
}

TEST(SimulatedBoard, ClockRegisterReportsTheInputClock) {
    struct Case {
        int rate, ratio;
        // The expected register with bits 1-0 clear. The rate's place in the list goes to bits 7-5
        // and the ratio's to bits 4-2: 48000 and 256 are both number 3, so 0x60 | 0x0C gives 0x6C.
        std::uint8_t bits;
    };
    const Case cases[] = {
        {32000, 64, 0x00},  {38000, 128, 0x24}, {44100, 192, 0x48},  {48000, 256, 0x6C},
        {88200, 384, 0x90}, {96000, 512, 0xB4}, {176400, 768, 0xD8}, {192000, 64, 0xE0},
    };
    TSimulatedBoard board;
    EXPECT_EQ(Read(board, 0x00, 1).data, Bytes{0x6C}) << "48 kHz, 256 fs out of the box";

    ASSERT_EQ(Write(board, 0x00, {0xFF}).status, 0);   // only bits 1-0 take
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        board.SetInputClock(c.rate, c.ratio);
        EXPECT_EQ(board.InputSampleRate(), c.rate);
        EXPECT_EQ(board.InputMclkRatio(), c.ratio);
        // The two written bits must survive a change of clock: for 38000 and 128 the read gives
        // 0x24 | 0x03 = 0x27.
        EXPECT_EQ(Read(board, 0x00, 1).data, Bytes{static_cast<std::uint8_t>(c.bits | 0x03)});
    }

    // Values off the lists are ignored one by one.
    board.SetInputClock(44100, 256);
    // The bad rate is dropped while the good ratio in the same call is taken.
    board.SetInputClock(12345, 512);
    EXPECT_EQ(board.InputSampleRate(), 44100);
    EXPECT_EQ(board.InputMclkRatio(), 512);
    board.SetInputClock(96000, 1000);
    EXPECT_EQ(board.InputMclkRatio(), 512);
    ASSERT_EQ(Write(board, 0x00, {0x01}).status, 0);
    // The rate is now 96000 and the ratio 512, which give 0xB4; the 0x01 just written replaces the
    // earlier 0x03, making 0xB5.
    EXPECT_EQ(Read(board, 0x00, 1).data, Bytes{0xB5});

    // The back door obeys the same rule.
    board.SetRegister(0x00, {0x02});
    // SetRegister changes the low two bits as well and leaves the clock bits alone: 0xB4 | 0x02 is
    // 0xB6.
    EXPECT_EQ(board.Register(0x00), Bytes{0xB6});
}

TEST(SimulatedBoard, ResetPulseRestoresResetValues) {
    struct Case {
        const char* name;
        bool plugged, powered, callsFail, pulseFails;
        bool callFails;
        // Kept apart from callFails because with the adapter unplugged or the chip off the pulse
        // call returns 0 and yet resets nothing.
        bool resets;
    };
    const Case cases[] = {
        {"answering", true, true, false, false, false, true},
        {"pulse fails", true, true, false, true, true, false},
        {"calls fail", true, true, true, false, true, false},
        {"adapter unplugged", false, true, false, false, false, false},
        {"chip unpowered", true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedBoard board;
        board.SetRegister(0x00, {0x03});
        // SetRegister also fills the registers that ignore writes from the bus, so the whole table
        // can be checked for a reset. Register 0x00 is set on its own, as it stores two bits.
        for (const TChipRegister& r : Qxa2740Registers())
            if (r.subAddress != 0x00) board.SetRegister(r.subAddress, Bytes(r.byteCount, 0xEE));
        // The faults come after the filling, so the registers are marked in the same way in all
        // rows.
        board.SetAdapterPlugged(c.plugged);
        board.SetChipPowered(c.powered);
        board.SetCallsFail(c.callsFail);
        board.SetResetPulseFails(c.pulseFails);

        std::string text;
        const int call = board.ResetPulse(text);
        if (c.callFails)
            EXPECT_LT(call, 0);
        else
            EXPECT_EQ(call, 0);

        for (const TChipRegister& r : Qxa2740Registers()) {
            SCOPED_TRACE(int(r.subAddress));
            // The upper bits of 0x00 report the input clock and are no part of the reset, so they
            // are masked out.
            if (r.subAddress == 0x00)
                EXPECT_EQ(board.Register(0x00)[0] & 0x03, c.resets ? 0x00 : 0x03);
            else
                EXPECT_EQ(board.Register(r.subAddress), c.resets ? r.resetValue : Bytes(r.byteCount, 0xEE));
        }
    }
}

TEST(SimulatedBoard, PowerOnResetsTheChip) {
    TSimulatedBoard board;
    board.SetRegister(0x07, {0x10});
    // Switching off keeps the contents; the step from off to on is what loads the reset values.
    board.SetChipPowered(false);
    EXPECT_EQ(board.Register(0x07), Bytes{0x10}) << "state is only lost at power-up";
    board.SetChipPowered(true);
    EXPECT_EQ(board.Register(0x07), ResetValueOf(0x07));
    board.SetRegister(0x07, {0x10});
    board.SetChipPowered(true);   // already on: no reset
    EXPECT_EQ(board.Register(0x07), Bytes{0x10});
}

TEST(SimulatedBoard, RecordsEveryTransaction) {
    using Kind = TBusTransaction::Kind;
    TSimulatedBoard board;
    std::vector<TBusTransaction> seen;
    // The copy is taken before the nested Read, so seen gets the write ahead of the read it
    // causes, in the same order as the board's log. The test for Kind::Write keeps the nested read
    // from starting another one.
    board.onTransaction = [&](const TBusTransaction& t) {
        seen.push_back(t);
        // A monitor that talks to the board from inside the callback.
        if (t.kind == Kind::Write && t.subAddress == 0x08) Read(board, 0x08, 1);
    };

    std::int32_t status = 0;
    std::string text;
    board.GetConnectionStatus(status);
    Write(board, 0x08, {0x40});   // and the callback's read of 0x08
    Write(board, 0x09, {0x41}, 0x1C);
    board.ResetPulse(text);
    board.SetCallsFail(true);
    // A failed call is recorded too, with no bytes and with the 99 that the helper put into the
    // status.
    Read(board, 0x20, 4);

    struct Expected {
        Kind kind;
        std::uint8_t address7, sub;
        Bytes bytes;
        std::int32_t status;
        bool callFailed;
    };
    // The callback's read stands straight after the write that caused it. The write to the other
    // address keeps its bytes in the record although its status is 1.
    const Expected expected[] = {
        {Kind::ConnectionQuery, 0, 0, {}, 0, false}, {Kind::Write, kChip, 0x08, {0x40}, 0, false},
        {Kind::Read, kChip, 0x08, {0x40}, 0, false}, {Kind::Write, 0x1C, 0x09, {0x41}, 1, false},
        {Kind::ResetPulse, 0, 0, {}, 0, false},      {Kind::Read, kChip, 0x20, {}, 99, true},
    };
    const auto& log = board.Transactions();
    // Both lengths must be right before the loop indexes the three lists together.
    ASSERT_EQ(log.size(), std::size(expected));
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].kind, expected[i].kind);
        EXPECT_EQ(log[i].address7, expected[i].address7);
        EXPECT_EQ(log[i].subAddress, expected[i].sub);
        EXPECT_EQ(log[i].bytes, expected[i].bytes);
        EXPECT_EQ(log[i].status, expected[i].status);
        EXPECT_EQ(log[i].callResult < 0, expected[i].callFailed);
        EXPECT_EQ(seen[i].kind, log[i].kind);
        EXPECT_EQ(seen[i].bytes, log[i].bytes);
    }
    board.ClearTransactions();
    EXPECT_TRUE(board.Transactions().empty());
}

TEST(SimulatedBoard, RecordIsBounded) {
    TSimulatedBoard board;
    std::int32_t status = 0;
    // Ten calls more than the limit, so the board has to drop entries.
    for (std::size_t i = 0; i < TSimulatedBoard::kMaxTransactions + 10; ++i) board.GetConnectionStatus(status);
    // A different kind from all the calls before it, so the last entry shows whether the newest
    // one was kept.
    Write(board, 0x08, {0x22});
    EXPECT_LE(board.Transactions().size(), TSimulatedBoard::kMaxTransactions);
    EXPECT_EQ(board.Transactions().back().kind, TBusTransaction::Kind::Write) << "the newest is kept";
}

TEST(SimulatedBoard, DeviceChangeOnlyOnAChange) {
    TSimulatedBoard board;
    std::vector<std::int32_t> statusSeen;
    // Asks for the status from inside the callback, so the board must already be in its new state
    // when it gives notice.
    board.onDeviceChange = [&] {
        std::int32_t status = 6;
        board.GetConnectionStatus(status);   // what the link's hook does
        statusSeen.push_back(status);
    };
    // A new board is plugged in, so this call changes nothing and must not give notice.
    board.SetAdapterPlugged(true);
    board.SetAdapterPlugged(false);
    board.SetAdapterPlugged(false);
    board.SetAdapterPlugged(true);
    // Four calls but two changes: 7 from the unplugging, then 0 from plugging in again.
    EXPECT_EQ(statusSeen, (std::vector<std::int32_t>{7, 0}));
    EXPECT_TRUE(board.IsAdapterPlugged());
}
