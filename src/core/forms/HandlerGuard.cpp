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

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorReporter()(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorReporter()(QStringLiteral("Unknown error"));
    }
}

}  // namespace rules
