// Which changes of a control run its handler, decided once per kind of
// control; every handler runs inside rules::Guarded (core/forms/HandlerGuard.h).
//
//   track bar (QSlider)      any real change of position, by the user or the
//                            program; a set position is limited to the range;
//                            setting the position it has runs nothing
//   check box, radio button, a user click only (a radio also when it is
//   push button, action      already checked); setting the state runs nothing
//   radio group with a       any change of the selection, by the user or the
//   selection handler        program; selecting the selected item runs nothing
//   up-down (TUpDown)        a click that moved the position; a click at the
//                            end of the range runs nothing
//   edit box (QLineEdit)     any change of its text, by the user or the
//                            program; setting the text it has runs nothing
//
// Handlers nest: a handler that sets a track bar runs that track bar's
// handler to completion before it goes on.
#pragma once
#include <QString>
#include <functional>

#include "core/forms/HandlerGuard.h"

class QAbstractButton;
class QAction;
class QButtonGroup;
class QLineEdit;
class QObject;
class QSlider;
class TUpDown;

namespace rules {

void OnPositionChange(QSlider* trackBar, QObject* context, std::function<void(int position)> handler);
void OnClick(QAbstractButton* button, QObject* context, std::function<void()> handler);
void OnTriggered(QAction* action, QObject* context, std::function<void()> handler);
void OnSelectionChange(QButtonGroup* group, QObject* context, std::function<void(int id)> handler);
void OnUpDownClick(TUpDown* upDown, QObject* context, std::function<void()> handler);
void OnTextChange(QLineEdit* edit, QObject* context, std::function<void()> handler);

// Programmatic changes, following the table above.
void SetPosition(QSlider* trackBar, int position);
void SetChecked(QAbstractButton* button, bool checked);
// id -1 clears the selection.
void SetSelection(QButtonGroup* group, int id);

}   // namespace rules
