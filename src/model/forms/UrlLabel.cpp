/*
 * Draws a label as an underlined link and opens its address on a left click. The constructor sets
 * the look, and ApplyLinkColour takes the text colour from the palette, replaced when it contrasts
 * too little with the window. changeEvent makes that choice again on later palette changes, with
 * applyingColour keeping the label's own setPalette from starting it over.
 */
#include "model/forms/UrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

TUrlLabel::TUrlLabel(const QString& text, const QUrl& address, QWidget* parent) : QLabel(text, parent), url(address) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url.toString());
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    ApplyLinkColour();
}

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    // The order of the colours does not matter: black and white give 1.05 / 0.05 = 21, equal
    // colours 1.
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadableContrast = 4.5;

}   // namespace

QColor TUrlLabel::ReadableLinkColour(const QColor& link, const QColor& background) {
    if (Contrast(link, background) >= kReadableContrast) return link;
    // A link of #0000EE on black has a contrast of about 2.2, so the light blue is returned, at
    // about 10.
    return Luminance(background) < 0.18 ? QColor(0x8A, 0xB4, 0xF8) : QColor(0x00, 0x00, 0xEE);
}

void TUrlLabel::ApplyLinkColour() {
    applyingColour = true;
    QPalette p = palette();
    // Only WindowText is written; Link stays as the palette has it, so the next call starts from
    // the palette's own link colour again.
    p.setColor(QPalette::WindowText, ReadableLinkColour(p.color(QPalette::Link), p.color(QPalette::Window)));
    setPalette(p);
    applyingColour = false;
}

// A palette that changes (a dark desktop theme, -stylesheet) picks the
// link's colour again.
void TUrlLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (!applyingColour && event->type() == QEvent::PaletteChange) ApplyLinkColour();
}

void TUrlLabel::Open() const { QDesktopServices::openUrl(url); }

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the label still ends here, and the position check keeps it from opening.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Open();
    QLabel::mouseReleaseEvent(event);
}
