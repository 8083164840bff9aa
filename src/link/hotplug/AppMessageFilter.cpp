#include "link/hotplug/AppMessageFilter.h"

#include <QCoreApplication>

#include "link/I2cunit.h"
#include "link/hotplug/DeviceChangeEvent.h"

TAppMessageFilter::TAppMessageFilter(TI2CLink& link, QObject* parent) : QObject(parent), link(link) {}

bool TAppMessageFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != TDeviceChangeEvent::EventType()) return QObject::eventFilter(watched, event);
    const auto* change = static_cast<TDeviceChangeEvent*>(event);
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
