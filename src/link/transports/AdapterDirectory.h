// The i2c-dev adapters of the machine with what tells identical ones apart:
// the driver behind each and, on USB, the port it is plugged into and the
// serial number it reports. Behind an interface so that usb= and serial=
// are looked up in a made-up machine by the tests.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct TAdapterInfo {
    unsigned number = 0;
    std::string name;      // the kernel's name, as i2cdetect -l lists it
    std::string driver;    // the driver of the device the adapter belongs to; empty: none bound
    std::string usbPath;   // the USB device's sysfs name ("1-1.3"); empty when not on USB
    std::string serial;    // the USB device's serial number; empty when it reports none
    std::string DevicePath() const { return "/dev/i2c-" + std::to_string(number); }
    bool operator==(const TAdapterInfo&) const = default;
};

class IAdapterDirectory {
public:
    virtual ~IAdapterDirectory() = default;
    // Every adapter present now, by number. Empty when none is, or when the
    // machine cannot be asked.
    virtual std::vector<TAdapterInfo> Adapters() = 0;
};

// Which adapter a usb= or serial= form means.
struct TAdapterSelector {
    enum class Key { UsbPath, Serial };
    Key key = Key::UsbPath;
    std::string value;
    // The form as written: "usb=1-1.3", "serial=A1B2".
    std::string Form() const;
    bool Fits(const TAdapterInfo& adapter) const;
    bool operator==(const TAdapterSelector&) const = default;
};

// Whether text is a USB port path as sysfs names it: the bus number, "-",
// then port numbers joined by "." ("1-1", "3-2.1.4").
bool IsUsbPortPath(const std::string& text);

// The one adapter of adapters that selector fits: 0 with found; -ENOENT
// when none does (candidates then lists every adapter on USB, the ones it
// might have meant), -ENOTUNIQ when several do (candidates lists them).
int SelectAdapter(const std::vector<TAdapterInfo>& adapters, const TAdapterSelector& selector, TAdapterInfo& found,
                  std::vector<TAdapterInfo>& candidates);

// One adapter for a message: "/dev/i2c-4 (MCP2221 usb-i2c bridge, usb=1-2,
// serial=A1B2)"; the parts it lacks are left out.
std::string DescribeAdapter(const TAdapterInfo& adapter);
// Why selector found no adapter or several, with the candidates named.
std::string SelectionProblem(const TAdapterSelector& selector, int result, const std::vector<TAdapterInfo>& candidates);
