// The link as Tessavo runs it, for the programs that drive a transport
// inside the test machine: a view that records what the user would see,
// and waiting on kernel state.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/I2cunit.h"
#include "link/transports/LinuxI2cTransport.h"

namespace vm {

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline bool WaitFor(const std::function<bool()>& condition, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class RecordingView final : public ILinkView {
public:
    void SetStatusLabel(const std::string& text, std::uint32_t rgb) override {
        label = text;
        colour = rgb;
    }
    void ShowErrorWindow() override { ++errorWindows; }
    void SetUsbStatusPanel(const std::string& text) override { panel = text; }
    Answer AskQuestion(const std::string&, const std::string&) override { return Answer::No; }
    std::string Show() const { return "label \"" + label + "\", panel \"" + panel + "\""; }

    std::string label = "(none)";
    std::uint32_t colour = 0;
    std::string panel = "(none)";
    int errorWindows = 0;
};

// The link as Tessavo runs it: constructed with the transport, then
// connected (query and reset pulse) as at start-up.
struct Linked {
    explicit Linked(std::unique_ptr<TLinuxI2cTransport> t) : adapter(t.get()) {
        link.SetView(&view);
        link.Construct(std::move(t));
        link.ConnectUsb();
    }
    bool Write(std::uint8_t sub, const std::vector<std::uint8_t>& bytes, std::uint8_t device = 0x36) {
        link.WriteRegisterBytes(device, sub, static_cast<std::int32_t>(bytes.size()), bytes.data());
        return link.IsBusOk();
    }
    bool Read(std::uint8_t sub, std::vector<std::uint8_t>& bytes, std::uint8_t device = 0x36) {
        link.ReadRegisterBytes(device, sub, static_cast<std::int32_t>(bytes.size()), bytes.data());
        return link.IsBusOk();
    }
    void DeviceChange() {
        bool handled = false;
        link.HandleAppMessage({WM_DEVICECHANGE, DBT_DEVNODES_CHANGED}, handled);
    }
    TI2CLink link;
    RecordingView view;
    TLinuxI2cTransport* adapter;
};

inline std::unique_ptr<TLinuxI2cTransport> Node(const std::string& path) {
    return std::make_unique<TLinuxI2cTransport>(path);
}

inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return bytes;
}

}   // namespace vm
