// Long operations on the chip, run so that the program stays alive: RESET,
// REINIT, File > Load, the compare window's sends, the console's blocks, the
// Register Map's Read Chip and Write Differences.
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace busy {

// Runs operation exactly as it would run alone: same transfers, same order,
// same results, errors passed on. Past kShowAfterMs a modal "Working" window
// names the operation and the register being read or written, and the
// screen repaints between transfers; no other window takes a click until the
// operation ends. An operation started inside another runs as part of it.
inline constexpr int kShowAfterMs = 200;
void Run(QWidget* parent, const QString& what, const std::function<void()>& operation);

}   // namespace busy
