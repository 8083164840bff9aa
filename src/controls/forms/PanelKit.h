// Widget factories, colours and the style sheet shared by the main window and
// every function panel, so that panels look alike and are built alike.
#pragma once
#include <QColor>
#include <QRect>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSvgWidget;
class QWidget;

namespace kit {

inline constexpr unsigned kRgbNavy = 0x000080;   // function panels

// The application's style sheet (resources/style/tessavo.qss).
QString StyleSheet();

template <typename W>
W* Named(W* widget, const char* name) {
    if (name) widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The style classes of tessavo.qss, set as the "class" property:
// labels "heading", "value", "comment", "panelTitle", "caption", "volume",
// "dim"; buttons "nav", "diagram", "top", "small", "panel".
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, const char* styleClass);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        const char* styleClass = "nav");
// A picture from the resources, parsed when it first shows.
QSvgWidget* MakePicture(QWidget* parent, const char* name, const char* resource, QRect geometry);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, QRect geometry);
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, QRect geometry);
// A function panel: navy, hidden until navigation shows it.
QWidget* MakeFunctionPanel(QWidget* workArea, const char* name, QRect geometry);
// Leaves the style-sheet polish of a hidden panel's controls until the panel
// first shows. Showing a window polishes every widget under it, hidden or
// not, and the function panels hold most of the main window's controls;
// each is polished when first chosen instead (in the same order, before it
// paints). Call it once the panel is built: controls added later are
// polished as usual.
void PolishWhenFirstShown(QWidget* panel);

}   // namespace kit
