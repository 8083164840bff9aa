// What the Register Map window needs from the program around it: the
// register image, the adapter link with the chip's device address, and the
// display refresh that makes the panels follow the image.
#pragma once
#include <cstdint>

class IRegisterBus;
class TConfigDataUnit;
struct TChipDescription;

class IRegisterMapHost {
public:
    virtual ~IRegisterMapHost() = default;
    virtual TConfigDataUnit& RegisterImage() = 0;
    virtual IRegisterBus& RegisterBus() = 0;
    virtual std::uint8_t GetDeviceAddress() = 0;
    // Sets every control of the main window from the register image.
    virtual void RefreshDisplay() = 0;
    // What the registers' bits mean; null when no description could be
    // read (the window then shows bytes only).
    virtual const TChipDescription* ChipDescription() const { return nullptr; }
};
