#include "core/forms/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace rules {

std::function<void(const QString&)>& ErrorReporter() {
    static std::function<void(const QString&)> reporter = [](const QString& message) {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tessavo"), message);
    };
    return reporter;
}

namespace {
IHandlerObserver* handlerObserver = nullptr;
int depth = 0;   // handlers running, nested ones included
}   // namespace

void SetHandlerObserver(IHandlerObserver* observer) { handlerObserver = observer; }

void NameAction(const QString& text) {
    if (handlerObserver != nullptr && depth > 0) handlerObserver->NameAction(text);
}

void Guarded(const std::function<void()>& handler, const QObject* source) {
    // Every handler tells the observer, nested ones too: the observer keeps
    // its own count (it may be set or cleared while handlers run).
    IHandlerObserver* observer = handlerObserver;
    ++depth;
    if (observer != nullptr) observer->HandlerBegins(source);
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorReporter()(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorReporter()(QStringLiteral("Unknown error"));
    }
    --depth;
    if (observer != nullptr && observer == handlerObserver) observer->HandlerEnds();
}

}   // namespace rules
