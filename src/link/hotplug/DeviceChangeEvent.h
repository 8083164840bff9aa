// The device-change notification as an application event: what the link's
// hook receives when adapters come and go.
#pragma once
#include <QEvent>
#include <cstdint>

#include "link/I2cunit.h"

class TDeviceChangeEvent final : public QEvent {
public:
    // Registered with Qt on first use.
    static QEvent::Type EventType();
    explicit TDeviceChangeEvent(std::uintptr_t wParam = DBT_DEVNODES_CHANGED);
    std::uintptr_t WParam() const { return wParam; }

private:
    std::uintptr_t wParam;
};

// Queues a device-change event on the application object; does nothing
// before the application exists.
void PostDeviceChange(std::uintptr_t wParam = DBT_DEVNODES_CHANGED);
