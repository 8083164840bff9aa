// The three adapters' command protocols, as the kernel drivers speak them,
// over one simulated QXA2740. Each protocol gives the USB identity the
// driver binds to and answers control requests and HID output reports.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <linux/usb/ch9.h>

#include "link/sim/SimulatedBoard.h"

// The simulated chip behind the adapter's I2C pins. A write's first byte is
// the sub-address; a write of the sub-address alone sets where the next
// read starts. Every transfer is mirrored to STATE_DIR/chip for the tests.
class TEmulatedChip {
public:
    explicit TEmulatedChip(std::string stateDir);
    // True when the address was acknowledged.
    bool Write(std::uint8_t address7, const std::vector<std::uint8_t>& bytes);
    bool Read(std::uint8_t address7, std::size_t count, std::vector<std::uint8_t>& bytes);
    // A line in STATE_DIR/events.
    void Event(const std::string& text);

private:
    void Dump();
    std::mutex lock;
    std::string stateDir;
    TSimulatedBoard board;
    std::uint8_t pointer = 0;
};

struct TControlRequest {
    std::uint8_t requestType, request;
    std::uint16_t value, index, length;
    std::vector<std::uint8_t> data;   // an OUT request's data stage
};

struct TEndpoint {
    const char* name;   // the gadgetfs file of dummy_udc's endpoint
    usb_endpoint_descriptor desc;
};

class IAdapterProtocol {
public:
    virtual ~IAdapterProtocol() = default;
    // gadgetfs's device configuration: tag, full-speed configuration,
    // device descriptor.
    virtual std::vector<std::uint8_t> GadgetDescriptors() const = 0;
    // Interrupt IN, then interrupt OUT; none for a control-only adapter.
    virtual std::vector<TEndpoint> Endpoints() const { return {}; }
    // False stalls the request; answer is an IN request's data stage.
    virtual bool Control(const TControlRequest& request, std::vector<std::uint8_t>& answer) = 0;
    // A HID adapter's report descriptor, for a gadget made through configfs
    // (adapter_emulator --gadget); empty for an adapter that is no HID
    // device or needs requests the kernel's HID function cannot answer.
    virtual std::vector<std::uint8_t> HidReports() const { return {}; }
    // An output report from the interrupt OUT endpoint; the input reports
    // to send back.
    virtual std::vector<std::vector<std::uint8_t>> OutputReport(const std::vector<std::uint8_t>&) { return {}; }
};

std::unique_ptr<IAdapterProtocol> MakeAdapterProtocol(const std::string& kind, TEmulatedChip& chip);
