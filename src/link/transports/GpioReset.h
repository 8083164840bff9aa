// The chip's reset on a GPIO line, driven through the GPIO character device.
#pragma once
#include <string>

#include "link/transports/KernelInterface.h"

class TGpiodResetLine final : public IResetLine {
public:
    // chipName as the character device is called, e.g. "gpiochip0".
    TGpiodResetLine(std::string chipName, unsigned lineOffset);
    // Requests the line as an output, holds it low ~1 ms, drives it high and
    // releases it. 0, or -errno when the chip or line cannot be had.
    int Pulse() override;
    std::string Describe() const override;

private:
    std::string chipName;
    unsigned lineOffset;
};
