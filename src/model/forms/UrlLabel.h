// A label that reads as a web link and opens its address in the desktop's
// browser when clicked.
#pragma once
#include <QLabel>
#include <QUrl>

class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    TUrlLabel(const QString& text, const QUrl& url, QWidget* parent = nullptr);
    const QUrl& Url() const { return url; }
    // Hands the address to the desktop's URL handler.
    void Open() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QUrl url;
};
