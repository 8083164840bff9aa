/*
 * Parses the adapter option, finds the adapter's node and runs register transfers on it through
 * the kernel interface. A public read or write goes to Transfer, which opens the node if needed,
 * checks that it is still the same one, claims the device address and then issues either a plain
 * I2C or an SMBus request. Errors from the kernel pass through Failed, which decides between a
 * transfer status and a failed call. The descriptor, its capabilities and its claimed address
 * belong together and are reset together by CloseNode. The problem text is cleared at the start of
 * each public operation, so it describes the latest one.
 */
#include "link/transports/LinuxI2cTransport.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/Conversions.h"

namespace {

constexpr std::size_t kSmbusBlockMax = I2C_SMBUS_BLOCK_MAX;   // 32
constexpr std::size_t kMessageMax = 0xFFFF;                   // i2c_msg.len is 16 bits

// Reads a run of 1..9 decimal digits at pos; advances pos past them.
std::optional<unsigned> ParseNumber(const std::string& s, std::size_t& pos) {
    std::size_t end = pos;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // Nine digits give at most 999999999, which fits a 32-bit unsigned, so stoul and the cast
    // cannot overflow. On refusal pos has not moved.
    if (end == pos || end - pos > 9) return std::nullopt;
    const auto value = static_cast<unsigned>(std::stoul(s.substr(pos, end - pos)));
    pos = end;
    return value;
}

bool ConsumePrefix(const std::string& s, std::size_t& pos, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    // pos may equal the size of s but not exceed it, or compare throws. A remainder shorter than
    // the prefix simply compares unequal, and pos stays where it was.
    if (s.compare(pos, n, prefix) != 0) return false;
    pos += n;
    return true;
}

// What open() or a name lookup says when there is no adapter to open.
bool NodeGone(int err) { return err == -ENOENT || err == -ENODEV || err == -ENXIO; }

// What a transfer says when no device answered its address: i2c-stub gives
// ENODEV, host controllers ENXIO, others EREMOTEIO or EIO.
bool NobodyAnswered(int err) { return err == -ENXIO || err == -ENODEV || err == -EREMOTEIO || err == -EIO; }

constexpr const char* kAdapterClass = "/sys/class/i2c-dev";

std::string TrimLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// Takes the negated errno that the kernel interface returns and turns it positive for strerror.
std::string ErrnoText(int err) { return std::strerror(-err); }

}   // namespace

// Works in two steps: the first part picks one of the four adapter forms and leaves end just
// behind it, the second accepts either nothing more or a complete reset suffix. Anything else left
// over refuses the whole option.
std::optional<TLinuxI2cSetup> ParseLinuxI2cSetup(const std::string& option) {
    TLinuxI2cSetup result;
    std::size_t end = option.size();   // where the adapter part ends
    // The forms whose value runs up to the last ",reset=".
    const auto valueOf = [&](std::string_view prefix) {
        // Searching from the back lets the value hold commas: in "name=A,B,reset=gpiochip0:4" the
        // match is at 8, so the value is the 3 characters "A,B" and end becomes 8. Without a match
        // end stays at the end of the option.
        const std::size_t resetAt = option.rfind(",reset=");
        if (resetAt != std::string::npos && resetAt >= prefix.size()) end = resetAt;
        return option.substr(prefix.size(), end - prefix.size());
    };
    if (option.starts_with("name=")) {
        result.adapterName = valueOf("name=");
        // An empty name must not get through, since Connect takes an empty adapterName to mean
        // that the adapter was not named.
        if (result.adapterName.empty()) return std::nullopt;
    } else if (option.starts_with("usb=")) {
        result.selector = TAdapterSelector{TAdapterSelector::Key::UsbPath, valueOf("usb=")};
        if (!IsUsbPortPath(result.selector->value)) return std::nullopt;
    } else if (option.starts_with("serial=")) {
        result.selector = TAdapterSelector{TAdapterSelector::Key::Serial, valueOf("serial=")};
        if (result.selector->value.empty()) return std::nullopt;
    } else {
        std::size_t pos = 0;
        if (!ConsumePrefix(option, pos, "/dev/i2c-")) return std::nullopt;
        if (!ParseNumber(option, pos)) return std::nullopt;
        result.devicePath = option.substr(0, pos);
        // Text right after the number is judged below: "/dev/i2c-3x" leaves "x", which is no reset
        // suffix and is refused.
        end = pos;
    }
    std::size_t pos = end;
    if (pos == option.size()) return result;
    if (!ConsumePrefix(option, pos, ",reset=gpiochip")) return std::nullopt;
    // Steps back over "gpiochip" so that the word becomes part of the chip's name. For
    // "/dev/i2c-3,reset=gpiochip0:17" pos is 25 here, chipStart is 17, and the 9 characters from
    // there are "gpiochip0".
    const std::size_t chipStart = pos - std::strlen("gpiochip");
    if (!ParseNumber(option, pos)) return std::nullopt;
    result.gpioChip = option.substr(chipStart, pos - chipStart);
    if (!ConsumePrefix(option, pos, ":")) return std::nullopt;
    const auto line = ParseNumber(option, pos);
    if (!line || pos != option.size()) return std::nullopt;
    result.gpioLine = *line;
    return result;
}

std::vector<TI2cAdapterEntry> ListI2cAdapters(IKernelInterface& kernel) {
    std::vector<TI2cAdapterEntry> adapters;
    std::vector<std::string> names;
    // A class directory that cannot be listed counts as having no adapters, so a lookup then ends
    // in -ENOENT.
    if (kernel.ListDirectory(kAdapterClass, names) < 0) return adapters;
    for (const std::string& entry : names) {
        std::size_t pos = 0;
        if (!ConsumePrefix(entry, pos, "i2c-")) continue;
        const auto number = ParseNumber(entry, pos);
        // The number must run to the end of the entry, or DevicePath would name a different node
        // from the one listed.
        if (!number || pos != entry.size()) continue;
        // i2cdetect -l reads the same two places.
        const std::string dir = std::string(kAdapterClass) + "/" + entry;
        std::string name;
        if (kernel.ReadText(dir + "/name", name) < 0 && kernel.ReadText(dir + "/device/name", name) < 0) continue;
        adapters.push_back({*number, TrimLine(name)});
    }
    // Directory order is arbitrary, and comparing numbers puts i2c-2 before i2c-10, which sorting
    // by text would not.
    std::sort(adapters.begin(), adapters.end(),
              [](const TI2cAdapterEntry& a, const TI2cAdapterEntry& b) { return a.number < b.number; });
    return adapters;
}

int FindI2cAdapter(IKernelInterface& kernel, const std::string& name, TI2cAdapterEntry& found,
                   std::vector<TI2cAdapterEntry>* candidates) {
    return MatchI2cAdapterName(ListI2cAdapters(kernel), name, found, candidates);
}

int MatchI2cAdapterName(const std::vector<TI2cAdapterEntry>& adapters, const std::string& name, TI2cAdapterEntry& found,
                        std::vector<TI2cAdapterEntry>* candidates) {
    std::vector<TI2cAdapterEntry> whole, part;
    for (const TI2cAdapterEntry& a : adapters) {
        if (a.name == name) whole.push_back(a);
        if (a.name.find(name) != std::string::npos) part.push_back(a);
    }
    // A whole match wins over partial ones: with adapters "MCP2221" and "MCP2221 spare", the name
    // "MCP2221" means the first although both contain it. Two adapters with the same whole name
    // still end in -ENOTUNIQ.
    const auto& matches = whole.empty() ? part : whole;
    if (candidates) *candidates = matches;
    if (matches.empty()) return -ENOENT;
    if (matches.size() > 1) return -ENOTUNIQ;
    // Written only for a unique match; on either error the caller's entry keeps its old content.
    found = matches.front();
    return 0;
}

TLinuxI2cTransport::TLinuxI2cTransport(std::string devicePath, std::unique_ptr<IResetLine> reset,
                                       std::shared_ptr<IKernelInterface> kernel)
    : devicePath(std::move(devicePath)), reset(std::move(reset)), kernel(std::move(kernel)) {
    // The parameter of the same name has been moved from by now, so the member has to be read. The
    // node itself is not opened until a connection query or a transfer needs it.
    nodePath = this->devicePath;
}

std::unique_ptr<TLinuxI2cTransport> TLinuxI2cTransport::Named(std::string adapterName,
                                                              std::unique_ptr<IResetLine> reset,
                                                              std::shared_ptr<IKernelInterface> kernel) {
    // The empty device path leaves nodePath empty as well, until Connect has looked the adapter
    // up.
    auto adapter = std::make_unique<TLinuxI2cTransport>(std::string(), std::move(reset), std::move(kernel));
    adapter->adapterName = std::move(adapterName);
    return adapter;
}

std::unique_ptr<TLinuxI2cTransport> TLinuxI2cTransport::Selected(TAdapterSelector selector,
                                                                 std::shared_ptr<IAdapterDirectory> directory,
                                                                 std::unique_ptr<IResetLine> reset,
                                                                 std::shared_ptr<IKernelInterface> kernel) {
    auto adapter = std::make_unique<TLinuxI2cTransport>(std::string(), std::move(reset), std::move(kernel));
    adapter->selector = std::move(selector);
    adapter->directory = std::move(directory);
    return adapter;
}

TLinuxI2cTransport::~TLinuxI2cTransport() { CloseNode(); }

// Capabilities and the claimed address hold for one descriptor only. If selectedAddress survived,
// SelectAddress would skip the claim on the next descriptor. nodePath is kept, so messages can
// still say which node was last used.
void TLinuxI2cTransport::CloseNode() {
    if (fd >= 0) kernel->Close(fd);
    fd = -1;
    functions = 0;
    selectedAddress = -1;
}

// Finds the node (a named adapter may have come back under another number)
// and opens it.
int TLinuxI2cTransport::Connect() {
    // The old descriptor goes first, because holding it would keep a removed adapter from being
    // fully taken down by the kernel before the lookup.
    CloseNode();
    if (!adapterName.empty()) {
        TI2cAdapterEntry found;
        std::vector<TI2cAdapterEntry> candidates;
        const int r = FindI2cAdapter(*kernel, adapterName, found, &candidates);
        // Cleared when the lookup fails, so that Describe does not go on showing the node of an
        // earlier connection.
        nodePath = r < 0 ? std::string() : found.DevicePath();
        if (r == -ENOTUNIQ) {
            problem = "Adapter name \"" + adapterName + "\" fits more than one adapter:";
            for (std::size_t i = 0; i < candidates.size(); ++i)
                problem += (i ? ", " : " ") + candidates[i].DevicePath() + " (" + candidates[i].name + ")";
            problem += "; give more of the name";
        }
        if (r == -ENOENT) {
            problem = "No adapter's name is or contains \"" + adapterName + "\"";
            const auto adapters = ListI2cAdapters(*kernel);
            for (std::size_t i = 0; i < adapters.size(); ++i)
                problem += (i ? ", " : "; adapters: ") + adapters[i].DevicePath() + " (" + adapters[i].name + ")";
        }
        // Callers treat the two lookup errors differently: -ENOENT passes NodeGone and becomes a
        // "not there" status, while -ENOTUNIQ fails the call.
        if (r < 0) return r;
    } else if (selector) {
        TAdapterInfo found;
        std::vector<TAdapterInfo> candidates;
        // A missing directory object is treated like a directory with no adapters in it.
        const int r = SelectAdapter(directory ? directory->Adapters() : std::vector<TAdapterInfo>(), *selector, found,
                                    candidates);
        nodePath = r < 0 ? std::string() : found.DevicePath();
        problem = SelectionProblem(*selector, r, candidates);
        if (r < 0) return r;
    }
    return OpenNode();
}

// Opens nodePath, which the caller has set, and records what later calls rely on: the identity for
// StillOurs and the functions for Transfer. When it returns an error the descriptor is closed
// again.
int TLinuxI2cTransport::OpenNode() {
    const int opened = kernel->Open(nodePath, O_RDWR | O_CLOEXEC);
    if (opened == -EACCES || opened == -EPERM) {
        problem = "No permission to open " + nodePath + " (" + ErrnoText(opened) +
                  "): give your user access with a udev rule, e.g. SUBSYSTEM==\"i2c-dev\", "
                  "GROUP=\"i2c\", MODE=\"0660\", and join that group";
    }
    if (opened < 0) return opened;
    fd = opened;
    ReadKernelName();
    // Taken from the descriptor and not from the path, since the path could already lead to a
    // replacement node by the time it is looked at.
    if (const int r = kernel->Fstat(fd, identity); r < 0) {
        CloseNode();
        return r;
    }
    unsigned long funcs = 0;
    const int r = kernel->Ioctl(fd, I2C_FUNCS, &funcs);
    // The node could still be opened but its adapter has gone. Closing here and returning the
    // error lets the callers report a missing adapter through NodeGone.
    if (r == -ENODEV) {
        CloseNode();
        return r;
    }
    // An adapter that will not say what it can do is tried with plain I2C.
    functions = r < 0 ? I2C_FUNC_I2C : funcs;
    return 0;
}

// The name i2cdetect -l shows, from the class directory of the node's number.
void TLinuxI2cTransport::ReadKernelName() {
    // Keeps the last part of the path: "/dev/i2c-3" gives "i2c-3", looked up as
    // /sys/class/i2c-dev/i2c-3. A path without a slash is used whole. Failing to read a name is no
    // error, as it only serves for display.
    const std::size_t slash = nodePath.rfind('/');
    const std::string dir = std::string(kAdapterClass) + "/" +
                            nodePath.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string name;
    if (kernel->ReadText(dir + "/name", name) == 0 || kernel->ReadText(dir + "/device/name", name) == 0)
        kernelName = TrimLine(name);
}

std::string TLinuxI2cTransport::Name() const {
    if (!kernelName.empty()) return kernelName;
    if (selector) return selector->Form();
    return adapterName.empty() ? nodePath : adapterName;
}

// Compares what the path leads to now with what the descriptor was when opened. After a replug the
// same path can lead to a new node, which differs in identity; a path that cannot be examined
// counts as lost too.
bool TLinuxI2cTransport::StillOurs() {
    TNodeIdentity now;
    return fd >= 0 && kernel->Stat(nodePath, now) == 0 && now == identity;
}

int TLinuxI2cTransport::GetConnectionStatus(std::int32_t& status) {
    // Closing first lets the kernel finish removing an adapter whose node
    // has gone, and a replugged adapter is met at its new node.
    problem.clear();
    const int r = Connect();
    // Any error other than a missing node, such as -EACCES or -ENOTUNIQ, is returned with status
    // left untouched.
    if (r < 0 && !NodeGone(r)) return r;
    status = r < 0 ? transport::kNotConnected : transport::kConnected;
    return transport::kCallOk;
}

int TLinuxI2cTransport::ResetPulse(std::string& text) {
    problem.clear();
    if (!reset) {
        text = "no reset line";
        return transport::kCallOk;
    }
    const int r = reset->Pulse();
    text = (r < 0 ? "reset pulse failed on " : "reset pulse on ") + reset->Describe();
    return r < 0 ? r : transport::kCallOk;
}

// A transfer that the kernel refused: the node going away explains any
// error; otherwise nobody answering is a NAK and the rest fail the call.
int TLinuxI2cTransport::Failed(int error, std::int32_t& status) {
    // This check has to come before NobodyAnswered, because -ENODEV and -ENXIO can mean either a
    // silent device or a removed adapter. Only while the node is still the same one is the error
    // read as a NAK.
    if (!StillOurs()) {
        CloseNode();
        status = transport::kTransferNoAdapter;
        return transport::kCallOk;
    }
    if (NobodyAnswered(error)) {
        status = transport::kTransferNak;
        return transport::kCallOk;
    }
    return error;
}

// Names the kernel driver that holds an address, as sysfs shows it.
std::string TLinuxI2cTransport::OwnerOf(std::uint8_t address7) {
    // For "/dev/i2c-3" this is "3", so the driver of address 0x34 is looked up under
    // /sys/bus/i2c/devices/3-0034.
    const std::string number = nodePath.substr(nodePath.rfind('-') + 1);
    // sysfs names a client "BUS-00AA" in lower-case hex.
    const std::string client = "/sys/bus/i2c/devices/" + number + "-00" + HexText(address7);
    std::string driver, device;
    // The link's target is a path whose last part is the driver's name. If the link or the name
    // cannot be read, its string stays empty and the message falls back to more general words.
    if (kernel->ReadLink(client + "/driver", driver) == 0) driver = driver.substr(driver.rfind('/') + 1);
    if (kernel->ReadText(client + "/name", device) == 0) device = TrimLine(device);
    std::string text = driver.empty() ? "a kernel driver" : "the kernel driver " + driver;
    if (!device.empty()) text += " (device " + device + ")";
    return text;
}

int TLinuxI2cTransport::SelectAddress(std::uint8_t address7) {
    // The value -1, set when no address is claimed, equals no 7-bit address, so the first transfer
    // on a descriptor always makes the claim. Later transfers to the same address save the ioctl.
    if (selectedAddress == address7) return 0;
    // Never I2C_SLAVE_FORCE: a bound driver would fight us for the chip.
    const int r = kernel->Ioctl(fd, I2C_SLAVE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(address7)));
    if (r == -EBUSY) {
        problem = "Address " + HexText(address7, HexCase::Upper, "0x") + " on " + nodePath + " is owned by " +
                  OwnerOf(address7) + ": unbind it to let Tessavo reach the chip";
    }
    // Remembered only after success, so a refused claim is tried again by the next transfer, for
    // example once the driver has been unbound.
    if (r >= 0) selectedAddress = address7;
    return r;
}

// One transfer: the sub-address and outCount bytes written, then inCount
// bytes read into in (which is only written on success).
int TLinuxI2cTransport::Transfer(std::uint8_t address7, std::uint8_t subAddress, const std::uint8_t* out,
                                 std::size_t outCount, std::uint8_t* in, std::size_t inCount, std::int32_t& status) {
    if (address7 > 0x7F) return -EINVAL;
    if (fd < 0) {
        // A closed transport connects on demand, so a transfer needs no connection query before
        // it.
        if (const int r = Connect(); r < 0) {
            if (!NodeGone(r)) return r;
            status = transport::kTransferNoAdapter;
            return transport::kCallOk;
        }
    } else if (!StillOurs()) {
        // This transfer is reported as having no adapter and is not retried on a new node. As the
        // descriptor is now closed, the next transfer goes through Connect and may find the
        // adapter again.
        CloseNode();
        status = transport::kTransferNoAdapter;
        return transport::kCallOk;
    }

    const bool plainI2c = functions & I2C_FUNC_I2C;
    if (plainI2c) {
        // The sub-address shares the write message with the data, so one write carries at most
        // 65534 data bytes, while a read may take the full 65535.
        if (outCount + 1 > kMessageMax || inCount > kMessageMax) return -EMSGSIZE;
    } else {
        // Only the function this transfer will use has to be present. A count of 0 needs just a
        // send byte, also when it came from ReadI2C.
        const unsigned long needed = inCount > 0    ? I2C_FUNC_SMBUS_READ_I2C_BLOCK
                                     : outCount > 0 ? I2C_FUNC_SMBUS_WRITE_I2C_BLOCK
                                                    : I2C_FUNC_SMBUS_WRITE_BYTE;
        if (!(functions & needed)) return -EOPNOTSUPP;
        if (std::max(outCount, inCount) > kSmbusBlockMax) return -EMSGSIZE;
    }
    // I2C_SMBUS goes to the address claimed here. I2C_RDWR carries the address in its messages and
    // would run without a claim, so there the claim serves to notice an address that a kernel
    // driver owns.
    if (const int r = SelectAddress(address7); r < 0) return Failed(r, status);

    if (plainI2c) {
        // Sub-address and data go into one buffer because they must travel as a single message;
        // sent as two, a second start would come between them.
        std::vector<std::uint8_t> written(1 + outCount);
        written[0] = subAddress;
        std::copy_n(out, outCount, written.begin() + 1);
        std::vector<std::uint8_t> read(inCount);
        i2c_msg msgs[2] = {
            {address7, 0, static_cast<__u16>(written.size()), written.data()},
            {address7, I2C_M_RD, static_cast<__u16>(inCount), read.data()},
        };
        // Passing both messages in one ioctl makes the kernel join them with a repeated start
        // instead of a stop. For a write the second entry is simply not counted.
        i2c_rdwr_ioctl_data rdwr{msgs, inCount > 0 ? 2u : 1u};
        const int r = kernel->Ioctl(fd, I2C_RDWR, &rdwr);
        if (r < 0) return Failed(r, status);
        // The kernel counts the messages that went through.
        status = r == static_cast<int>(rdwr.nmsgs) ? transport::kTransferOk : transport::kTransferShort;
        // On a read, 1 message done out of 2 is a short transfer: the bytes are dropped and the
        // caller's buffer stays untouched.
        if (status == transport::kTransferOk) std::copy(read.begin(), read.end(), in);
        return transport::kCallOk;
    }

    i2c_smbus_data block{};
    i2c_smbus_ioctl_data args{};
    args.command = subAddress;
    if (inCount > 0) {
        args.read_write = I2C_SMBUS_READ;
        args.size = I2C_SMBUS_I2C_BLOCK_DATA;
        // The first byte of the block holds the length and the data follows from index 1. To read
        // 4 bytes, 4 goes in here and the bytes come back in places 1 to 4.
        block.block[0] = static_cast<__u8>(inCount);
        args.data = &block;
    } else if (outCount > 0) {
        args.read_write = I2C_SMBUS_WRITE;
        args.size = I2C_SMBUS_I2C_BLOCK_DATA;
        block.block[0] = static_cast<__u8>(outCount);
        std::copy_n(out, outCount, block.block + 1);
        args.data = &block;
    } else {
        // Send byte: the sub-address alone.
        args.read_write = I2C_SMBUS_WRITE;
        // For this size the command field is itself the byte that is sent, so no data block is
        // needed.
        args.size = I2C_SMBUS_BYTE;
        args.data = nullptr;
    }
    const int r = kernel->Ioctl(fd, I2C_SMBUS, &args);
    if (r < 0) return Failed(r, status);
    // An adapter may answer a block read with fewer bytes than asked for
    // (i2c-stub does at the end of its registers) and says so in block[0].
    if (inCount > 0 && block.block[0] < inCount) {
        status = transport::kTransferShort;
        return transport::kCallOk;
    }
    // After a write inCount is 0 and in is null, so nothing is copied.
    std::copy_n(block.block + 1, inCount, in);
    status = transport::kTransferOk;
    return transport::kCallOk;
}

int TLinuxI2cTransport::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                 const std::vector<std::uint8_t>& data, std::int32_t& status) {
    problem.clear();
    // count may be smaller than data, in which case only the first count bytes are sent; a larger
    // one would read past the vector.
    if (count < 0 || static_cast<std::size_t>(count) > data.size()) return -EINVAL;
    return Transfer(address7, subAddress, data.data(), static_cast<std::size_t>(count), nullptr, 0, status);
}

int TLinuxI2cTransport::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                std::vector<std::uint8_t>& data, std::int32_t& status) {
    problem.clear();
    if (count < 0) return -EINVAL;
    std::vector<std::uint8_t> read(static_cast<std::size_t>(count), 0);
    // Reads into a buffer of its own, so data is replaced only by a complete result and is then
    // exactly count bytes long. status is looked at only when r is not negative, since a failed
    // call may leave it unset.
    const int r = Transfer(address7, subAddress, nullptr, 0, read.data(), read.size(), status);
    // A failed or short transfer hands back the zeros it was given.
    if (r >= 0 && transport::TransferSucceeded(status)) data = std::move(read);
    return r;
}

// A looked-up adapter shows what the user asked for, followed by its node once one is known: Linux
// I2C adapter "MCP2221" (/dev/i2c-3).
std::string TLinuxI2cTransport::Describe() const {
    std::string text = "Linux I2C adapter ";
    if (selector)
        text += selector->Form() + (nodePath.empty() ? "" : " (" + nodePath + ")");
    else if (adapterName.empty())
        text += devicePath;
    else
        text += "\"" + adapterName + "\"" + (nodePath.empty() ? "" : " (" + nodePath + ")");
    if (reset) text += ", reset on " + reset->Describe();
    return text;
}
