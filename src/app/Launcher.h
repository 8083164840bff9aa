// Opening a companion document or starting a companion program, and
// waiting for it with every Tessavo window minimised.
#pragma once
#include <QString>

namespace launcher {

// path names an existing file, absolute or relative to the current
// directory. A program (an executable with an ELF or "#!" header) is started
// directly with no arguments, in workingDirectory, when it can be trusted:
// owned by the user or root and writable by nobody else (a program another
// user could have put or changed there, in a shared folder, is refused and
// never run). Anything else is handed to the desktop's "xdg-open", looked up
// on PATH, as its only argument. Nothing goes through a shell, so no
// character of the path is ever interpreted.
//
// Returns -1, without minimising anything, when the file does not exist, the
// process cannot be started, or (for a document) the desktop's "xdg-mime
// query default" names no program for the file's type. Otherwise every visible top-level window is
// minimised, the thread waits (without a time limit) for the process to end,
// the windows get their earlier state back, and the result is 1 for exit
// status 0 and -1 for any other status or a crash.
//
// With why, a failure's cause in the user's words: the file missing, no
// program for its type, a program that cannot be trusted, or what the
// program said last on standard error before it failed (its own name before
// a colon left out), else its status. The program's standard error still
// reaches ours.
int LaunchAndWait(const QString& path, const QString& workingDirectory, QString* why = nullptr);
// The same for a document (the users guide): always handed to xdg-open, so a
// file with a program's header and the executable bit is opened by the
// desktop's handler for its type, never run.
int OpenDocumentAndWait(const QString& path, const QString& workingDirectory, QString* why = nullptr);

}   // namespace launcher
