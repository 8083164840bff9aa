// The adapter link and the i2c-dev transport through a USB adapter's own
// kernel driver: run as root inside the test machine while
// adapter_emulator presents the adapter on dummy_hcd, with the simulated
// chip behind it. Checks what the link shows and what the emulated chip
// holds (STATE_DIR/chip). Ends with "N passed, N failed".
//   kernel_adapter_test NAME_PART STATE_DIR [GPIO_LINE]
// GPIO_LINE: the adapter's GPIO line wired to the chip's reset, on the
// gpiochip the adapter's driver makes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VmChecks.h"
#include "VmLink.h"
#include "link/sim/SimulatedBoard.h"
#include "link/transports/GpioReset.h"

namespace {

using vm::Hex;
using vm::Linked;
using vm::Pattern;
using vm::Sh;
using vm::ShOut;
using vm::WaitFor;

std::string namePart;
std::string stateDir;

// The emulated chip's registers, as the emulator last wrote them.
std::map<unsigned, std::vector<std::uint8_t>> ChipRegisters() {
    std::map<unsigned, std::vector<std::uint8_t>> regs;
    std::ifstream in(stateDir + "/chip");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        unsigned sub = 0, byte = 0;
        char colon = 0;
        if (!(words >> std::hex >> sub >> colon)) continue;
        while (words >> std::hex >> byte) regs[sub].push_back(static_cast<std::uint8_t>(byte));
    }
    return regs;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) text += (text.empty() ? "" : " ") + Hex(b);
    return text;
}

std::string gpioLine;   // empty for an adapter without GPIO lines

// The adapter's driver made the newest GPIO chip, last in its probe.
std::string GpioChip() { return ShOut("ls /dev | grep '^gpiochip' | sort -V | tail -n1"); }

std::unique_ptr<TLinuxI2cTransport> Named(std::unique_ptr<IResetLine> reset = nullptr) {
    return TLinuxI2cTransport::Named(namePart, std::move(reset));
}

void Connection(Linked& l) {
    std::printf("# connection\n%s\n", ShOut("i2cdetect -l").c_str());
    CHECK(l.link.IsUsbConnected() && l.link.IsBusOk() && l.view.panel == "Connected to USB",
          "name=" + namePart + " connects at " + l.adapter->NodePath() + ": " + l.view.Show());
}

// Transfers of every length the map uses, and 32 bytes into the longest
// register: the chip keeps its width and reads zeros past it.
void Transfers(Linked& l) {
    std::printf("# transfers\n");
    struct Case {
        std::size_t count;
        std::uint8_t sub;
        std::size_t width;
    };
    for (const Case c : {Case{1, 0x07, 1}, Case{4, 0x20, 4}, Case{20, 0x23, 20}, Case{32, 0x29, 20}}) {
        const auto bytes = Pattern(c.count, c.sub);
        const bool wrote = l.Write(c.sub, bytes);
        std::vector<std::uint8_t> back(c.count, 0xEE);
        const bool read = l.Read(c.sub, back);
        auto expected = bytes;
        std::fill(expected.begin() + static_cast<long>(c.width), expected.end(), 0);
        const auto held = ChipRegisters()[c.sub];
        CHECK(wrote && read && back == expected &&
                  held == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.width)),
              std::to_string(c.count) + " byte(s) at " + Hex(c.sub) + " written and read back; the chip holds " +
                  Bytes(held));
    }
}

// Every writable register of the map, at its own width.
void EveryRegister(Linked& l) {
    std::printf("# every register of the map\n");
    std::size_t good = 0, tried = 0, longest = 0;
    std::string bad;
    for (const TChipRegister& r : Qxa2740Registers()) {
        if (r.readOnly || r.subAddress == 0x00) continue;
        ++tried;
        longest = std::max<std::size_t>(longest, r.byteCount);
        const auto bytes = Pattern(r.byteCount, r.subAddress * 3u);
        std::vector<std::uint8_t> back(r.byteCount, 0xEE);
        if (l.Write(r.subAddress, bytes) && l.Read(r.subAddress, back) && back == bytes &&
            ChipRegisters()[r.subAddress] == bytes)
            ++good;
        else
            bad += " " + Hex(r.subAddress);
    }
    CHECK(good == tried, std::to_string(good) + " of " + std::to_string(tried) + " registers (up to " +
                             std::to_string(longest) + " bytes) reach the chip and read back" +
                             (bad.empty() ? "" : "; failed:" + bad));
}

// The CP2112's driver reports an address nobody acknowledged as a timeout,
// the others as ENXIO: a failed call, or a transfer not acknowledged.
bool NotAcknowledged(int result, std::int32_t status) {
    if (namePart == "CP2112") return result == -ETIMEDOUT;
    return result == 0 && status == transport::kTransferNak;
}

void NoChip(Linked& l) {
    std::printf("# no chip at the address\n");
    std::int32_t status = -99;
    const int result = l.adapter->WriteI2C(0x1C, 0x10, 1, {0x01}, status);
    CHECK(NotAcknowledged(result, status) && l.adapter->IsOpen(),
          "a write to 0x1C is not acknowledged (call " + std::to_string(result) + ", status " + std::to_string(status) +
              "), the node stays open");
    std::vector<std::uint8_t> bytes(4);
    status = -99;
    const int readResult = l.adapter->ReadI2C(0x1C, 0x20, 4, bytes, status);
    CHECK(NotAcknowledged(readResult, status), "a read from 0x1C is not acknowledged (call " +
                                                   std::to_string(readResult) + ", status " + std::to_string(status) +
                                                   ")");
    CHECK(!l.Write(0x10, {0x01}, 0x38) && l.view.label == "I2C Error" && l.link.IsUsbConnected(),
          "the link shows " + l.view.Show());
    l.link.ResetLink();
    CHECK(l.Write(0x10, {0x05}) && ChipRegisters()[0x10] == std::vector<std::uint8_t>{0x05},
          "RESET, then the chip is reached again: " + l.view.Show());
}

// The adapter unplugged (its emulator stopped: the gadget leaves the bus)
// while the link holds the node, then plugged in again under another
// number: i2c-stub, loaded after the adapter, is loaded again into the
// number the adapter freed.
void Unplug(Linked& l) {
    std::printf("# unplugged while held, plugged in again\n");
    const std::string node = l.adapter->NodePath();
    CHECK(l.Write(0x08, {0x11}), "written before the unplug at " + node);
    Sh(stateDir + "/unplug");
    CHECK(WaitFor([&] { return !vm::Exists(node); }), "the node vanished at once");
    const bool ok = l.Write(0x08, {0x22});
    CHECK(!ok && l.view.label == "I2C Error" && !l.adapter->IsOpen(),
          "the next write fails and lets the node go: " + l.view.Show());
    l.DeviceChange();
    CHECK(!l.link.IsUsbConnected() && l.view.panel == "Unable to Connect to USB",
          "a device change finds it gone: " + l.view.Show());
    l.link.ResetLink();
    CHECK(!l.Write(0x08, {0x33}) && l.view.label == "USB Error", "RESET, then a write: " + l.view.Show());

    Sh("rmmod i2c_stub; insmod /lib/modules/i2c-stub.ko chip_addr=0x1b");
    Sh(stateDir + "/plug");
    CHECK(WaitFor(
              [] {
                  TI2cAdapterEntry found;
                  auto kernel = SystemKernel();
                  return FindI2cAdapter(*kernel, namePart, found) == 0 && vm::Exists(found.DevicePath()) &&
                         (gpioLine.empty() || !GpioChip().empty());
              },
              90),
          "the adapter is back: " + ShOut("i2cdetect -l | tr '\\t' ' ' | tr '\\n' ';'"));
    l.DeviceChange();
    CHECK(l.link.IsUsbConnected() && l.view.label == "OK" && l.adapter->NodePath() != node,
          "name=" + namePart + " finds it at " + l.adapter->NodePath() + ": " + l.view.Show());
    const auto bytes = Pattern(4, 0x60);
    std::vector<std::uint8_t> back(4);
    CHECK(l.Write(0x20, bytes) && l.Read(0x20, back) && back == bytes && ChipRegisters()[0x20] == bytes,
          "4 bytes written and read back after the replug");
}

std::size_t Pulses() {
    std::ifstream in(stateDir + "/events");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("reset pulse", 0) == 0;
    return n;
}

void ResetLine(const std::string& line) {
    std::printf("# the chip's reset on the adapter's GPIO line %s\n", line.c_str());
    const std::string chip = GpioChip();
    const std::string option = "name=" + namePart + ",reset=" + chip + ":" + line;
    const auto setup = ParseLinuxI2cSetup(option);
    CHECK(setup && !chip.empty(), "the option " + option);
    if (!setup) return;
    const std::size_t before = Pulses();
    Linked l(Named(std::make_unique<TGpiodResetLine>(setup->gpioChip, setup->gpioLine)));
    CHECK(l.link.IsUsbConnected() && Pulses() == before + 1,
          "connecting pulses the reset once, as the emulator saw: " + ShOut("cat " + stateDir + "/events"));
    l.link.ResetLink();
    CHECK(Pulses() == before + 2 && l.link.IsBusOk(), "RESET pulses it again: " + l.view.Show());
}

}   // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kernel_adapter_test NAME_PART STATE_DIR [GPIO_LINE]\n");
        return 2;
    }
    namePart = argv[1];
    stateDir = argv[2];
    if (argc > 3) gpioLine = argv[3];
    {
        Linked l(Named());
        Connection(l);
        Transfers(l);
        EveryRegister(l);
        NoChip(l);
        Unplug(l);
    }
    if (!gpioLine.empty()) ResetLine(gpioLine);
    return vm::Summary();
}
