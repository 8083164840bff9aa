// The file dialogs every window uses, so that they all behave alike: the
// configuration file dialog (Load, Save As, the console's block files, the
// compare window's lists) and the save dialog of the other files.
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
QFileDialog* MakeConfigFileDialog(QWidget* parent, const QString& objectName, bool save, const QString& title = {});

// Runs the dialog with an empty name box (each use starts without the last
// name). The chosen path, or an empty string when cancelled.
QString RunConfigFileDialog(QFileDialog& dialog);

// The save dialog of the other files a window writes (EQ files, CSV tables,
// pictures), modal: Qt's own dialog like the one above, named objectName,
// listing filter, adding suffix to a name typed without one and never asking
// before replacing (the save itself asks: SaveWithPrompt). start is the
// directory to open in, or a suggested file in it. The chosen path, or an
// empty string when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& objectName, const QString& title, const QString& filter,
                        const QString& suffix, const QString& start);
