// The boundary every event handler runs inside, for the windows of every
// layer: an error escaping a handler is shown, and the program goes on.
#pragma once
#include <QString>
#include <functional>

namespace rules {

// Runs a handler; an error escaping it is shown in the standard error box
// and the program goes on. Exceptions never cross Qt's event code.
void Guarded(const std::function<void()>& handler);
// A slot that runs a member handler inside Guarded with the signal's
// arguments: connect(button, &QPushButton::clicked, this, GuardedSlot(this, &TForm::Click)).
template <class Object, class... Args>
auto GuardedSlot(Object* object, void (Object::*handler)(Args...)) {
    return [object, handler](Args... args) { Guarded([&] { (object->*handler)(args...); }); };
}
// Where Guarded reports; tests replace it. Defaults to a critical message box.
std::function<void(const QString& message)>& ErrorReporter();

}  // namespace rules
