// "Watch the Chip": the timer that drives the background check of the
// register image against the chip (model/ChipWatch) while the window is
// idle, the Tools menu item that switches it, and the status strip's two
// ways of settling a difference.
#pragma once
#include <QObject>
#include <memory>

class QAction;
class QTimer;
class TChipWatch;
class TTessavo;

class TChipWatchTimer final : public QObject {
    Q_OBJECT
public:
    // Adds the checkable "Watch the Chip" to the Tools menu, checked as on says.
    TChipWatchTimer(TTessavo& app, bool on);
    ~TChipWatchTimer() override;

    bool IsOn() const;
    void SetOn(bool on);
    // Differences seen and still standing; 0 while the link is in error.
    int DifferenceCount() const;
    TChipWatch& Watch() const { return *watch; }
    // Around the console's commands, as the Fs poll.
    void Pause();
    void Resume();
    // The status strip's buttons: the image back into the chip, or the
    // chip's bytes into the image (one undo step).
    void WriteImageBackClick();
    void TakeChipClick();

private:
    void Tick();
    bool MayRead() const;

    TTessavo& app;
    std::unique_ptr<TChipWatch> watch;
    QTimer* timer;
    QAction* menuItem = nullptr;
    int pauseDepth = 0;
    unsigned long operationsSeen = 0;   // busy operations counted at the last read
};
