#include "link/hotplug/AppMessageFilter.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/LongOperation.h"
#include "link/I2cunit.h"
#include "link/hotplug/DeviceChangeEvent.h"

namespace {
constexpr int kDeferMs = 20;
}   // namespace

TAppMessageFilter::TAppMessageFilter(TI2CLink& link, QObject* parent) : QObject(parent), link(link) {}

bool TAppMessageFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != TDeviceChangeEvent::EventType()) return QObject::eventFilter(watched, event);
    const auto* change = static_cast<TDeviceChangeEvent*>(event);
    // A long operation lets events through only to repaint: the change is
    // looked at once it has ended, as it would have been without them.
    if (longop::Running()) {
        const std::uintptr_t wParam = change->WParam();
        QTimer::singleShot(kDeferMs, this, [wParam] { PostDeviceChange(wParam); });
        return true;
    }
    bool handled = false;
    link.HandleAppMessage(TAppMessage{WM_DEVICECHANGE, change->WParam()}, handled);
    return handled;
}

TAppMessageFilter* InstallAppMessageFilter(TI2CLink& link) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !link.IsHookInstalled()) return nullptr;
    auto* filter = new TAppMessageFilter(link, app);
    app->installEventFilter(filter);
    return filter;
}
