/*
 * Feeds adapter option strings to CreateTransport and checks the concrete type, the settings and
 * the error text that come back. An accepted option yields a transport and a refused one a null
 * pointer with the reason in the error string, so the tests cast the base pointer down and assert
 * on the result before using it. The tests that use state files also rely on lifetime: destroying
 * a stateful board writes its registers out, and only then can the next board take the same file.
 * Latency is first checked as a parsed setting, then as time charged to transfers.
 */
#include "link/transports/TransportFactory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/LinuxI2cTransport.h"

namespace {

TEST(TransportFactory, SimulatedBoardByDefault) {
    for (const char* option : {"", "sim"}) {
        // Starts out non-empty so that the check below proves a successful call clears the old
        // text.
        std::string error = "stale";
        const auto adapter = CreateTransport(option, error);
        EXPECT_NE(dynamic_cast<TSimulatedBoard*>(adapter.get()), nullptr) << option;
        EXPECT_EQ(error, "");
    }
}

TEST(TransportFactory, LinuxAdapters) {
    std::string error;
    auto adapter = CreateTransport("/dev/i2c-7", error);
    // The cast gives null both for a refused option and for a transport of another type, so the
    // one assertion covers both.
    auto* linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->DevicePath(), "/dev/i2c-7");
    EXPECT_FALSE(linux_i2c->HasResetLine());

    adapter = CreateTransport("/dev/i2c-7,reset=gpiochip2:23", error);
    // The assignment above destroyed the previous transport, so the raw pointer has to be fetched
    // again before use.
    linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->Describe(), "Linux I2C adapter /dev/i2c-7, reset on gpiochip2:23");
    EXPECT_EQ(error, "");

    // The name holds spaces and runs up to ",reset=", which must not end up in AdapterName().
    adapter = CreateTransport("name=i2c-tiny-usb at bus 001 device 005,reset=gpiochip0:2", error);
    linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->AdapterName(), "i2c-tiny-usb at bus 001 device 005");
    EXPECT_TRUE(linux_i2c->HasResetLine());

    // This machine has no such node: the transport exists and says the
    // adapter is not connected.
    adapter = CreateTransport("/dev/i2c-987", error);
    // The query itself succeeds with 0; the missing adapter shows only in status, which starts at
    // -1 so that a value left unwritten is noticed.
    std::int32_t status = -1;
    EXPECT_EQ(adapter->GetConnectionStatus(status), 0);
    EXPECT_EQ(status, transport::kNotConnected);
}

TEST(TransportFactory, UnknownAdaptersAreRefused) {
    // Keywords are case-sensitive, a state needs a file name, and a trailing comma or semicolon
    // spoils an otherwise good option.
    for (const char* option : {"SIM", "usb", "sim,state=", "sim,", "sim,State=x", "sim,latency=3,", "sim,Latency=3",
                               "sim,latency=1,x", "/dev/i2c-1,reset=gpio0:1", "/dev/i2c-1;", "serial=x,reset=1"}) {
        std::string error;
        EXPECT_EQ(CreateTransport(option, error), nullptr) << option;
        // The message quotes the whole option, not the part that failed: "sim,latency=1,x" has a
        // good latency, yet is reported in full as an unknown adapter.
        EXPECT_EQ(error, std::string("unknown adapter '") + option +
                             "': use sim, sim,state=FILE, sim,latency=MS, /dev/i2c-N, name=NAME, usb=PATH or "
                             "serial=TEXT, the last four optionally with ,reset=gpiochipN:LINE");
    }
}

}   // namespace

namespace {

// "sim,state=FILE" is still the simulated board (the Simulation menu finds
// it), starting from FILE and writing every register back to it.
TEST(TransportFactory, SimulatedBoardWithAStateFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessavo-state-" + std::to_string(::getpid()));
    // Process ids get reused, so a folder left by an earlier run could hold a board.cfg, and the
    // first open below needs the file to be absent.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string state = (dir / "board.cfg").string();
    std::string error;
    {
        auto adapter = CreateTransport("sim,state=" + state, error);   // no file yet: power-up values
        auto* board = dynamic_cast<TSimulatedBoard*>(adapter.get());
        ASSERT_NE(board, nullptr);
        // A fresh board supplies the expected power-up value, so the test doesn't repeat it as a
        // number.
        EXPECT_EQ(board->Register(0x07), TSimulatedBoard().Register(0x07));
        board->SetRegister(0x07, {0x42});
        board->SetRegister(0xFE, {0x99});   // read-only to the bus, kept all the same
    }
    // The board was destroyed at the end of the block above, which is what wrote the file; reading
    // it any earlier would miss the two changes.
    std::ifstream in(state, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // register 00 under its name line.
    EXPECT_EQ(text.rfind("!Clock Control Register\r\nX00 ", 0), 0u);
    EXPECT_NE(text.find("\r\n!Factory Test Register\r\nXff 00 \r\n"), std::string::npos);

    auto again = CreateTransport("sim,state=" + state, error);
    auto* board = dynamic_cast<TSimulatedBoard*>(again.get());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Register(0x07), (std::vector<std::uint8_t>{0x42}));
    EXPECT_EQ(board->Register(0xFE), (std::vector<std::uint8_t>{0x99}));
    // Closes the board while its folder still exists; left to the end of the test, the close would
    // come after the removal.
    again.reset();
    std::filesystem::remove_all(dir);
}

}   // namespace

namespace {

// The latency is the board's: on either board, in either order with state=,
// and read as milliseconds with fractions.
TEST(TransportFactory, LatencyOfTheSimulatedBoard) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessavo-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string state = (dir / "a,b.cfg").string();   // a comma in the name stays in the name
    struct Case {
        std::string option;
        std::chrono::nanoseconds latency;
        bool stateful;
    };
    // With state= first, the file name has to run on past the comma in "a,b.cfg" but stop at
    // ",latency=3". The expected values are compared as nanoseconds, so 2.5 must arrive as exactly
    // 2500 microseconds, with no rounding to whole milliseconds.
    const std::vector<Case> cases = {
        {"sim", std::chrono::nanoseconds(0), false},
        {"sim,latency=3", std::chrono::milliseconds(3), false},
        {"sim,latency=0.5", std::chrono::microseconds(500), false},
        {"sim,latency=0", std::chrono::nanoseconds(0), false},
        {"sim,latency=1000", std::chrono::seconds(1), false},
        {"sim,latency=.25", std::chrono::microseconds(250), false},
        {"sim,state=" + state + ",latency=3", std::chrono::milliseconds(3), true},
        {"sim,latency=2.5,state=" + state, std::chrono::microseconds(2500), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::string error;
        // Lives for one pass only, so the first stateful board has let go of the file before the
        // next case opens it.
        auto adapter = CreateTransport(c.option, error);
        auto* board = dynamic_cast<TSimulatedBoard*>(adapter.get());
        ASSERT_NE(board, nullptr) << error;
        EXPECT_EQ(board->Latency(), c.latency);
        auto* stateful = dynamic_cast<TStatefulBoard*>(board);
        EXPECT_EQ(stateful != nullptr, c.stateful);
        if (stateful) {
            EXPECT_EQ(stateful->StateFile(), state);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(TransportFactory, MalformedLatencyIsRefusedWithTheReason) {
    // Only plain decimal digits with an optional point pass: signs, exponents, units, spaces and
    // the words for special floating-point values are refused. The upper limit is inclusive, as
    // 1000 is accepted in the test above while 1000.5 fails here.
    for (const char* value : {"", "abc", "-1", "1000.5", "3ms", "nan", "inf", "1e3", " 3", "+3", "3,5"}) {
        SCOPED_TRACE(value);
        std::string error;
        EXPECT_EQ(CreateTransport(std::string("sim,latency=") + value, error), nullptr);
        // The string_view makes this compare the characters; two plain char pointers would compare
        // addresses.
        if (std::string_view(value) == "3,5") {   // "5" is no option of the board
            EXPECT_EQ(error.rfind("unknown adapter", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(error, std::string("bad latency '") + value +
                             "': milliseconds per transfer from 0 to 1000, such as 3 or 0.5");
    }
    std::string error;
    // A repeated key is an error even when both values are valid; neither the first nor the last
    // one wins.
    EXPECT_EQ(CreateTransport("sim,latency=1,latency=2", error), nullptr);
    EXPECT_EQ(error, "latency given twice in 'sim,latency=1,latency=2'");
    EXPECT_EQ(CreateTransport("sim,state=a,state=b", error), nullptr);
    EXPECT_EQ(error, "state given twice in 'sim,state=a,state=b'");
}

// Every read and write, refused ones included, costs the latency on the
// board's clock; connection queries and reset pulses cost nothing.
TEST(TransportFactory, LatencyRunsTheBoardsClock) {
    std::string error;
    auto adapter = CreateTransport("sim,latency=0.5", error);
    auto* board = dynamic_cast<TSimulatedBoard*>(adapter.get());
    ASSERT_NE(board, nullptr);
    std::vector<std::chrono::nanoseconds> waits;
    // Collects each wait the board asks for, so the test can check the number and length of the
    // waits as well as their sum.
    board->waitFor = [&](std::chrono::nanoseconds d) { waits.push_back(d); };
    std::int32_t status = 0;
    std::vector<std::uint8_t> bytes(4, 0);
    std::string text;
    board->WriteI2C(TSimulatedBoard::kChipAddress7, 0x07, 1, {0x30}, status);
    board->ReadI2C(TSimulatedBoard::kChipAddress7, 0x07, 1, bytes, status);
    board->ReadI2C(0x22, 0x07, 4, bytes, status);   // nobody answers: the adapter still took its time
    board->GetConnectionStatus(status);
    board->ResetPulse(text);
    // Two transfers of one byte and one of four bytes each cost 500 microseconds: the latency is
    // charged per transfer, whatever its length. The status query and the reset pulse add no
    // entry, so the bus time comes to 3 x 500 = 1500.
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>(3, std::chrono::microseconds(500)));
    EXPECT_EQ(board->BusTime(), std::chrono::microseconds(1500));
    // An empty duration is zero. The read that follows must leave the bus time at 1500 and must
    // not call the hook at all, not even with a wait of zero, so the count stays at 3.
    board->SetLatency({});
    board->ReadI2C(TSimulatedBoard::kChipAddress7, 0x07, 1, bytes, status);
    EXPECT_EQ(board->BusTime(), std::chrono::microseconds(1500));
    EXPECT_EQ(waits.size(), 3u);
}

}   // namespace
