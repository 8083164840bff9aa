#include "link/transports/LinuxI2cTransport.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/transports/GpioReset.h"

namespace {

// A kernel with one i2c-dev node, answering transfers from a script and
// recording every message it is handed.
class FakeKernel final : public IKernelInterface {
public:
    struct Msg {
        std::uint16_t addr, flags, len;
        std::vector<std::uint8_t> bytes;   // written bytes; empty for a read
        bool operator==(const Msg&) const = default;
    };
    struct Smbus {
        std::uint8_t readWrite, command;
        std::uint32_t size;
        std::vector<std::uint8_t> block;   // block[0] and its payload as handed over
        bool operator==(const Smbus&) const = default;
    };

    int Open(const std::string& path, int) override {
        paths.push_back(path);
        if (openError) return openError;
        const int fd = nextFd++;
        openFds.insert(fd);
        return fd;
    }
    int Close(int fd) override {
        EXPECT_EQ(openFds.erase(fd), 1u) << "closing fd " << fd;
        return 0;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        EXPECT_TRUE(openFds.count(fd)) << "ioctl on fd " << fd;
        switch (request) {
            case I2C_FUNCS:
                if (funcsError) return funcsError;
                *static_cast<unsigned long*>(arg) = funcs;
                return 0;
            case I2C_SLAVE:
                slaves.push_back(reinterpret_cast<std::uintptr_t>(arg));
                return 0;
            case I2C_RDWR: return Rdwr(*static_cast<i2c_rdwr_ioctl_data*>(arg));
            case I2C_SMBUS: return SmbusCall(*static_cast<i2c_smbus_ioctl_data*>(arg));
        }
        ADD_FAILURE() << "unexpected ioctl " << std::hex << request;
        return -ENOTTY;
    }

    int openError = 0;
    unsigned long funcs = I2C_FUNC_I2C;
    int funcsError = 0;
    std::deque<int> results;               // one per transfer ioctl; empty means success
    std::vector<std::uint8_t> chipBytes;   // what reads deliver
    std::vector<std::vector<Msg>> rdwr;
    std::vector<Smbus> smbus;
    std::vector<std::uintptr_t> slaves;
    std::vector<std::string> paths;
    std::set<int> openFds;

private:
    int NextResult() {
        if (results.empty()) return 0;
        const int r = results.front();
        results.pop_front();
        return r;
    }
    // Reads get chip bytes on success and junk on failure, as a real
    // adapter may leave a half-filled buffer.
    void Fill(std::uint8_t* buf, std::size_t n, bool ok) {
        for (std::size_t i = 0; i < n; ++i) buf[i] = ok && i < chipBytes.size() ? chipBytes[i] : 0xAA;
    }
    int Rdwr(i2c_rdwr_ioctl_data& d) {
        const int r = NextResult();
        auto& call = rdwr.emplace_back();
        for (std::uint32_t i = 0; i < d.nmsgs; ++i) {
            const i2c_msg& m = d.msgs[i];
            const bool read = m.flags & I2C_M_RD;
            call.push_back({m.addr, m.flags, m.len,
                            read ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(m.buf, m.buf + m.len)});
            if (read) Fill(m.buf, m.len, r >= 0);
        }
        return r < 0 ? r : static_cast<int>(d.nmsgs);
    }
    int SmbusCall(i2c_smbus_ioctl_data& a) {
        const int r = NextResult();
        Smbus s{a.read_write, a.command, a.size, {}};
        if (a.data && a.size == I2C_SMBUS_I2C_BLOCK_DATA) {
            const std::size_t n = a.read_write == I2C_SMBUS_WRITE ? 1u + a.data->block[0] : 1u;
            s.block.assign(a.data->block, a.data->block + n);
            if (a.read_write == I2C_SMBUS_READ) Fill(a.data->block + 1, a.data->block[0], r >= 0);
        }
        smbus.push_back(s);
        return r;
    }
    int nextFd = 3;
};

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
    void SetUp() override {
        kernel = std::make_shared<FakeKernel>();
        adapter = std::make_unique<TLinuxI2cTransport>("/dev/i2c-3", nullptr, kernel);
    }
    int Write(std::uint8_t sub, const std::vector<std::uint8_t>& bytes) {
        status = -99;
        return adapter->WriteI2C(0x1B, sub, static_cast<std::int32_t>(bytes.size()), bytes, status);
    }
    int Read(std::uint8_t sub, std::int32_t count) {
        status = -99;
        data.assign(static_cast<std::size_t>(count), 0);
        return adapter->ReadI2C(0x1B, sub, count, data, status);
    }
    void UseSmbusOnly() {
        kernel->funcs = I2C_FUNC_SMBUS_READ_I2C_BLOCK | I2C_FUNC_SMBUS_WRITE_I2C_BLOCK |
                        I2C_FUNC_SMBUS_WRITE_BYTE;
    }

    std::shared_ptr<FakeKernel> kernel;
    std::unique_ptr<TLinuxI2cTransport> adapter;
    std::int32_t status = -99;
    std::vector<std::uint8_t> data;
};

using Msg = FakeKernel::Msg;

TEST_F(LinuxI2cTest, WriteIsOneMessageOfSubAddressAndData) {
    EXPECT_EQ(Write(0x08, {0x12, 0x34}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(Write(0x4F, {}), 0);
    ASSERT_EQ(kernel->rdwr.size(), 2u);
    EXPECT_EQ(kernel->rdwr[0], (std::vector<Msg>{{0x1B, 0, 3, {0x08, 0x12, 0x34}}}));
    EXPECT_EQ(kernel->rdwr[1], (std::vector<Msg>{{0x1B, 0, 1, {0x4F}}}));
    EXPECT_EQ(kernel->paths, std::vector<std::string>{"/dev/i2c-3"}) << "the node stays open";
}

TEST_F(LinuxI2cTest, ReadIsSubAddressThenRepeatedStartRead) {
    kernel->chipBytes = {0xDE, 0xAD, 0xBE};
    EXPECT_EQ(Read(0x20, 3), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(Read(0x21, 0), 0);
    ASSERT_EQ(kernel->rdwr.size(), 2u);
    EXPECT_EQ(kernel->rdwr[0], (std::vector<Msg>{{0x1B, 0, 1, {0x20}}, {0x1B, I2C_M_RD, 3, {}}}));
    EXPECT_EQ(kernel->rdwr[1], (std::vector<Msg>{{0x1B, 0, 1, {0x21}}})) << "no zero-length read";
}

TEST_F(LinuxI2cTest, KernelErrorsBecomeStatusOrCallResult) {
    struct Case {
        int err;
        int result;
        std::int32_t status;   // -99: left alone
    };
    const Case cases[] = {
        {-EREMOTEIO, 0, transport::kTransferNak}, {-ENXIO, 0, transport::kTransferNak},
        {-EIO, 0, transport::kTransferNak},       {-ENODEV, 0, transport::kTransferNoAdapter},
        {-ETIMEDOUT, -ETIMEDOUT, -99},            {-EAGAIN, -EAGAIN, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        kernel->results = {c.err};
        EXPECT_EQ(Write(0x08, {1}), c.result);
        EXPECT_EQ(status, c.status);
        kernel->results = {c.err};
        EXPECT_EQ(Read(0x08, 2), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(data, (std::vector<std::uint8_t>{0, 0})) << "a failed read hands back its zeros";
    }
}

TEST_F(LinuxI2cTest, VanishedAdapterIsReopenedWhenItReturns) {
    EXPECT_EQ(Write(0x08, {1}), 0);
    kernel->results = {-ENODEV};
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    EXPECT_TRUE(kernel->openFds.empty()) << "the dead fd is closed";

    kernel->openError = -ENOENT;
    EXPECT_EQ(Read(0x08, 1), 0);
    EXPECT_EQ(status, transport::kTransferNoAdapter);
    std::int32_t connection = -1;
    EXPECT_EQ(adapter->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kNotConnected);
    EXPECT_EQ(kernel->rdwr.size(), 2u) << "nothing reaches a missing adapter";

    kernel->openError = 0;
    EXPECT_EQ(adapter->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kConnected);
    EXPECT_EQ(Write(0x08, {1}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(kernel->openFds.size(), 1u);
}

TEST_F(LinuxI2cTest, ConnectionQueryReopensAndKeepsOneFd) {
    std::int32_t connection = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(adapter->GetConnectionStatus(connection), 0);
        EXPECT_EQ(connection, transport::kConnected);
    }
    EXPECT_EQ(kernel->paths.size(), 3u);
    EXPECT_EQ(kernel->openFds.size(), 1u);

    // A node that is there but cannot be opened is a failed call, not an
    // absent adapter.
    kernel->openError = -EACCES;
    connection = -1;
    EXPECT_EQ(adapter->GetConnectionStatus(connection), -EACCES);
    EXPECT_EQ(connection, -1);
    EXPECT_EQ(Write(0x08, {1}), -EACCES);

    kernel->openError = 0;
    kernel->funcsError = -ENODEV;
    EXPECT_EQ(adapter->GetConnectionStatus(connection), 0);
    EXPECT_EQ(connection, transport::kNotConnected);

    adapter.reset();
    EXPECT_TRUE(kernel->openFds.empty());
}

TEST_F(LinuxI2cTest, SmbusBlockFallback) {
    UseSmbusOnly();
    kernel->chipBytes = {0x11, 0x22, 0x33};
    EXPECT_EQ(Write(0x08, {0xAB, 0xCD}), 0);
    EXPECT_EQ(status, transport::kTransferOk);
    EXPECT_EQ(Read(0x09, 3), 0);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(Write(0x0A, {}), 0);
    EXPECT_EQ(Read(0x0B, 0), 0);

    using S = FakeKernel::Smbus;
    EXPECT_EQ(kernel->smbus,
              (std::vector<S>{{I2C_SMBUS_WRITE, 0x08, I2C_SMBUS_I2C_BLOCK_DATA, {2, 0xAB, 0xCD}},
                              {I2C_SMBUS_READ, 0x09, I2C_SMBUS_I2C_BLOCK_DATA, {3}},
                              {I2C_SMBUS_WRITE, 0x0A, I2C_SMBUS_BYTE, {}},
                              {I2C_SMBUS_WRITE, 0x0B, I2C_SMBUS_BYTE, {}}}));
    EXPECT_EQ(kernel->slaves, std::vector<std::uintptr_t>{0x1B}) << "the address is set once";
    EXPECT_TRUE(kernel->rdwr.empty());

    kernel->results = {-EREMOTEIO};
    EXPECT_EQ(Read(0x09, 3), 0);
    EXPECT_EQ(status, transport::kTransferNak);
    EXPECT_EQ(data, (std::vector<std::uint8_t>(3, 0)));
}

TEST_F(LinuxI2cTest, SmbusFallbackLimitsTransfersTo32Bytes) {
    UseSmbusOnly();
    EXPECT_EQ(Write(0x08, std::vector<std::uint8_t>(32, 0x5A)), 0);
    EXPECT_EQ(Read(0x08, 32), 0);
    EXPECT_EQ(kernel->smbus.size(), 2u);

    EXPECT_EQ(Write(0x08, std::vector<std::uint8_t>(33, 0x5A)), -EMSGSIZE);
    EXPECT_EQ(Read(0x08, 33), -EMSGSIZE);
    EXPECT_EQ(data, std::vector<std::uint8_t>(33, 0));
    EXPECT_EQ(kernel->smbus.size(), 2u) << "an oversized transfer never reaches the bus";

    kernel->funcs = I2C_FUNC_SMBUS_QUICK;
    std::int32_t connection = -1;
    adapter->GetConnectionStatus(connection);   // reopens and asks again
    EXPECT_EQ(Write(0x08, {1}), -EOPNOTSUPP);
}

TEST_F(LinuxI2cTest, RejectsArgumentsItCannotPutOnTheBus) {
    std::vector<std::uint8_t> two(2);
    EXPECT_EQ(adapter->WriteI2C(0x80, 0x08, 2, two, status), -EINVAL);
    EXPECT_EQ(adapter->WriteI2C(0x1B, 0x08, 3, two, status), -EINVAL);
    EXPECT_EQ(adapter->WriteI2C(0x1B, 0x08, -1, two, status), -EINVAL);
    EXPECT_EQ(adapter->ReadI2C(0x1B, 0x08, -1, two, status), -EINVAL);
    EXPECT_TRUE(kernel->rdwr.empty());
}

TEST(LinuxI2cReset, PulsesTheLineWhenThereIsOne) {
    auto kernel = std::make_shared<FakeKernel>();
    std::string text;
    TLinuxI2cTransport plain("/dev/i2c-1", nullptr, kernel);
    EXPECT_EQ(plain.ResetPulse(text), 0);
    EXPECT_EQ(plain.Describe(), "Linux I2C adapter /dev/i2c-1");

    for (const int result : {0, -EBUSY}) {
        auto line = std::make_unique<FakeResetLine>(result);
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
    EXPECT_LT(line.Pulse(), 0);
    EXPECT_EQ(line.Describe(), "gpiochip987:3");
}

TEST(LinuxI2cSetup, Parsing) {
    struct Case {
        const char* option;
        bool ok;
        const char* device;
        const char* chip;
        unsigned line;
    };
    const Case cases[] = {
        {"/dev/i2c-1", true, "/dev/i2c-1", "", 0},
        {"/dev/i2c-12,reset=gpiochip0:17", true, "/dev/i2c-12", "gpiochip0", 17},
        {"/dev/i2c-", false, "", "", 0},
        {"/dev/i2c-x", false, "", "", 0},
        {"/dev/i2c-1 ", false, "", "", 0},
        {"/dev/i2c-1,", false, "", "", 0},
        {"/dev/i2c-1,reset=", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip:3", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:3,", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:-3", false, "", "", 0},
        {"/dev/i2c-1,reset=gpiochip0:99999999999", false, "", "", 0},
        {"/dev/spidev0.0", false, "", "", 0},
        {"i2c-1", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto parsed = ParseLinuxI2cSetup(c.option);
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!parsed) continue;
        EXPECT_EQ(parsed->devicePath, c.device);
        EXPECT_EQ(parsed->gpioChip, c.chip);
        EXPECT_EQ(parsed->gpioLine, c.line);
    }
}

}  // namespace
