// The adapter as the link sees it: exactly four operations.
//
// Every operation returns a call result: negative when the call itself
// failed, 0 (or any non-negative value) when it ran. Status values:
//   connection status: 0 = adapter connected, 7 = adapter not connected,
//                      anything else = no news;
//   transfer status:   0 or 6 = success, anything else = failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace transport {
inline constexpr std::int32_t kConnected = 0;
inline constexpr std::int32_t kNotConnected = 7;
inline constexpr std::int32_t kTransferOk = 0;
inline constexpr std::int32_t kTransferOkAlt = 6;
inline constexpr std::int32_t kTransferNak = 1;     // device did not acknowledge
inline constexpr std::int32_t kTransferShort = 2;   // fewer bytes moved than asked for
inline constexpr std::int32_t kTransferNoAdapter = 7;
inline constexpr int kCallOk = 0;
inline constexpr int kCallFailed = -2147467259;   // generic failure (0x80004005)
inline bool TransferSucceeded(std::int32_t status) { return status == kTransferOk || status == kTransferOkAlt; }
}   // namespace transport

class ITransport {
public:
    virtual ~ITransport() = default;
    // Asks whether the adapter is there. status is only meaningful when the
    // call result is non-negative.
    virtual int GetConnectionStatus(std::int32_t& status) = 0;
    // Pulses the chip's reset line. text is informational and ignored by the link.
    virtual int ResetPulse(std::string& text) = 0;
    // Writes data (count bytes, data.size() == count) to subAddress of the
    // device at address7 (7-bit form).
    virtual int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                         const std::vector<std::uint8_t>& data, std::int32_t& status) = 0;
    // Reads count bytes from subAddress. data arrives holding count zero bytes;
    // the transport leaves the bytes it read in it (it may resize it).
    virtual int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                        std::vector<std::uint8_t>& data, std::int32_t& status) = 0;
    // Human-readable identity for the About box and error texts.
    virtual std::string Describe() const = 0;
    // The adapter's name as the status strip shows it: the kernel's name for
    // an adapter that has one. Describe() unless the transport knows better.
    virtual std::string Name() const { return Describe(); }
    // Lets go of the adapter (closes its device node) so that other programs
    // may use it; the next connection query takes it again.
    virtual void Release() {}
    // Why the last failed call failed, in words for the user, when the call
    // result alone would not tell them (no permission to open the adapter,
    // the address owned by a kernel driver); empty otherwise.
    virtual std::string Problem() const { return {}; }
};
