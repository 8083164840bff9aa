// Where every transfer takes the chip's I2C device address from (8-bit form).
// The register console supplies it; until the console exists, the default.
#pragma once
#include <cstdint>

inline constexpr std::uint8_t kDefaultDeviceAddress = 0x36;

class IDeviceAddressSource {
public:
    virtual ~IDeviceAddressSource() = default;
    virtual std::uint8_t GetDeviceAddress() = 0;
};

class TDefaultDeviceAddress final : public IDeviceAddressSource {
public:
    std::uint8_t GetDeviceAddress() override { return kDefaultDeviceAddress; }
};
