#include "app/SignalClose.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "core/LongOperation.h"
#include "session/TerminationSignals.h"

namespace {

// The window that an exit() from deep inside Qt would leave behind.
TTessavo* alive = nullptr;

void WriteBackAtExit() {
    if (alive == nullptr) return;
    TTessavo* tessavo = alive;
    alive = nullptr;
    if (const auto failure = tessavo->Session().Close())
        std::fprintf(stderr, "tessavo: %s\n", failure->message.c_str());
}

}   // namespace

TSignalClose::TSignalClose(TTessavo& t) : tessavo(t) {
    static const bool registered = std::atexit(WriteBackAtExit) == 0;
    (void)registered;
    alive = &tessavo;
    const int fd = termination::Watch(true);
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &TSignalClose::OnSignal);
    }
    // A signal that came before the window was there.
    if (termination::Received() != 0) QTimer::singleShot(0, this, &TSignalClose::OnSignal);
}

TSignalClose::~TSignalClose() {
    // The window is going the ordinary way; the exit handler has nothing left to do.
    if (alive == &tessavo) alive = nullptr;
}

void TSignalClose::OnSignal() {
    termination::Drain();
    if (closing || termination::Received() == 0) return;
    closing = true;
    CloseWhenIdle();
}

void TSignalClose::CloseWhenIdle() {
    // A RESET or a Load runs to its end first: the state written back is
    // then the one it left, and it is written once.
    if (longop::Running()) {
        QTimer::singleShot(20, this, &TSignalClose::CloseWhenIdle);
        return;
    }
    TMainForm* main = tessavo.MainForm();
    if (main == nullptr) {
        QCoreApplication::quit();
        return;
    }
    main->ExitsuiButtonClick();
    if (main->isVisible()) {
        // The state could not be written back: the comment line says why,
        // but nobody may be there to read it.
        std::fprintf(stderr, "tessavo: %s without writing the board state back\n", termination::Reason().c_str());
        main->ExitsuiButtonClick();
    }
}
