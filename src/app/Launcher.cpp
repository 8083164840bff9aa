#include "app/Launcher.h"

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

int Launch(const QString& path, const QString& workingDirectory, bool programs);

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

int LaunchAndWait(const QString& path, const QString& workingDirectory) { return Launch(path, workingDirectory, true); }

int OpenDocumentAndWait(const QString& path, const QString& workingDirectory) {
    return Launch(path, workingDirectory, false);
}

namespace {

int Launch(const QString& path, const QString& workingDirectory, bool programs) {
    const QFileInfo info(path);
    if (!info.exists()) return -1;

    QProcess process;
    if (programs && IsProgram(info)) {
        if (!IsTrustedProgram(info)) return -1;
        process.setProgram(info.absoluteFilePath());
    } else {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // xdg-open itself would only fail after the windows had gone down.
        if (opener.isEmpty() || !DesktopCanOpen(info)) return -1;
        process.setProgram(opener);
        process.setArguments({info.absoluteFilePath()});
    }
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);   // its messages reach our terminal
    process.start();
    if (!process.waitForStarted(-1)) return -1;

    const MinimisedWindows minimised;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? 1 : -1;
}

}   // namespace

}   // namespace launcher
