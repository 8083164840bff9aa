#include "app/Application.h"

#include <QLocale>
#include <QMessageBox>
#include <clocale>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { ApplyProgramSettings(); }

void TApplication::ApplyProgramSettings() {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");   // Qt sets the user's locale at start; numbers stay "."
    setApplicationName(QStringLiteral("Tessavo"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Tessavo"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Tessavo"), QStringLiteral("Unknown error"));
    }
    return false;
}
