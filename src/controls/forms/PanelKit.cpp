/*
 * Creates the widgets that panels are built from, and puts off two jobs until a widget is shown:
 * loading pictures and polishing controls. Both delays are event filters owned by the widget they
 * serve; at its first Show event they do their work, detach and delete themselves. Function panels
 * start hidden, which is what makes the waiting worthwhile.
 */
#include "controls/forms/PanelKit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgWidget>
#include <vector>

// The resources live in a static library and must be registered by hand.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace kit {

// Gives an empty string if the resource can't be opened, so the caller gets no error. Registration
// must come first, or the ":/" path would not be found.
QString StyleSheet() {
    InitResources();
    QFile f(QStringLiteral(":/style/tessavo.qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, const char* styleClass) {
    auto* l = Named(new QLabel(text, parent), name);
    l->setGeometry(geometry);
    // Set while the label is still unpolished, so the style sheet's selectors see the class
    // without a repolish.
    l->setProperty("class", styleClass);
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        const char* styleClass) {
    auto* b = Named(new QPushButton(caption, parent), name);
    b->setGeometry(geometry);
    b->setProperty("class", styleClass);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {

// Loads a picture when it first shows: the pictures of the hidden function
// panels are not parsed at start-up. The resource name is a literal, kept.
class TLoadWhenShown : public QObject {
public:
    // The picture is the parent, so a picture that is deleted without having been shown takes its
    // loader with it.
    TLoadWhenShown(QSvgWidget* picture, const char* resource) : QObject(picture), resource(resource) {
        picture->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // Detached first, so showing the picture again later does not load it again.
            watched->removeEventFilter(this);
            static_cast<QSvgWidget*>(watched)->load(QString::fromLatin1(resource));
            // Deferred because this object's own eventFilter is still running.
            deleteLater();
        }
        return false;
    }

private:
    const char* resource;
};

}   // namespace

QSvgWidget* MakePicture(QWidget* parent, const char* name, const char* resource, QRect geometry) {
    InitResources();
    auto* p = Named(new QSvgWidget(parent), name);
    p->setGeometry(geometry);
    // No pointer is kept: the loader belongs to `p` and removes itself after loading.
    new TLoadWhenShown(p, resource);
    return p;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* c = Named(new QCheckBox(caption, parent), name);
    c->setGeometry(geometry);
    return c;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* r = Named(new QRadioButton(caption, parent), name);
    r->setGeometry(geometry);
    return r;
}

QWidget* MakeFunctionPanel(QWidget* workArea, const char* name, QRect geometry) {
    auto* p = Named(new QWidget(workArea), name);
    p->setGeometry(geometry);
    // A plain child widget does not fill its background by itself; without this the navy set below
    // would not appear.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    // fromRgb ignores the alpha byte, so 0x000080 becomes opaque (0, 0, 128), not a transparent
    // colour.
    pal.setColor(QPalette::Window, QColor::fromRgb(kRgbNavy));
    p->setPalette(pal);
    // An explicitly hidden child stays hidden when its parent is shown, so the panel waits for
    // navigation.
    p->hide();
    return p;
}

namespace {

// Holds back the Polish event of every control under the panel and sends
// them, in the order they came, when the panel is shown.
class TDeferredPolish : public QObject {
public:
    explicit TDeferredPolish(QWidget* panel) : QObject(panel), panel(panel) {
        panel->installEventFilter(this);
        // findChildren searches the whole tree below the panel, but just as it stands at this
        // moment.
        for (QWidget* w : panel->findChildren<QWidget*>()) w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (released) return false;
        // The panel's own Polish is let through; for its controls, returning true stops the event
        // before the widget gets it.
        if (event->type() == QEvent::Polish && watched != panel) {
            held.emplace_back(static_cast<QWidget*>(watched));
            return true;
        }
        if (watched == panel && event->type() == QEvent::Show) Release();
        return false;
    }

private:
    void Release() {
        // Set before the events are sent, so a Polish that still passes this filter goes on to its
        // widget instead of being added to `held` while the loop walks it.
        released = true;
        panel->removeEventFilter(this);
        for (QWidget* w : panel->findChildren<QWidget*>()) w->removeEventFilter(this);
        for (const QPointer<QWidget>& w : held) {
            // A control may have been deleted while the panel was hidden; its QPointer is then
            // null.
            if (!w) continue;
            // A new event is needed because the one held back was not kept, just its receiver.
            QEvent polish(QEvent::Polish);
            QCoreApplication::sendEvent(w, &polish);
        }
        held.clear();
        deleteLater();
    }

    QWidget* panel;
    std::vector<QPointer<QWidget>> held;
    bool released = false;
};

}   // namespace

void PolishWhenFirstShown(QWidget* panel) { new TDeferredPolish(panel); }

}   // namespace kit
