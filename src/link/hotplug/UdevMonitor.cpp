/*
 * Turns udev "add" and "remove" events for i2c-dev and usb devices into queued device-change
 * events. Start opens a udev context and a netlink monitor, then lets a socket notifier call
 * DrainEvents from the Qt event loop. The notifier is created last, so its presence marks a fully
 * working monitor.
 */
#include "link/hotplug/UdevMonitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

#include "link/hotplug/DeviceChangeEvent.h"

TUdevMonitor::TUdevMonitor(QObject* parent) : QObject(parent) {}

TUdevMonitor::~TUdevMonitor() { Stop(); }

bool TUdevMonitor::Start() {
    if (IsActive()) return true;
    context = udev_new();
    if (context) monitor = udev_monitor_new_from_netlink(context, "udev");
    const bool ok = monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "i2c-dev", nullptr) >= 0 &&
                    udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", nullptr) >= 0 &&
                    udev_monitor_enable_receiving(monitor) >= 0;
    const int fd = ok ? udev_monitor_get_fd(monitor) : -1;
    // Any failed step lands here, and Stop releases whatever was opened, so a later Start begins
    // from null pointers.
    if (fd < 0) {
        Stop();
        return false;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { DrainEvents(); });
    return true;
}

void TUdevMonitor::Stop() {
    // The notifier goes first because it watches the descriptor that the monitor closes when
    // released.
    delete notifier;
    notifier = nullptr;
    if (monitor) udev_monitor_unref(monitor);
    monitor = nullptr;
    if (context) udev_unref(context);
    context = nullptr;
}

void TUdevMonitor::DrainEvents() {
    // The monitor's socket is non-blocking: read until it is empty so one
    // notification covers a burst of events.
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
        const char* action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            PostDeviceChange(DBT_DEVNODES_CHANGED);
        udev_device_unref(device);
    }
}
