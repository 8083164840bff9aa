// A kernel with i2c-dev adapters that answers as Debian's 6.1 kernel was
// seen to answer with i2c-stub and a host controller (i2c-i801):
//  - adapters offer SMBus only, no plain I2C, unless a test says otherwise;
//  - a chip that does not answer gives ENODEV (i2c-stub) or ENXIO (host);
//  - I2C_SLAVE fails with EBUSY where a kernel driver is bound;
//  - the stub's chip has 256 one-byte registers with auto-increment, and
//    an I2C-block transfer past 0xFF is cut short (block[0] says so);
//  - a removed adapter's node vanishes at once, but a held descriptor keeps
//    working and its number stays taken until the last close; only then is
//    the removal finished;
//  - sysfs lists the adapters and names the drivers bound on them.
#pragma once
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/transports/KernelInterface.h"

class FakeKernel final : public IKernelInterface {
public:
    // What i2c-stub reports: quick, byte, byte data, word data, I2C block.
    static constexpr unsigned long kStubFunctions = I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                                    I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA |
                                                    I2C_FUNC_SMBUS_I2C_BLOCK;

    struct Adapter {
        std::string name = "SMBus stub driver";
        unsigned long funcs = kStubFunctions;
        int nakError = -ENODEV;   // a host controller says -ENXIO
        std::set<std::uint8_t> chips = {0x1B};
        // Address -> {driver, device name} of a bound kernel driver.
        std::map<std::uint8_t, std::pair<std::string, std::string>> drivers;
        std::array<std::uint8_t, 256> registers{};
        std::uint64_t inode = 0;
    };
    struct Msg {
        std::uint16_t addr, flags, len;
        std::vector<std::uint8_t> bytes;   // written bytes; empty for a read
        bool operator==(const Msg&) const = default;
    };
    struct Smbus {
        std::uint8_t readWrite, command;
        std::uint32_t size;
        std::vector<std::uint8_t> block;   // block[0] and its payload as handed over
        bool operator==(const Smbus&) const = default;
    };

    FakeKernel() { AddAdapter(); }

    // Registers an adapter under the lowest free number, as the kernel does.
    unsigned AddAdapter() { return AddAdapter(Adapter()); }
    unsigned AddAdapter(Adapter a) {
        unsigned n = 0;
        while (present.count(n) ||
               std::any_of(pending.begin(), pending.end(), [n](const auto& p) { return p.first == n; }))
            ++n;
        a.inode = nextInode++;
        present[n] = std::make_shared<Adapter>(std::move(a));
        return n;
    }
    // Unbinding or a forced module removal: the node goes at once; the
    // adapter goes when no descriptor holds it any more.
    void RemoveAdapter(unsigned n) {
        auto it = present.find(n);
        ASSERT_NE(it, present.end());
        if (Holders(it->second) > 0)
            pending.emplace_back(n, it->second);
        else
            ++removalsFinished;
        present.erase(it);
    }
    // The same adapter's node made again (another inode at the same path).
    void RenewNode(unsigned n) { present.at(n)->inode = nextInode++; }
    Adapter& At(unsigned n) { return *present.at(n); }
    std::size_t PendingRemovals() const { return pending.size(); }

    int Open(const std::string& path, int) override {
        paths.push_back(path);
        if (openError) return openError;
        const auto adapter = ByPath(path);
        if (!adapter) return -ENOENT;
        const int fd = nextFd++;
        fds[fd] = {adapter, adapter->inode, -1};
        return fd;
    }
    int Close(int fd) override {
        const auto it = fds.find(fd);
        if (it == fds.end()) {
            ADD_FAILURE() << "closing fd " << fd;
            return -EBADF;
        }
        const auto adapter = it->second.adapter;
        fds.erase(it);
        for (auto p = pending.begin(); p != pending.end(); ++p)
            if (p->second == adapter && Holders(adapter) == 0) {
                pending.erase(p);
                ++removalsFinished;
                break;
            }
        return 0;
    }
    int Stat(const std::string& path, TNodeIdentity& id) override {
        const auto adapter = ByPath(path);
        if (!adapter) return -ENOENT;
        id = Identity(*adapter, NumberOf(path));
        return 0;
    }
    int Fstat(int fd, TNodeIdentity& id) override {
        const auto it = fds.find(fd);
        if (it == fds.end()) return -EBADF;
        id = {kDevtmpfs, it->second.inode, 0};
        for (const auto& [n, a] : present)
            if (a == it->second.adapter) id.rdev = Rdev(n);
        for (const auto& [n, a] : pending)
            if (a == it->second.adapter) id.rdev = Rdev(n);
        return 0;
    }
    int ReadText(const std::string& path, std::string& text) override {
        for (const auto& [n, a] : present) {
            if (path == "/sys/class/i2c-dev/i2c-" + std::to_string(n) + "/name") {
                text = a->name + "\n";
                return 0;
            }
            for (const auto& [addr, owner] : a->drivers)
                if (path == ClientDir(n, addr) + "/name") {
                    text = owner.second + "\n";
                    return 0;
                }
        }
        return -ENOENT;
    }
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        if (path != "/sys/class/i2c-dev") return -ENOENT;
        names.clear();
        for (const auto& entry : present) names.push_back("i2c-" + std::to_string(entry.first));
        std::reverse(names.begin(), names.end());   // directory order is no order
        return 0;
    }
    int ReadLink(const std::string& path, std::string& target) override {
        for (const auto& [n, a] : present)
            for (const auto& [addr, owner] : a->drivers)
                if (path == ClientDir(n, addr) + "/driver") {
                    target = "../../../bus/i2c/drivers/" + owner.first;
                    return 0;
                }
        return -ENOENT;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        const auto it = fds.find(fd);
        if (it == fds.end()) {
            ADD_FAILURE() << "ioctl on fd " << fd;
            return -EBADF;
        }
        Held& held = it->second;
        Adapter& a = *held.adapter;
        switch (request) {
            case I2C_FUNCS:
                if (funcsError) return funcsError;
                *static_cast<unsigned long*>(arg) = a.funcs;
                return 0;
            case I2C_SLAVE: {
                const auto address = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(arg));
                slaves.push_back(address);
                if (a.drivers.count(address)) return -EBUSY;
                held.address = address;
                return 0;
            }
            case I2C_RDWR: return Rdwr(a, *static_cast<i2c_rdwr_ioctl_data*>(arg));
            case I2C_SMBUS: return SmbusCall(a, held.address, *static_cast<i2c_smbus_ioctl_data*>(arg));
        }
        ADD_FAILURE() << "unexpected ioctl " << std::hex << request;
        return -ENOTTY;
    }

    int openError = 0;
    int funcsError = 0;
    std::function<void()> duringTransfer;   // runs inside each transfer ioctl
    std::deque<int> results;                // injected outcomes, one per transfer ioctl
    std::vector<std::vector<Msg>> rdwr;
    std::vector<Smbus> smbus;
    std::vector<std::uintptr_t> slaves;
    std::vector<std::string> paths;
    int removalsFinished = 0;

    std::size_t OpenFds() const { return fds.size(); }

private:
    static constexpr std::uint64_t kDevtmpfs = 5;
    struct Held {
        std::shared_ptr<Adapter> adapter;
        std::uint64_t inode;
        int address;
    };

    static std::uint64_t Rdev(unsigned n) { return (89u << 8) | n; }
    static TNodeIdentity Identity(const Adapter& a, unsigned n) { return {kDevtmpfs, a.inode, Rdev(n)}; }
    static std::string ClientDir(unsigned n, std::uint8_t addr) {
        char text[48];
        std::snprintf(text, sizeof text, "/sys/bus/i2c/devices/%u-%04x", n, addr);
        return text;
    }
    static unsigned NumberOf(const std::string& path) {
        return static_cast<unsigned>(std::stoul(path.substr(path.rfind('-') + 1)));
    }
    std::shared_ptr<Adapter> ByPath(const std::string& path) const {
        if (path.rfind("/dev/i2c-", 0) != 0) return nullptr;
        const auto it = present.find(NumberOf(path));
        return it == present.end() ? nullptr : it->second;
    }
    std::size_t Holders(const std::shared_ptr<Adapter>& a) const {
        return static_cast<std::size_t>(
            std::count_if(fds.begin(), fds.end(), [&](const auto& f) { return f.second.adapter == a; }));
    }
    bool Injected(int& r) {
        if (duringTransfer) duringTransfer();
        if (results.empty()) return false;
        r = results.front();
        results.pop_front();
        return true;
    }
    int Rdwr(Adapter& a, i2c_rdwr_ioctl_data& d) {
        auto& call = rdwr.emplace_back();
        for (std::uint32_t i = 0; i < d.nmsgs; ++i) {
            const i2c_msg& m = d.msgs[i];
            const bool read = m.flags & I2C_M_RD;
            call.push_back({m.addr, m.flags, m.len,
                            read ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(m.buf, m.buf + m.len)});
        }
        int r = 0;
        if (Injected(r) && r < 0) return r;
        if (!(a.funcs & I2C_FUNC_I2C)) return -EOPNOTSUPP;
        if (!a.chips.count(static_cast<std::uint8_t>(d.msgs[0].addr))) return a.nakError;
        unsigned pointer = d.msgs[0].len > 0 ? d.msgs[0].buf[0] : 0;
        for (std::uint32_t i = 0; i < d.nmsgs; ++i) {
            const i2c_msg& m = d.msgs[i];
            const bool read = m.flags & I2C_M_RD;
            for (unsigned k = read ? 0 : 1; k < m.len; ++k, ++pointer) {
                if (read)
                    m.buf[k] = a.registers[pointer & 0xFF];
                else
                    a.registers[pointer & 0xFF] = m.buf[k];
            }
        }
        return r > 0 ? r : static_cast<int>(d.nmsgs);
    }
    int SmbusCall(Adapter& a, int address, i2c_smbus_ioctl_data& args) {
        Smbus s{args.read_write, args.command, args.size, {}};
        if (args.data && args.size == I2C_SMBUS_I2C_BLOCK_DATA) {
            const std::size_t n = args.read_write == I2C_SMBUS_WRITE ? 1u + args.data->block[0] : 1u;
            s.block.assign(args.data->block, args.data->block + n);
        }
        smbus.push_back(s);
        int r = 0;
        if (Injected(r) && r < 0) return r;
        if (address < 0 || !a.chips.count(static_cast<std::uint8_t>(address))) return a.nakError;
        if (args.size == I2C_SMBUS_I2C_BLOCK_DATA) {
            // As i2c-stub: the block stops at the last register.
            auto& block = args.data->block;
            block[0] = static_cast<std::uint8_t>(std::min<unsigned>(block[0], 256u - args.command));
            for (unsigned k = 0; k < block[0]; ++k) {
                if (args.read_write == I2C_SMBUS_READ)
                    block[1 + k] = a.registers[args.command + k];
                else
                    a.registers[args.command + k] = block[1 + k];
            }
        }
        return 0;
    }

    std::map<unsigned, std::shared_ptr<Adapter>> present;
    std::vector<std::pair<unsigned, std::shared_ptr<Adapter>>> pending;
    std::map<int, Held> fds;
    std::uint64_t nextInode = 1000;
    int nextFd = 3;
};
