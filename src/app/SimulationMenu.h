// The "Simulation" menu, present only when the simulated board is the
// adapter: plug and unplug the adapter, power the chip, choose its input
// clocks, make calls fail, and watch every bus transaction.
#pragma once
#include <QObject>

class QPlainTextEdit;
class QDialog;
class TMainForm;
class TSimulatedBoard;
class TListenWindow;
struct TBusTransaction;

class TSimulationMenu : public QObject {
    Q_OBJECT
public:
    TSimulationMenu(TMainForm& main, TSimulatedBoard& board, QObject* parent);
    ~TSimulationMenu() override;

    static QString Describe(const TBusTransaction& t);

private:
    void ShowBusMonitor();
    void ShowListen();

    TMainForm& main;
    TSimulatedBoard& board;
    QDialog* monitor = nullptr;
    QPlainTextEdit* monitorText = nullptr;
    TListenWindow* listen = nullptr;
};
