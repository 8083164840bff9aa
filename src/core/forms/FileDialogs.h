// The file dialog every window uses for configuration files (Load, Save As,
// the console's block files, the compare window's lists), so that they all
// behave alike.
#pragma once
#include <QString>

class QFileDialog;
class QWidget;

// Qt's own dialog (never the desktop's), named for tests, opening in the
// current directory, listing "Configuration files (*.cfg)" only and adding
// the lower-case suffix "cfg" to a name typed without one (other programs
// and "*.cfg" globs would miss ".CFG"). A save dialog never asks before
// replacing: the writers' own overwrite window is the only question. An
// empty title keeps Qt's ("Open", "Save As"). Keep the dialog and reuse it:
// it then reopens where the user last browsed.
QFileDialog* MakeConfigFileDialog(QWidget* parent, const QString& objectName, bool save,
                                  const QString& title = {});

// Runs the dialog with an empty name box (each use starts without the last
// name). The chosen path, or an empty string when cancelled.
QString RunConfigFileDialog(QFileDialog& dialog);
