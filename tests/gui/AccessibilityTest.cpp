// Every control of every window Tessavo can open, as a screen reader meets it
// through Qt's accessibility interface: a name, unique among the controls of
// its kind in its window.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <map>
#include <set>

#include "AppHarness.h"

namespace {

// The roles a user operates; labels, frames and pictures only show.
const std::set<QAccessible::Role> kControlRoles = {
    QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton, QAccessible::Slider,
    QAccessible::SpinBox,    QAccessible::EditableText,   QAccessible::ComboBox,    QAccessible::Dial,
    QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::List,        QAccessible::Table,
    QAccessible::Tree,
};

// Qt's own parts of a composite control (a spin box's or combo box's text
// field, a file dialog's insides) are named by Qt, not by Tessavo.
bool IsQtPart(const QWidget* w) {
    if (w->objectName().startsWith(QLatin1String("qt_"))) return true;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QFileDialog*>(p))
            return true;
    return false;
}

class Walk {
public:
    // Every control of the window and its children, hidden ones included.
    void Window(QWidget* top) {
        if (!top || qobject_cast<QMenu*>(top) || qobject_cast<QFileDialog*>(top) || walked.count(top)) return;
        if (top->inherits("QTipLabel")) return;
        walked.insert(top);
        const QString window = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className())
                                                           : top->objectName();
        std::map<std::pair<QAccessible::Role, QString>, QStringList> seen;
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            // A control hidden for good (a scratch field) is out of every
            // user's reach; one in a hidden panel is not.
            const bool hiddenForGood = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (w->window() != top || IsQtPart(w) || hiddenForGood) continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (!iface || !kControlRoles.count(iface->role())) continue;
            ++controls;
            const QString name = iface->text(QAccessible::Name).trimmed();
            const QString where = window + QLatin1String(": ") + w->metaObject()->className() + QLatin1Char(' ') +
                                  w->objectName();
            if (name.isEmpty()) {
                problems << where + QLatin1String(" has no accessible name");
                continue;
            }
            seen[{iface->role(), name}] << where;
        }
        for (const auto& [key, list] : seen)
            if (list.size() > 1)
                problems << QStringLiteral("\"%1\" names %2 controls: %3")
                                .arg(key.second)
                                .arg(list.size())
                                .arg(list.join(QLatin1String(", ")));
    }

    QStringList problems;
    int controls = 0;
    std::set<QWidget*> walked;
};

void Actions(QMenu* menu, QList<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        if (a->menu())
            Actions(a->menu(), out);
        else if (!a->isSeparator())
            out << a;
    }
}

}   // namespace

// Every menu item is used once (but leaving), so every window a menu opens
// is made; a modal one is walked while it is open and then closed. Then every
// top-level window is walked, hidden ones included.
TEST(Accessibility, EveryControlOfEveryWindowHasAName) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    Walk walk;

    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            walk.Window(modal);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->close();
        }
    });
    closer.start();

    QList<QAction*> actions;
    for (QMenu* menu : h.Main().menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) Actions(menu, actions);
    ASSERT_GT(actions.size(), 10);
    for (QAction* a : actions) {
        if (a->objectName() == QLatin1String("exit") || a->isCheckable() || !a->isEnabled()) continue;
        a->trigger();
        TAppHarness::Pump();
    }
    // The channel-6 panel's designer window, which the Tools menu also opens.
    h.Click("EQDesignsuiButton");
    closer.stop();

    for (QWidget* top : QApplication::topLevelWidgets()) walk.Window(top);
    EXPECT_GT(walk.controls, 200);
    EXPECT_TRUE(walk.problems.isEmpty()) << walk.problems.size() << " problems:\n"
                                         << walk.problems.join(QLatin1Char('\n')).toStdString();
    // What a screen reader says for a few of them.
    for (auto [control, spoken] : {std::pair{"Ch3VTrackBar", "Channel 3 volume"},
                                   {"Ch3VMuteCheckBox", "Channel 3 mute"},
                                   {"BQb1Edit3", "b0 bits 31:24"},
                                   {"OutputMuxButton0x25PWM3_Ch5", "Output PWM3 from channel 5"}}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&h.Get(QString::fromLatin1(control)));
        ASSERT_NE(iface, nullptr) << control;
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), spoken) << control;
    }
    for (const char* window : {"MainForm", "I2CForm", "CommandLineForm", "RegisterMapForm", "BiquadDesignerForm"})
        EXPECT_TRUE(std::any_of(walk.walked.begin(), walk.walked.end(), [&](QWidget* w) {
            return w->objectName() == QLatin1String(window);
        })) << window;
}
