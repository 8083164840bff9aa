/*
 * Follows a device change event from the Qt queue through the installed filter to the link, which
 * asks its adapter for the connection state and reports the result to its view. The adapter and
 * the view are doubles: one has a plug to pull, the other keeps the last texts. An event is posted
 * first and takes effect when processEvents delivers it. The remaining tests cover a link with no
 * transport and the udev monitor, whose start may fail.
 */
#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/I2cunit.h"
#include "link/hotplug/AppMessageFilter.h"
#include "link/hotplug/DeviceChangeEvent.h"
#include "link/hotplug/UdevMonitor.h"

namespace {

// Unplugged is reported through status while the call itself still returns 0, and transfers always
// succeed, so plugged alone decides what the link sees.
class PluggableAdapter final : public ITransport {
public:
    int GetConnectionStatus(std::int32_t& status) override {
        ++queries;
        status = plugged ? transport::kConnected : transport::kNotConnected;
        return 0;
    }
    int ResetPulse(std::string&) override { return 0; }
    int WriteI2C(std::uint8_t, std::uint8_t, std::int32_t, const std::vector<std::uint8_t>&,
                 std::int32_t& status) override {
        status = transport::kTransferOk;
        return 0;
    }
    int ReadI2C(std::uint8_t, std::uint8_t, std::int32_t, std::vector<std::uint8_t>&, std::int32_t& status) override {
        status = transport::kTransferOk;
        return 0;
    }
    std::string Describe() const override { return "pluggable"; }

    bool plugged = true;
    int queries = 0;
};

class LabelView final : public ILinkView {
public:
    void SetStatusLabel(const std::string& text, std::uint32_t rgb) override { label = {text, rgb}; }
    void ShowErrorWindow() override {}
    void SetUsbStatusPanel(const std::string& text) override { panel = text; }
    Answer AskQuestion(const std::string&, const std::string&) override { return Answer::No; }
    std::pair<std::string, std::uint32_t> label;
    std::string panel;
};

TEST(HotplugHook, DeviceChangeEventsReachTheLink) {
    auto owned = std::make_unique<PluggableAdapter>();
    // Taken before the move: the link owns the adapter afterwards, and the test steers it through
    // this reference.
    PluggableAdapter& adapter = *owned;
    LabelView view;
    TI2CLink link;
    link.SetView(&view);
    link.Construct(std::move(owned));
    // Declared after link, so on an early exit the filter goes before the link it was given.
    std::unique_ptr<TAppMessageFilter> filter(InstallAppMessageFilter(link));
    ASSERT_NE(filter, nullptr);

    adapter.plugged = false;
    PostDeviceChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.panel, "Unable to Connect to USB");
    EXPECT_FALSE(link.IsUsbConnected());

    adapter.plugged = true;
    PostDeviceChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.label, std::make_pair(std::string("OK"), kRgbGreen));
    EXPECT_TRUE(link.IsUsbConnected());

    const int queries = adapter.queries;
    PostDeviceChange(0x8000);
    QCoreApplication::processEvents();
    EXPECT_EQ(adapter.queries, queries) << "only 'nodes changed' queries the adapter";

    filter.reset();
    PostDeviceChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(adapter.queries, queries) << "a removed hook hears nothing";
}

TEST(HotplugHook, NoHookWithoutATransport) {
    TI2CLink link;
    link.Construct(nullptr);
    EXPECT_EQ(InstallAppMessageFilter(link), nullptr);
}

TEST(HotplugHook, UdevMonitorFailsSoft) {
    TUdevMonitor monitor;
    // Either result is accepted, as udev may not be available; IsActive and a second Start must
    // agree with the first.
    const bool started = monitor.Start();
    EXPECT_EQ(monitor.IsActive(), started);
    EXPECT_EQ(monitor.Start(), started);
    QCoreApplication::processEvents();
}

}   // namespace
