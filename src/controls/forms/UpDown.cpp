/*
 * Lays out two arrow buttons and turns their clicks into clamped moves of one integer position.
 * Both buttons end in Step, which signals only a real change, while the setters move the position
 * silently, so a handler can write it back without starting a loop.
 */
#include "controls/forms/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    up = new QToolButton(this);
    down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // Holding an arrow down repeats its click, so each repeat runs a full Step.
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        box->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Step(true); });
    connect(down, &QToolButton::clicked, this, [this] { Step(false); });
}

void TUpDown::SetAccessibleName(const QString& what) {
    setAccessibleName(what);
    up->setAccessibleName(what + QStringLiteral(" up"));
    down->setAccessibleName(what + QStringLiteral(" down"));
}

// Needs lo <= hi, because std::clamp has no defined result otherwise.
void TUpDown::SetRange(int lo, int hi) {
    min = lo;
    max = hi;
    position = std::clamp(position, min, max);
}

void TUpDown::SetPosition(int p) { position = std::clamp(p, min, max); }

void TUpDown::Step(bool upwards) {
    // A negative increment makes the up arrow lower the position: with -12, up takes 48 to 36, and
    // from 5 it stops at 0.
    const int moved = std::clamp(position + (upwards ? increment : -increment), min, max);
    if (moved == position) return;
    position = moved;
    emit Clicked(upwards);
}
