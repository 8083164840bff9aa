#include "app/Launcher.h"

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace launcher {

namespace {

// The executable bit alone would also run a document copied from a file
// system that marks everything executable; the header tells a program.
bool IsProgram(const QFileInfo& info) {
    if (!info.isFile() || !info.isExecutable()) return false;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(4);
    return head.startsWith("\177ELF") || head.startsWith("#!");
}

// A program we may start: the user's or root's, and nobody else may have
// changed it (the checks ssh and sudo make of what they run).
bool IsTrustedProgram(const QFileInfo& info) {
    struct stat st {};
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0) return false;
    const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// False only when the desktop says for sure that it has no program for the
// file's type: "xdg-mime query default TYPE" ran and named none. Without
// xdg-mime, or when it fails, xdg-open is left to decide.
bool DesktopCanOpen(const QFileInfo& info) {
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return true;
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    QProcess process;
    process.setProgram(query);
    process.setArguments({QStringLiteral("query"), QStringLiteral("default"), type});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1) || !process.waitForFinished(10000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        return true;
    }
    return !process.readAllStandardOutput().trimmed().isEmpty();
}

int Launch(const QString& path, const QString& workingDirectory, bool programs, QString* why);

class MinimisedWindows {
public:
    MinimisedWindows() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (!w->isVisible() || w->isMinimized() || (type != Qt::Window && type != Qt::Dialog)) continue;
            windows.emplace_back(w, w->windowState());
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
        }
        // The thread blocks next: hand the requests to the window system now.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~MinimisedWindows() {
        for (auto& [window, state] : windows)
            if (window) window->setWindowState(state);
    }
    MinimisedWindows(const MinimisedWindows&) = delete;
    MinimisedWindows& operator=(const MinimisedWindows&) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, Qt::WindowStates>> windows;
};

}   // namespace

int LaunchAndWait(const QString& path, const QString& workingDirectory, QString* why) {
    return Launch(path, workingDirectory, true, why);
}

int OpenDocumentAndWait(const QString& path, const QString& workingDirectory, QString* why) {
    return Launch(path, workingDirectory, false, why);
}

namespace {

int Launch(const QString& path, const QString& workingDirectory, bool programs, QString* why) {
    auto fail = [why](const QString& cause) {
        if (why) *why = cause;
        return -1;
    };
    const QFileInfo info(path);
    if (!info.exists()) return fail(QStringLiteral("the file is missing"));

    QProcess process;
    if (programs && IsProgram(info)) {
        if (!IsTrustedProgram(info))
            return fail(QStringLiteral("it is not yours or root's, or another user may change it, so it is not run"));
        process.setProgram(info.absoluteFilePath());
    } else {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // xdg-open itself would only fail after the windows had gone down.
        if (opener.isEmpty()) return fail(QStringLiteral("xdg-open is not installed"));
        if (!DesktopCanOpen(info))
            return fail(QStringLiteral("no program is installed to open %1 files")
                            .arg(QMimeDatabase().mimeTypeForFile(info).comment()));
        process.setProgram(opener);
        process.setArguments({info.absoluteFilePath()});
    }
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    // Its output reaches our terminal as it comes; its errors are passed on
    // there too once it ends, and the last one names the cause of a failure.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start();
    if (!process.waitForStarted(-1)) return fail(process.errorString());

    const MinimisedWindows minimised;
    process.waitForFinished(-1);
    const QByteArray errors = process.readAllStandardError();
    std::fwrite(errors.constData(), 1, static_cast<std::size_t>(errors.size()), stderr);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return 1;
    if (process.exitStatus() != QProcess::NormalExit) return fail(QStringLiteral("it crashed"));
    const QStringList lines = QString::fromLocal8Bit(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
    const QString ownName = info.fileName() + QStringLiteral(": ");
    if (last.startsWith(ownName)) last.remove(0, ownName.size());
    return fail(last.isEmpty() ? QStringLiteral("it ended with status %1").arg(process.exitCode()) : last);
}

}   // namespace

}   // namespace launcher
