// A USB-I2C adapter at the USB level, for the test machine: presents the
// adapter's USB identity through gadgetfs on dummy_hcd, so the kernel's own
// driver binds to it and makes /dev/i2c-N, and answers the driver's
// requests with the adapter's command protocol in front of the simulated
// QXA2740 (chip at 0x1B).
//   adapter_emulator tiny-usb|mcp2221|cp2112 STATE_DIR
// STATE_DIR/chip holds the chip's registers after every transfer (one line
// per register, "SS: BB BB ..."); STATE_DIR/events gets a line for every
// reset pulse the chip sees on the adapter's GPIO line. With
// ADAPTER_EMULATOR_TRACE set, every request and report is printed; with
// ADAPTER_EMULATOR_COUNT set, STATE_DIR/usb holds the number of USB
// transactions served so far (control requests, reports each way), for
// bench/adapters.sh.
// Stopping the program unplugs the adapter.
//   adapter_emulator mcp2221 STATE_DIR --gadget NAME UDC SERIAL
// presents a HID adapter through configfs instead (the kernel's HID
// function, one gadget per UDC, so that several adapters can be plugged at
// once): gadget NAME on the controller UDC (dummy_udc.N), reporting the
// serial number SERIAL, bound at the start. Writing "" to the gadget's UDC
// file unplugs it, writing the controller's name again plugs it back.
//
// gadgetfs rather than FunctionFS: the tiny-usb driver sends vendor requests
// addressed to its interface with the I2C address in wIndex, which the
// composite framework refuses for any interface number it does not know;
// gadgetfs hands every request it does not answer itself to this program.
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdapterProtocols.h"

namespace {

constexpr const char* kGadgetDir = "/dev/gadget";

// ep0 events, and the data stage of the requests this program answers.
class Ep0 {
public:
    explicit Ep0(int fd) : fd(fd) {}
    void Reply(const std::vector<std::uint8_t>& bytes, std::size_t wLength) {
        const std::size_t n = std::min(bytes.size(), wLength);
        if (::write(fd, bytes.data(), n) < 0) std::perror("emulator: ep0 reply");
    }
    std::vector<std::uint8_t> Receive(std::size_t wLength) {
        std::vector<std::uint8_t> bytes(wLength);
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        if (n < 0) std::perror("adapter_emulator: ep0 data lost");
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return bytes;
    }
    void Ack() {
        if (::read(fd, nullptr, 0) < 0) std::perror("emulator: ep0 ack");
    }
    // A stall is an i/o call in the wrong direction.
    void Stall(bool in) {
        int r = in ? static_cast<int>(::read(fd, nullptr, 0)) : static_cast<int>(::write(fd, nullptr, 0));
        (void)r;
    }
    int fd;
};

std::string EndpointFile(const char* name) { return std::string(kGadgetDir) + "/" + name; }

// The USB transactions served, kept in STATE_DIR/usb when asked for.
class TTransactionCount {
public:
    explicit TTransactionCount(const std::string& stateDir)
        : path(std::getenv("ADAPTER_EMULATOR_COUNT") ? stateDir + "/usb" : std::string()) {}
    void Add(long n) {
        if (path.empty()) return;
        std::lock_guard<std::mutex> hold(lock);
        count += n;
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "%ld\n", count);
            std::fclose(f);
        }
    }

private:
    std::string path;
    std::mutex lock;
    long count = 0;
};

// An interrupt endpoint opened and configured once the host has set the
// configuration.
int OpenEndpoint(const char* name, const usb_endpoint_descriptor& desc) {
    const int fd = ::open(EndpointFile(name).c_str(), O_RDWR);
    if (fd < 0) {
        std::perror(("emulator: open " + EndpointFile(name)).c_str());
        return -1;
    }
    std::vector<std::uint8_t> config(4 + USB_DT_ENDPOINT_SIZE, 0);
    config[0] = 1;   // tag: endpoint configuration
    std::memcpy(config.data() + 4, &desc, USB_DT_ENDPOINT_SIZE);
    if (::write(fd, config.data(), config.size()) < 0) {
        std::perror(("emulator: configure " + EndpointFile(name)).c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAttribute(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (!ok) std::perror(("adapter_emulator: " + path).c_str());
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
    return text;
}

// The gadget made in configfs and bound to udc; the HID function's node,
// /dev/hidgN, then carries the reports both ways.
int ServeGadget(IAdapterProtocol& adapter, const std::string& name, const std::string& udc, const std::string& serial) {
    const std::vector<std::uint8_t> reports = adapter.HidReports();
    if (reports.empty()) {
        std::fprintf(stderr, "adapter_emulator: this adapter cannot be a configfs HID gadget\n");
        return 2;
    }
    // The identity from the device descriptor gadgetfs would be given, its
    // last 18 bytes.
    const std::vector<std::uint8_t> all = adapter.GadgetDescriptors();
    const std::uint8_t* device = all.data() + all.size() - USB_DT_DEVICE_SIZE;
    const auto field = [&](std::size_t at) { return static_cast<unsigned>(device[at] | (device[at + 1] << 8)); };
    const std::string g = "/sys/kernel/config/usb_gadget/" + name;
    const std::string function = g + "/functions/hid.0";
    for (const std::string& dir : {g, g + "/strings/0x409", g + "/configs/c.1", function})
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(("adapter_emulator: mkdir " + dir).c_str());
            return 1;
        }
    const bool made = WriteAttribute(g + "/idVendor", Hex16(field(8))) &&
                      WriteAttribute(g + "/idProduct", Hex16(field(10))) &&
                      WriteAttribute(g + "/bcdDevice", Hex16(field(12))) &&
                      WriteAttribute(g + "/strings/0x409/serialnumber", serial) &&
                      WriteAttribute(g + "/strings/0x409/product", "emulated " + name) &&
                      WriteAttribute(function + "/protocol", "0") && WriteAttribute(function + "/subclass", "0") &&
                      WriteAttribute(function + "/report_length", "64") &&
                      WriteAttribute(function + "/report_desc", std::string(reports.begin(), reports.end()));
    if (!made) return 1;
    if (::symlink(function.c_str(), (g + "/configs/c.1/hid.0").c_str()) != 0 && errno != EEXIST) {
        std::perror("adapter_emulator: symlink");
        return 1;
    }
    if (!WriteAttribute(g + "/UDC", udc)) return 1;
    std::string number;
    std::ifstream(function + "/dev") >> number;   // "MAJOR:MINOR"
    const std::string node = "/dev/hidg" + number.substr(number.find(':') + 1);
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = ::open(node.c_str(), O_RDWR);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        std::perror(("adapter_emulator: open " + node).c_str());
        return 1;
    }
    std::printf("adapter_emulator: %s presented on %s as %s\n", name.c_str(), udc.c_str(), node.c_str());
    std::vector<std::uint8_t> report(64);
    for (;;) {
        const ssize_t got = ::read(fd, report.data(), report.size());
        if (got <= 0) {
            // Unplugged: the reports start again when it is plugged back.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        for (const auto& answer : adapter.OutputReport(std::vector<std::uint8_t>(report.begin(), report.begin() + got)))
            if (::write(fd, answer.data(), answer.size()) < 0) break;
    }
}

}   // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool gadget = argc == 7 && std::strcmp(argv[3], "--gadget") == 0;
    if (argc != 3 && !gadget) {
        std::fprintf(stderr, "usage: adapter_emulator tiny-usb|mcp2221|cp2112 STATE_DIR [--gadget NAME UDC SERIAL]\n");
        return 2;
    }
    TEmulatedChip chip(argv[2]);
    std::unique_ptr<IAdapterProtocol> adapter = MakeAdapterProtocol(argv[1], chip);
    if (!adapter) {
        std::fprintf(stderr, "adapter_emulator: unknown adapter %s\n", argv[1]);
        return 2;
    }

    // The host finishes an OUT request's data stage without waiting for
    // this program, and its next request makes gadgetfs drop the data not
    // yet collected: run ahead of the programs that drive the host side.
    sched_param priority{};
    priority.sched_priority = 50;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) std::perror("adapter_emulator: SCHED_FIFO");
    if (gadget) return ServeGadget(*adapter, argv[4], argv[5], argv[6]);

    const int fd = ::open(EndpointFile("dummy_udc").c_str(), O_RDWR);
    if (fd < 0) {
        std::perror("adapter_emulator: open /dev/gadget/dummy_udc");
        return 1;
    }
    const std::vector<std::uint8_t> descriptors = adapter->GadgetDescriptors();
    if (::write(fd, descriptors.data(), descriptors.size()) < 0) {
        std::perror("adapter_emulator: device descriptors");
        return 1;
    }
    std::printf("adapter_emulator: %s presented\n", argv[1]);

    const bool trace = std::getenv("ADAPTER_EMULATOR_TRACE") != nullptr;
    TTransactionCount transactions(argv[2]);
    Ep0 ep0(fd);
    int inFd = -1, outFd = -1;
    std::thread reports;
    for (;;) {
        usb_gadgetfs_event events[5];
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n < 0) {
            // EL2HLT: a request came before an OUT request's data was
            // collected, and gadgetfs stalled it; the next one may go well.
            if (errno == EINTR || errno == EIDRM || errno == EAGAIN || errno == EL2HLT) {
                if (errno == EL2HLT) std::printf("adapter_emulator: a request was stalled\n");
                continue;
            }
            std::perror("adapter_emulator: ep0 events");
            return 1;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof events[0]; ++i) {
            const usb_gadgetfs_event& e = events[i];
            if (e.type != GADGETFS_SETUP) continue;
            const usb_ctrlrequest& s = e.u.setup;
            const bool in = s.bRequestType & USB_DIR_IN;
            const std::size_t wLength = le16toh(s.wLength);
            if ((s.bRequestType & USB_TYPE_MASK) == USB_TYPE_STANDARD && s.bRequest == USB_REQ_SET_CONFIGURATION) {
                // Interrupt endpoints come to life with the configuration,
                // and are served by their own thread from then on.
                const auto endpoints = adapter->Endpoints();
                if (!endpoints.empty() && inFd < 0 && s.wValue != 0) {
                    inFd = OpenEndpoint(endpoints[0].name, endpoints[0].desc);
                    outFd = endpoints.size() > 1 ? OpenEndpoint(endpoints[1].name, endpoints[1].desc) : -1;
                    reports = std::thread([&, inFd, outFd] {
                        std::vector<std::uint8_t> report(64);
                        for (;;) {
                            const ssize_t got = ::read(outFd, report.data(), report.size());
                            if (got < 0) {
                                if (errno == EINTR) continue;
                                // Disconnected: wait for the endpoint to come back.
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                continue;
                            }
                            const auto answers =
                                adapter->OutputReport(std::vector<std::uint8_t>(report.begin(), report.begin() + got));
                            transactions.Add(1 + static_cast<long>(answers.size()));
                            for (const auto& answer : answers) {
                                const ssize_t put = ::write(inFd, answer.data(), answer.size());
                                if (trace)
                                    std::printf(
                                        "adapter_emulator: report %02x %02x %02x %02x (%zd) -> %02x %02x %02x %02x "
                                        "(%zd)\n",
                                        report[0], report[1], report[2], report[3], got, answer[0], answer[1],
                                        answer[2], answer[3], put);
                                if (put < 0) break;
                            }
                        }
                    });
                }
                ep0.Ack();
                continue;
            }
            if (trace)
                std::printf("adapter_emulator: setup %02x %02x %04x %04x %zu\n", s.bRequestType, s.bRequest,
                            le16toh(s.wValue), le16toh(s.wIndex), wLength);
            TControlRequest request{s.bRequestType,
                                    s.bRequest,
                                    le16toh(s.wValue),
                                    le16toh(s.wIndex),
                                    static_cast<std::uint16_t>(wLength),
                                    {}};
            if (!in && wLength > 0) request.data = ep0.Receive(wLength);
            std::vector<std::uint8_t> answer;
            const bool handled = adapter->Control(request, answer);
            transactions.Add(1);
            if (!handled)
                ep0.Stall(in);
            else if (in)
                ep0.Reply(answer, wLength);
            else if (wLength == 0)
                ep0.Ack();
        }
    }
}
