// The adapter link and the i2c-dev transport against a real kernel: run as
// root inside the small virtual machine that run-vm.sh boots, with i2c-dev,
// i2c-stub (chip at 0x1B, /dev/i2c-0) and, on q35, i2c-i801 (EEPROMs at
// 0x50..0x57, /dev/i2c-1) loaded. Kernel state is changed and checked with
// busybox (insmod, rmmod, i2cget, sysfs). Ends with "N passed, N failed".
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VmChecks.h"
#include "VmLink.h"
#include "link/I2cunit.h"
#include "link/transports/LinuxI2cTransport.h"

namespace {

using vm::Check;
using vm::Exists;
using vm::Hex;
using vm::Linked;
using vm::Node;
using vm::Pattern;
using vm::Sh;
using vm::ShOut;
using vm::StubByte;
using vm::WaitFor;

// Reads the name the kernel publishes in sysfs for this bus number. Numbers move when adapters
// come and go, so the later tests use it to tell which adapter now sits behind a node. The shell
// drops cat's error text for a missing bus, so that text can't pass for a name.
std::string AdapterName(unsigned bus) {
    return ShOut("cat /sys/class/i2c-dev/i2c-" + std::to_string(bus) + "/name 2>/dev/null");
}

void Connection() {
    std::printf("# connection\n");
    Linked l(Node("/dev/i2c-0"));
    CHECK(l.link.IsUsbConnected() && l.link.IsBusOk() && l.view.panel == "Connected to USB",
          "/dev/i2c-0 connects: " + l.view.Show());
    // The counterpart: the same link code on a node that doesn't exist must report no adapter.
    Linked none(Node("/dev/i2c-9"));
    CHECK(!none.link.IsUsbConnected() && none.view.panel == "Unable to Connect to USB",
          "/dev/i2c-9 (absent) is not connected: " + none.view.Show());
}

void Transfers() {
    std::printf("# transfers through i2c-stub (SMBus I2C-block)\n");
    Linked l(Node("/dev/i2c-0"));
    // The stub keeps one byte per address and a block write runs on from sub, so the cases must
    // not overlap: 0x10, 0x30 to 0x33, 0x50 to 0x63 and 0x80 to 0x9f.
    struct Case {
        std::size_t count;
        std::uint8_t sub;
    };
    for (const Case c : {Case{1, 0x10}, Case{4, 0x30}, Case{20, 0x50}, Case{32, 0x80}}) {
        const auto bytes = Pattern(c.count, c.sub);
        const bool wrote = l.Write(c.sub, bytes);
        // Filled with 0xEE so that a read which claims success but leaves bytes unwritten shows up
        // in the comparison.
        std::vector<std::uint8_t> back(c.count, 0xEE);
        const bool read = l.Read(c.sub, back);
        CHECK(wrote && read && back == bytes,
              std::to_string(c.count) + " byte(s) at " + Hex(c.sub) + " written and read back");
        // A second opinion that doesn't pass through the link: the block's two ends, read by
        // busybox. For 20 bytes at 0x50 the last one is at 0x50 + 20 - 1 = 0x63.
        const std::string first = StubByte(0, c.sub), last = StubByte(0, c.sub + c.count - 1);
        CHECK(
            first == Hex(bytes.front()) && last == Hex(bytes.back()),
            "busybox i2cget sees " + first + " at " + Hex(c.sub) + " and " + last + " at " + Hex(c.sub + c.count - 1));
    }
    std::printf("# i2cdump of the stub, 0x10 to 0x9f\n%s\n", ShOut("i2cdump -y -r 0x10-0x9f 0 0x1b b").c_str());

    // An SMBus block carries at most 32 bytes, so 33 is the first length to be refused. The call
    // itself must return the error and leave status alone, which the -99 put there beforehand
    // proves.
    std::int32_t status = -99;
    const int result = l.adapter->WriteI2C(0x1B, 0xC0, 33, Pattern(33, 1), status);
    CHECK(result == -EMSGSIZE && status == -99,
          "33 bytes are refused as a failed call (" + std::to_string(result) + ")");
    // 0xC0 lies above the last case's end at 0x9f, so the stub still has its initial zero there.
    CHECK(StubByte(0, 0xC0) == "0x00", "and never reach the stub");
    const bool ok = l.Write(0xC0, Pattern(33, 1));
    CHECK(!ok && l.view.label == "I2C Error", "the link shows it: " + l.view.Show());
}

void ShortAnswer() {
    std::printf("# a block read past the stub's last register\n");
    Linked l(Node("/dev/i2c-0"));
    std::vector<std::uint8_t> bytes(20, 0xEE);
    std::int32_t status = -99;
    // The stub's registers end at 0xff, so a read from 0xf0 can yield only 16 of the 20 bytes.
    // Unlike the oversized write, the call succeeds (0) and the status carries the failure.
    const int result = l.adapter->ReadI2C(0x1B, 0xF0, 20, bytes, status);
    CHECK(result == 0 && status == transport::kTransferShort,
          "20 bytes at 0xf0: 16 came, the transfer fails (status " + std::to_string(status) + ")");
    std::vector<std::uint8_t> buffer(20, 0xEE);
    CHECK(!l.Read(0xF0, buffer) && l.view.label == "I2C Error", "the link shows it: " + l.view.Show());
    // 16 bytes from 0xf0 end exactly at 0xff, the longest read that still fits there.
    buffer.assign(16, 0xEE);
    l.link.ResetLink();
    CHECK(l.Read(0xF0, buffer), "16 bytes at 0xf0 read fine");
}

// A chip that does not answer: the stub says ENODEV, a host controller
// ENXIO; both mean not acknowledged while the node is there.
void NoChipAt(const std::string& node, const std::string& kind) {
    Linked l(Node(node));
    std::int32_t status = -99;
    // The adapter takes the 7-bit address. A missing acknowledgement is an answer from a working
    // bus, so the call returns 0, the status says NAK and the node must stay open.
    const int result = l.adapter->WriteI2C(0x1C, 0x10, 1, {0x01}, status);
    CHECK(result == 0 && status == transport::kTransferNak && l.adapter->IsOpen(),
          kind + ": 0x1C is not acknowledged (status " + std::to_string(status) + "), the node stays open");
    // The link takes the address in its 8-bit form: 0x38 is 0x1C shifted left by one. It shows an
    // I2C error but still counts the adapter as connected.
    CHECK(!l.Write(0x10, {0x01}, 0x38) && l.view.label == "I2C Error" && l.link.IsUsbConnected(),
          kind + ": the link shows " + l.view.Show());
}

// Only the stub is tried here; the host controller gets the same check at the very end of Unbind.
void NoChip() {
    std::printf("# no chip at the address\n");
    NoChipAt("/dev/i2c-0", "i2c-stub, ENODEV");
}

void Names() {
    std::printf("# adapters by kernel name\n%s\n", ShOut("i2cdetect -l").c_str());
    struct Case {
        const char* name;
        std::int32_t connection;
        int result;
    };
    // In turn: the full name, a part that fits one adapter, a part that fits several, and a name
    // nobody has. The ambiguous part is a failed call that leaves connection at -99, while an
    // absent adapter is a successful call that reports not connected.
    for (const Case c : {Case{"SMBus stub driver", transport::kConnected, 0}, Case{"stub", transport::kConnected, 0},
                         Case{"SMBus", -99, -ENOTUNIQ}, Case{"i2c-tiny-usb", transport::kNotConnected, 0}}) {
        auto adapter = TLinuxI2cTransport::Named(c.name);
        std::int32_t connection = -99;
        const int result = adapter->GetConnectionStatus(connection);
        CHECK(result == c.result && connection == c.connection,
              std::string("name=") + c.name + ": call " + std::to_string(result) + ", status " +
                  std::to_string(connection) + ", node " + adapter->NodePath() +
                  (adapter->Problem().empty() ? "" : ", \"" + adapter->Problem() + "\""));
    }
}

void KernelDriver() {
    std::printf("# a kernel driver bound at the chip's address\n");
    // Declares a 24c02 at 0x1b, so that at24 claims the chip's address and the kernel refuses it
    // to i2c-dev users.
    Sh("echo 24c02 0x1b > /sys/bus/i2c/devices/i2c-0/new_device");
    // The driver link appears in sysfs only once at24 has bound. The device is named by bus and
    // four-digit address, hence 0-001b.
    const bool bound = WaitFor([] { return Exists("/sys/bus/i2c/devices/0-001b/driver"); }, 10);
    CHECK(bound, "at24 bound at 0x1b: " + ShOut("readlink /sys/bus/i2c/devices/0-001b/driver"));
    Linked l(Node("/dev/i2c-0"));
    const bool ok = l.Write(0x10, {0x42});
    CHECK(!ok && l.view.label == "I2C Error", "the write fails: " + l.view.Show());
    CHECK(l.view.panel.find("is owned by the kernel driver at24 (device 24c02)") != std::string::npos,
          "the USB Check panel names the driver");
    const std::string busybox = StubByte(0, 0x10);
    CHECK(busybox.find("busy") != std::string::npos, "busybox i2cget agrees: " + busybox);
    // Gives the address back. Without this the retry below, and the later tests that write to
    // 0x1b, would still find it busy.
    Sh("echo 0x1b > /sys/bus/i2c/devices/i2c-0/delete_device");
    l.link.ResetLink();
    CHECK(l.Write(0x10, {0x42}) && StubByte(0, 0x10) == "0x42",
          "after delete_device and RESET the write lands: busybox finds " + StubByte(0, 0x10));
}

// A normal user without a udev rule: the node is root's alone.
void Permission() {
    std::printf("# the node without permission\n");
    // Text still in the buffer at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    // Root can't be regained once given up, and the tests after this one need it, so a child
    // process drops it.
    const pid_t child = fork();
    if (child == 0) {
        // The child inherits the parent's counts; from zero, its exit code holds only its own
        // failures.
        vm::passed = vm::failed = 0;
        // The group goes first: after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            CHECK(false, "cannot become nobody");
            std::_Exit(1);
        }
        // Made after the change of user, so that the node is opened as nobody.
        Linked l(Node("/dev/i2c-0"));
        CHECK(!l.link.IsUsbConnected() && l.view.panel.rfind("No permission to open /dev/i2c-0", 0) == 0,
              "as nobody: " + l.view.Show());
        CHECK(!l.Write(0x10, {0x01}) && l.view.label == "USB Error", "a write then shows " + l.view.Show());
        // _Exit doesn't flush stdio, so the child's results must be written out before it. It also
        // keeps the child from running on into the parent's remaining tests.
        std::fflush(stdout);
        std::_Exit(vm::failed);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child printed its two checks; its exit code counts the failures.
    const int childFailed = WIFEXITED(status) ? std::min(WEXITSTATUS(status), 2) : 2;
    // Adds the child's two checks to the parent's totals: exit code 0 gives 2 passed, 1 gives one
    // of each, and a child killed by a signal counts as 2 failed.
    vm::passed += 2 - childFailed;
    vm::failed += childFailed;
}

// While Tessavo holds the node, the kernel finishes removing the adapter
// only once the descriptor is closed.
void ForcedRemoval() {
    std::printf("# i2c-stub removed with rmmod -f while the link holds /dev/i2c-0\n");
    Linked l(Node("/dev/i2c-0"));
    CHECK(l.Write(0x20, {0x11}), "written before the removal: " + l.view.Show());
    // Runs in the background because rmmod blocks until this very process closes the node; waiting
    // for it here would never end. The marker file tells when it returned, so an old one is
    // deleted first. The open node keeps the module in use, hence -f.
    Sh("rm -f /tmp/rmmod.done; (rmmod -f i2c_stub; touch /tmp/rmmod.done) >/dev/null 2>&1 &");
    CHECK(WaitFor([] { return !Exists("/dev/i2c-0"); }), "the node vanished at once");
    // Must come before the next write, whose failure closes the descriptor and lets the removal go
    // on.
    CHECK(!Exists("/tmp/rmmod.done") && Exists("/sys/module/i2c_stub"), "the removal waits for the held descriptor");
    const bool ok = l.Write(0x20, {0x22});
    CHECK(!ok && l.view.label == "I2C Error" && !l.adapter->IsOpen(),
          "the next write fails and lets the node go: " + l.view.Show());
    CHECK(WaitFor([] { return Exists("/tmp/rmmod.done") && !Exists("/sys/module/i2c_stub"); }),
          "so the kernel finished the removal");
    l.DeviceChange();
    CHECK(!l.link.IsUsbConnected() && l.view.panel == "Unable to Connect to USB",
          "a device change finds it gone: " + l.view.Show());
    l.link.ResetLink();
    CHECK(!l.Write(0x20, {0x33}) && l.view.label == "USB Error", "RESET, then a write: " + l.view.Show());

    Sh("insmod /lib/modules/i2c-stub.ko chip_addr=0x1b");
    CHECK(WaitFor([] { return Exists("/dev/i2c-0"); }) && AdapterName(0) == "SMBus stub driver",
          "the stub came back as /dev/i2c-0, its number freed");
    l.DeviceChange();
    CHECK(l.link.IsUsbConnected() && l.view.label == "OK" && l.view.colour == kRgbGreen,
          "a device change shows it: " + l.view.Show());
    const auto bytes = Pattern(4, 0x60);
    std::vector<std::uint8_t> back(4);
    // 0x23 is 0x20 + 3, the last of the four bytes, as busybox sees it.
    CHECK(l.Write(0x20, bytes) && l.Read(0x20, back) && back == bytes && StubByte(0, 0x23) == Hex(bytes[3]),
          "4 bytes written and read back on the new stub");
}

// The PCI address of the first controller bound to the driver. The grep passes over the
// directory's other entries, such as bind and unbind; the result is empty when there is no such
// controller.
std::string I801Device() { return ShOut("ls /sys/bus/pci/drivers/i801_smbus 2>/dev/null | grep '^0000:' | head -n1"); }

// The host controller unbound from its driver while the link holds its
// node, then bound again while another adapter has taken its number.
void Unbind() {
    std::printf("# i2c-i801 unbound while the link holds its node\n");
    const std::string pci = I801Device();
    if (pci.empty()) {
        std::printf("# skipped: no i2c-i801 host controller (QEMU without -machine q35)\n");
        return;
    }
    Linked l(TLinuxI2cTransport::Named("I801"));
    const std::string node = l.adapter->NodePath();
    CHECK(l.link.IsUsbConnected() && node == "/dev/i2c-1", "name=I801 is " + node + ": " + l.view.Show());
    std::vector<std::uint8_t> eeprom(8);
    // 0xA0 is the EEPROM's address 0x50 in the 8-bit form.
    CHECK(l.Read(0x00, eeprom, 0xA0), "8 bytes read from the EEPROM at 0x50");

    // In the background with a marker file, as in ForcedRemoval: the write to unbind doesn't
    // return while the link holds the node.
    Sh("rm -f /tmp/unbind.done; (echo " + pci +
       " > /sys/bus/pci/drivers/i801_smbus/unbind; touch /tmp/unbind.done) >/dev/null 2>&1 &");
    CHECK(WaitFor([&] { return !Exists(node); }), "the node vanished at once");
    CHECK(!Exists("/tmp/unbind.done"), "the unbind waits for the held descriptor");
    CHECK(!l.Read(0x00, eeprom, 0xA0) && l.view.label == "I2C Error" && !l.adapter->IsOpen(),
          "the next read fails and lets the node go: " + l.view.Show());
    CHECK(WaitFor([] { return Exists("/tmp/unbind.done"); }), "so the unbind finished");
    l.DeviceChange();
    CHECK(!l.link.IsUsbConnected() && l.view.panel == "Unable to Connect to USB",
          "a device change finds it gone: " + l.view.Show());

    // Free number 0, so the controller comes back under another number.
    Sh("rmmod i2c_stub");
    Sh("echo " + pci + " > /sys/bus/pci/drivers/i801_smbus/bind");
    CHECK(WaitFor([] { return Exists("/dev/i2c-0"); }) && AdapterName(0).find("I801") != std::string::npos,
          "bound again, it is now /dev/i2c-0");
    // Loaded only after the controller has taken number 0, so the stub gets 1 and the two have
    // swapped numbers.
    Sh("insmod /lib/modules/i2c-stub.ko chip_addr=0x1b");
    l.DeviceChange();
    CHECK(l.link.IsUsbConnected() && l.view.label == "OK" && l.adapter->NodePath() == "/dev/i2c-0",
          "name=I801 finds it there at the next device change: " + l.view.Show());
    CHECK(l.Read(0x00, eeprom, 0xA0), "and reads the EEPROM again");
    CHECK(AdapterName(1) == "SMBus stub driver", "while /dev/i2c-1 is now the stub: a path option would miss it");
    // Last: QEMU's controller stays busy after a NAK.
    NoChipAt("/dev/i2c-0", "i2c-i801, ENXIO");
}

}   // namespace

// The order matters: the tests up to ForcedRemoval expect the stub at /dev/i2c-0, and
// ForcedRemoval loads it there again. Unbind leaves the numbers swapped, so it runs last.
int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Connection();
    Transfers();
    ShortAnswer();
    NoChip();
    Names();
    KernelDriver();
    Permission();
    ForcedRemoval();
    Unbind();
    return vm::Summary();
}
