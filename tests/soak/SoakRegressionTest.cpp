// Action lists the soak cut down from failing runs, replayed: each one
// failed before its fault was fixed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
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

// A seed is a sequence: two runs of one seed perform the same actions. They
// once parted near action 1288 of this seed, when a line edit's clear
// button, which fades in on a timer, was among the controls to pick from;
// that depends on the clock, so this run catches it only some of the time.
TEST(SoakReplay, OneSeedOneSequence) {
    qputenv("TESSAVO_SOAK_TRACE", QByteArray("1"));
    auto traceOf = [](std::uint64_t seed, long actions) {
        TSoak soak;
        testing::internal::CaptureStderr();
        const TSoakReport r = soak.Run(seed, actions);
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.failures.empty());
        return trace;
    };
    const std::string first = traceOf(20261214, 1400);
    const std::string second = traceOf(20261214, 1400);
    qunsetenv("TESSAVO_SOAK_TRACE");
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 1400);
    EXPECT_TRUE(first == second) << "the second run went another way";
}
