#include "link/transports/TransportFactory.h"

#include <string_view>

#include "link/sim/SimulatedBoard.h"
#include "link/transports/GpioReset.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/sim/StatefulBoard.h"

std::unique_ptr<ITransport> CreateTransport(const std::string& option, std::string& error) {
    error.clear();
    if (option.empty() || option == "sim") return std::make_unique<TSimulatedBoard>();
    constexpr std::string_view kSimState = "sim,state=";
    if (option.size() > kSimState.size() && option.starts_with(kSimState))
        return TStatefulBoard::Open(option.substr(kSimState.size()), error);
    if (const auto parsed = ParseLinuxI2cSetup(option)) {
        std::unique_ptr<IResetLine> reset;
        if (!parsed->gpioChip.empty())
            reset = std::make_unique<TGpiodResetLine>(parsed->gpioChip, parsed->gpioLine);
        if (!parsed->adapterName.empty()) return TLinuxI2cTransport::Named(parsed->adapterName, std::move(reset));
        return std::make_unique<TLinuxI2cTransport>(parsed->devicePath, std::move(reset));
    }
    error = "unknown adapter '" + option + "': use sim, sim,state=FILE, /dev/i2c-N or name=ADAPTER, each optionally with ,reset=gpiochipN:LINE";
    return nullptr;
}
