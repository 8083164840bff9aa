// The longest time Tessavo's event loop goes without turning, on the
// simulated board with a USB adapter's latency (sim,latency=3 unless
// --adapter says otherwise): during the start-up read, 10 s of Watch the
// Chip, 10 s of the Register Map's watch, a File > Load of every register, a
// RESET, the undo and redo of a Load and a Change History jump; then the cost
// of 1,000 undos with the Change History window closed and open. A 1 ms
// timer ticks throughout; a stall is the longest gap between two ticks, less
// the tick. Run it from an application directory holding the files of data/
// (bench/stall.sh does).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ChangeHistory.h"
#include "app/ChangeHistoryForm.h"
#include "app/ChipWatchTimer.h"
#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "core/Lifecycle.h"
#include "link/forms/RegisterMapForm.h"
#include "link/transports/TransportFactory.h"
#include "model/ChipWatch.h"
#include "model/SafeFileWriter.h"

namespace {

// Ticks every millisecond and keeps the longest gap since the last Reset.
class TStallProbe {
public:
    TStallProbe() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            gaps.push_back(now - last);
            last = now;
            ++ticks;
        });
        timer.setTimerType(Qt::PreciseTimer);
        clock.start();
        timer.start(1);
    }
    void Reset() {
        last = clock.nsecsElapsed();
        longest = 0;
        ticks = 0;
        gaps.clear();
    }
    // The machine's scheduler shows in the longest gap; how often a gap
    // passes 20 ms tells the program's stalls from its outliers.
    int GapsOver(double ms) const {
        return static_cast<int>(std::count_if(gaps.begin(), gaps.end(), [ms](qint64 g) { return g > ms * 1e6; }));
    }
    double LongestStallMs() const { return std::max<qint64>(0, longest - 1000000) / 1e6; }
    long Ticks() const { return ticks; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    long ticks = 0;
    std::vector<qint64> gaps;
};

// Runs the event loop until done() holds (checked every millisecond) or ms pass.
double RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((done && done()) || clock.elapsed() >= ms) loop.quit();
    });
    check.start(1);
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}

}   // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // each figure as it comes
    std::string adapter = "sim,latency=3";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--adapter") adapter = argv[i + 1];
    TApplication application(argc, argv);
    std::string error;
    TTessavoOptions options;
    options.transport = CreateTransport(adapter, error);
    if (!options.transport) {
        std::fprintf(stderr, "watch_stall: %s\n", error.c_str());
        return 2;
    }
    options.watchHotplug = false;
    QElapsedTimer startClock;
    startClock.start();
    // The start-up read runs inside the construction: the probe ticks from
    // the WORKING window's showing (InitForm's creation) to its end.
    TStallProbe probe;
    double startupStall = -1;
    double startupReadMs = 0;
    QElapsedTimer readClock;
    lifecycle::Recorder() = [&](const std::string& event) {
        if (event == "create InitForm") {
            probe.Reset();
            readClock.start();
        } else if (event == "create ConfigCompareForm") {
            startupStall = probe.LongestStallMs();
            startupReadMs = readClock.nsecsElapsed() / 1e6;
        }
    };
    TTessavo tessavo(std::move(options));
    lifecycle::Recorder() = nullptr;
    tessavo.Show();
    const double startMs = startClock.nsecsElapsed() / 1e6;
    RunUntil({}, 300);
    std::printf("adapter %s; start-up sequence %.0f ms\n", adapter.c_str(), startMs);
    std::printf("Start-up read: longest stall %6.1f ms; took %.0f ms\n", startupStall, startupReadMs);
    // The machine's own share: the same probe with nothing to do.
    tessavo.ChipWatch().SetOn(false);
    probe.Reset();
    RunUntil({}, 3000);
    std::printf("Idle, 3 s:     longest stall %6.1f ms, %d gaps over 20 ms (the machine's scheduling, the reference)\n",
                probe.LongestStallMs(), probe.GapsOver(20));

    // Watch the Chip as users have it: one register at a time.
    tessavo.ChipWatch().SetOn(true);
    const std::uint64_t readsBefore = tessavo.ChipWatch().Watch().Reads();
    probe.Reset();
    RunUntil({}, 10000);
    const std::uint64_t reads = tessavo.ChipWatch().Watch().Reads() - readsBefore;
    std::printf("Watch the Chip, 10 s: longest stall %6.1f ms, %d gaps over 20 ms, %llu reads (a pass is %zu)\n",
                probe.LongestStallMs(), probe.GapsOver(20), static_cast<unsigned long long>(reads),
                tessavo.ChipWatch().Watch().WatchedCount());

    // The watch at its shortest interval, so that passes follow each other.
    tessavo.ShowRegisterMap();
    TRegisterMapForm* map = tessavo.RegisterMapForm();
    map->findChild<QSpinBox*>(QStringLiteral("RegisterMapIntervalSpin"))->setValue(50);
    RunUntil({}, 200);
    probe.Reset();
    int passes = 0;
    auto* status = map->findChild<QLabel*>(QStringLiteral("RegisterMapStatusLabel"));
    QString lastStatus;
    QTimer count;
    QObject::connect(&count, &QTimer::timeout, [&] {
        if (status->text() != lastStatus && status->text().startsWith(QStringLiteral("Chip read"))) ++passes;
        lastStatus = status->text();
    });
    count.start(1);
    QTimer::singleShot(0, [&] { map->findChild<QPushButton*>(QStringLiteral("RegisterMapWatchButton"))->click(); });
    RunUntil({}, 10000);
    map->findChild<QPushButton*>(QStringLiteral("RegisterMapWatchButton"))->click();
    count.stop();
    std::printf("Watch, 10 s:   longest stall %6.1f ms, %d gaps over 20 ms, %d passes (%s)\n", probe.LongestStallMs(),
                probe.GapsOver(20), passes, qPrintable(lastStatus));
    map->close();

    // A long operation started from the event loop; the busy window's
    // appearance splits its stall into the wait before the window and after.
    auto longOperation = [&](const char* name, const std::function<void()>& start) {
        RunUntil({}, 200);
        probe.Reset();
        QElapsedTimer clock;
        bool running = true;
        double stallBeforeWindow = -1;
        QTimer watchBusy;
        QObject::connect(&watchBusy, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("BusyWindow") && w->isVisible() && stallBeforeWindow < 0) {
                    stallBeforeWindow = probe.LongestStallMs();
                    probe.Reset();
                }
        });
        watchBusy.start(1);
        QTimer::singleShot(0, [&] {
            clock.start();
            start();
            running = false;
        });
        RunUntil([&] { return !running; }, 60000);
        if (stallBeforeWindow < 0)
            std::printf("%-14s longest stall %6.1f ms, took %.0f ms, no busy window\n", name, probe.LongestStallMs(),
                        clock.nsecsElapsed() / 1e6);
        else
            std::printf(
                "%-14s longest stall %6.1f ms before the busy window, %6.1f ms after it (%d gaps over 20 ms); "
                "took %.0f ms\n",
                name, stallBeforeWindow, probe.LongestStallMs(), probe.GapsOver(20), clock.nsecsElapsed() / 1e6);
    };
    QString loadFile = QStringLiteral("QXA2740Init.cfg");
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // selectFile leaves the name box alone while it has the focus.
            if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
            d->selectFile(QDir::current().absoluteFilePath(loadFile));
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        }
    });
    answer.start(5);   // File > Load of the start-up file (every register)
    longOperation("File > Load:",
                  [&] { tessavo.MainForm()->findChild<QAction*>(QStringLiteral("ConfigFileL"))->trigger(); });
    answer.stop();
    longOperation("RESET:",
                  [&] { tessavo.MainForm()->findChild<QPushButton*>(QStringLiteral("RESETsuiButton"))->click(); });

    // A Load of a file that changes every register the files hold (each
    // byte one up from the image's), after the RESET emptied the history:
    // one step of every register it changed.
    TChangeHistory& history = tessavo.History();
    {
        std::ostringstream text;
        tessavo.MainForm()->ConfigData().WriteConfigStream(text);
        std::istringstream in(text.str());
        TSafeFileWriter changed;
        if (!changed.Open("Changed.cfg")) {
            std::fprintf(stderr, "watch_stall: cannot write Changed.cfg: %s\n", changed.Failure().c_str());
            return 1;
        }
        for (std::string line; std::getline(in, line);) {
            // "X07 30 \r": the bytes after the sub-address, each one up.
            if (line.size() > 4 && line[0] == 'X') {
                std::istringstream fields(line.substr(4));
                std::string out = line.substr(0, 4);
                for (std::string byte; fields >> byte;) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x", (std::stoi(byte, nullptr, 16) + 1) & 0xFF);
                    out += std::string(hex) + ' ';
                }
                line = out + '\r';
            }
            changed.Stream() << line << '\n';
        }
        if (!changed.Commit()) {
            std::fprintf(stderr, "watch_stall: cannot write Changed.cfg: %s\n", changed.Failure().c_str());
            return 1;
        }
    }
    loadFile = QStringLiteral("Changed.cfg");
    answer.start(5);
    longOperation("File > Load:",
                  [&] { tessavo.MainForm()->findChild<QAction*>(QStringLiteral("ConfigFileL"))->trigger(); });
    answer.stop();
    const std::size_t loadRegisters = history.Stack().count() > 0 ? history.StepAt(0).changes.size() : 0;
    std::printf("               (the Load is one step of %zu registers)\n", loadRegisters);
    longOperation("Undo of it:", [&] { history.UndoAction()->trigger(); });
    longOperation("Redo of it:", [&] { history.RedoAction()->trigger(); });
    // Ten more steps, then a jump from the last back to the start and forth.
    auto* mute = tessavo.MainForm()->findChild<QAbstractButton*>(QStringLiteral("Ch1VMuteCheckBox"));
    for (int i = 0; i < 10; ++i) mute->click();
    history.ShowWindow();
    RunUntil({}, 200);
    longOperation("History jump:", [&] { history.GoTo(0); });
    longOperation("Jump back:", [&] { history.GoTo(history.Stack().count()); });

    // What one undo costs with the Change History window closed and open,
    // over a history of 1,000 steps.
    history.Window()->close();
    history.Clear();
    for (int i = 0; i < kMaxChangeSteps; ++i) mute->click();
    auto undoAll = [&](const char* name) {
        QElapsedTimer clock;
        clock.start();
        int undone = 0;
        while (history.Stack().canUndo()) {
            history.UndoAction()->trigger();
            ++undone;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        std::printf("%d undos, %s: %.0f ms, %.2f ms each\n", undone, name, ms, ms / std::max(1, undone));
        while (history.Stack().canRedo()) history.RedoAction()->trigger();
    };
    undoAll("Change History closed");
    history.ShowWindow();
    RunUntil({}, 200);
    undoAll("Change History open");
    return 0;
}
