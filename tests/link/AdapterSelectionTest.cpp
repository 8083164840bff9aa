/*
 * Checks how the Linux I2C transport finds its adapter by USB port path or serial number, and how
 * the usb= and serial= options are parsed. The fixture plugs five adapters into a fake directory
 * that shares one fake kernel with the transport, so a test can follow a selector to a device node
 * and on to a register of one particular board. Call results and statuses are checked apart,
 * because a missing adapter is reported as a status while an ambiguous selector fails the call
 * itself. The option tests at the end need neither fixture nor fakes.
 */
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAdapterDirectory.h"
#include "FakeKernel.h"
#include "link/Transport.h"
#include "link/transports/AdapterDirectory.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/transports/TransportFactory.h"

namespace {

using Key = TAdapterSelector::Key;

// Two boards of one kind (same name, same driver), a tiny-usb that reports
// no serial, two clones that report the same serial, and the stub.
class AdapterSelectionTest : public ::testing::Test {
protected:
    // The plugging order fixes the numbers the tests rely on: adapter N is /dev/i2c-N and
    // kernel->At(N). Reordering these calls would change the expected nodes, candidate lists and
    // problem texts.
    void SetUp() override {
        kernel = std::make_shared<FakeKernel>();
        machine = std::make_shared<FakeAdapterDirectory>(kernel);
        machine->Plug("1-1", "A1");                                                         // 1
        machine->Plug("2-1", "B2");                                                         // 2
        // With an empty serial, this adapter appears in the problem texts by its port alone,
        // without a serial= part.
        machine->Plug("1-2.4", "", "i2c-tiny-usb at bus 001 device 007", "i2c-tiny-usb");   // 3
        machine->Plug("1-3", "0000");                                                       // 4
        machine->Plug("1-4", "0000");                                                       // 5
    }
    // Replaces the transport of an earlier call. The directory is shared, not copied, so later
    // Plug and Unplug calls are seen by the transport already selected.
    void Select(Key key, const std::string& value) {
        adapter = TLinuxI2cTransport::Selected({key, value}, machine, nullptr, kernel);
    }
    // Returns the connection status and leaves the call's own result in lastQuery. The -99 comes
    // back unchanged when the call fails without setting a status.
    std::int32_t Query() {
        std::int32_t connection = -99;
        lastQuery = adapter->GetConnectionStatus(connection);
        return connection;
    }
    // Returns the call's result, while the outcome of the transfer goes to status. Resetting
    // status first keeps a value from an earlier write from passing for this one's.
    int Write() {
        status = -99;
        return adapter->WriteI2C(0x1B, 0x08, 1, {0x42}, status);
    }

    std::shared_ptr<FakeKernel> kernel;
    std::shared_ptr<FakeAdapterDirectory> machine;
    std::unique_ptr<TLinuxI2cTransport> adapter;
    int lastQuery = 0;
    std::int32_t status = -99;
};

// Calls SelectAdapter directly on the directory's list, without a transport. When nothing matches,
// the candidates are the whole list; when several match, they are just those that do, so serial
// 0000 names 4 and 5.
TEST_F(AdapterSelectionTest, EachFormFindsOneAdapterOrNamesTheCandidates) {
    struct Case {
        Key key;
        const char* value;
        int result;
        std::vector<unsigned> candidates;   // the one found, or those named
    };
    const Case cases[] = {
        {Key::UsbPath, "1-1", 0, {1}},
        {Key::UsbPath, "2-1", 0, {2}},   // the twin, told apart by its port
        {Key::Serial, "B2", 0, {2}},
        {Key::UsbPath, "1-2.4", 0, {3}},
        {Key::Serial, "0000", -ENOTUNIQ, {4, 5}},
        {Key::Serial, "a1", -ENOENT, {1, 2, 3, 4, 5}},     // serials are matched as written
        {Key::UsbPath, "1-2", -ENOENT, {1, 2, 3, 4, 5}},   // the hub the tiny-usb hangs off is no adapter
        {Key::UsbPath, "2-1.1", -ENOENT, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        TAdapterSelector selector{c.key, c.value};
        SCOPED_TRACE(selector.Form());
        TAdapterInfo found;
        std::vector<TAdapterInfo> candidates;
        EXPECT_EQ(SelectAdapter(machine->adapters, selector, found, candidates), c.result);
        std::vector<unsigned> numbers;
        numbers.reserve(candidates.size());
        for (const TAdapterInfo& a : candidates) numbers.push_back(a.number);
        EXPECT_EQ(numbers, c.candidates);
        if (c.result == 0) {
            EXPECT_EQ(found.number, c.candidates.front());
        }
    }
}

TEST_F(AdapterSelectionTest, TwinsOpenTheirOwnNodes) {
    for (const auto& [key, value, node] :
         {std::tuple{Key::UsbPath, "2-1", "/dev/i2c-2"}, std::tuple{Key::Serial, "A1", "/dev/i2c-1"}}) {
        // Each round opens a new transport on the same kernel, so the register checks after the
        // loop see the writes of both rounds.
        Select(key, value);
        EXPECT_EQ(Query(), transport::kConnected) << value;
        EXPECT_EQ(adapter->NodePath(), node);
        EXPECT_EQ(Write(), 0);
        EXPECT_EQ(status, transport::kTransferOk);
        EXPECT_EQ(adapter->Problem(), "");
        const std::string form = TAdapterSelector{key, value}.Form();
        EXPECT_EQ(adapter->Describe(), "Linux I2C adapter " + form + " (" + node + ")");
    }
    // Both boards report the same name, so only the registers show which one a write reached.
    // Board 4 has that name too and must stay untouched.
    EXPECT_EQ(kernel->At(1).registers[0x08], 0x42);
    EXPECT_EQ(kernel->At(2).registers[0x08], 0x42);
    EXPECT_EQ(kernel->At(4).registers[0x08], 0x00);
}

// The board unplugged and plugged into another port, under another number:
// serial= follows it there, usb= waits at the old port for what comes next.
TEST_F(AdapterSelectionTest, ReplugOntoAnotherPort) {
    Select(Key::Serial, "A1");
    // A second transport on the same node, held by port instead of serial. After the replug the
    // two must part ways, though both start at /dev/i2c-1.
    auto byPort = TLinuxI2cTransport::Selected({Key::UsbPath, "1-1"}, machine, nullptr, kernel);
    std::int32_t connection = -1;
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(byPort->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kConnected);

    machine->Unplug(1);
    // The loss shows in the status, not in the call's result: the call returns 0 and the transfer
    // reports that there is no adapter.
    EXPECT_EQ(Write(), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_EQ(Query(), transport::kNotConnected);
    EXPECT_EQ(adapter->NodePath(), "");
    EXPECT_EQ(adapter->Problem(),
              "No adapter has serial=A1; on USB: /dev/i2c-2 (MCP2221 usb-i2c bridge, usb=2-1, serial=B2), "
              "/dev/i2c-3 (i2c-tiny-usb at bus 001 device 007, usb=1-2.4), "
              "/dev/i2c-4 (MCP2221 usb-i2c bridge, usb=1-3, serial=0000), "
              "/dev/i2c-5 (MCP2221 usb-i2c bridge, usb=1-4, serial=0000)");

    EXPECT_EQ(byPort->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kNotConnected) << "port 1-1 is empty";
    // Checked only now because both transports had the node open, and each has been called since
    // the unplugging.
    EXPECT_EQ(kernel->removalsFinished, 1) << "both let go of the node";

    // Number 1 is free again, so /dev/i2c-1 now belongs to X9. A transport that held on to its old
    // node path would write to the wrong board; A1 comes back as 6 because 1 to 5 are taken.
    EXPECT_EQ(machine->Plug("2-2", "X9"), 1u);   // another board takes its number
    EXPECT_EQ(machine->Plug("2-3", "A1"), 6u);
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(adapter->NodePath(), "/dev/i2c-6");
    EXPECT_EQ(Write(), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(kernel->At(6).registers[0x08], 0x42);

    EXPECT_EQ(byPort->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kNotConnected) << "port 1-1 is still empty";
    // The port form ignores the serial: C3 is accepted in place of A1 because it sits in port 1-1.
    // It gets number 7, the next one free.
    machine->Plug("1-1", "C3");   // the next board on the line, into the same port
    EXPECT_EQ(byPort->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kConnected);
    EXPECT_EQ(byPort->NodePath(), "/dev/i2c-7");
    // Seven connection queries have run by now, three through adapter and four through byPort, so
    // the bound leaves room for one without a lookup of its own.
    EXPECT_GE(machine->lookups, 6) << "looked up at every query";
}

TEST_F(AdapterSelectionTest, AmbiguousFormFailsTheCallAndNamesThePorts) {
    Select(Key::Serial, "0000");
    // The status keeps its -99 because the call itself fails, unlike the case of no match, which
    // succeeds and reports kNotConnected.
    EXPECT_EQ(Query(), -99);
    EXPECT_EQ(lastQuery, -ENOTUNIQ);
    EXPECT_EQ(adapter->Problem(),
              "Adapter serial=0000 fits more than one adapter: "
              "/dev/i2c-4 (MCP2221 usb-i2c bridge, usb=1-3, serial=0000), "
              "/dev/i2c-5 (MCP2221 usb-i2c bridge, usb=1-4, serial=0000); name one by usb=PATH");
    EXPECT_EQ(Write(), -ENOTUNIQ);
    // No candidate is opened on trial: neither the query nor the write leaves a descriptor behind.
    EXPECT_EQ(kernel->OpenFds(), 0u);
}

TEST_F(AdapterSelectionTest, NoDirectoryFindsNothing) {
    // A null directory is accepted and behaves like one without USB adapters: the query succeeds,
    // reports kNotConnected, and the problem text has no list to show.
    adapter = TLinuxI2cTransport::Selected({Key::Serial, "A1"}, nullptr, nullptr, kernel);
    EXPECT_EQ(Query(), transport::kNotConnected);
    EXPECT_EQ(adapter->Problem(), "No adapter has serial=A1; no I2C adapter is on USB");
}

TEST(AdapterOption, UsbAndSerialForms) {
    // For refused options only ok is compared; key, value and chip are placeholders there. A
    // serial may contain commas, so "a,b c,reset=gpiochip0:1" splits at the reset part and gives
    // the serial "a,b c".
    struct Case {
        const char* option;
        bool ok;
        Key key;
        const char* value;
        const char* chip;
    };
    // clang-format off
    const Case cases[] = {
        {"usb=1-1", true, Key::UsbPath, "1-1", ""},
        {"usb=3-2.1.4,reset=gpiochip2:5", true, Key::UsbPath, "3-2.1.4", "gpiochip2"},
        {"serial=0001234567", true, Key::Serial, "0001234567", ""},
        {"serial=a,b c,reset=gpiochip0:1", true, Key::Serial, "a,b c", "gpiochip0"},
        {"serial=", false, Key::Serial, "", ""},
        {"serial=,reset=gpiochip0:1", false, Key::Serial, "", ""},
        {"usb=", false, Key::UsbPath, "", ""},
        {"usb=1", false, Key::UsbPath, "", ""},
        {"usb=1-", false, Key::UsbPath, "", ""},
        {"usb=-1", false, Key::UsbPath, "", ""},
        {"usb=1-1.", false, Key::UsbPath, "", ""},
        {"usb=1-1..2", false, Key::UsbPath, "", ""},
        {"usb=1.1-2", false, Key::UsbPath, "", ""},
        {"usb=1-1x", false, Key::UsbPath, "", ""},
        {"usb=usb1", false, Key::UsbPath, "", ""},
        {"usb=1-1:1.0", false, Key::UsbPath, "", ""},   // an interface, not the device
        {"usb=1-1,reset=gpiochip0", false, Key::UsbPath, "", ""},
        {"USB=1-1", false, Key::UsbPath, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto parsed = ParseLinuxI2cSetup(c.option);
        ASSERT_EQ(parsed.has_value(), c.ok);
        std::string error;
        // The factory must accept and refuse the same options as the parser. It returns a
        // transport even though no such adapter need be plugged in, since finding one is left to
        // later calls.
        const auto transport = CreateTransport(c.option, error);
        EXPECT_EQ(transport != nullptr, c.ok) << error;
        if (!parsed) continue;
        ASSERT_TRUE(parsed->selector);
        EXPECT_EQ(*parsed->selector, (TAdapterSelector{c.key, c.value}));
        EXPECT_EQ(parsed->gpioChip, c.chip);
        // A selector excludes the other two ways of naming an adapter, so the name and the device
        // path stay empty.
        EXPECT_EQ(parsed->adapterName, "");
        EXPECT_EQ(parsed->devicePath, "");
    }
}

// The quoted value shows where the option is cut: for "usb=,reset=gpiochip0:1" the text names an
// empty path, so the reset part is taken off before the path is checked.
TEST(AdapterOption, MalformedValuesAreRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"usb=1.1-2",
         "bad USB port path '1.1-2': numbers joined by - and ., as sysfs names the port (such as "
         "1-1.3; tessavo-cli adapters lists them)"},
        {"usb=,reset=gpiochip0:1",
         "bad USB port path '': numbers joined by - and ., as sysfs names the port (such "
         "as 1-1.3; tessavo-cli adapters lists them)"},
        {"serial=", "serial= needs the adapter's USB serial number"},
        {"serial=,reset=gpiochip0:1", "serial= needs the adapter's USB serial number"},
        {"name=", "name= needs the adapter's name, or a part of it"},
    };
    for (const auto& [option, reason] : cases) {
        std::string error;
        EXPECT_EQ(CreateTransport(option, error), nullptr) << option;
        EXPECT_EQ(error, reason) << option;
    }
}

}   // namespace
