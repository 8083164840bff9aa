// The window's end when the system, not the user, ends it: SIGTERM, SIGHUP
// (logout), SIGINT (Ctrl+C in its terminal) and the display going away.
#pragma once
#include <QObject>

class QSocketNotifier;
class TTessavo;

// While it lives, a termination signal closes the main window as EXIT does
// (the board state written back once, the state file's lock let go), after
// the long operation under way, if any, has ended. When the state cannot be
// written, the reason goes to standard error and the window ends anyway. A
// window system that ends the program because its display is gone (Qt's
// plug-ins call exit()) still gets the board state written back and the
// lock let go, from an exit handler.
class TSignalClose final : public QObject {
    Q_OBJECT
public:
    explicit TSignalClose(TTessavo& tessavo);
    ~TSignalClose() override;
    TSignalClose(const TSignalClose&) = delete;
    TSignalClose& operator=(const TSignalClose&) = delete;

private:
    void OnSignal();
    void CloseWhenIdle();

    TTessavo& tessavo;
    QSocketNotifier* notifier = nullptr;
    bool closing = false;
};
