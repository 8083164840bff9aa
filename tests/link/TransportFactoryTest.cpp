#include "link/transports/TransportFactory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/sim/SimulatedBoard.h"
#include "link/transports/LinuxI2cTransport.h"

namespace {

TEST(TransportFactory, SimulatedBoardByDefault) {
    for (const char* option : {"", "sim"}) {
        std::string error = "stale";
        const auto adapter = CreateTransport(option, error);
        EXPECT_NE(dynamic_cast<TSimulatedBoard*>(adapter.get()), nullptr) << option;
        EXPECT_EQ(error, "");
    }
}

TEST(TransportFactory, LinuxAdapters) {
    std::string error;
    auto adapter = CreateTransport("/dev/i2c-7", error);
    auto* linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->DevicePath(), "/dev/i2c-7");
    EXPECT_FALSE(linux_i2c->HasResetLine());

    adapter = CreateTransport("/dev/i2c-7,reset=gpiochip2:23", error);
    linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->Describe(), "Linux I2C adapter /dev/i2c-7, reset on gpiochip2:23");
    EXPECT_EQ(error, "");

    adapter = CreateTransport("name=i2c-tiny-usb at bus 001 device 005,reset=gpiochip0:2", error);
    linux_i2c = dynamic_cast<TLinuxI2cTransport*>(adapter.get());
    ASSERT_NE(linux_i2c, nullptr);
    EXPECT_EQ(linux_i2c->AdapterName(), "i2c-tiny-usb at bus 001 device 005");
    EXPECT_TRUE(linux_i2c->HasResetLine());

    // This machine has no such node: the transport exists and says the
    // adapter is not connected.
    adapter = CreateTransport("/dev/i2c-987", error);
    std::int32_t status = -1;
    EXPECT_EQ(adapter->GetConnectionStatus(status), 0);
    EXPECT_EQ(status, transport::kNotConnected);
}

TEST(TransportFactory, UnknownAdaptersAreRefused) {
    for (const char* option : {"SIM", "usb", "sim,state=", "sim,", "sim,State=x", "/dev/i2c-1,reset=gpio0:1", "/dev/i2c-1;", "name="}) {
        std::string error;
        EXPECT_EQ(CreateTransport(option, error), nullptr) << option;
        EXPECT_EQ(error, std::string("unknown adapter '") + option +
                             "': use sim, sim,state=FILE, /dev/i2c-N or name=ADAPTER, each optionally with "
                             ",reset=gpiochipN:LINE");
    }
}

}  // namespace

namespace {

// "sim,state=FILE" is still the simulated board (the Simulation menu finds
// it), starting from FILE and writing every register back to it.
TEST(TransportFactory, SimulatedBoardWithAStateFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("tessavo-state-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string state = (dir / "board.cfg").string();
    std::string error;
    {
        auto adapter = CreateTransport("sim,state=" + state, error);   // no file yet: power-up values
        auto* board = dynamic_cast<TSimulatedBoard*>(adapter.get());
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->Register(0x07), TSimulatedBoard().Register(0x07));
        board->SetRegister(0x07, {0x42});
        board->SetRegister(0xFE, {0x99});   // read-only to the bus, kept all the same
    }
    std::ifstream in(state, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.rfind("!Clock Control Register\r\nX00 ", 0), 0u);
    EXPECT_NE(text.find("\r\n!Factory Test Register\r\nXff 00 \r\n"), std::string::npos);

    auto again = CreateTransport("sim,state=" + state, error);
    auto* board = dynamic_cast<TSimulatedBoard*>(again.get());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Register(0x07), (std::vector<std::uint8_t>{0x42}));
    EXPECT_EQ(board->Register(0xFE), (std::vector<std::uint8_t>{0x99}));
    again.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
