#include "link/transports/LinuxI2cTransport.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kSmbusBlockMax = I2C_SMBUS_BLOCK_MAX;   // 32
constexpr std::size_t kMessageMax = 0xFFFF;                    // i2c_msg.len is 16 bits

// Reads a run of 1..9 decimal digits at pos; advances pos past them.
std::optional<unsigned> ParseNumber(const std::string& s, std::size_t& pos) {
    std::size_t end = pos;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == pos || end - pos > 9) return std::nullopt;
    const auto value = static_cast<unsigned>(std::stoul(s.substr(pos, end - pos)));
    pos = end;
    return value;
}

bool ConsumePrefix(const std::string& s, std::size_t& pos, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.compare(pos, n, prefix) != 0) return false;
    pos += n;
    return true;
}

bool NodeGone(int err) { return err == -ENOENT || err == -ENODEV || err == -ENXIO; }

}  // namespace

std::optional<TLinuxI2cSetup> ParseLinuxI2cSetup(const std::string& option) {
    std::size_t pos = 0;
    if (!ConsumePrefix(option, pos, "/dev/i2c-")) return std::nullopt;
    if (!ParseNumber(option, pos)) return std::nullopt;
    TLinuxI2cSetup result;
    result.devicePath = option.substr(0, pos);
    if (pos == option.size()) return result;
    if (!ConsumePrefix(option, pos, ",reset=gpiochip")) return std::nullopt;
    const std::size_t chipStart = pos - std::strlen("gpiochip");
    if (!ParseNumber(option, pos)) return std::nullopt;
    result.gpioChip = option.substr(chipStart, pos - chipStart);
    if (!ConsumePrefix(option, pos, ":")) return std::nullopt;
    const auto line = ParseNumber(option, pos);
    if (!line || pos != option.size()) return std::nullopt;
    result.gpioLine = *line;
    return result;
}

TLinuxI2cTransport::TLinuxI2cTransport(std::string devicePath, std::unique_ptr<IResetLine> reset,
                                       std::shared_ptr<IKernelInterface> kernel)
    : devicePath(std::move(devicePath)), reset(std::move(reset)), kernel(std::move(kernel)) {}

TLinuxI2cTransport::~TLinuxI2cTransport() { CloseNode(); }

void TLinuxI2cTransport::CloseNode() {
    if (fd >= 0) kernel->Close(fd);
    fd = -1;
    functions = 0;
    selectedAddress = -1;
}

int TLinuxI2cTransport::OpenNode() {
    CloseNode();
    const int opened = kernel->Open(devicePath, O_RDWR | O_CLOEXEC);
    if (opened < 0) return opened;
    fd = opened;
    unsigned long funcs = 0;
    const int r = kernel->Ioctl(fd, I2C_FUNCS, &funcs);
    if (r == -ENODEV) {
        CloseNode();
        return r;
    }
    // An adapter that will not say what it can do is tried with plain I2C.
    functions = r < 0 ? I2C_FUNC_I2C : funcs;
    return 0;
}

int TLinuxI2cTransport::EnsureOpen() { return fd >= 0 ? 0 : OpenNode(); }

int TLinuxI2cTransport::GetConnectionStatus(std::int32_t& status) {
    // A replugged adapter comes back as a new node; an fd on the old one
    // would stay dead, so every query starts afresh.
    const int r = OpenNode();
    if (r < 0 && !NodeGone(r)) return r;
    status = r < 0 ? transport::kNotConnected : transport::kConnected;
    return transport::kCallOk;
}

int TLinuxI2cTransport::ResetPulse(std::string& text) {
    if (!reset) {
        text = "no reset line";
        return transport::kCallOk;
    }
    const int r = reset->Pulse();
    text = (r < 0 ? "reset pulse failed on " : "reset pulse on ") + reset->Describe();
    return r < 0 ? r : transport::kCallOk;
}

int TLinuxI2cTransport::Finish(int ioctlResult, std::int32_t& status) {
    if (ioctlResult >= 0) {
        status = transport::kTransferOk;
        return transport::kCallOk;
    }
    if (ioctlResult == -ENODEV) {
        CloseNode();
        status = transport::kTransferNoAdapter;
        return transport::kCallOk;
    }
    if (ioctlResult == -EREMOTEIO || ioctlResult == -ENXIO || ioctlResult == -EIO) {
        status = transport::kTransferNak;
        return transport::kCallOk;
    }
    return ioctlResult;
}

int TLinuxI2cTransport::SelectAddress(std::uint8_t address7) {
    if (selectedAddress == address7) return 0;
    const int r = kernel->Ioctl(fd, I2C_SLAVE,
                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(address7)));
    if (r >= 0) selectedAddress = address7;
    return r;
}

// One transfer: the sub-address and outCount bytes written, then inCount
// bytes read into in (which is only written on success).
int TLinuxI2cTransport::Transfer(std::uint8_t address7, std::uint8_t subAddress,
                                 const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                                 std::size_t inCount, std::int32_t& status) {
    if (address7 > 0x7F) return -EINVAL;
    if (const int r = EnsureOpen(); r < 0) {
        if (!NodeGone(r)) return r;
        status = transport::kTransferNoAdapter;
        return transport::kCallOk;
    }

    if (functions & I2C_FUNC_I2C) {
        if (outCount + 1 > kMessageMax || inCount > kMessageMax) return -EMSGSIZE;
        std::vector<std::uint8_t> written(1 + outCount);
        written[0] = subAddress;
        std::copy_n(out, outCount, written.begin() + 1);
        std::vector<std::uint8_t> read(inCount);
        i2c_msg msgs[2] = {
            {address7, 0, static_cast<__u16>(written.size()), written.data()},
            {address7, I2C_M_RD, static_cast<__u16>(inCount), read.data()},
        };
        i2c_rdwr_ioctl_data rdwr{msgs, inCount > 0 ? 2u : 1u};
        const int r = kernel->Ioctl(fd, I2C_RDWR, &rdwr);
        if (r >= 0) std::copy(read.begin(), read.end(), in);
        return Finish(r, status);
    }

    const unsigned long needed = inCount > 0    ? I2C_FUNC_SMBUS_READ_I2C_BLOCK
                                 : outCount > 0 ? I2C_FUNC_SMBUS_WRITE_I2C_BLOCK
                                                : I2C_FUNC_SMBUS_WRITE_BYTE;
    if (!(functions & needed)) return -EOPNOTSUPP;
    if (std::max(outCount, inCount) > kSmbusBlockMax) return -EMSGSIZE;
    if (const int r = SelectAddress(address7); r < 0) return Finish(r, status);

    i2c_smbus_data block{};
    i2c_smbus_ioctl_data args{};
    args.command = subAddress;
    if (inCount > 0) {
        args.read_write = I2C_SMBUS_READ;
        args.size = I2C_SMBUS_I2C_BLOCK_DATA;
        block.block[0] = static_cast<__u8>(inCount);
        args.data = &block;
    } else if (outCount > 0) {
        args.read_write = I2C_SMBUS_WRITE;
        args.size = I2C_SMBUS_I2C_BLOCK_DATA;
        block.block[0] = static_cast<__u8>(outCount);
        std::copy_n(out, outCount, block.block + 1);
        args.data = &block;
    } else {
        // Send byte: the sub-address alone.
        args.read_write = I2C_SMBUS_WRITE;
        args.size = I2C_SMBUS_BYTE;
        args.data = nullptr;
    }
    const int r = kernel->Ioctl(fd, I2C_SMBUS, &args);
    if (r >= 0 && inCount > 0) {
        const std::size_t got = std::min<std::size_t>(block.block[0], inCount);
        std::copy_n(block.block + 1, got, in);
    }
    return Finish(r, status);
}

int TLinuxI2cTransport::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                 const std::vector<std::uint8_t>& data, std::int32_t& status) {
    if (count < 0 || static_cast<std::size_t>(count) > data.size()) return -EINVAL;
    return Transfer(address7, subAddress, data.data(), static_cast<std::size_t>(count), nullptr, 0,
                    status);
}

int TLinuxI2cTransport::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                std::vector<std::uint8_t>& data, std::int32_t& status) {
    if (count < 0) return -EINVAL;
    std::vector<std::uint8_t> read(static_cast<std::size_t>(count), 0);
    const int r = Transfer(address7, subAddress, nullptr, 0, read.data(), read.size(), status);
    // A failed transfer hands back the zeros it was given.
    if (r >= 0 && transport::TransferSucceeded(status)) data = std::move(read);
    return r;
}

std::string TLinuxI2cTransport::Describe() const {
    std::string text = "Linux I2C adapter " + devicePath;
    if (reset) text += ", reset on " + reset->Describe();
    return text;
}
