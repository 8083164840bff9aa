/*
 * Turns the text of an adapter option into a transport, trying the simulated board first and the
 * Linux I2C device second. The simulator's parser has three outcomes: a setup, null with error
 * empty (not its form) and null with a reason (its form, bad value); CreateTransport goes on to
 * the I2C forms after the second alone. An option that neither parser takes ends in
 * AdapterOptionRefusal. SimStateFile runs the same simulator parser, so both agree on which
 * options name a state file.
 */
#include "link/transports/TransportFactory.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>

#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/AdapterForms.h"
#include "link/transports/GpioReset.h"
#include "link/transports/LinuxI2cTransport.h"

namespace {

constexpr double kMaxLatencyMs = 1000.0;

struct TSimSetup {
    std::string stateFile;   // empty: a board that lasts one run
    std::chrono::nanoseconds latency{0};
};

// "3", "0.5": milliseconds, "." as the decimal point whatever the locale.
bool ParseLatency(std::string_view text, std::chrono::nanoseconds& latency, std::string& error) {
    double ms = -1.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms, std::chars_format::fixed);
    // The end test refuses trailing text: "3ms" stops at the m, and "1e2" at the e, since the
    // fixed format takes no exponent. from_chars also reads "inf" and "nan"; a NaN would pass both
    // range comparisons, hence isfinite.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(ms) || ms < 0.0 ||
        ms > kMaxLatencyMs) {
        error = "bad latency '" + std::string(text) + "': milliseconds per transfer from 0 to 1000, such as 3 or 0.5";
        return false;
    }
    // 0.5 ms becomes 500000 ns; rounding keeps a decimal with no exact double from losing a
    // nanosecond.
    latency = std::chrono::nanoseconds(std::llround(ms * 1e6));
    return true;
}

// "sim" followed by ",state=FILE" and ",latency=MS" in either order. A part
// that names neither continues the state file's name, so a name may hold
// commas. Null with error empty when the option is not one of these forms,
// null with the reason when it is one with a bad value.
std::optional<TSimSetup> ParseSimSetup(std::string_view option, std::string& error) {
    if (option.empty() || option == "sim") return TSimSetup{};
    if (!option.starts_with("sim,")) return std::nullopt;
    constexpr std::string_view kState = "state=", kLatency = "latency=";
    TSimSetup setup;
    // inState is true while the last option read was state=, so "sim,state=a,b.bin,latency=3"
    // gives the file "a,b.bin" and 3 ms. Once latency= has been read, an unknown part no longer
    // joins the name.
    bool stateSeen = false, latencySeen = false, inState = false;
    std::string_view rest = option.substr(4);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        if (part.starts_with(kLatency)) {
            if (latencySeen) {
                error = "latency given twice in '" + std::string(option) + "'";
                return std::nullopt;
            }
            if (!ParseLatency(part.substr(kLatency.size()), setup.latency, error)) return std::nullopt;
            latencySeen = true;
            inState = false;
        } else if (part.starts_with(kState)) {
            if (stateSeen) {
                error = "state given twice in '" + std::string(option) + "'";
                return std::nullopt;
            }
            setup.stateFile = part.substr(kState.size());
            stateSeen = inState = true;
        } else if (inState) {
            setup.stateFile += ',';
            setup.stateFile += part;
        } else {
            return std::nullopt;
        }
        // Tested after the part is used, so the empty part behind a final comma counts too:
        // "sim,state=a," names the file "a,".
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (stateSeen && setup.stateFile.empty()) return std::nullopt;
    return setup;
}

}   // namespace

std::unique_ptr<ITransport> CreateTransport(const std::string& option, std::string& error,
                                            std::shared_ptr<IAdapterDirectory> directory) {
    // Must start empty: below, a text in error is what tells a bad simulator value from an option
    // of another form.
    error.clear();
    if (const auto sim = ParseSimSetup(option, error)) {
        std::unique_ptr<TSimulatedBoard> board;
        if (sim->stateFile.empty())
            board = std::make_unique<TSimulatedBoard>();
        else
            board = TStatefulBoard::Open(sim->stateFile, error);
        if (board) board->SetLatency(sim->latency);
        return board;
    }
    if (!error.empty()) return nullptr;
    if (const auto parsed = ParseLinuxI2cSetup(option)) {
        std::unique_ptr<IResetLine> reset;
        // The line stays null when the option names no GPIO chip. One of the three returns below
        // takes it over.
        if (!parsed->gpioChip.empty()) reset = std::make_unique<TGpiodResetLine>(parsed->gpioChip, parsed->gpioLine);
        if (parsed->selector)
            return TLinuxI2cTransport::Selected(*parsed->selector, std::move(directory), std::move(reset));
        if (!parsed->adapterName.empty()) return TLinuxI2cTransport::Named(parsed->adapterName, std::move(reset));
        return std::make_unique<TLinuxI2cTransport>(parsed->devicePath, std::move(reset));
    }
    error = AdapterOptionRefusal(option);
    return nullptr;
}

// Without a reset suffix rfind gives npos and head is the whole option. With "usb=1-1.3,reset=x"
// head is "usb=1-1.3", a good path, so the refusal falls through to the list of forms.
std::string AdapterOptionRefusal(const std::string& option) {
    // The forms whose value was wrong get their own reason; a bad reset
    // suffix or an unknown word the list of forms.
    const std::string_view head = std::string_view(option).substr(0, option.rfind(",reset="));
    if (head.starts_with("usb=") && !IsUsbPortPath(std::string(head.substr(4))))
        return "bad USB port path '" + std::string(head.substr(4)) +
               "': numbers joined by - and ., as sysfs names the port (such as 1-1.3; tessavo-cli adapters lists them)";
    if (head == "serial=" || option == "serial=") return "serial= needs the adapter's USB serial number";
    if (head == "name=" || option == "name=") return "name= needs the adapter's name, or a part of it";
    return "unknown adapter '" + option + "': use " + AdapterFormsInline();
}

// Parses the option without opening the file; the parser's reason for a refusal is dropped.
std::string SimStateFile(const std::string& option) {
    std::string error;
    const auto sim = ParseSimSetup(option, error);
    return sim ? sim->stateFile : std::string();
}
