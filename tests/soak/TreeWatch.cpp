/*
 * Turns inotify events into a set of changed paths. The constructor opens the descriptor and walks
 * the tree once, asking for a watch on each directory; Changed later drains the queue without
 * blocking. Both go through Add, which fills dirs, the map that turns an event's watch descriptor
 * back into a path.
 */
#include "TreeWatch.h"

#include <QDirIterator>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}   // namespace

TTreeWatch::TTreeWatch(const QString& root, const QStringList& skip) : skip(skip) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::set<QString> ignored;
    // What this first walk finds is the starting state, so the set is thrown away.
    Add(root, ignored);
}

TTreeWatch::~TTreeWatch() {
    if (fd >= 0) ::close(fd);
}

bool TTreeWatch::Under(const QString& path, const QStringList& trees) {
    for (const QString& t : trees)
        if (path == t || path.startsWith(t + QLatin1Char('/'))) return true;
    return false;
}

// Watches dir and the directories below it; what is already inside counts
// as changed, since it may have been made before the watch was in place.
void TTreeWatch::Add(const QString& dir, std::set<QString>& found) {
    if (fd < 0 || Under(dir, skip)) return;
    // Watch before listing, or an entry made in between would be missed; one seen both ways is
    // still a single path in the set.
    const int wd = inotify_add_watch(fd, dir.toLocal8Bit().constData(), kMask);
    if (wd >= 0) dirs[wd] = dir;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (Under(path, skip)) continue;
        found.insert(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) Add(path, found);
    }
}

std::set<QString> TTreeWatch::Changed(bool& overflowed) {
    overflowed = fd < 0;
    std::set<QString> changed;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;   // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            // The overflow event carries descriptor -1, so the lookup in dirs would drop it
            // unnoticed if it came first.
            if (e->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            const auto d = dirs.find(e->wd);
            if (d == dirs.end()) continue;
            if (e->mask & IN_IGNORED) {
                dirs.erase(d);
                continue;
            }
            // Without a name the event is about the watched directory itself.
            const QString path = e->len ? d->second + QLatin1Char('/') + QString::fromLocal8Bit(e->name) : d->second;
            if (Under(path, skip)) continue;
            changed.insert(path);
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) Add(path, changed);
        }
    }
    return changed;
}
