/*
 * Matches a usb= or serial= selector against a list of adapters and words the outcome for the
 * user. SelectAdapter gives 0 or a negative errno and fills candidates; SelectionProblem needs
 * that same code and list to build its message. No state is kept between calls.
 */
#include "link/transports/AdapterDirectory.h"

#include <cerrno>

namespace {

// A run of 1..9 decimal digits from pos; advances pos past it.
bool Number(const std::string& s, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // On failure pos may still have moved: ten digits are all passed over, yet the result is
    // false.
    return pos > start && pos - start <= 9;
}

std::string List(const std::vector<TAdapterInfo>& adapters) {
    std::string text;
    for (std::size_t i = 0; i < adapters.size(); ++i) text += (i ? ", " : "") + DescribeAdapter(adapters[i]);
    return text;
}

}   // namespace

std::string TAdapterSelector::Form() const { return (key == Key::UsbPath ? "usb=" : "serial=") + value; }

bool TAdapterSelector::Fits(const TAdapterInfo& adapter) const {
    const std::string& own = key == Key::UsbPath ? adapter.usbPath : adapter.serial;
    // An empty property means the adapter lacks it, so an empty value fits nothing rather than
    // every such adapter.
    return !own.empty() && own == value;
}

bool IsUsbPortPath(const std::string& text) {
    std::size_t pos = 0;
    if (!Number(text, pos) || pos >= text.size() || text[pos++] != '-') return false;
    while (true) {
        // "3-2.1" reads 2, the dot, then 1 and ends true; "3-2." fails here, with no digit after
        // the dot.
        if (!Number(text, pos)) return false;
        if (pos == text.size()) return true;
        if (text[pos++] != '.') return false;
    }
}

int SelectAdapter(const std::vector<TAdapterInfo>& adapters, const TAdapterSelector& selector, TAdapterInfo& found,
                  std::vector<TAdapterInfo>& candidates) {
    candidates.clear();
    for (const TAdapterInfo& a : adapters)
        if (selector.Fits(a)) candidates.push_back(a);
    // found is written only for a single match; otherwise it keeps the caller's value.
    if (candidates.size() == 1) {
        found = candidates.front();
        return 0;
    }
    if (!candidates.empty()) return -ENOTUNIQ;
    // candidates is empty here, so from now on it holds suggestions, not matches.
    for (const TAdapterInfo& a : adapters)
        if (!a.usbPath.empty()) candidates.push_back(a);
    return -ENOENT;
}

std::string DescribeAdapter(const TAdapterInfo& adapter) {
    std::string parts = adapter.name;
    if (!adapter.usbPath.empty()) parts += (parts.empty() ? "usb=" : ", usb=") + adapter.usbPath;
    if (!adapter.serial.empty()) parts += (parts.empty() ? "serial=" : ", serial=") + adapter.serial;
    return adapter.DevicePath() + (parts.empty() ? "" : " (" + parts + ")");
}

std::string SelectionProblem(const TAdapterSelector& selector, int result,
                             const std::vector<TAdapterInfo>& candidates) {
    if (result == -ENOTUNIQ) {
        // Two boards that report one serial number (clones often do) are
        // still told apart by their ports; two buses of one USB device by
        // their nodes.
        return "Adapter " + selector.Form() + " fits more than one adapter: " + List(candidates) +
               (selector.key == TAdapterSelector::Key::Serial ? "; name one by usb=PATH" : "; name one by /dev/i2c-N");
    }
    if (result == -ENOENT) {
        return "No adapter has " + selector.Form() +
               (candidates.empty() ? "; no I2C adapter is on USB" : "; on USB: " + List(candidates));
    }
    // Any other result, 0 included, gives an empty text.
    return {};
}
