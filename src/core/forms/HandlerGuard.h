// The boundary every event handler runs inside, for the windows of every
// layer: an error escaping a handler is shown, and the program goes on.
#pragma once
#include <QString>
#include <functional>

class QObject;

namespace rules {

// Hears the outermost handler begin and end (the change history makes one
// undo step of what it did), with the control that started it when known.
class IHandlerObserver {
public:
    virtual void HandlerBegins(const QObject* source) = 0;
    virtual void HandlerEnds() = 0;
    // What the running handler does, in the user's words ("Load ROOMCUT.cfg").
    virtual void NameAction(const QString& text) = 0;

protected:
    ~IHandlerObserver() = default;
};
// Null: nobody listens.
void SetHandlerObserver(IHandlerObserver* observer);
// Tells the observer what the running handler does; nothing without one.
void NameAction(const QString& text);

// Runs a handler; an error escaping it is shown in the standard error box
// and the program goes on. Exceptions never cross Qt's event code. source is
// the control whose signal runs it, when known.
void Guarded(const std::function<void()>& handler, const QObject* source = nullptr);
// A slot that runs a member handler inside Guarded with the signal's
// arguments: connect(button, &QPushButton::clicked, this, GuardedSlot(this, &TForm::Click)).
template <class Object, class... Args>
auto GuardedSlot(Object* object, void (Object::*handler)(Args...)) {
    return [object, handler](Args... args) { Guarded([&] { (object->*handler)(args...); }); };
}
// Where Guarded reports; tests replace it. Defaults to a critical message box.
std::function<void(const QString& message)>& ErrorReporter();

}   // namespace rules
