/*
 * Speaks the command protocols of three USB-I2C adapters and turns the I2C messages in them into
 * transfers on one simulated board. The caller picks a protocol by name, presents its descriptors
 * to the host, then passes in control requests and output reports. A protocol decodes them, runs
 * the transfer on the shared chip object at once and keeps the outcome, because the host asks for
 * it in a later request. The HID protocols also buffer read data and hand it out piecewise, so
 * fetches must follow their read. The chip object has its own mutex; protocol state has no lock.
 */
#include "AdapterProtocols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "link/Transport.h"

// ---- the chip ---------------------------------------------------------------

TEmulatedChip::TEmulatedChip(std::string stateDir) : stateDir(std::move(stateDir)) { Dump(); }

// The first byte selects the register and the rest is its data: 05 AA sets pointer to 5 and writes
// AA. The pointer outlives the call, which is how a later Read knows where to start. An empty
// message keeps the pointer and still goes to the board with no data, so it works as an address
// probe.
bool TEmulatedChip::Write(std::uint8_t address7, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(lock);
    std::int32_t status = -1;
    if (!bytes.empty()) pointer = bytes[0];
    // The size test covers the empty message, for which begin() + 1 would be out of range.
    const std::vector<std::uint8_t> data(bytes.size() > 1 ? bytes.begin() + 1 : bytes.end(), bytes.end());
    board.WriteI2C(address7, pointer, static_cast<std::int32_t>(data.size()), data, status);
    Dump();
    return transport::TransferSucceeded(status);
}

// Starts at the register the last Write selected, so the host has to send the register number
// first. The buffer is sized before the call and keeps count bytes whether or not the transfer
// succeeds.
bool TEmulatedChip::Read(std::uint8_t address7, std::size_t count, std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(lock);
    std::int32_t status = -1;
    bytes.assign(count, 0);
    board.ReadI2C(address7, pointer, static_cast<std::int32_t>(count), bytes, status);
    return transport::TransferSucceeded(status);
}

// Takes the same non-recursive lock as Write and Read, so calling it with the lock held would
// deadlock. The file is opened and closed for each event, so the line is out before the lock is
// released.
void TEmulatedChip::Event(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock);
    std::ofstream(stateDir + "/events", std::ios::app) << text << "\n";
    std::printf("adapter_emulator: %s\n", text.c_str());
}

// Written aside and renamed, so a reader never sees half of it.
void TEmulatedChip::Dump() {
    // Write calls this with the lock held; the constructor needs none, as no other thread has the
    // object yet.
    const std::string path = stateDir + "/chip";
    {
        // The inner block closes and flushes the stream before the rename; otherwise the renamed
        // file could still be incomplete.
        std::ofstream out(path + ".new");
        for (const TChipRegister& r : Qxa2740Registers()) {
            char line[8];
            std::snprintf(line, sizeof line, "%02x:", r.subAddress);
            out << line;
            for (std::uint8_t b : board.Register(r.subAddress)) {
                std::snprintf(line, sizeof line, " %02x", b);
                out << line;
            }
            out << "\n";
        }
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

namespace {

// ---- descriptors ------------------------------------------------------------

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    // Low byte first, the order USB descriptors use: 0x0403 becomes 03 04.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The three numbers go into the device descriptor, the class into the interface descriptor. The
// device's own class stays 0, which tells the host to look at the interface.
struct TIdentity {
    unsigned vendor, product, release;
    std::uint8_t interfaceClass;
};

// The address carries the direction in its top bit: USB_DIR_IN | 5 is 0x85.
usb_endpoint_descriptor Interrupt(std::uint8_t address, unsigned maxPacket) {
    usb_endpoint_descriptor d{};
    d.bLength = USB_DT_ENDPOINT_SIZE;
    d.bDescriptorType = USB_DT_ENDPOINT;
    d.bEndpointAddress = address;
    d.bmAttributes = USB_ENDPOINT_XFER_INT;
    d.wMaxPacketSize = htole16(static_cast<std::uint16_t>(maxPacket));
    d.bInterval = 1;
    return d;
}

// gadgetfs's tag, one configuration with one interface (its class
// descriptor, then endpoints), and the device descriptor.
std::vector<std::uint8_t> Gadget(const TIdentity& id, const std::vector<std::uint8_t>& classDescriptor,
                                 const std::vector<TEndpoint>& endpoints) {
    // Built before the configuration header, whose total length depends on it.
    std::vector<std::uint8_t> body = {
        9, USB_DT_INTERFACE, 0, 0, static_cast<std::uint8_t>(endpoints.size()), id.interfaceClass, 0, 0, 0};
    body.insert(body.end(), classDescriptor.begin(), classDescriptor.end());
    for (const TEndpoint& e : endpoints) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e.desc);
        // The kernel struct has two more fields, for audio endpoints only, so just the first 7
        // bytes belong in the descriptor.
        body.insert(body.end(), p, p + USB_DT_ENDPOINT_SIZE);
    }
    std::vector<std::uint8_t> out = {0, 0, 0, 0};
    out.insert(out.end(), {9, USB_DT_CONFIG});
    // The total counts the 9-byte header as well: with a 9-byte HID descriptor and two endpoints
    // the body is 9 + 9 + 14 = 32, giving 41.
    Put16(out, 9 + body.size());
    // One interface, configuration value 1, no name string, and 50 units of 2 mA.
    out.insert(out.end(), {1, 1, 0, USB_CONFIG_ATT_ONE, 50});
    out.insert(out.end(), body.begin(), body.end());
    // The device descriptor has to stay last: ServeGadget takes the final 18 bytes and reads
    // vendor, product and release at offsets 8, 10 and 12.
    out.insert(out.end(), {USB_DT_DEVICE_SIZE, USB_DT_DEVICE});
    Put16(out, 0x0200);
    out.insert(out.end(), {0, 0, 0, 64});
    Put16(out, id.vendor);
    Put16(out, id.product);
    Put16(out, id.release);
    out.insert(out.end(), {0, 0, 0, 1});
    return out;
}

// ---- i2c-tiny-usb: vendor control requests ----------------------------------

// One request per I2C message: the message's flags in wValue, its address
// in wIndex, its bytes in the data stage; the status request after each
// says whether the address was acknowledged.
class TTinyUsb final : public IAdapterProtocol {
public:
    explicit TTinyUsb(TEmulatedChip& chip) : chip(chip) {}
    std::vector<std::uint8_t> GadgetDescriptors() const override {
        // No class descriptor and no endpoints: all the traffic goes through Control.
        return Gadget({0x0403, 0xC631, 0x0104, USB_CLASS_VENDOR_SPEC}, {}, {});
    }
    // Returning false makes the caller stall the request. A missing I2C acknowledge is not such a
    // failure: the request succeeds and the host finds out from kGetStatus.
    bool Control(const TControlRequest& r, std::vector<std::uint8_t>& answer) override {
        if ((r.requestType & USB_TYPE_MASK) != USB_TYPE_VENDOR) return false;
        enum { kEcho = 0, kGetFunc = 1, kSetDelay = 2, kGetStatus = 3, kIo = 4, kIoMask = 7 };
        enum { kAck = 1, kNak = 2 };
        constexpr std::uint32_t kFunctions = 0x00000001 | 0x0EFF0008;   // I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL
        switch (r.request) {
            case kEcho:
                answer = {static_cast<std::uint8_t>(r.value), static_cast<std::uint8_t>(r.value >> 8)};
                return true;
            case kGetFunc:
                // Low byte first: 0x0EFF0009 goes out as 09 00 FF 0E.
                answer = {kFunctions & 0xFF, (kFunctions >> 8) & 0xFF, (kFunctions >> 16) & 0xFF, kFunctions >> 24};
                return true;
            case kSetDelay: return true;
            case kGetStatus: answer = {status}; return true;
            default: break;
        }
        // Accepts 4 to 7. The low two bits mark the first and last message of a transfer; they are
        // ignored, since the chip keeps its register pointer between messages.
        if ((r.request & ~3) != kIo || r.request > kIoMask) return false;
        // This adapter gets the plain 7-bit address, so unlike in the HID protocols there is no
        // shift.
        const auto address = static_cast<std::uint8_t>(r.index);
        bool acked;
        if (r.requestType & USB_DIR_IN)
            acked = chip.Read(address, r.length, answer);
        else
            acked = chip.Write(address, r.data);
        // Replaces whatever the failed read left in the buffer; after a write the caller does not
        // send the answer.
        if (!acked) answer.assign(r.length, 0xFF);   // nobody drives the bus
        status = acked ? kAck : kNak;
        return true;
    }

private:
    TEmulatedChip& chip;
    std::uint8_t status = 0;   // idle: no message yet
};

// ---- HID adapters -------------------------------------------------------------

// A vendor-defined report of 64 bytes each way, without report IDs.
const std::vector<std::uint8_t> kVendorReports64 = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                                    0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                                    0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};

// The last two bytes give the length of the report descriptor, 27 bytes as 1B 00. The host
// requests that many, so they must come from the same table HidControl returns.
std::vector<std::uint8_t> HidDescriptor(const std::vector<std::uint8_t>& reports) {
    std::vector<std::uint8_t> d = {9, 0x21, 0x11, 0x01, 0, 1, 0x22};
    Put16(d, reports.size());
    return d;
}

// The class requests usbhid makes of every HID device: the report
// descriptor, SET_IDLE, and the reports it may read at start.
bool HidControl(const std::vector<std::uint8_t>& reports, const TControlRequest& r, std::vector<std::uint8_t>& answer) {
    constexpr std::uint8_t kGetReport = 0x01, kSetIdle = 0x0A;
    // Fetching the report descriptor is a standard request, not a class one, so it has to be
    // tested before the class check below. The high byte of the value is the descriptor type.
    if (r.requestType == (USB_DIR_IN | USB_RECIP_INTERFACE) && r.request == USB_REQ_GET_DESCRIPTOR &&
        (r.value >> 8) == 0x22) {
        answer = reports;
        return true;
    }
    if ((r.requestType & USB_TYPE_MASK) != USB_TYPE_CLASS) return false;
    if (r.request == kSetIdle) return true;
    if (r.request == kGetReport) {
        // Zeros of the requested length are enough, as no report state is kept for this request.
        answer.assign(r.length, 0);
        return true;
    }
    return false;
}

// MCP2221: every command is a 64-byte output report on the interrupt OUT
// endpoint, answered by one input report. A write's bytes come 60 to a
// report until the length the first one announced; a read is done at once
// and handed out 60 bytes per "get data" command. The status command tells
// whether the last address was acknowledged (byte 20, bit 6).
class TMcp2221 final : public IAdapterProtocol {
public:
    explicit TMcp2221(TEmulatedChip& chip) : chip(chip) {}
    std::vector<std::uint8_t> GadgetDescriptors() const override {
        return Gadget({0x04D8, 0x00DD, 0x0100, USB_CLASS_HID}, HidDescriptor(kVendorReports64), Endpoints());
    }
    std::vector<TEndpoint> Endpoints() const override {
        // The order matters: the caller opens entry 0 for input reports and entry 1 for output
        // reports.
        return {{"ep5in-int", Interrupt(USB_DIR_IN | 5, 64)}, {"ep-aout", Interrupt(USB_DIR_OUT | 1, 64)}};
    }
    bool Control(const TControlRequest& r, std::vector<std::uint8_t>& answer) override {
        return HidControl(kVendorReports64, r, answer);
    }
    // The driver speaks through reports only: the kernel's HID function serves it.
    std::vector<std::uint8_t> HidReports() const override { return kVendorReports64; }
    // Gives exactly one 64-byte answer per report, even for an unknown command, with the command
    // echoed in byte 0. The copy is padded to 64 bytes so that the fixed offsets below exist in a
    // short report too.
    std::vector<std::vector<std::uint8_t>> OutputReport(const std::vector<std::uint8_t>& report) override {
        std::vector<std::uint8_t> in(64, 0), out = report;
        out.resize(64, 0);
        in[0] = out[0];
        // Low byte first, the opposite of the CP2112.
        const std::size_t length = out[1] | (out[2] << 8);
        // The byte holds the address in its upper seven bits and the direction in bit 0: 0x36 is
        // chip 0x1B.
        const auto address = static_cast<std::uint8_t>(out[3] >> 1);
        switch (out[0]) {
            case 0x10:                  // status, set parameters
                if (out[2] == 0x10) {   // cancel the transfer
                    in[2] = 0x10;
                    pending.clear();
                    nak = false;
                }
                if (out[3] == 0x20) in[3] = 0x20;   // the new speed is taken
                in[20] = nak ? 0x40 : 0;
                break;
            // Both forms run alike: the register pointer survives in the chip, so a read after a
            // write without stop starts at the right place.
            case 0x90:     // write
            case 0x94: {   // write without stop
                // Only the first report of a write sets the expected length. A 100-byte write
                // takes 60 bytes from the first report and 40 from the second, and reaches the
                // chip only then. A length of 0 completes at once as an address probe.
                if (pending.empty() && collected == 0) expected = length;
                const std::size_t chunk = std::min<std::size_t>({60, expected - collected, report.size() - 4});
                pending.insert(pending.end(), out.begin() + 4, out.begin() + 4 + static_cast<long>(chunk));
                collected += chunk;
                if (collected >= expected) {
                    nak = !chip.Write(address, pending);
                    pending.clear();
                    collected = 0;
                }
                break;
            }
            case 0x91:   // read
            case 0x93:   // read after a repeated start
                // The whole read is done here, and nak is kept for the status and get-data
                // commands that follow.
                nak = !chip.Read(address, length, readBuffer);
                readAt = 0;
                break;
            case 0x40: {   // get the data read
                if (nak) {
                    in[2] = 0x25;   // address not acknowledged
                    break;
                }
                // A 100-byte read is handed out as 60, then 40; further requests give a count of
                // 0.
                const std::size_t n = std::min<std::size_t>(60, readBuffer.size() - readAt);
                in[2] = 0x55;   // read complete
                in[3] = static_cast<std::uint8_t>(n);
                std::copy_n(readBuffer.begin() + static_cast<long>(readAt), n, in.begin() + 4);
                readAt += n;
                break;
            }
            case 0x50:   // set GPIO: per line, change value, value, change direction, direction
                for (unsigned line = 0; line < 4; ++line) {
                    const std::size_t at = 2 + 4 * line;
                    // Direction is applied before the value, so one report can make a line an
                    // output and drive it high; 0 means output.
                    if (out[at + 2]) output[line] = out[at + 3] == 0;
                    if (!out[at]) continue;
                    const bool high = out[at + 1] != 0;
                    if (!high) low[line] = true;
                    // A pulse is a low followed by a high on an output line. Clearing low
                    // afterwards keeps a repeated high from being logged again.
                    if (high && low[line] && output[line]) chip.Event("reset pulse on GP" + std::to_string(line));
                    if (high) low[line] = false;
                    value[line] = high;
                }
                break;
            case 0x51:   // get GPIO: per line, value and direction
                for (unsigned line = 0; line < 4; ++line) {
                    // Returns the value last set, not a level sensed on a pin.
                    in[2 + 2 * line] = value[line];
                    in[3 + 2 * line] = output[line] ? 0 : 1;
                }
                break;
            default: break;
        }
        return {in};
    }

private:
    TEmulatedChip& chip;
    std::vector<std::uint8_t> pending, readBuffer;
    std::size_t expected = 0, collected = 0, readAt = 0;
    bool nak = false;
    // Lines start as inputs reading high; low marks those set low and not yet high again.
    bool output[4] = {}, value[4] = {true, true, true, true}, low[4] = {};
};

// CP2112: settings and GPIO lines are feature reports over the control
// endpoint; a transfer is an output report that starts it, status requests
// until it is complete, and "force send" requests that bring the bytes read
// back in input reports of up to 61 bytes. Every report has an ID.
// clang-format off
const std::vector<std::uint8_t> kCp2112Reports = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x85, 0x13, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,   // data read response
    0x85, 0x16, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,   // transfer status response
    0x85, 0x10, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02,   // transfer requests
    0x85, 0x11, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02, 0x85, 0x12, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02,
    0x85, 0x14, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02, 0x85, 0x15, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02,
    0x85, 0x17, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02,
    0x85, 0x02, 0x95, 0x04, 0x09, 0x01, 0xB1, 0x02,   // GPIO configuration
    0x85, 0x03, 0x95, 0x01, 0x09, 0x01, 0xB1, 0x02,   // GPIO get
    0x85, 0x04, 0x95, 0x02, 0x09, 0x01, 0xB1, 0x02,   // GPIO set
    0x85, 0x05, 0x95, 0x02, 0x09, 0x01, 0xB1, 0x02,   // version
    0x85, 0x06, 0x95, 0x0D, 0x09, 0x01, 0xB1, 0x02,   // SMBus configuration
    0xC0};
// clang-format on

class TCp2112 final : public IAdapterProtocol {
public:
    explicit TCp2112(TEmulatedChip& chip) : chip(chip) {}
    std::vector<std::uint8_t> GadgetDescriptors() const override {
        return Gadget({0x10C4, 0xEA90, 0x0100, USB_CLASS_HID}, HidDescriptor(kCp2112Reports), Endpoints());
    }
    std::vector<TEndpoint> Endpoints() const override {
        return {{"ep5in-int", Interrupt(USB_DIR_IN | 5, 64)}, {"ep-aout", Interrupt(USB_DIR_OUT | 1, 64)}};
    }
    bool Control(const TControlRequest& r, std::vector<std::uint8_t>& answer) override {
        constexpr std::uint8_t kGetReport = 0x01, kSetReport = 0x09, kFeature = 3;
        // The low byte of the value is the report ID and the high byte its type: 0x0302 is feature
        // report 0x02.
        const auto id = static_cast<std::uint8_t>(r.value & 0xFF);
        const bool feature = (r.value >> 8) == kFeature;
        if ((r.requestType & USB_TYPE_MASK) == USB_TYPE_CLASS && r.request == kGetReport && feature) {
            switch (id) {
                case 0x02: answer = {0x02, direction, 0xFF, 0, 0}; break;
                case 0x03: answer = {0x03, latch}; break;
                case 0x05: answer = {0x05, 0x0C, 0x03}; break;
                case 0x06: answer = {0x06, 0, 0x01, 0x86, 0xA0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}; break;
                default:
                    answer.assign(r.length, 0);
                    answer[0] = id;
                    break;
            }
            return true;
        }
        if ((r.requestType & USB_TYPE_MASK) == USB_TYPE_CLASS && r.request == kSetReport && feature) {
            std::vector<std::uint8_t> d = r.data;
            // Padding keeps d[1] and d[2] valid when the data stage came back short or empty.
            d.resize(5, 0);
            if (id == 0x02) direction = d[1];
            // d[2] selects the lines to change and d[1] holds their levels: latch FF with mask 02
            // and value 00 becomes FD.
            if (id == 0x04) SetLatch(static_cast<std::uint8_t>((latch & ~d[2]) | (d[1] & d[2])));
            // Other feature reports, such as the SMBus configuration, are accepted without being
            // stored.
            return true;
        }
        return HidControl(kCp2112Reports, r, answer);
    }
    // Starting a transfer yields no report. The result waits in nak, length and readBuffer until
    // the host asks with 0x15 or 0x12.
    std::vector<std::vector<std::uint8_t>> OutputReport(const std::vector<std::uint8_t>& report) override {
        std::vector<std::uint8_t> out = report;
        out.resize(64, 0);
        const auto address = static_cast<std::uint8_t>(out[1] >> 1);
        switch (out[0]) {
            case 0x10:   // read
                // The count is sent high byte first: 01 00 is 256.
                Done(chip.Read(address, (out[2] << 8) | out[3], readBuffer), (out[2] << 8) | out[3]);
                break;
            case 0x11: {   // write the target address, then read after a repeated start
                // At most 16 bytes of target address, which also keeps the slice inside the
                // 64-byte report.
                const std::size_t n = std::min<std::size_t>(out[4], 16);
                const std::size_t count = (out[2] << 8) | out[3];
                bool acked = chip.Write(
                    address, std::vector<std::uint8_t>(out.begin() + 5, out.begin() + 5 + static_cast<long>(n)));
                // The write has just set the chip's register pointer, which this read starts from;
                // it is skipped if nobody acknowledged.
                if (acked) acked = chip.Read(address, count, readBuffer);
                Done(acked, count);
                break;
            }
            case 0x14: {   // write
                // 61 is what remains of a 64-byte report after ID, address and length.
                const std::size_t n = std::min<std::size_t>(out[2], 61);
                // Dropped so that a later "force send" cannot return bytes of an earlier read.
                readBuffer.clear();
                Done(chip.Write(address,
                                std::vector<std::uint8_t>(out.begin() + 3, out.begin() + 3 + static_cast<long>(n))),
                     n);
                break;
            }
            case 0x15: {   // transfer status: complete, or an error the address was not acknowledged
                std::vector<std::uint8_t> in(64, 0);
                in[0] = 0x16;
                in[1] = nak ? 0x03 : 0x02;
                in[2] = nak ? 0x00 : 0x05;
                in[5] = static_cast<std::uint8_t>(length >> 8);
                in[6] = static_cast<std::uint8_t>(length);
                return {in};
            }
            case 0x12: {   // force send what was read
                std::vector<std::uint8_t> in(64, 0);
                const std::size_t asked = (out[1] << 8) | out[2];
                // Limited by the report's room, the host's request and what is left: a 100-byte
                // read goes out as 61, then 39.
                const std::size_t n = std::min<std::size_t>({61, asked, readBuffer.size() - readAt});
                in[0] = 0x13;
                in[1] = 0x02;
                in[2] = static_cast<std::uint8_t>(n);
                std::copy_n(readBuffer.begin() + static_cast<long>(readAt), n, in.begin() + 3);
                readAt += n;
                return {in};
            }
            default: break;
        }
        return {};
    }

private:
    // Must run after each transfer: it stores the outcome for the status report and rewinds the
    // read buffer for "force send".
    void Done(bool acked, std::size_t count) {
        nak = !acked;
        length = count;
        readAt = 0;
    }
    void SetLatch(std::uint8_t now) {
        for (unsigned line = 0; line < 8; ++line) {
            const bool was = latch & (1u << line), is = now & (1u << line);
            if (!(direction & (1u << line))) continue;
            if (was && !is) low |= static_cast<std::uint8_t>(1u << line);
            if (!was && is && (low & (1u << line))) {
                chip.Event("reset pulse on GPIO." + std::to_string(line));
                low &= static_cast<std::uint8_t>(~(1u << line));
            }
        }
        // Updated last, because the loop needs the old levels; lines that are inputs take their
        // new value here too.
        latch = now;
    }
    TEmulatedChip& chip;
    std::vector<std::uint8_t> readBuffer;
    std::size_t length = 0, readAt = 0;
    bool nak = false;
    // Used only by Control, while OutputReport uses the fields above, so the caller's two threads
    // share just the chip.
    std::uint8_t direction = 0, latch = 0xFF, low = 0;
};

}   // namespace

// An unknown kind gives null, which the caller must check. The protocol keeps a reference to chip,
// so the chip has to outlive it.
std::unique_ptr<IAdapterProtocol> MakeAdapterProtocol(const std::string& kind, TEmulatedChip& chip) {
    if (kind == "tiny-usb") return std::make_unique<TTinyUsb>(chip);
    if (kind == "mcp2221") return std::make_unique<TMcp2221>(chip);
    if (kind == "cp2112") return std::make_unique<TCp2112>(chip);
    return nullptr;
}
