/*
 * Wraps a device-change code in a Qt event and queues it for the application object.
 */
#include "link/hotplug/DeviceChangeEvent.h"

#include <QCoreApplication>

QEvent::Type TDeviceChangeEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TDeviceChangeEvent::TDeviceChangeEvent(std::uintptr_t wParam) : QEvent(EventType()), wParam(wParam) {}

void PostDeviceChange(std::uintptr_t wParam) {
    // postEvent takes ownership of the event and deletes it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new TDeviceChangeEvent(wParam));
}
