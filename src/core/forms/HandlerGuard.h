// The boundary every event handler runs inside, for the windows of every
// layer: an error escaping a handler is shown, and the program goes on.
#pragma once
#include <QString>
#include <functional>

namespace rules {

// Runs a handler; an error escaping it is shown in the standard error box
// and the program goes on. Exceptions never cross Qt's event code.
void Guarded(const std::function<void()>& handler);
// Where Guarded reports; tests replace it. Defaults to a critical message box.
std::function<void(const QString& message)>& ErrorReporter();

}  // namespace rules
