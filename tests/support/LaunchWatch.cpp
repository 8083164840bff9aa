#include "LaunchWatch.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <QWindowStateChangeEvent>

TScopedPath::TScopedPath(const QString& dir, Mode mode) : saved(qgetenv("PATH")) {
    const QByteArray d = QFile::encodeName(dir);
    qputenv("PATH", mode == Mode::Only ? d : d + ':' + saved);
}

TScopedPath::~TScopedPath() { qputenv("PATH", saved); }

void WriteStandIn(const QString& path, const QString& recordDir, int exitCode) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    // Only builtins and absolute paths: tests may leave PATH nearly empty.
    f.write(QStringLiteral("#!/bin/sh\n"
                           "rec='%1'\n"
                           "{ echo \"$#\"; pwd; printf '%s\\n' \"$@\"; } > \"$rec/started\"\n"
                           "i=0\n"
                           "while [ ! -e \"$rec/go\" ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                           "[ -e \"$rec/go\" ] || exit 9\n"
                           ": > \"$rec/done\"\n"
                           "exit %2\n")
                .arg(recordDir)
                .arg(exitCode)
                .toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

TStandInRun ReadStandIn(const QString& recordDir) {
    TStandInRun run;
    QFile f(recordDir + "/started");
    run.done = QFileInfo::exists(recordDir + "/done");
    // Without a started file the defaults stand, among them an argumentCount of -1, which differs
    // from a start with no arguments.
    if (!f.open(QIODevice::ReadOnly)) return run;
    run.started = true;
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The script writes the count, the directory, then one argument per line. With no arguments
    // printf still writes an empty line, so "0", "/tmp", "" gives an empty list. Trailing empty
    // arguments are stripped as well, but argumentCount still includes them.
    if (lines.size() >= 2) {
        run.argumentCount = lines.takeFirst().toInt();
        run.workingDirectory = lines.takeFirst();
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        run.arguments = lines;
    }
    return run;
}

TWindowWatch::TWindowWatch(QString dir) : recordDir(std::move(dir)) { qApp->installEventFilter(this); }

TWindowWatch::~TWindowWatch() { qApp->removeEventFilter(this); }

bool TWindowWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::WindowStateChange || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) return false;
    // The event arrives after the change, so the old state comes from the event and the new one
    // from the window. Changes that leave the minimised bit alone count as neither.
    const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
    const bool is = w->windowState() & Qt::WindowMinimized;
    if (!was && is) {
        ++minimised;
        QFile go(recordDir + "/go");
        // Opening for writing is enough to create the file; the script tests only that it exists.
        go.open(QIODevice::WriteOnly);
    } else if (was && !is) {
        ++restored;
        if (!QFileInfo::exists(recordDir + "/done")) restoredBeforeDone = true;
    }
    // The filter only observes: false lets the event go on to its window.
    return false;
}
