#include "app/ChipWatchTimer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "controls/forms/ControlRules.h"
#include "core/LongOperation.h"
#include "core/forms/BusyOperation.h"
#include "core/forms/HandlerGuard.h"
#include "link/forms/RegisterMapForm.h"
#include "model/ChipWatch.h"

namespace {
// How soon a paused check looks again.
constexpr int kRetryMs = 100;
}   // namespace

TChipWatchTimer::TChipWatchTimer(TTessavo& a, bool on)
    : QObject(a.MainForm()), app(a), watch(std::make_unique<TChipWatch>(a.MainForm()->ConfigData())),
      timer(new QTimer(this)) {
    timer->setObjectName(QStringLiteral("ChipWatchTimer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { rules::Guarded([this] { Tick(); }); });
    if (auto* tools = app.MainForm()->findChild<QMenu*>(QStringLiteral("Tool1"))) {
        menuItem = tools->addAction(QStringLiteral("&Watch the Chip"));
        menuItem->setObjectName(QStringLiteral("WatchTheChip"));
        menuItem->setCheckable(true);
        menuItem->setToolTip(
            QStringLiteral("Read the chip in the background, a register at a time, and say when it no longer "
                           "holds the register image (powered off and on, say)."));
        connect(menuItem, &QAction::toggled, this, [this](bool checked) { SetOn(checked); });
    }
    operationsSeen = busy::Count();
    SetOn(on);
}

TChipWatchTimer::~TChipWatchTimer() = default;

bool TChipWatchTimer::IsOn() const { return menuItem ? menuItem->isChecked() : timer->isActive(); }

void TChipWatchTimer::SetOn(bool on) {
    if (menuItem && menuItem->isChecked() != on) {
        menuItem->setChecked(on);   // comes back here through toggled
        return;
    }
    if (on) {
        timer->start(0);
    } else {
        timer->stop();
        watch->Forget();   // what it saw goes stale while it does not look
    }
    app.MainForm()->RefreshStatusStrip();
}

int TChipWatchTimer::DifferenceCount() const {
    const TI2CLink& link = app.Link();
    if (!IsOn() || !link.IsUsbConnected() || !link.IsBusOk()) return 0;
    return static_cast<int>(watch->DifferenceCount());
}

void TChipWatchTimer::Pause() { ++pauseDepth; }

void TChipWatchTimer::Resume() {
    if (pauseDepth > 0) --pauseDepth;
}

// Never between the transfers of another operation, nor while a modal window
// waits for the user, nor over a link in error (a read would only fail); the
// timer keeps looking and the check goes on once the link is back.
bool TChipWatchTimer::MayRead() const {
    if (pauseDepth > 0 || longop::Running() || QApplication::activeModalWidget()) return false;
    const TI2CLink& link = app.Link();
    if (link.IsReleased() || !link.IsUsbConnected() || !link.IsBusOk()) return false;
    const TRegisterMapForm* map = app.RegisterMapForm();
    return !(map && map->IsWatching());
}

void TChipWatchTimer::Tick() {
    if (!IsOn()) return;
    if (!MayRead()) {
        timer->start(kRetryMs);
        return;
    }
    // An operation since the last read wrote or read the chip as a whole
    // (RESET, REINIT, a Load, SEND): what was seen before may be settled.
    bool changed = false;
    if (busy::Count() != operationsSeen) {
        operationsSeen = busy::Count();
        changed = watch->DifferenceCount() > 0;
        watch->Forget();
    }
    changed = watch->ReadNext(app.Link(), app.GetDeviceAddress()) || changed;
    // The read itself may have failed: the strip then shows the link's error.
    if (changed || !app.Link().IsBusOk()) app.MainForm()->RefreshStatusStrip();
    timer->start(static_cast<int>(watch->NextDelay().count()));
}

void TChipWatchTimer::WriteImageBackClick() {
    busy::Run(app.MainForm(), QStringLiteral("Writing the register image to the chip"),
              [this] { watch->WriteImageBack(); });
    operationsSeen = busy::Count();
    TMainForm& main = *app.MainForm();
    main.RefreshDisplay();
    main.SetPassingComment(app.Link().IsBusOk() ? QStringLiteral("Restored: the chip holds the register image again")
                                                : QStringLiteral("Not restored: the bus went into error"));
    main.RefreshStatusStrip();
}

void TChipWatchTimer::TakeChipClick() {
    rules::NameAction(QStringLiteral("Take the chip's registers"));
    const int taken = watch->TakeChip();
    TMainForm& main = *app.MainForm();
    main.RefreshDisplay();
    main.RefreshBiquadGrid();
    main.SetPassingComment(taken == 1 ? QStringLiteral("Took 1 register from the chip into the image")
                                      : QStringLiteral("Took %1 registers from the chip into the image").arg(taken));
    main.RefreshStatusStrip();
}
