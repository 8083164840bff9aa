// The soak as a program: `soak --seed S --actions N` runs N generated
// actions (a fresh seed when none is given), `soak --replay FILE` runs a
// recorded action list. Prints one summary line; a failure's actions are
// cut down and printed, ready to become a regression case.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "Soak.h"
#include "app/Application.h"

namespace {
// Returns 2 so that main can pass it straight on as the exit status, distinct from 0 for a run
// with no failures and 1 for a run with some.
int Usage() {
    std::fprintf(stderr,
                 "usage: soak [--seed S] [--actions N] [--no-cut] | --replay FILE\n"
                 "  TESSAVO_SOAK_SEED and TESSAVO_SOAK_ACTIONS set the same\n");
    return 2;
}

// Writes the failure's headline to stderr, then, when cut is set, hands the episode to CutDown
// together with the failed check, so the shorter list still breaks the same invariant and not just
// some other one.
void PrintFailure(TSoak& soak, const TSoakFailure& f, const std::vector<TSoakAction>& episode, bool cut) {
    std::cerr << "failure: " << f.check << " after action " << f.action << ": " << f.detail << "\n";
    if (!cut) return;
    const std::vector<TSoakAction> shortList = soak.CutDown(episode, f.check);
    // An empty result means the episode did not fail on replay. The recording of a very long
    // episode may lack its earliest actions, which is one way to get here.
    if (shortList.empty()) {
        std::cerr << "  (does not fail again when replayed alone; replay the whole run by its seed)\n";
        return;
    }
    std::cerr << "  cut down to " << shortList.size() << " actions:\n";
    for (const TSoakAction& a : shortList) std::cerr << "    " << a.Describe() << "\n";
}
}   // namespace

int main(int argc, char** argv) {
    // Has to happen before the application object is built, since Qt picks its platform plugin
    // then. A value already set wins, so the soak can be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::uint64_t seed = 0;
    bool seeded = false, cut = true;
    long actions = 2000;
    std::string replay;
    // The environment is read before the arguments, so --seed and --actions override it. A
    // variable that is set but empty counts as unset.
    if (const char* s = std::getenv("TESSAVO_SOAK_SEED"); s && *s) seed = std::strtoull(s, nullptr, 10), seeded = true;
    if (const char* s = std::getenv("TESSAVO_SOAK_ACTIONS"); s && *s) actions = std::strtol(s, nullptr, 10);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last without its value fails the bounds test, falls through the
        // whole chain and ends in Usage.
        if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10), seeded = true;
        else if (arg == "--actions" && i + 1 < argc)
            actions = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--replay" && i + 1 < argc)
            replay = argv[++i];
        else if (arg == "--no-cut")
            cut = false;
        else
            return Usage();
    }
    // The device yields 32 bits, and the clock count fills the upper half of the 64-bit seed.
    if (!seeded)
        seed = std::random_device{}() ^
               static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());

    TSoak soak;   // its sandbox's environment is in place before Qt reads any of it
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // The offscreen platform's notes on window calls it ignores.
        if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    TApplication app(argc, argv);
    TSoakReport report;
    // A replay takes precedence: seed and actions are not used on this path.
    if (!replay.empty()) {
        std::ifstream in(replay);
        std::vector<TSoakAction> list;
        for (std::string line; std::getline(in, line);)
            if (auto a = TSoakAction::Parse(line)) list.push_back(*a);
        // Lines that Parse rejects were dropped above, so the action indexes count parsed actions,
        // not lines of the file.
        report = soak.Replay(list);
        for (std::size_t i = 0; i < report.failures.size(); ++i)
            PrintFailure(soak, report.failures[i], report.failingEpisodes[i], false);
        std::printf("soak: %ld actions, %ld faults injected, replay of %s: %zu failures\n", report.actions,
                    report.faults, replay.c_str(), report.failures.size());
        return report.failures.empty() ? 0 : 1;
    }
    // Printed before the run starts, so the seed is known even if the process dies midway.
    std::fprintf(stderr, "soak: seed %llu, %ld actions (replay: --seed %llu --actions %ld)\n",
                 static_cast<unsigned long long>(seed), actions, static_cast<unsigned long long>(seed), actions);
    const auto started = std::chrono::steady_clock::now();
    report = soak.Run(seed, actions, [&](long done, long failures) {
        // Prints only on exact multiples: 20000 gives a line, 20001 does not.
        if (done % 10000 != 0) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "soak: %ld actions, %ld failures, %.0f s\n", done, failures, s);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // At most a few failures are cut down: each cut replays the run many times.
    for (std::size_t i = 0; i < report.failures.size(); ++i)
        PrintFailure(soak, report.failures[i], report.failingEpisodes[i], cut && i < 3);
    // The lower bound on seconds keeps the division from hitting zero. Timing goes to stderr,
    // which leaves stdout with just the summary line.
    std::fprintf(stderr, "soak: %.1f s, %.0f actions per second\n", seconds, report.actions / std::max(seconds, 1e-9));
    std::printf("soak: %ld actions, %ld faults injected, seed %llu: %zu failures\n", report.actions, report.faults,
                static_cast<unsigned long long>(seed), report.failures.size());
    return report.failures.empty() ? 0 : 1;
}
