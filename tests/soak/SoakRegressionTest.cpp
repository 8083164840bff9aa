// Action lists the soak cut down from failing runs, replayed: each one
// failed before its fault was fixed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <sstream>

#include "Soak.h"
#include "TreeWatch.h"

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
    for (const TSoakFailure& f : r.failures)
        ADD_FAILURE() << f.check << " after action " << f.action << ": " << f.detail;
}
}   // namespace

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
        // The actions only: Qt's own warnings ("This plugin does not
        // support ...") come with windows that show when an operation
        // outlasts 200 ms, which the clock decides.
        std::istringstream captured(testing::internal::GetCapturedStderr());
        std::string trace;
        for (std::string line; std::getline(captured, line);)
            if (line.starts_with("  ") || line.starts_with("- ")) trace += line + '\n';
        EXPECT_TRUE(r.failures.empty()) << (r.failures.empty()
                                                ? std::string()
                                                : r.failures.front().check + ": " + r.failures.front().detail);
        return trace;
    };
    const std::string first = traceOf(20261214, 1400);
    const std::string second = traceOf(20261214, 1400);
    qunsetenv("TESSAVO_SOAK_TRACE");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1400);   // one line an action
    EXPECT_TRUE(first == second) << "the second run went another way";
}

// The sandbox check looks only where the kernel saw a change: files made,
// written, renamed and removed, in directories made after the watch began,
// and nothing from the skipped tree.
TEST(SoakSandbox, TreeWatchSeesEveryChangeOutsideTheSkippedTree) {
    QTemporaryDir dir;
    const QString r = dir.path();
    QDir(r).mkpath(QStringLiteral("home/.config"));
    QDir(r).mkpath(QStringLiteral("app"));
    auto write = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("x");
    };
    write(r + "/home/.config/kept");
    TTreeWatch watch(r, {r + "/app"});
    bool overflowed = true;
    EXPECT_TRUE(watch.Changed(overflowed).empty());
    EXPECT_FALSE(overflowed);

    write(r + "/app/inside");
    QDir(r).mkpath(QStringLiteral("app/deeper"));
    EXPECT_TRUE(watch.Changed(overflowed).empty());

    write(r + "/home/.config/kept");
    QDir(r).mkpath(QStringLiteral("home/new/deeper"));
    write(r + "/home/new/deeper/file");
    QFile::rename(r + "/home/.config/kept", r + "/home/moved");
    const std::set<QString> changed = watch.Changed(overflowed);
    for (const char* p :
         {"/home/.config/kept", "/home/moved", "/home/new", "/home/new/deeper", "/home/new/deeper/file"})
        EXPECT_TRUE(changed.count(r + p)) << p;

    write(r + "/home/new/deeper/file");   // watched from the moment it was seen
    QFile::remove(r + "/home/moved");
    EXPECT_EQ(watch.Changed(overflowed), (std::set<QString>{r + "/home/new/deeper/file", r + "/home/moved"}));
}
