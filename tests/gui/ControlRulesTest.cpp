// Which changes run handlers, per kind of control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include "controls/forms/ControlRules.h"
#include "controls/forms/UpDown.h"

// The handler runs for changes by program and by keyboard alike, and receives the value after
// limiting. The first setValue comes before the handler is attached, so 48 is not recorded.
TEST(ControlRules, TrackBarRunsOnEveryRealChange) {
    QWidget w;
    QSlider bar(Qt::Vertical, &w);
    bar.setRange(0, 254);
    bar.setInvertedAppearance(true);
    // Reverses the keys to match the reversed appearance: Up takes 100 to 99, towards the minimum
    // drawn at the top.
    bar.setInvertedControls(true);
    bar.setValue(48);
    std::vector<int> seen;
    rules::OnPositionChange(&bar, &w, [&](int p) { seen.push_back(p); });
    rules::SetPosition(&bar, 48);    // unchanged: nothing
    rules::SetPosition(&bar, 300);   // limited to the range
    rules::SetPosition(&bar, 100);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&bar, &up);   // louder is a lower code
    EXPECT_EQ(seen, (std::vector<int>{254, 100, 99}));
}

// Setting a state from the program must stay silent, so code can update the controls without
// running their handlers.
TEST(ControlRules, ButtonsRunOnUserClicksOnly) {
    QWidget w;
    QCheckBox box(&w);
    QRadioButton a(&w), b(&w);
    int boxClicks = 0, aClicks = 0;
    bool stateSeen = false;
    rules::OnClick(&box, &w, [&] {
        ++boxClicks;
        stateSeen = box.isChecked();
    });
    rules::OnClick(&a, &w, [&] { ++aClicks; });
    rules::SetChecked(&box, true);
    rules::SetChecked(&a, true);
    EXPECT_EQ(boxClicks + aClicks, 0);
    box.click();   // toggles first, then the handler sees the new state
    EXPECT_EQ(boxClicks, 1);
    EXPECT_FALSE(stateSeen);
    a.click();   // already checked: still a click
    EXPECT_EQ(aClicks, 1);
    // Qt ignores setChecked(false) on the checked button of an exclusive set, and sibling radios
    // are exclusive by default. SetChecked has to get past that without checking b instead.
    rules::SetChecked(&a, false);   // the checked radio of its parent can be cleared
    EXPECT_FALSE(a.isChecked());
    EXPECT_FALSE(b.isChecked());
}

// Reports the new id only when the selection moves to another button: 1 to 1 is silent, by program
// or by click, then 2 and 0 are reported.
TEST(ControlRules, SelectionHandlerRunsOnChangesOnly) {
    QWidget w;
    QButtonGroup group(&w);
    QRadioButton r0(&w), r1(&w), r2(&w);
    group.addButton(&r0, 0);
    group.addButton(&r1, 1);
    group.addButton(&r2, 2);
    r1.setChecked(true);
    std::vector<int> seen;
    rules::OnSelectionChange(&group, &w, [&](int id) { seen.push_back(id); });
    rules::SetSelection(&group, 1);   // already selected
    r1.click();
    rules::SetSelection(&group, 2);
    r0.click();
    rules::SetSelection(&group, -1);   // cleared: no item, no handler
    EXPECT_EQ(group.checkedId(), -1);
    // After clearing, 2 counts as a change again, which gives the last entry in seen.
    rules::SetSelection(&group, 2);
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 2}));
}

TEST(ControlRules, UpDownRunsOnlyWhenItMoved) {
    QWidget w;
    TUpDown u(&w);
    u.SetRange(0, 254);
    // A negative increment makes the up button lower the position, so 0 is the end it stops at.
    u.SetIncrement(-1);
    u.SetPosition(1);
    int clicks = 0;
    rules::OnUpDownClick(&u, &w, [&] { ++clicks; });
    u.SetPosition(5);   // the program: nothing
    u.SetPosition(1);
    u.UpButton()->click();   // 1 -> 0
    u.UpButton()->click();   // at the end: nothing
    EXPECT_EQ(u.Position(), 0);
    EXPECT_EQ(clicks, 1);
    // From 0 back to 1: a real move, so the second run.
    u.DownButton()->click();
    EXPECT_EQ(clicks, 2);
}

// Unlike the buttons, an edit box reports changes by the program as well as typed ones.
TEST(ControlRules, EditBoxRunsOnEveryChangeOfText) {
    QWidget w;
    QLineEdit edit(QStringLiteral("00"), &w);
    std::vector<QString> seen;
    rules::OnTextChange(&edit, &w, [&] { seen.push_back(edit.text()); });
    edit.setText(QStringLiteral("00"));   // unchanged: nothing
    edit.setText(QStringLiteral("23"));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    // setText leaves the cursor at the end, so typing 7 after "23" gives "237".
    QApplication::sendEvent(&edit, &key);   // typed at the end
    EXPECT_EQ(seen, (std::vector<QString>{"23", "237"}));
}

TEST(ControlRules, HandlerErrorsStopAtTheBoundary) {
    QStringList shown;
    // ErrorReporter returns a reference to shared state. It is put back before the checks because
    // the replacement captures the local list shown.
    const auto saved = rules::ErrorReporter();
    rules::ErrorReporter() = [&](const QString& m) { shown << m; };
    rules::Guarded([] { throw std::runtime_error("register 0x07 could not be written"); });
    // Not a std::exception, so there is no what() to show and the fixed text is reported.
    rules::Guarded([] { throw 42; });
    rules::ErrorReporter() = saved;
    EXPECT_EQ(shown, (QStringList{"register 0x07 could not be written", "Unknown error"}));
}
