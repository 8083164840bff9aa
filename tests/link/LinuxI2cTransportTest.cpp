/*
 * Drives the Linux I2C transport against an in-memory fake kernel and checks both what the caller
 * gets back and which requests reached the kernel. A transfer answers twice: the return value is 0
 * or a negative errno when the call itself fails, and the status argument tells how the transfer
 * ended on the bus. Test and transport share the fake, so a test changes adapters, registers or
 * errors between calls and then reads the recorded traffic. Adapter functions are asked for when
 * the node is opened, so changing them on an open node needs a connection query before the next
 * transfer.
 */
#include "link/transports/LinuxI2cTransport.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "link/I2cunit.h"
#include "link/transports/GpioReset.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Msg = FakeKernel::Msg;
using S = FakeKernel::Smbus;

// Answers each pulse with a preset result and counts the pulses, so a test can tell that the
// transport both reached the line and passed its result on.
class FakeResetLine final : public IResetLine {
public:
    explicit FakeResetLine(int result) : result(result) {}
    int Pulse() override {
        ++pulses;
        return result;
    }
    std::string Describe() const override { return "gpiochip1:4"; }
    int result;
    int pulses = 0;
};

class LinuxI2cTest : public ::testing::Test {
protected:
    // Constructing the transport opens nothing. A test can therefore still change the adapter's
    // functions or registers before the first transfer without having to force a reopen.
    void SetUp() override {
        kernel = std::make_shared<FakeKernel>();
        adapter = std::make_unique<TLinuxI2cTransport>("/dev/i2c-0", nullptr, kernel);
    }
    // Status starts at -99, so a test can tell a status the transport wrote from one it left
    // alone. The count is taken from the bytes and so agrees with them; tests of a wrong count
    // call WriteI2C directly.
    int Write(std::uint8_t sub, const Bytes& bytes, std::uint8_t address7 = 0x1B) {
        status = -99;
        return adapter->WriteI2C(address7, sub, static_cast<std::int32_t>(bytes.size()), bytes, status);
    }
    // The buffer is zeroed before each call, which lets tests show that a failed read delivers no
    // data. The count must not be negative here: the cast would turn -1 into a huge size and
    // assign would throw before the transport is reached.
    int Read(std::uint8_t sub, std::int32_t count, std::uint8_t address7 = 0x1B) {
        status = -99;
        data.assign(static_cast<std::size_t>(count), 0);
        return adapter->ReadI2C(address7, sub, count, data, status);
    }
    // Returns the connection state, or -99 when the call failed without setting one; lastQuery
    // then holds the errno. Each call also reopens the node, and several tests use it just for
    // that.
    std::int32_t Query() {
        std::int32_t connection = -99;
        lastQuery = adapter->GetConnectionStatus(connection);
        return connection;
    }
    // Adds plain I2C to the functions the stub already has, so the transport has to prefer
    // I2C_RDWR. An open node keeps its old answer until it is reopened.
    void UsePlainI2c() { kernel->At(0).funcs = I2C_FUNC_I2C | FakeKernel::kStubFunctions; }

    std::shared_ptr<FakeKernel> kernel;
    std::unique_ptr<TLinuxI2cTransport> adapter;
    std::int32_t status = -99;
    int lastQuery = 0;
    Bytes data;
};

// What the kernel's adapters offer as a rule: SMBus I2C-block transfers
// after I2C_SLAVE, never I2C_RDWR.
TEST_F(LinuxI2cTest, SmbusOnlyAdapterGetsBlockTransfers) {
    EXPECT_EQ(Write(0x08, {0xAB, 0xCD}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(kernel->At(0).registers[0x08], 0xAB);
    EXPECT_EQ(kernel->At(0).registers[0x09], 0xCD) << "the stub's registers auto-increment";
    EXPECT_EQ(Read(0x08, 3), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(data, (Bytes{0xAB, 0xCD, 0x00}));
    // With no data, both directions come down to a byte write that sends just the sub-address.
    // That is why the zero-length read at 0x0B is recorded below as I2C_SMBUS_WRITE.
    EXPECT_EQ(Write(0x0A, {}), 0);
    EXPECT_EQ(Read(0x0B, 0), 0);

    // Block data starts with its length: {2, 0xAB, 0xCD} carries two data bytes, and {3} on a read
    // asks for three.
    EXPECT_EQ(kernel->smbus, (std::vector<S>{{I2C_SMBUS_WRITE, 0x08, I2C_SMBUS_I2C_BLOCK_DATA, {2, 0xAB, 0xCD}},
                                             {I2C_SMBUS_READ, 0x08, I2C_SMBUS_I2C_BLOCK_DATA, {3}},
                                             {I2C_SMBUS_WRITE, 0x0A, I2C_SMBUS_BYTE, {}},
                                             {I2C_SMBUS_WRITE, 0x0B, I2C_SMBUS_BYTE, {}}}));
    EXPECT_EQ(kernel->slaves, std::vector<std::uintptr_t>{0x1B}) << "the address is claimed once";
    EXPECT_TRUE(kernel->rdwr.empty());
    EXPECT_EQ(kernel->paths, std::vector<std::string>{"/dev/i2c-0"}) << "the node stays open";
}

// An SMBus block holds at most 32 bytes. A longer transfer is refused as a whole rather than
// split, so 33 bytes give -EMSGSIZE and leave the request count at the two that fitted.
TEST_F(LinuxI2cTest, SmbusTransfersStopAt32BytesBeforeTheKernel) {
    EXPECT_EQ(Write(0x10, Bytes(32, 0x5A)), 0);
    EXPECT_EQ(Read(0x10, 32), 0);
    EXPECT_EQ(data, Bytes(32, 0x5A));
    EXPECT_EQ(kernel->smbus.size(), 2u);

    EXPECT_EQ(Write(0x10, Bytes(33, 0x5A)), -EMSGSIZE);
    EXPECT_EQ(Read(0x10, 33), -EMSGSIZE);
    EXPECT_EQ(data, Bytes(33, 0));
    EXPECT_EQ(kernel->smbus.size(), 2u) << "an oversized transfer never reaches the bus";

    // Quick commands alone offer neither I2C messages nor block transfers, so no way is left to
    // send the byte and the call fails.
    kernel->At(0).funcs = I2C_FUNC_SMBUS_QUICK;
    Query();   // reopens and asks again
    EXPECT_EQ(Write(0x08, {1}), -EOPNOTSUPP);
}

// i2c-stub ends its registers at 0xFF: a block read running past them comes
// back short, with block[0] saying how many bytes came.
TEST_F(LinuxI2cTest, ShortAnswerFailsTheTransfer) {
    // Fills 0xF0 to 0xFF with 1 to 16, so the last register, 0xFF, holds the 16 expected in
    // data[15].
    for (unsigned k = 0; k < 16; ++k) kernel->At(0).registers[0xF0 + k] = static_cast<std::uint8_t>(k + 1);
    EXPECT_EQ(Read(0xF0, 16), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(data[15], 16);

    // Twenty bytes from 0xF0 would need registers up to 0x103, but only the 16 up to 0xFF exist.
    // The call still returns 0 because the kernel did answer; the shortfall shows in the status,
    // and the 16 bytes that came are not handed over.
    EXPECT_EQ(Read(0xF0, 20), 0);
    EXPECT_EQ(status, transport::kTransferShort);
    EXPECT_EQ(data, Bytes(20, 0)) << "a short read hands back its zeros";

    // Plain I2C: fewer messages than sent.
    UsePlainI2c();
    Query();
    // I2C_RDWR returns the number of messages carried out. A read takes two, sub-address and data,
    // so an answer of 1 means the data part did not happen.
    kernel->results = {1};
    EXPECT_EQ(Read(0x10, 2), 0);
    EXPECT_EQ(status, transport::kTransferShort);
    EXPECT_EQ(data, Bytes(2, 0));
}

TEST_F(LinuxI2cTest, PlainI2cWriteIsOneMessageOfSubAddressAndData) {
    UsePlainI2c();
    EXPECT_EQ(Write(0x08, {0x12, 0x34}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(Write(0x4F, {}), 0);
    // An assertion, not an expectation, because the next lines index both entries.
    ASSERT_EQ(kernel->rdwr.size(), 2u);
    // The fields are address, flags, length and bytes. Length 3 is the sub-address plus two data
    // bytes; sent as one message, they reach the chip with no second start between them.
    EXPECT_EQ(kernel->rdwr[0], (std::vector<Msg>{{0x1B, 0, 3, {0x08, 0x12, 0x34}}}));
    EXPECT_EQ(kernel->rdwr[1], (std::vector<Msg>{{0x1B, 0, 1, {0x4F}}}));
    EXPECT_EQ(kernel->slaves, std::vector<std::uintptr_t>{0x1B}) << "the address is claimed on this path too";
}

TEST_F(LinuxI2cTest, PlainI2cReadIsSubAddressThenRepeatedStartRead) {
    UsePlainI2c();
    kernel->At(0).registers[0x20] = 0xDE;
    kernel->At(0).registers[0x21] = 0xAD;
    kernel->At(0).registers[0x22] = 0xBE;
    EXPECT_EQ(Read(0x20, 3), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(data, (Bytes{0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(Read(0x21, 0), 0);
    ASSERT_EQ(kernel->rdwr.size(), 2u);
    // Both messages go in a single I2C_RDWR call, which keeps the bus between setting the
    // sub-address and reading. The read message is recorded with the length asked for, 3, and
    // without bytes.
    EXPECT_EQ(kernel->rdwr[0], (std::vector<Msg>{{0x1B, 0, 1, {0x20}}, {0x1B, I2C_M_RD, 3, {}}}));
    EXPECT_EQ(kernel->rdwr[1], (std::vector<Msg>{{0x1B, 0, 1, {0x21}}})) << "no zero-length read";
}

// Errors by meaning, on both paths, while the node is still there: nobody
// answering is a NAK and keeps the node open; the rest fail the call.
TEST_F(LinuxI2cTest, KernelErrorsByMeaning) {
    // One kernel error with the return value and status it must turn into. The NAK rows return 0
    // because the call itself worked; the other rows return the errno and leave the status at -99.
    struct Case {
        int err;
        int result;
        std::int32_t status;   // -99: left alone
    };
    const Case cases[] = {
        {-ENODEV, 0, transport::kTransferNak},
        {-ENXIO, 0, transport::kTransferNak},
        {-EREMOTEIO, 0, transport::kTransferNak},
        {-EIO, 0, transport::kTransferNak},
        {-ETIMEDOUT, -ETIMEDOUT, -99},
        {-EAGAIN, -EAGAIN, -99},
        {-EOPNOTSUPP, -EOPNOTSUPP, -99},
    };
    // SMBus has to come first, since UsePlainI2c is not undone within the test.
    for (const bool plain : {false, true}) {
        if (plain) UsePlainI2c();
        // Reopens the node so the new functions count. These two queries are the two opens
        // expected at the end; the 28 failing transfers in between must add none.
        Query();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (plain ? "I2C " : "SMBus ") << c.err);
            kernel->results = {c.err};
            EXPECT_EQ(Write(0x08, {1}), c.result);
            EXPECT_EQ(status, c.status);
            // Set again so that the read meets the same error as the write before it.
            kernel->results = {c.err};
            EXPECT_EQ(Read(0x08, 2), c.result);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(data, Bytes(2, 0)) << "a failed read hands back its zeros";
            EXPECT_TRUE(adapter->IsOpen());
        }
    }
    EXPECT_EQ(kernel->paths.size(), 2u) << "no error reopened the node";
}

// A missing chip, as each kind of adapter reports it.
TEST_F(LinuxI2cTest, ChipThatDoesNotAnswerIsNotAcknowledged) {
    // A second adapter that becomes /dev/i2c-1 and reports a missing chip with -ENXIO. Neither
    // adapter has a chip at 0x1C, the address used below, and both must lead to the same NAK
    // status.
    FakeKernel::Adapter host;
    host.name = "SMBus I801 adapter at f000";
    host.nakError = -ENXIO;
    host.chips = {0x50};
    kernel->AddAdapter(host);
    for (const char* node : {"/dev/i2c-0", "/dev/i2c-1"}) {
        SCOPED_TRACE(node);
        adapter = std::make_unique<TLinuxI2cTransport>(node, nullptr, kernel);
        EXPECT_EQ(Write(0x08, {1}, 0x1C), 0);
        EXPECT_EQ(status, transport::kTransferNak);
        EXPECT_EQ(Read(0x08, 1, 0x1C), 0);
        EXPECT_EQ(status, transport::kTransferNak);
        EXPECT_TRUE(adapter->IsOpen());
    }
}

// While Tessavo holds the node, the kernel cannot finish removing the
// adapter, and transfers on the held descriptor would still go through.
TEST_F(LinuxI2cTest, RemovedAdapterIsLetGoAtTheNextTransfer) {
    // Opens the node first. Without a held descriptor the removal would finish at once and there
    // would be nothing to let go.
    EXPECT_EQ(Write(0x08, {1}), 0);
    kernel->RemoveAdapter(0);
    EXPECT_EQ(kernel->PendingRemovals(), 1u);

    const auto sent = kernel->smbus.size();
    EXPECT_EQ(Write(0x08, {2}), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_EQ(kernel->smbus.size(), sent) << "nothing goes to an adapter that is gone";
    EXPECT_FALSE(adapter->IsOpen());
    EXPECT_EQ(kernel->removalsFinished, 1) << "the kernel could finish the removal";

    // With the node gone, a further transfer reports the same status again instead of failing the
    // call.
    EXPECT_EQ(Read(0x08, 1), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_EQ(Query(), transport::kNotConnected);

    // It comes back under its old number, free again.
    EXPECT_EQ(kernel->AddAdapter(), 0u);
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(Write(0x08, {3}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(kernel->OpenFds(), 1u);
}

TEST_F(LinuxI2cTest, DeviceChangeQueryLetsARemovedAdapterGo) {
    EXPECT_EQ(Query(), transport::kConnected);
    kernel->RemoveAdapter(0);
    // No transfer happens here, so the query alone has to drop the old descriptor for the removal
    // to finish.
    EXPECT_EQ(Query(), transport::kNotConnected);
    EXPECT_EQ(kernel->removalsFinished, 1);
    EXPECT_EQ(kernel->OpenFds(), 0u);
}

// A node made again at the same path is another node: the held descriptor
// is closed, and only the next transfer opens the new one.
TEST_F(LinuxI2cTest, ReplacedNodeCountsAsGone) {
    EXPECT_EQ(Write(0x08, {1}), 0);
    kernel->RenewNode(0);
    // The path can be opened again by now, yet this write must not slip through to the new node:
    // the caller first learns that the adapter it was using is gone.
    EXPECT_EQ(Write(0x08, {2}), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_EQ(kernel->OpenFds(), 0u);
    EXPECT_EQ(Write(0x08, {3}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
}

// A failure that comes with the node going away is the adapter gone, not
// the chip.
TEST_F(LinuxI2cTest, ErrorFromAVanishingAdapterIsNoAdapter) {
    EXPECT_EQ(Write(0x08, {1}), 0);
    // Swaps the node while the transfer is under way. A check made before sending still finds the
    // old node in place, so the change can be noticed only by looking again after the error.
    kernel->duringTransfer = [this] { kernel->RenewNode(0); };
    kernel->results = {-ESHUTDOWN};
    // Returns 0 with a no-adapter status. With the node still in place, an errno that does not
    // mean a NAK would have failed the call instead.
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_FALSE(adapter->IsOpen());
}

TEST_F(LinuxI2cTest, AddressOwnedByAKernelDriverIsNeverForced) {
    kernel->At(0).drivers[0x1B] = {"at24", "24c02"};
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "I2C" : "SMBus");
        if (plain) UsePlainI2c();
        Query();
        // A refused address fails the call and leaves the status alone, so it cannot be mistaken
        // for a chip that does not answer. Nothing is sent on either path.
        EXPECT_EQ(Write(0x08, {1}), -EBUSY);
        EXPECT_EQ(status, -99);
        EXPECT_EQ(adapter->Problem(),
                  "Address 0x1B on /dev/i2c-0 is owned by the kernel driver at24 (device 24c02): "
                  "unbind it to let Tessavo reach the chip");
        EXPECT_EQ(Read(0x08, 1), -EBUSY);
        EXPECT_TRUE(kernel->smbus.empty() && kernel->rdwr.empty());
    }
    // Without sysfs's word on it, the text still names the cause.
    kernel->At(0).drivers.clear();
    // The address stays claimed, but the entry has no driver or device name to report.
    kernel->At(0).drivers[0x1B] = {};
    Query();
    EXPECT_EQ(Write(0x08, {1}), -EBUSY);
    EXPECT_NE(adapter->Problem().find("is owned by a kernel driver"), std::string::npos) << adapter->Problem();

    kernel->At(0).drivers.clear();   // unbound
    // Succeeds without a query in between, so an earlier refusal is not remembered, and the
    // success clears the problem text.
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(adapter->Problem(), "");
}

TEST_F(LinuxI2cTest, NodeWithoutPermissionFailsTheCallAndSaysWhy) {
    kernel->openError = -EACCES;
    // The call fails instead of reporting "not connected": the node exists and only access to it
    // is denied, which the caller can explain through Problem().
    EXPECT_EQ(Query(), -99);
    EXPECT_EQ(lastQuery, -EACCES);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text without fixing the advice that follows.
    EXPECT_EQ(adapter->Problem().rfind("No permission to open /dev/i2c-0 (Permission denied): ", 0), 0u)
        << adapter->Problem();
    EXPECT_NE(adapter->Problem().find("udev rule"), std::string::npos);
    EXPECT_EQ(Write(0x08, {1}), -EACCES);

    kernel->openError = 0;
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(adapter->Problem(), "");
}

TEST_F(LinuxI2cTest, ConnectionQueryReopensAndKeepsOneFd) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Query(), transport::kConnected);
    // Three opens but one descriptor left: each query closes the old one before or after opening
    // anew.
    EXPECT_EQ(kernel->paths.size(), 3u);
    EXPECT_EQ(kernel->OpenFds(), 1u);

    // The open succeeds and the question about functions fails. The fresh descriptor must be
    // closed on that way out as well, or each such query would leak one.
    kernel->funcsError = -ENODEV;
    EXPECT_EQ(Query(), transport::kNotConnected);
    EXPECT_EQ(kernel->OpenFds(), 0u);
    kernel->funcsError = 0;

    Query();
    adapter.reset();
    EXPECT_EQ(kernel->OpenFds(), 0u);
}

// "USB Check": DISCONNECT USB closes the node, so other programs may take
// the adapter, and nothing but CONNECT USB opens it again.
TEST_F(LinuxI2cTest, DisconnectReleasesTheNodeUntilConnect) {
    // Keeps the last label and panel text for checking. It is declared before the link, so it
    // outlives the link that holds a pointer to it.
    struct View final : ILinkView {
        void SetStatusLabel(const std::string& text, std::uint32_t) override { label = text; }
        void ShowErrorWindow() override {}
        void SetUsbStatusPanel(const std::string& text) override { panel = text; }
        Answer AskQuestion(const std::string&, const std::string&) override { return Answer::No; }
        std::string label, panel;
    } view;
    // The link takes over the transport below, leaving the fixture's pointer empty. Read, Write
    // and Query must not be used after that; this raw pointer stays good while the link owns the
    // object.
    auto* raw = adapter.get();
    TI2CLink link;
    link.SetView(&view);
    link.Construct(std::move(adapter));
    link.ConnectUsb();
    EXPECT_EQ(kernel->OpenFds(), 1u);
    EXPECT_EQ(raw->Name(), "SMBus stub driver");   // the kernel's name, as i2cdetect -l shows it

    link.ReleaseAdapter();
    EXPECT_EQ(kernel->OpenFds(), 0u);
    EXPECT_EQ(view.label, "USB Error");
    EXPECT_TRUE(link.IsReleased());
    const auto sent = kernel->smbus.size();
    const std::uint8_t byte = 0x11;
    // The link takes the address in its 8-bit form: 0x36 is 0x1B shifted left by one.
    link.WriteRegisterBytes(0x36, 0x08, 1, &byte);
    bool handled = false;
    // Device changes, resets and register writes would otherwise be occasions to open the node, so
    // each is tried while the adapter is released.
    link.HandleAppMessage({WM_DEVICECHANGE, DBT_DEVNODES_CHANGED}, handled);
    link.ResetLink();
    link.WriteRegisterBytes(0x36, 0x08, 1, &byte);
    EXPECT_EQ(kernel->OpenFds(), 0u) << "device changes and RESET leave a released adapter alone";
    EXPECT_EQ(kernel->smbus.size(), sent);
    EXPECT_FALSE(link.IsUsbConnected());

    // The only step here that ends the released state; the write after it reaches the register
    // again.
    link.ReconnectAdapter();
    EXPECT_EQ(kernel->OpenFds(), 1u);
    EXPECT_TRUE(link.IsUsbConnected());
    EXPECT_EQ(view.panel, "Connected to USB");
    link.WriteRegisterBytes(0x36, 0x08, 1, &byte);
    EXPECT_TRUE(link.IsBusOk());
    EXPECT_EQ(kernel->At(0).registers[0x08], 0x11);
}

// 0x80 is one above the highest 7-bit address, 3 is more than the two bytes given, and negative
// counts make no sense. All are turned down before anything reaches the bus.
TEST_F(LinuxI2cTest, RejectsArgumentsItCannotPutOnTheBus) {
    Bytes two(2);
    EXPECT_EQ(adapter->WriteI2C(0x80, 0x08, 2, two, status), -EINVAL);
    EXPECT_EQ(adapter->WriteI2C(0x1B, 0x08, 3, two, status), -EINVAL);
    EXPECT_EQ(adapter->WriteI2C(0x1B, 0x08, -1, two, status), -EINVAL);
    EXPECT_EQ(adapter->ReadI2C(0x1B, 0x08, -1, two, status), -EINVAL);
    EXPECT_TRUE(kernel->smbus.empty());
}

// Adds a second adapter as /dev/i2c-1. Both names begin with "SMBus", so that part is ambiguous
// while "stub" and "I801" each fit one.
class NamedAdapterTest : public LinuxI2cTest {
protected:
    void SetUp() override {
        LinuxI2cTest::SetUp();
        FakeKernel::Adapter host;
        host.name = "SMBus I801 adapter at f000";
        host.nakError = -ENXIO;
        kernel->AddAdapter(host);
    }
    // Replaces the transport SetUp made for a fixed path with one that looks its node up by name.
    void Name(const std::string& name) { adapter = TLinuxI2cTransport::Named(name, nullptr, kernel); }
};

TEST_F(NamedAdapterTest, NameOrUniquePartFindsTheNode) {
    FakeKernel::Adapter foo;
    foo.name = "foo";
    // "foo" is the whole name of adapter 2 and also part of "foo bar", adapter 3, so without
    // precedence for whole names it would be ambiguous.
    kernel->AddAdapter(foo);   // 2
    foo.name = "foo bar";
    kernel->AddAdapter(foo);   // 3
    struct Case {
        const char* name;
        std::int32_t connection;
        const char* node;
    };
    const Case cases[] = {
        {"SMBus stub driver", transport::kConnected, "/dev/i2c-0"},
        {"stub", transport::kConnected, "/dev/i2c-0"},
        {"I801", transport::kConnected, "/dev/i2c-1"},
        {"foo", transport::kConnected, "/dev/i2c-2"},   // the whole name beats a part
        {"bar", transport::kConnected, "/dev/i2c-3"},
        {"i2c-tiny-usb", transport::kNotConnected, ""},
        {"smbus", transport::kNotConnected, ""},   // names are matched as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Name(c.name);
        EXPECT_EQ(Query(), c.connection);
        // A name that fits nothing is not an error: the adapter may be plugged in later, so it
        // counts as not connected and has an empty node path.
        EXPECT_EQ(adapter->NodePath(), c.node);
        EXPECT_EQ(adapter->IsOpen(), c.connection == transport::kConnected);
    }
}

TEST_F(NamedAdapterTest, AmbiguousNameFailsTheCallAndListsTheCandidates) {
    Name("SMBus");
    // Unlike a name that fits nothing, one that fits two adapters fails the call, since waiting
    // would not settle which is meant. The write below fails the same way instead of picking the
    // first.
    EXPECT_EQ(Query(), -99);
    EXPECT_EQ(lastQuery, -ENOTUNIQ);
    EXPECT_EQ(adapter->Problem(),
              "Adapter name \"SMBus\" fits more than one adapter: /dev/i2c-0 (SMBus stub driver), "
              "/dev/i2c-1 (SMBus I801 adapter at f000); give more of the name");
    EXPECT_EQ(Write(0x08, {1}), -ENOTUNIQ);
}

// Replugged while another adapter took its number: found again at the next
// connection query, under its new number.
TEST_F(NamedAdapterTest, ComesBackUnderAnotherNumber) {
    Name("I801");
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(Write(0x08, {1}, 0x50), 0);
    EXPECT_EQ(status, transport::kTransferNak);   // nothing at 0x50 yet: the chip list is {0x1B}
    kernel->RemoveAdapter(1);
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_EQ(kernel->removalsFinished, 1);
    EXPECT_EQ(Query(), transport::kNotConnected);
    EXPECT_EQ(adapter->NodePath(), "") << "no stale node named";

    FakeKernel::Adapter other;
    other.name = "i2c-tiny-usb at bus 001 device 005";
    // Takes the freed number 1, so /dev/i2c-1 now exists but belongs to a different adapter. Going
    // back to the old path would reach the wrong bus.
    EXPECT_EQ(kernel->AddAdapter(other), 1u);
    FakeKernel::Adapter host;
    host.name = "SMBus I801 adapter at f000";
    EXPECT_EQ(kernel->AddAdapter(host), 2u);
    EXPECT_EQ(Query(), transport::kConnected);
    EXPECT_EQ(adapter->NodePath(), "/dev/i2c-2");
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    // The description keeps the name as it was given and adds the node it currently stands for.
    EXPECT_EQ(adapter->Describe(), "Linux I2C adapter \"I801\" (/dev/i2c-2)");
}

TEST(I2cAdapterList, ReadsSysfsLikeI2cdetect) {
    FakeKernel kernel;
    FakeKernel::Adapter a;
    a.name = "i2c-tiny-usb at bus 001 device 005";
    kernel.AddAdapter(a);
    const auto list = ListI2cAdapters(kernel);
    // The fake starts with the stub adapter as number 0, so adding one makes two.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].number, 0u);
    EXPECT_EQ(list[0].name, "SMBus stub driver") << "the line end is dropped";
    EXPECT_EQ(list[1].DevicePath(), "/dev/i2c-1");
    EXPECT_EQ(list[1].name, "i2c-tiny-usb at bus 001 device 005");
}

TEST(LinuxI2cReset, PulsesTheLineWhenThereIsOne) {
    auto kernel = std::make_shared<FakeKernel>();
    std::string text;
    TLinuxI2cTransport plain("/dev/i2c-1", nullptr, kernel);
    // Without a reset line a pulse does nothing and counts as success, so callers need not ask
    // whether one is fitted.
    EXPECT_EQ(plain.ResetPulse(text), 0);
    EXPECT_EQ(plain.Describe(), "Linux I2C adapter /dev/i2c-1");

    for (const int result : {0, -EBUSY}) {
        auto line = std::make_unique<FakeResetLine>(result);
        // Taken before the pointer is moved. Moving a unique_ptr leaves the object where it is, so
        // the reference holds as long as withReset lives.
        FakeResetLine& probe = *line;
        TLinuxI2cTransport withReset("/dev/i2c-1", std::move(line), kernel);
        EXPECT_EQ(withReset.ResetPulse(text), result);
        EXPECT_EQ(probe.pulses, 1);
        EXPECT_EQ(withReset.Describe(), "Linux I2C adapter /dev/i2c-1, reset on gpiochip1:4");
    }
    EXPECT_TRUE(kernel->paths.empty()) << "a reset pulse does not need the bus";
}

TEST(LinuxI2cReset, MissingGpioChipFailsTheCall) {
    TGpiodResetLine line("gpiochip987", 3);
    // The failure comes from the pulse, not from creating the line, and the description still
    // works afterwards.
    EXPECT_LT(line.Pulse(), 0);
    EXPECT_EQ(line.Describe(), "gpiochip987:3");
}

TEST(LinuxI2cSetup, Parsing) {
    // The expected parts are compared only when ok is true; for rejected options they are
    // placeholders.
    struct Case {
        const char* option;
        bool ok;
        const char* device;
        const char* name;
        const char* chip;
        unsigned line;
    };
    const Case cases[] = {
        {"/dev/i2c-1", true, "/dev/i2c-1", "", "", 0},
        {"/dev/i2c-12,reset=gpiochip0:17", true, "/dev/i2c-12", "", "gpiochip0", 17},
        {"name=i2c-tiny-usb at bus 001 device 005", true, "", "i2c-tiny-usb at bus 001 device 005", "", 0},
        {"name=tiny,reset=gpiochip2:5", true, "", "tiny", "gpiochip2", 5},
        {"name=a,b,reset=gpiochip2:5", true, "", "a,b", "gpiochip2", 5},
        {"name=,reset=", false, "", "", "", 0},
        {"name=", false, "", "", "", 0},
        {"name=,reset=gpiochip2:5", false, "", "", "", 0},
        {"name=x,reset=gpiochip2:", false, "", "", "", 0},
        {"/dev/i2c-", false, "", "", "", 0},
        {"/dev/i2c-x", false, "", "", "", 0},
        {"/dev/i2c-1 ", false, "", "", "", 0},
        {"/dev/i2c-1,", false, "", "", "", 0},
        {"/dev/i2c-1,reset=", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip:3", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:3,", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:-3", false, "", "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:99999999999", false, "", "", "", 0},
        {"/dev/spidev0.0", false, "", "", "", 0},
        {"i2c-1", false, "", "", "", 0},
        {"Name=tiny", false, "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto parsed = ParseLinuxI2cSetup(c.option);
        ASSERT_EQ(parsed.has_value(), c.ok);
        // A rejected option has no value, so reading the fields below would be undefined.
        if (!parsed) continue;
        EXPECT_EQ(parsed->devicePath, c.device);
        EXPECT_EQ(parsed->adapterName, c.name);
        EXPECT_EQ(parsed->gpioChip, c.chip);
        EXPECT_EQ(parsed->gpioLine, c.line);
    }
}

}   // namespace
