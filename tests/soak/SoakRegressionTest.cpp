// Action lists the soak cut down from failing runs, replayed: each one
// failed before its fault was fixed.
#include <gtest/gtest.h>

#include <sstream>

#include "Soak.h"

namespace {
std::vector<TSoakAction> Actions(const char* text) {
    std::vector<TSoakAction> list;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto a = TSoakAction::Parse(line)) list.push_back(*a);
    return list;
}

void ExpectClean(const char* text) {
    const std::vector<TSoakAction> list = Actions(text);
    ASSERT_FALSE(list.empty());
    TSoak soak;
    const TSoakReport r = soak.Replay(list);
    EXPECT_EQ(r.actions, static_cast<long>(list.size()));
    for (const TSoakFailure& f : r.failures) ADD_FAILURE() << f.check << " after action " << f.action << ": " << f.detail;
}
}  // namespace

TEST(SoakActions, DescribeAndParseRoundTrip) {
    const TSoakAction a{TSoakAction::Kind::Item, "CaptureForm/CaptureTable", 3 * 1024 + 2, 18446744073709551615ull};
    const auto b = TSoakAction::Parse(a.Describe());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, a.kind);
    EXPECT_EQ(b->target, a.target);
    EXPECT_EQ(b->value, a.value);
    EXPECT_EQ(b->seed, a.seed);
    EXPECT_FALSE(TSoakAction::Parse("jump 1 2 MainForm"));
}

// Qt's file dialog wrote its history to QtProject.conf under the user's
// configuration directory when it closed.
TEST(SoakRegression, FileDialogWritesNoSettingsFile) {
    ExpectClean(R"(
menu 0 16497249172590653085 MainForm/suiMainMenu1/Tool1/SelectBusCapture
click 0 7343469497275244040 MainForm/BusCaptureForm/CaptureSaveCsvButton
)");
}
