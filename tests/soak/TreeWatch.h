// Which paths of a directory tree changed since the last look, from the
// kernel's inotify events rather than a walk of the tree: a walk after
// every action cost the soak a sixth of its time.
#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <set>

class TTreeWatch {
public:
    // Watches root and every directory below it except the skipped trees.
    TTreeWatch(const QString& root, const QStringList& skip);
    ~TTreeWatch();
    TTreeWatch(const TTreeWatch&) = delete;
    TTreeWatch& operator=(const TTreeWatch&) = delete;

    // The paths created, changed, moved or removed since the last call, a
    // new directory's whole contents among them. overflowed is set when the
    // kernel's queue overflowed (or no watch could be made): only a full
    // walk of the tree can tell then.
    std::set<QString> Changed(bool& overflowed);

    // Whether path is one of trees or lies below one.
    static bool Under(const QString& path, const QStringList& trees);

private:
    void Add(const QString& dir, std::set<QString>& found);

    int fd = -1;
    QStringList skip;
    std::map<int, QString> dirs;   // watch descriptor -> directory
};
