// SIGTERM, SIGHUP (logout) and SIGINT turned from a sudden death into an
// orderly end: the handler only notes the signal and wakes whoever watches
// its pipe, and the program ends between transfers as on EXIT, writing its
// board state back once.
#pragma once
#include <functional>
#include <string>

namespace termination {

// Installs the handler, once per process, for SIGTERM and SIGHUP, and for
// SIGINT when interrupt is set. Returns the read end of a non-blocking,
// close-on-exec pipe that turns readable at each signal (-1 when no pipe
// could be made; Received() still works). A second signal that arrives
// before the program has ended kills it as the signal's default would: a
// user who presses Ctrl+C twice, or a session manager that insists, wins.
int Watch(bool interrupt);
// The first signal received since Watch, 0 while none.
int Received();
// Empties the pipe, so a watcher is woken once per signal.
void Drain();
// "ended by SIGTERM"; empty while no signal was received.
std::string Reason();
// Back to no signal received (tests raise one after the other).
void ResetForTests();

// What must happen before a signal ends the program, where no event loop
// or command ends it in order (a Python process: its open chips write their
// board states back). Registered under a key, dropped by it; RunEndWork
// runs each piece once, outside any lock of its own.
void AddEndWork(const void* key, std::function<void()> work);
void RemoveEndWork(const void* key);
void RunEndWork();

}   // namespace termination
