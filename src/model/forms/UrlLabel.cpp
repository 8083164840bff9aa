#include "model/forms/UrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

TUrlLabel::TUrlLabel(const QString& text, const QUrl& address, QWidget* parent)
    : QLabel(text, parent), url(address) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url.toString());
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xEE));
    setPalette(p);
}

void TUrlLabel::Open() const { QDesktopServices::openUrl(url); }

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Open();
    QLabel::mouseReleaseEvent(event);
}
