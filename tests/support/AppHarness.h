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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"

struct THarnessOptions {
    bool copyMap = true;        // put QXA2740.addr in the application directory
    bool copyInitFile = true;   // put QXA2740Init.cfg there
    std::function<void(TSimulatedBoard&)> prepareBoard;   // before start-up
    std::function<void(const QString& dir)> prepareDir;   // extra files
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

    // Any widget or action of any window by objectName.
    template <typename T = QWidget>
    T* Find(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == name)
                if (auto* t = qobject_cast<T*>(top)) return t;
            if (auto* t = top->findChild<T*>(name)) return t;
        }
        return nullptr;
    }
    // Clicks a button or triggers an action; false when there is no such control.
    bool Click(const QString& name);
    QString Text(const QString& labelName) const;
    // The font colour a label was given, as "#rrggbb" (empty when none).
    QString Colour(const QString& labelName) const;

    std::vector<TBusTransaction> Writes() const;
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
