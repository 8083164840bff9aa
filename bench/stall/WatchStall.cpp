// The longest time Tessavo's event loop goes without turning, on the
// simulated board with a USB adapter's latency (sim,latency=3 unless
// --adapter says otherwise): during 10 s of the Register Map's watch, a File >
// Load of every register and a RESET. A 1 ms timer ticks throughout; a stall
// is the longest gap between two ticks, less the tick. Run it from an
// application directory holding the files of data/ (bench/stall.sh does).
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
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "link/forms/RegisterMapForm.h"
#include "link/transports/TransportFactory.h"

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
    TTessavo tessavo(std::move(options));
    tessavo.Show();
    const double startMs = startClock.nsecsElapsed() / 1e6;
    TStallProbe probe;
    RunUntil({}, 300);
    std::printf("adapter %s; start-up sequence %.0f ms (its busy window stands in for it)\n", adapter.c_str(), startMs);
    // The machine's own share: the same probe with nothing to do.
    probe.Reset();
    RunUntil({}, 3000);
    std::printf("Idle, 3 s:     longest stall %6.1f ms, %d gaps over 20 ms (the machine's scheduling, the reference)\n",
                probe.LongestStallMs(), probe.GapsOver(20));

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
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            d->selectFile(QDir::current().absoluteFilePath(QStringLiteral("QXA2740Init.cfg")));
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        }
    });
    answer.start(5);   // File > Load of the start-up file (every register)
    longOperation("File > Load:",
                  [&] { tessavo.MainForm()->findChild<QAction*>(QStringLiteral("ConfigFileL"))->trigger(); });
    answer.stop();
    longOperation("RESET:",
                  [&] { tessavo.MainForm()->findChild<QPushButton*>(QStringLiteral("RESETsuiButton"))->click(); });
    return 0;
}
