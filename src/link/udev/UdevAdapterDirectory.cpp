/*
 * Lists the machine's I2C adapters by asking libudev for the devices of the i2c-dev subsystem,
 * turning them into records and sorting these by bus number. Each call makes its own udev context
 * and releases it before returning. The one directory object that callers share holds no data of
 * its own.
 */
#include "link/udev/UdevAdapterDirectory.h"

#include <libudev.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace {

// libudev returns null for a missing driver or attribute, and a std::string must not be built from
// null.
std::string Text(const char* value) { return value ? value : ""; }

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class TUdevAdapterDirectory final : public IAdapterDirectory {
public:
    std::vector<TAdapterInfo> Adapters() override {
        std::vector<TAdapterInfo> adapters;
        udev* context = udev_new();
        // A failure here or in the scan gives an empty list, which looks the same to the caller as
        // a machine without adapters.
        if (!context) return adapters;
        udev_enumerate* list = udev_enumerate_new(context);
        if (list && udev_enumerate_add_match_subsystem(list, "i2c-dev") >= 0 &&
            udev_enumerate_scan_devices(list) >= 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
                if (udev_device* node = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry))) {
                    // Add copies the texts it needs, because they belong to the node released on
                    // the next line.
                    Add(node, adapters);
                    udev_device_unref(node);
                }
            }
        }
        if (list) udev_enumerate_unref(list);
        udev_unref(context);
        // By number, not by name: as text "i2c-10" would come before "i2c-2".
        std::sort(adapters.begin(), adapters.end(),
                  [](const TAdapterInfo& a, const TAdapterInfo& b) { return a.number < b.number; });
        return adapters;
    }

private:
    // node is the i2c-dev class device "i2c-N"; its parent is the adapter,
    // whose parents lead to the device with the driver (a USB interface, a
    // HID device, a PCI function) and, on USB, to the USB device itself.
    static void Add(udev_device* node, std::vector<TAdapterInfo>& adapters) {
        const std::string sysname = Text(udev_device_get_sysname(node));
        if (!sysname.starts_with("i2c-")) return;
        TAdapterInfo info;
        const char* digits = sysname.data() + 4;
        const char* end = sysname.data() + sysname.size();
        // The rest of the name must be a number to its end, or the device is left out.
        if (const auto [ptr, ec] = std::from_chars(digits, end, info.number); ec != std::errc{} || ptr != end) return;
        info.name = Trimmed(Text(udev_device_get_sysattr_value(node, "name")));
        // Stops at the nearest ancestor that has a driver.
        for (udev_device* up = udev_device_get_parent(node); up && info.driver.empty(); up = udev_device_get_parent(up))
            info.driver = Text(udev_device_get_driver(up));
        // The parents belong to node and go with it.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device")) {
            info.usbPath = Text(udev_device_get_sysname(usb));
            info.serial = Trimmed(Text(udev_device_get_sysattr_value(usb, "serial")));
        }
        adapters.push_back(std::move(info));
    }
};

}   // namespace

std::shared_ptr<IAdapterDirectory> UdevAdapterDirectory() {
    static const auto directory = std::make_shared<TUdevAdapterDirectory>();
    return directory;
}
