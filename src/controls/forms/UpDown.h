// An up-down arrow pair: two small arrow buttons that step a position
// between a minimum and a maximum. Qt has no bare arrow control of this
// kind (QSpinBox always carries its own edit field).
#pragma once
#include <QWidget>

class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int Min() const { return min; }
    int Max() const { return max; }
    int Position() const { return position; }
    void SetRange(int min, int max);
    // Programmatic moves emit nothing: only a click runs the handlers.
    void SetPosition(int position);
    void SetIncrement(int step) { increment = step; }

    // Names both arrows for screen readers: "<what> up" and "<what> down".
    void SetAccessibleName(const QString& what);

    QToolButton* UpButton() const { return up; }
    QToolButton* DownButton() const { return down; }

signals:
    // A click on an arrow that moved the position; a click at the end of
    // the range emits nothing.
    void Clicked(bool upwards);

private:
    void Step(bool upwards);
    QToolButton* up;
    QToolButton* down;
    int min = 0, max = 100, position = 0, increment = 1;
};
