// A machine's adapters with their USB identities, kept beside a FakeKernel
// that holds their nodes: plugging adds both, unplugging removes both, so a
// usb= or serial= lookup finds the node the kernel then opens.
#pragma once
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FakeKernel.h"
#include "link/transports/AdapterDirectory.h"

class FakeAdapterDirectory final : public IAdapterDirectory {
public:
    explicit FakeAdapterDirectory(std::shared_ptr<FakeKernel> kernel) : kernel(std::move(kernel)) {
        // The kernel's own first adapter, the stub, is on no USB port.
        adapters.push_back({0, "SMBus stub driver", "", "", ""});
    }

    // Two boards of one kind differ only in where they are and their serial.
    unsigned Plug(const std::string& usbPath, const std::string& serial,
                  const std::string& name = "MCP2221 usb-i2c bridge", const std::string& driver = "mcp2221") {
        FakeKernel::Adapter a;
        a.name = name;
        const unsigned n = kernel->AddAdapter(a);
        adapters.push_back({n, name, driver, usbPath, serial});
        std::sort(adapters.begin(), adapters.end(),
                  [](const TAdapterInfo& x, const TAdapterInfo& y) { return x.number < y.number; });
        return n;
    }
    void Unplug(unsigned number) {
        kernel->RemoveAdapter(number);
        std::erase_if(adapters, [&](const TAdapterInfo& a) { return a.number == number; });
    }

    std::vector<TAdapterInfo> Adapters() override {
        ++lookups;
        return adapters;
    }

    // Read by the runs of a batch, each in its thread; changed between runs.
    std::vector<TAdapterInfo> adapters;
    std::atomic<int> lookups = 0;

private:
    std::shared_ptr<FakeKernel> kernel;
};
