// Long operations on the chip, run so that the program stays alive: RESET,
// REINIT, File > Load, the compare window's sends, the console's blocks, the
// Register Map's Read Chip and Write Differences.
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace busy {

// Runs operation exactly as it would run alone: same transfers, same order,
// same results, errors passed on. From the first transfer on, the windows
// repaint between transfers (at most every kPumpEveryMs) while the user's
// input waits until the operation ends; past kShowAfterMs a modal "Working"
// window names the operation and the register being read or written. An
// operation started inside another runs as part of it.
inline constexpr int kShowAfterMs = 200;
inline constexpr int kPumpEveryMs = 10;
void Run(QWidget* parent, const QString& what, const std::function<void()>& operation);
// The same, for an operation that shows a busy window of its own (the
// start-up sequence's WORKING window): no second window comes up.
void RunBehind(const std::function<void()>& operation);
// The milliseconds the pump decides by (the steady clock when empty). A
// test that replays a run exactly sets a clock of its own (one that counts
// its calls, say), so that events are let through at the same transfers
// whatever the machine's speed.
std::function<long long()>& PumpClock();
// Counts the operations run so far (outermost ones): a check of the chip
// against the image knows its reads may be stale when it changed.
unsigned long Count();

}   // namespace busy
