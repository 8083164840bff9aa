#include "app/Application.h"

#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <clocale>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { ApplyProgramSettings(); }

void TApplication::ApplyProgramSettings() {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");   // Qt sets the user's locale at start; numbers stay "."
    setApplicationName(QStringLiteral("Tessavo"));
    // Qt's own file dialog keeps its history and layout in a user settings
    // file (QtProject.conf). Tessavo keeps no settings between runs, so the
    // user scope points below /dev/null, where no file can ever be made,
    // not even by root; reads there find nothing and give the defaults.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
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
