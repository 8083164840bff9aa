// Stand-ins for the programs Tessavo starts, and a watch on its windows
// while one runs: enough to see what was started, where, with which
// arguments, and that Tessavo stayed minimised until it ended.
#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// Sets PATH for the scope: dir first, or dir alone.
class TScopedPath {
public:
    enum class Mode { Prepend, Only };
    TScopedPath(const QString& dir, Mode mode);
    ~TScopedPath();
    TScopedPath(const TScopedPath&) = delete;
    TScopedPath& operator=(const TScopedPath&) = delete;

private:
    QByteArray saved;
};

// Writes an executable script at path that records how it was started in
// recordDir/started, waits (at most 10 s) for recordDir/go, which
// TWindowWatch creates once a window is minimised, then creates
// recordDir/done and exits with exitCode. Without go it exits with 9.
void WriteStandIn(const QString& path, const QString& recordDir, int exitCode);

struct TStandInRun {
    bool started = false;
    int argumentCount = -1;
    QString workingDirectory;
    QStringList arguments;
    bool done = false;
};
TStandInRun ReadStandIn(const QString& recordDir);

// Watches every window's state changes for its lifetime.
class TWindowWatch : public QObject {
    Q_OBJECT
public:
    explicit TWindowWatch(QString recordDir);
    ~TWindowWatch() override;
    int minimised = 0;                 // windows that went minimised
    int restored = 0;                  // windows that came back
    bool restoredBeforeDone = false;   // one came back while the stand-in still ran

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString recordDir;
};

// Takes the place of the desktop's URL handler.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};
