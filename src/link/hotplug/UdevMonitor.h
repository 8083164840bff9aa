// Watches the system's device events for I2C adapters and USB devices and
// posts a device-change event (DBT_DEVNODES_CHANGED) for every arrival and
// removal. Without udev (a container, say) it stays idle.
#pragma once
#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class TUdevMonitor final : public QObject {
    Q_OBJECT
public:
    explicit TUdevMonitor(QObject* parent = nullptr);
    ~TUdevMonitor() override;

    // Starts listening; false (and idle) when the monitor cannot be opened.
    bool Start();
    bool IsActive() const { return notifier != nullptr; }

private:
    void DrainEvents();
    void Stop();

    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;
};
