// What the biquad designer's window tests share: the whole application on
// the simulated board, the channel-6 panel's messages silenced, an error box
// failing the test, and every hook a test replaces put back after it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "AppHarness.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"

class TDesignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Keep(TBiquadPanel::MessageReporter());
        TBiquadPanel::MessageReporter() = [](const QString&) {};
        Keep(rules::ErrorReporter());
        rules::ErrorReporter() = [](const QString& text) { ADD_FAILURE() << "error box: " << text.toStdString(); };
        harness = std::make_unique<TAppHarness>();
        ASSERT_TRUE(harness->Start()) << harness->StartError();
    }
    // The windows go first: they may still call a hook while closing.
    void TearDown() override {
        harness.reset();
        for (auto undo = restore.rbegin(); undo != restore.rend(); ++undo) (*undo)();
        restore.clear();
    }
    // Notes hook as it is now; TearDown puts it back. Before replacing it.
    template <typename THook>
    void Keep(THook& hook) {
        restore.emplace_back([&hook, saved = hook] { hook = saved; });
    }

    std::unique_ptr<TAppHarness> harness;

private:
    std::vector<std::function<void()>> restore;
};
