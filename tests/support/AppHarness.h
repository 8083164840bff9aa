// Runs the whole application in-process on the simulated board, headless:
// finds controls by objectName, clicks them, and reads the board's record
// of bus transactions.
#pragma once
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "core/forms/DeferredControls.h"
#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"

struct THarnessOptions {
    bool copyMap = true;        // put QXA2740.addr in the application directory
    bool copyInitFile = true;   // put QXA2740Init.cfg there
    bool copyEqFiles = true;    // put the sample *.EQ2740 files there
    // Values the simulated chip holds after every reset, start-up's included.
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> powerUp;
    // Time the simulated board takes per transfer, as --adapter sim,latency=MS.
    std::chrono::nanoseconds latency{0};
    std::function<void(TSimulatedBoard&)> prepareBoard;   // before start-up
    std::function<void(const QString& dir)> prepareDir;   // extra files
    // Tools > Watch the Chip on from the start (off: exact bus traces stay exact).
    bool watchChip = false;
    // Another adapter than the simulated board (Board() is then unusable).
    std::function<std::unique_ptr<ITransport>()> transport;
};

class TAppHarness {
public:
    explicit TAppHarness(THarnessOptions options = {});
    ~TAppHarness();

    // Builds the application (runs the start-up sequence). Returns false and
    // keeps the error text when start-up threw.
    bool Start();
    void Stop();   // destroys the application (shutdown order)

    TTessavo& App() { return *app; }
    TMainForm& Main() { return *app->MainForm(); }
    TSimulatedBoard& Board() { return *board; }
    TConfigDataUnit& Image() { return Main().ConfigData(); }
    const QString& Dir() const { return dirPath; }
    const std::string& StartError() const { return startError; }

    // Any widget or action of any window by objectName; with `window`, only
    // inside the top-level window of that objectName (two windows have a Label1).
    // Windows whose controls wait for their first show are made whole first.
    template <typename T = QWidget>
    T* Find(const QString& name, const QString& window = {}) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!window.isEmpty() && top->objectName() != window) continue;
            if (top->objectName() == name)
                if (auto* t = qobject_cast<T*>(top)) return t;
            if (auto* t = top->findChild<T*>(name)) return t;
        }
        return TDeferredControls::MakeAll() ? Find<T>(name, window) : nullptr;
    }
    template <typename T = QWidget>
    T& Get(const QString& name, const QString& window = {}) const {
        T* t = Find<T>(name, window);
        if (!t) throw std::runtime_error("no control " + name.toStdString());
        return *t;
    }
    // Clicks a button or triggers an action; false when there is no such control.
    bool Click(const QString& name);
    QString Text(const QString& labelName) const;
    // The font colour a label was given, as "#rrggbb" (empty when none).
    QString Colour(const QString& labelName) const;

    std::vector<TBusTransaction> Writes() const;
    // Every transaction since the last ClearRecord, reset pulses included.
    std::vector<TBusTransaction> Record() const;
    void ClearRecord();
    // Sub-address and bytes of each write, "07:60" or "06:c1", for exact comparisons.
    std::vector<std::string> WriteList() const;
    // Sub-addresses of the reads.
    std::vector<int> ReadList() const;
    std::vector<std::string> Journal() const { return journal; }
    static void Pump();   // processes posted events

private:
    THarnessOptions options;
    QTemporaryDir tempDir;
    QString dirPath;
    QString savedCwd;
    TSimulatedBoard* board = nullptr;
    std::unique_ptr<TTessavo> app;
    std::string startError;
    std::vector<std::string> journal;
};
