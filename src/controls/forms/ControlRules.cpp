#include "controls/forms/ControlRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QSlider>

#include "controls/forms/UpDown.h"

namespace rules {

// QSlider::valueChanged is emitted for every real change, user or program,
// and not for an unchanged set: exactly the track-bar rule.
void OnPositionChange(QSlider* trackBar, QObject* context, std::function<void(int)> handler) {
    QObject::connect(trackBar, &QSlider::valueChanged, context,
                     [trackBar, h = std::move(handler)](int p) { Guarded([&] { h(p); }, trackBar); });
}

// clicked is emitted for user clicks only (also on a checked radio), never by setChecked.
void OnClick(QAbstractButton* button, QObject* context, std::function<void()> handler) {
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [button, h = std::move(handler)] { Guarded(h, button); });
}

void OnTriggered(QAction* action, QObject* context, std::function<void()> handler) {
    QObject::connect(action, &QAction::triggered, context, [action, h = std::move(handler)] { Guarded(h, action); });
}

// idToggled(id, true) comes once per change of selection, whoever made it.
void OnSelectionChange(QButtonGroup* group, QObject* context, std::function<void(int)> handler) {
    QObject::connect(group, &QButtonGroup::idToggled, context, [group, h = std::move(handler)](int id, bool on) {
        if (on) Guarded([&] { h(id); }, group->button(id));
    });
}

void OnUpDownClick(TUpDown* upDown, QObject* context, std::function<void()> handler) {
    QObject::connect(upDown, &TUpDown::Clicked, context,
                     [upDown, h = std::move(handler)](bool) { Guarded(h, upDown); });
}

// textChanged comes for typing and for setText alike, and not for a setText
// that leaves the text as it was.
void OnTextChange(QLineEdit* edit, QObject* context, std::function<void()> handler) {
    QObject::connect(edit, &QLineEdit::textChanged, context,
                     [edit, h = std::move(handler)](const QString&) { Guarded(h, edit); });
}

void SetPosition(QSlider* trackBar, int position) { trackBar->setValue(position); }

void SetChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() == checked) return;
    // The checked button of an exclusive group refuses to be cleared directly.
    QButtonGroup* group = button->group();
    const bool exclusive = group ? group->exclusive() : button->autoExclusive();
    if (!checked && exclusive) {
        if (group)
            group->setExclusive(false);
        else
            button->setAutoExclusive(false);
        button->setChecked(false);
        if (group)
            group->setExclusive(true);
        else
            button->setAutoExclusive(true);
        return;
    }
    button->setChecked(checked);
}

void SetSelection(QButtonGroup* group, int id) {
    if (group->checkedId() == id) return;
    if (QAbstractButton* b = group->button(id)) {
        b->setChecked(true);
        return;
    }
    if (QAbstractButton* current = group->checkedButton()) SetChecked(current, false);
}

}   // namespace rules
