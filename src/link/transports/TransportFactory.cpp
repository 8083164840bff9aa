#include "link/transports/TransportFactory.h"

#include "link/sim/SimulatedBoard.h"
#include "link/transports/GpioReset.h"
#include "link/transports/LinuxI2cTransport.h"

std::unique_ptr<ITransport> CreateTransport(const std::string& option, std::string& error) {
    error.clear();
    if (option.empty() || option == "sim") return std::make_unique<TSimulatedBoard>();
    if (const auto parsed = ParseLinuxI2cSetup(option)) {
        std::unique_ptr<IResetLine> reset;
        if (!parsed->gpioChip.empty())
            reset = std::make_unique<TGpiodResetLine>(parsed->gpioChip, parsed->gpioLine);
        if (!parsed->adapterName.empty()) return TLinuxI2cTransport::Named(parsed->adapterName, std::move(reset));
        return std::make_unique<TLinuxI2cTransport>(parsed->devicePath, std::move(reset));
    }
    error = "unknown adapter '" + option + "': use sim, /dev/i2c-N or name=ADAPTER, each optionally with ,reset=gpiochipN:LINE";
    return nullptr;
}
