// A QXA2740 on a Linux i2c-dev adapter ("/dev/i2c-N"), optionally with the
// chip's reset on a GPIO line.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Transport.h"
#include "link/transports/KernelInterface.h"

struct TLinuxI2cSetup {
    std::string devicePath;   // "/dev/i2c-N"
    std::string gpioChip;     // "gpiochipX"; empty without a reset line
    unsigned gpioLine = 0;
};

// Accepts exactly "/dev/i2c-N" and "/dev/i2c-N,reset=gpiochipX:LINE" (decimal N, X, LINE).
std::optional<TLinuxI2cSetup> ParseLinuxI2cSetup(const std::string& option);

// Transfers map onto the adapter as follows:
//   write:  one message, sub-address then the data bytes (I2C_RDWR);
//   read:   the sub-address written, then count bytes read after a repeated
//           start (I2C_RDWR, two messages);
//   count 0: only the sub-address is written, for reads too.
// An adapter without plain I2C but with SMBus I2C-block transfers is driven
// with those, for at most 32 data bytes; longer transfers fail with -EMSGSIZE.
// Outcomes: a NAK (EREMOTEIO, ENXIO, EIO) is transfer status kTransferNak,
// a vanished adapter (ENODEV; ENOENT/ENXIO on open) is kTransferNoAdapter,
// both with call result 0; any other failure is the negated errno.
class TLinuxI2cTransport final : public ITransport {
public:
    explicit TLinuxI2cTransport(std::string devicePath, std::unique_ptr<IResetLine> reset = nullptr,
                                std::shared_ptr<IKernelInterface> kernel = SystemKernel());
    ~TLinuxI2cTransport() override;
    TLinuxI2cTransport(const TLinuxI2cTransport&) = delete;
    TLinuxI2cTransport& operator=(const TLinuxI2cTransport&) = delete;

    // Reopens the node on every query: 0 when it opens, 7 when it is gone.
    int GetConnectionStatus(std::int32_t& status) override;
    // Pulses the reset line; a successful no-op without one.
    int ResetPulse(std::string& text) override;
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override;
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                std::vector<std::uint8_t>& data, std::int32_t& status) override;
    std::string Describe() const override;

    const std::string& DevicePath() const { return devicePath; }
    bool HasResetLine() const { return reset != nullptr; }

private:
    int OpenNode();
    void CloseNode();
    int EnsureOpen();
    int SelectAddress(std::uint8_t address7);
    int Finish(int ioctlResult, std::int32_t& status);
    int Transfer(std::uint8_t address7, std::uint8_t subAddress, const std::uint8_t* out,
                 std::size_t outCount, std::uint8_t* in, std::size_t inCount, std::int32_t& status);

    std::string devicePath;
    std::unique_ptr<IResetLine> reset;
    std::shared_ptr<IKernelInterface> kernel;
    int fd = -1;
    unsigned long functions = 0;
    int selectedAddress = -1;   // the SMBus path's current I2C_SLAVE
};
