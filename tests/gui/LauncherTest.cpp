// The launcher on its own: paths taken literally, failures of the started
// program reported.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "LaunchWatch.h"
#include "QtPrinters.h"
#include "app/Launcher.h"

TEST(Launcher, ShellCharactersInTheDirectoryAreJustCharacters) {
    // Quotes, command substitutions, an ampersand and, in the file name, a semicolon: a shell
    // given this path would create the pwned files. QTemporaryDir replaces the trailing XXXXXX
    // with a unique part.
    QTemporaryDir odd(QDir::tempPath() + "/odd \"dir\" $(touch pwned); `touch pwned2` & 'q'-XXXXXX");
    QTemporaryDir rec;
    ASSERT_TRUE(odd.isValid());
    WriteStandIn(odd.path() + "/tool; touch pwned3", rec.path(), 0);
    QWidget window;   // something to minimise
    window.show();
    TWindowWatch watch(rec.path());

    // 1 reports success, as opposed to the -1 of the failures tested below.
    EXPECT_EQ(launcher::LaunchAndWait(odd.path() + "/tool; touch pwned3", odd.path()), 1);
    const TStandInRun run = ReadStandIn(rec.path());
    EXPECT_EQ(run.workingDirectory, odd.path());
    EXPECT_EQ(run.argumentCount, 0);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(QDir(odd.path()).entryList(QDir::Files), QStringList{"tool; touch pwned3"});
    // Relative names are looked up in the test's current directory, while the listing above covers
    // the launched program's.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(QFileInfo::exists(name)) << name;
    EXPECT_FALSE(window.isMinimized());
}

TEST(Launcher, MissingFileAndProgramsThatFail) {
    QTemporaryDir dir;
    EXPECT_EQ(launcher::LaunchAndWait(dir.path() + "/absent", dir.path()), -1);
    struct Case {
        const char* name;
        const char* body;
    };
    for (const Case& c : {Case{"exit 4", "exit 4"}, Case{"killed", "kill -KILL $$"}, Case{"not a program", nullptr}}) {
        SCOPED_TRACE(c.name);
        const QString program = dir.path() + "/" + c.name;
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Executable but without a program header: a document for xdg-open,
        // which a PATH without it cannot open.
        f.write(c.body ? QByteArray("#!/bin/sh\n") + c.body + "\n" : QByteArray("plain text\n"));
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
        const TScopedPath path(dir.path() + "/no-such-bin", TScopedPath::Mode::Only);
        EXPECT_EQ(launcher::LaunchAndWait(program, dir.path()), -1);
    }
}

// A program someone else could have put or changed (writable by the group
// or by everyone, as in a shared folder) is never started.
TEST(Launcher, AProgramOthersMayChangeIsNotRun) {
    QTemporaryDir dir, rec;
    const QString program = dir.path() + "/ExamDiff.exe";
    for (const QFile::Permissions extra : {QFile::WriteGroup, QFile::WriteOther}) {
        SCOPED_TRACE(int(extra));
        QFile::remove(program);
        WriteStandIn(program, rec.path(), 0);
        QFile::setPermissions(program, QFile::permissions(program) | extra);
        EXPECT_EQ(launcher::LaunchAndWait(program, dir.path()), -1);
        EXPECT_FALSE(ReadStandIn(rec.path()).started);
    }
}
