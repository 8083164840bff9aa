/*
 * Builds a menu whose checkable entries change a simulated board the moment they switch, and opens
 * two windows that work on the same board. Each entry takes its first state from the board, and
 * its signal handler writes later changes back to it. The bus monitor is filled once from the
 * transactions the board has kept, then extended through the board's onTransaction callback. That
 * callback points into this object, so the board must outlive it and the destructor has to unhook
 * it.
 */
#include "app/SimulationMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ListenWindow.h"
#include "app/MainUnit.h"
#include "core/Conversions.h"
#include "link/sim/SimulatedBoard.h"

namespace {
// The check mark is set before the caller connects a slot, so taking over the board's present
// state does not write it back to the board.
QAction* Toggle(QMenu* menu, const char* name, const QString& caption, bool on) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    a->setChecked(on);
    return a;
}
}   // namespace

TSimulationMenu::TSimulationMenu(TMainForm& mainForm, TSimulatedBoard& simBoard, QObject* parent)
    : QObject(parent), main(mainForm), board(simBoard) {
    QMenu* menu = main.AddMenu(QStringLiteral("S&imulation"));
    menu->setObjectName(QStringLiteral("SimulationMenu"));

    QAction* plugged = Toggle(menu, "SimAdapterPlugged", QStringLiteral("USB Adapter &Plugged In"),
                              board.IsAdapterPlugged());
    // The toggled signal also fires when code calls setChecked, so such a change reaches the board
    // just as a click does.
    connect(plugged, &QAction::toggled, this, [this](bool on) { board.SetAdapterPlugged(on); });
    QAction* powered = Toggle(menu, "SimChipPowered", QStringLiteral("Chip &Powered"), board.IsChipPowered());
    connect(powered, &QAction::toggled, this, [this](bool on) {
        board.SetChipPowered(on);
        main.SetPowerLamp(on);
    });
    // The handler above runs only on a change, so the lamp's first state has to be set here.
    main.SetPowerLamp(board.IsChipPowered());
    menu->addSeparator();

    // One radio submenu per input clock setting.
    auto clockMenu = [this, menu](const QString& title, const char* name, const QList<int>& values, int current,
                                  auto caption, auto apply) {
        QMenu* sub = menu->addMenu(title);
        sub->setObjectName(QString::fromLatin1(name));
        // An action group is exclusive by default, so checking one value unchecks the previous
        // one. If the board's current value is not in the list, no entry starts checked.
        auto* group = new QActionGroup(this);
        for (int v : values) {
            QAction* a = Toggle(sub, "", caption(v), v == current);
            // Replaces the empty name given above with the title's name plus the value, for
            // example SimRate44100.
            a->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(name)).arg(v));
            group->addAction(a);
            // Uses triggered, not toggled: going from 48000 to 96000 toggles two actions but
            // triggers one, so the clock is set once. The slot holds its own copy of apply, since
            // clockMenu ends with the constructor.
            connect(a, &QAction::triggered, this, [apply, v] { apply(v); });
        }
    };
    // Dividing by 1000.0 keeps the fraction: 44100 reads "44.1 kHz". Rate and ratio are set
    // together, so each submenu asks the board for the other half at the moment of the click.
    clockMenu(
        QStringLiteral("Input &Sample Rate"), "SimRate", {32000, 38000, 44100, 48000, 88200, 96000, 176400, 192000},
        board.InputSampleRate(), [](int hz) { return QStringLiteral("%1 kHz").arg(hz / 1000.0); },
        [this](int hz) { board.SetInputClock(hz, board.InputMclkRatio()); });
    clockMenu(
        QStringLiteral("&Master Clock Ratio"), "SimRatio", {64, 128, 192, 256, 384, 512, 768}, board.InputMclkRatio(),
        [](int ratio) { return QStringLiteral("%1 * fs").arg(ratio); },
        [this](int ratio) { board.SetInputClock(board.InputSampleRate(), ratio); });
    menu->addSeparator();
    QAction* callsFail = Toggle(menu, "SimCallsFail", QStringLiteral("Adapter &Calls Fail"), board.CallsFail());
    connect(callsFail, &QAction::toggled, this, [this](bool on) { board.SetCallsFail(on); });
    QAction* resetFails = Toggle(menu, "SimResetPulseFails", QStringLiteral("&Reset Pulse Fails"),
                                 board.ResetPulseFails());
    connect(resetFails, &QAction::toggled, this, [this](bool on) { board.SetResetPulseFails(on); });
    menu->addSeparator();
    QAction* monitorAction = menu->addAction(QStringLiteral("&Bus Monitor..."));
    monitorAction->setObjectName(QStringLiteral("SimBusMonitor"));
    connect(monitorAction, &QAction::triggered, this, &TSimulationMenu::ShowBusMonitor);
    QAction* listenAction = menu->addAction(QStringLiteral("&Listen..."));
    listenAction->setObjectName(QStringLiteral("SimListen"));
    connect(listenAction, &QAction::triggered, this, &TSimulationMenu::ShowListen);
}

void TSimulationMenu::ShowListen() {
    // Made on first use: the audio library starts only when someone listens.
    if (!listen) listen = new TListenWindow(main.ConfigData(), board, &main);
    listen->show();
    listen->raise();
}

TSimulationMenu::~TSimulationMenu() {
    // Unhooked before the monitor goes, because the callback appends to its text field. Deleting a
    // window also takes it off its parent's list, so the main window will not delete it a second
    // time.
    board.onTransaction = nullptr;
    delete monitor;
    delete listen;
}

QString TSimulationMenu::Describe(const TBusTransaction& t) {
    const QString bytes = QString::fromStdString(HexText(t.bytes, HexCase::Lower, " ", ""));
    const QString address = QString::fromStdString(HexText(t.address7));
    const QString subAddress = QString::fromStdString(HexText(t.subAddress));
    // A negative callResult hides the status: -1 gives "call failed (-1)", while 0 or more shows
    // the status instead.
    const QString result = t.callResult < 0 ? QStringLiteral("call failed (%1)").arg(t.callResult)
                                            : QStringLiteral("status %1").arg(t.status);
    switch (t.kind) {
        case TBusTransaction::Kind::Write:
            return QStringLiteral("W  0x%1 [%2]%3   %4").arg(address, subAddress, bytes, result);
        case TBusTransaction::Kind::Read:
            return QStringLiteral("R  0x%1 [%2]%3   %4").arg(address, subAddress, bytes, result);
        case TBusTransaction::Kind::ResetPulse: return QStringLiteral("reset pulse   %1").arg(result);
        case TBusTransaction::Kind::ConnectionQuery: return QStringLiteral("connection query   %1").arg(result);
    }
    // Reached only by a kind that has no case above; it yields an empty line.
    return {};
}

void TSimulationMenu::ShowBusMonitor() {
    if (!monitor) {
        monitor = new QDialog(&main);
        monitor->setObjectName(QStringLiteral("BusMonitorForm"));
        monitor->setWindowTitle(QStringLiteral("Bus Monitor - simulated QXA2740"));
        auto* box = new QVBoxLayout(monitor);
        monitorText = new QPlainTextEdit(monitor);
        monitorText->setObjectName(QStringLiteral("BusMonitorText"));
        monitorText->setAccessibleName(QStringLiteral("Bus transactions"));
        monitorText->setReadOnly(true);
        // Each transaction is one block, so beyond 20000 lines the oldest drop out of the view.
        monitorText->setMaximumBlockCount(20000);
        monitorText->setStyleSheet(QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 9pt;"));
        box->addWidget(monitorText);
        auto* clear = new QPushButton(QStringLiteral("Clear"), monitor);
        // Empties the view only. The board's own list stays as it is, and cleared lines do not
        // come back, since that list is read just once.
        connect(clear, &QPushButton::clicked, monitorText, &QPlainTextEdit::clear);
        box->addWidget(clear, 0, Qt::AlignRight);
        monitor->resize(560, 420);
        for (const TBusTransaction& t : board.Transactions()) monitorText->appendPlainText(Describe(t));
        // Hooked up after the backlog is copied, and only on first use, so older lines come first
        // and none is added twice. Closing the dialog merely hides it, so lines keep arriving
        // until it is shown again.
        board.onTransaction = [this](const TBusTransaction& t) { monitorText->appendPlainText(Describe(t)); };
    }
    monitor->show();
    monitor->raise();
}
