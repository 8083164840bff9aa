// A label that reads as a web link and opens its address in the desktop's
// browser when clicked.
#pragma once
#include <QColor>
#include <QLabel>
#include <QUrl>

class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    TUrlLabel(const QString& text, const QUrl& url, QWidget* parent = nullptr);
    const QUrl& Url() const { return url; }
    // Hands the address to the desktop's URL handler.
    void Open() const;
    // The palette's link colour when it reads well on `background` (a
    // contrast ratio of at least 4.5), else a link blue that does: light on
    // a dark window, dark on a light one.
    static QColor ReadableLinkColour(const QColor& link, const QColor& background);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyLinkColour();

    QUrl url;
    bool applyingColour = false;
};
