// A QXA2740 on a Linux i2c-dev adapter ("/dev/i2c-N", or an adapter found
// by its kernel name, its USB port or its USB serial number), optionally
// with the chip's reset on a GPIO line.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Transport.h"
#include "link/transports/AdapterDirectory.h"
#include "link/transports/KernelInterface.h"

struct TLinuxI2cSetup {
    std::string devicePath;                     // "/dev/i2c-N"; empty when the adapter is named
    std::string adapterName;                    // its kernel name, or a unique part of it
    std::optional<TAdapterSelector> selector;   // usb= or serial=
    std::string gpioChip;                       // "gpiochipX"; empty without a reset line
    unsigned gpioLine = 0;
};

// Accepts "/dev/i2c-N", "name=TEXT", "usb=PATH" (IsUsbPortPath) or
// "serial=TEXT" (TEXT not empty), each optionally followed by
// ",reset=gpiochipX:LINE" (decimal N, X, LINE). TEXT runs up to the last
// ",reset=", so a name or a serial number may itself hold commas.
std::optional<TLinuxI2cSetup> ParseLinuxI2cSetup(const std::string& option);

// The adapters the kernel lists (as i2cdetect -l does), by number.
struct TI2cAdapterEntry {
    unsigned number = 0;
    std::string name;
    std::string DevicePath() const { return "/dev/i2c-" + std::to_string(number); }
};
std::vector<TI2cAdapterEntry> ListI2cAdapters(IKernelInterface& kernel);

// Finds the adapter a name means: the one whose whole name it is, else the
// only one whose name contains it. 0 with the entry, -ENOENT when none
// matches, -ENOTUNIQ when several do (candidates then lists them).
int FindI2cAdapter(IKernelInterface& kernel, const std::string& name, TI2cAdapterEntry& found,
                   std::vector<TI2cAdapterEntry>* candidates = nullptr);
// The same over a list of adapters already read.
int MatchI2cAdapterName(const std::vector<TI2cAdapterEntry>& adapters, const std::string& name, TI2cAdapterEntry& found,
                        std::vector<TI2cAdapterEntry>* candidates = nullptr);

// Transfers map onto the adapter as follows:
//   write:  one message, sub-address then the data bytes (I2C_RDWR);
//   read:   the sub-address written, then count bytes read after a repeated
//           start (I2C_RDWR, two messages);
//   count 0: only the sub-address is written, for reads too.
// An adapter without plain I2C but with SMBus I2C-block transfers (the usual
// case for host controllers and i2c-stub) is driven with those, for at most
// 32 data bytes; longer transfers fail with -EMSGSIZE before the kernel.
// On both paths the device address is claimed with I2C_SLAVE first, and
// never forced: an address a kernel driver owns fails the call with -EBUSY.
//
// Every transfer first checks that the open descriptor is still the node
// the option names (same inode and device number): the kernel keeps a
// removed adapter usable through a held descriptor and finishes removing it
// only when the last one is closed, so a stale descriptor is closed at once.
//
// Outcomes, call result then transfer status:
//   success                                      0, kTransferOk
//   nobody answered (ENXIO, ENODEV, EREMOTEIO,
//     EIO) while the node is still there          0, kTransferNak
//   fewer bytes than asked for                    0, kTransferShort
//   the node is gone or replaced, before or
//     after the attempt; the descriptor closed    0, kTransferNoAdapter
//   anything else (EBUSY, EACCES, EOPNOTSUPP,
//     EAGAIN, ETIMEDOUT, EMSGSIZE, ...)           -errno, status untouched
class TLinuxI2cTransport final : public ITransport {
public:
    explicit TLinuxI2cTransport(std::string devicePath, std::unique_ptr<IResetLine> reset = nullptr,
                                std::shared_ptr<IKernelInterface> kernel = SystemKernel());
    // An adapter found by name, looked up again at every connection query.
    static std::unique_ptr<TLinuxI2cTransport> Named(std::string adapterName,
                                                     std::unique_ptr<IResetLine> reset = nullptr,
                                                     std::shared_ptr<IKernelInterface> kernel = SystemKernel());
    // An adapter found by its USB port or serial number in directory, looked
    // up again at every connection query as a named one is: none there is
    // status 7 (Problem() lists the adapters on USB), several fail the call
    // with -ENOTUNIQ (Problem() lists them).
    static std::unique_ptr<TLinuxI2cTransport> Selected(TAdapterSelector selector,
                                                        std::shared_ptr<IAdapterDirectory> directory,
                                                        std::unique_ptr<IResetLine> reset = nullptr,
                                                        std::shared_ptr<IKernelInterface> kernel = SystemKernel());
    ~TLinuxI2cTransport() override;
    TLinuxI2cTransport(const TLinuxI2cTransport&) = delete;
    TLinuxI2cTransport& operator=(const TLinuxI2cTransport&) = delete;

    // Closes the node and opens it afresh (finding a named or selected
    // adapter again): status 0 when it opens, 7 when it is not there (for a
    // name or a selector, Problem() then lists the adapters there are); a
    // node that is there but cannot be opened (EACCES) or an ambiguous name
    // or selector fails the call.
    int GetConnectionStatus(std::int32_t& status) override;
    // Pulses the reset line; a successful no-op without one.
    int ResetPulse(std::string& text) override;
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override;
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override;
    std::string Describe() const override;
    // The kernel's name of the adapter last opened (sysfs), else the name or
    // node it was given.
    std::string Name() const override;
    void Release() override { CloseNode(); }
    std::string Problem() const override { return problem; }

    const std::string& DevicePath() const { return devicePath; }
    const std::string& AdapterName() const { return adapterName; }
    const std::optional<TAdapterSelector>& Selector() const { return selector; }
    // The node in use, or last used: for a named adapter, where it was found.
    const std::string& NodePath() const { return nodePath; }
    bool IsOpen() const { return fd >= 0; }
    bool HasResetLine() const { return reset != nullptr; }

private:
    int Connect();
    int OpenNode();
    void CloseNode();
    bool StillOurs();
    void ReadKernelName();
    int SelectAddress(std::uint8_t address7);
    int Failed(int error, std::int32_t& status);
    int Transfer(std::uint8_t address7, std::uint8_t subAddress, const std::uint8_t* out, std::size_t outCount,
                 std::uint8_t* in, std::size_t inCount, std::int32_t& status);
    std::string OwnerOf(std::uint8_t address7);

    std::string devicePath;   // from the option; empty for a named adapter
    std::string adapterName;
    std::optional<TAdapterSelector> selector;
    std::shared_ptr<IAdapterDirectory> directory;
    std::string nodePath;
    std::string kernelName;   // of the node last opened, from sysfs
    std::unique_ptr<IResetLine> reset;
    std::shared_ptr<IKernelInterface> kernel;
    int fd = -1;
    TNodeIdentity identity;
    unsigned long functions = 0;
    int selectedAddress = -1;   // this descriptor's I2C_SLAVE
    std::string problem;
};
