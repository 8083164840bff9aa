// SIGTERM and SIGHUP in a Python process that holds chips: what the board
// acknowledged is written back before the process ends.
#pragma once

// Called with the GIL held when a Chip opens. For SIGTERM and SIGHUP, where
// Python still has the default disposition (death), installs a Python
// handler that closes every open Chip (termination::RunEndWork: each board
// state written back, each lock let go, a failure said on stderr) and then
// ends the process by the same signal, so the parent sees what it sent. A
// handler the program set itself is left alone.
void WatchTerminationInPython();
