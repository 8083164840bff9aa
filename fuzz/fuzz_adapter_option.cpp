// The --adapter option: whatever text a user types, the parser either
// refuses it or gives a setup that, written out again, reads back the same;
// the factory answers every refused text with a message, never a transport.
#include <string>

#include "FuzzSupport.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/transports/TransportFactory.h"

namespace {

FUZZ_ORACLE bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

FUZZ_ORACLE std::string OptionText(const TLinuxI2cSetup& setup) {
    std::string text = setup.selector             ? setup.selector->Form()
                       : setup.devicePath.empty() ? "name=" + setup.adapterName
                                                  : setup.devicePath;
    if (!setup.gpioChip.empty()) text += ",reset=" + setup.gpioChip + ":" + std::to_string(setup.gpioLine);
    return text;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string option(reinterpret_cast<const char*>(data), size);
    const auto setup = ParseLinuxI2cSetup(option);
    if (setup) {
        // Exactly one of the ways to name the adapter.
        FUZZ_CHECK(!setup->devicePath.empty() + !setup->adapterName.empty() + setup->selector.has_value() == 1);
        if (setup->selector) {
            FUZZ_CHECK(!setup->selector->value.empty());
            if (setup->selector->key == TAdapterSelector::Key::UsbPath)
                FUZZ_CHECK(IsUsbPortPath(setup->selector->value));
        }
        if (!setup->devicePath.empty()) {
            FUZZ_CHECK(setup->devicePath.rfind("/dev/i2c-", 0) == 0);
            FUZZ_CHECK(AllDigits(setup->devicePath.substr(9)));
        }
        if (!setup->gpioChip.empty()) {
            FUZZ_CHECK(setup->gpioChip.rfind("gpiochip", 0) == 0);
            FUZZ_CHECK(AllDigits(setup->gpioChip.substr(8)));
        }
        const auto again = ParseLinuxI2cSetup(OptionText(*setup));
        FUZZ_CHECK(again);
        FUZZ_CHECK(again->devicePath == setup->devicePath && again->adapterName == setup->adapterName &&
                   again->selector == setup->selector && again->gpioChip == setup->gpioChip &&
                   again->gpioLine == setup->gpioLine);
        return 0;
    }
    // The factory would open a state file or a device for the other forms;
    // what is left must be refused with a message.
    if (option.empty() || option == "sim" || option.rfind("sim,state=", 0) == 0) return 0;
    if (option.rfind("sim,", 0) == 0) {
        // The simulated board with a latency: a board or a message, never
        // both; a state= anywhere in it would open a file.
        if (option.find("state=") != std::string::npos) return 0;
        std::string error;
        const auto transport = CreateTransport(option, error);
        FUZZ_CHECK(static_cast<bool>(transport) == error.empty());
        return 0;
    }
    std::string error;
    const auto transport = CreateTransport(option, error);
    FUZZ_CHECK(!transport);
    FUZZ_CHECK(!error.empty());
    return 0;
}
