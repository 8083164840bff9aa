// The narrow face of the adapter link that the register image relies on.
#pragma once
#include <cstdint>

class IRegisterBus {
public:
    virtual ~IRegisterBus() = default;
    // One I2C write of count bytes to sub-address subAddress of the device at
    // deviceAddress (8-bit form). The outcome shows only in IsBusOk().
    virtual void WriteRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                                    const std::uint8_t* bytes) = 0;
    // One I2C read of count bytes into buffer (which holds at least count bytes).
    virtual void ReadRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                                   std::uint8_t* buffer) = 0;
    // Whether the bus has been error-free since the link was last reset.
    virtual bool IsBusOk() const = 0;
};
