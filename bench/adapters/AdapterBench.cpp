// What one adapter costs, as the link and the register image drive it: the
// median time of single register transfers and of the whole-map operations
// (the start-up read, File > Load of the init file, one Register Map pass).
// Runs on the host against the simulated board and, linked statically,
// inside the test machine against i2c-stub and the USB adapters' drivers
// (bench/adapters.sh). One line per operation:
//   bench ADAPTER OPERATION: median M ms, min A ms, max B ms, N runs, T transfers[, U USB transactions]
//   adapter_bench ADAPTER DATA_DIR [RUNS [COUNT_FILE]]
// ADAPTER is an --adapter option ("sim,latency=1", "/dev/i2c-0",
// "name=MCP2221"); DATA_DIR holds QXA2740.addr and QXA2740Init.cfg;
// COUNT_FILE is where adapter_emulator counts the USB transactions it serves.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/DeviceAddress.h"
#include "link/I2cunit.h"
#include "link/LinkView.h"
#include "link/transports/TransportFactory.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterComparison.h"

namespace {

// Counts the transfers each operation makes, so that the figures can be
// read per transfer.
class TCountingTransport final : public ITransport {
public:
    explicit TCountingTransport(std::unique_ptr<ITransport> inner) : inner(std::move(inner)) {}
    int GetConnectionStatus(std::int32_t& status) override { return inner->GetConnectionStatus(status); }
    int ResetPulse(std::string& text) override { return inner->ResetPulse(text); }
    int WriteI2C(std::uint8_t address7, std::uint8_t sub, std::int32_t count, const std::vector<std::uint8_t>& data,
                 std::int32_t& status) override {
        ++transfers;
        return inner->WriteI2C(address7, sub, count, data, status);
    }
    int ReadI2C(std::uint8_t address7, std::uint8_t sub, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override {
        ++transfers;
        return inner->ReadI2C(address7, sub, count, data, status);
    }
    std::string Describe() const override { return inner->Describe(); }
    std::string Problem() const override { return inner->Problem(); }

    long transfers = 0;

private:
    std::unique_ptr<ITransport> inner;
};

class TQuietView final : public ILinkView {
public:
    void SetStatusLabel(const std::string&, std::uint32_t) override {}
    void ShowErrorWindow() override {}
    void SetUsbStatusPanel(const std::string&) override {}
    Answer AskQuestion(const std::string&, const std::string&) override { return Answer::No; }
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "adapter_bench: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}   // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: adapter_bench ADAPTER DATA_DIR [RUNS [COUNT_FILE]]\n");
        return 2;
    }
    const std::string adapter = argv[1];
    const std::string data = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    const std::string countFile = argc > 4 ? argv[4] : "";
    const auto usbTransactions = [&] {
        long n = -1;
        std::ifstream in(countFile);
        in >> n;
        return n;
    };

    std::string error;
    auto made = CreateTransport(adapter, error);
    if (!made) {
        std::fprintf(stderr, "adapter_bench: %s\n", error.c_str());
        return 2;
    }
    auto counting = std::make_unique<TCountingTransport>(std::move(made));
    TCountingTransport& counter = *counting;
    TQuietView view;
    TI2CLink link;
    link.SetView(&view);
    link.SetEchoProblems(false);
    link.Construct(std::move(counting));
    link.ConnectUsb();
    if (!link.IsUsbConnected()) {
        std::fprintf(stderr, "adapter_bench: %s: not connected\n", adapter.c_str());
        return 1;
    }
    TConfigDataUnit image;
    {
        std::istringstream map(ReadText(data + "/QXA2740.addr"));
        image.LoadAddressMapStream(map);
    }
    image.SetBus(&link);
    const std::string initFile = ReadText(data + "/QXA2740Init.cfg");
    TRegisterComparison comparison(image);

    bool failed = false;
    // Times op the given number of times (after one run that is not
    // counted) and prints the median, the extremes and the transfers of one.
    const auto time = [&](const std::string& name, int times, const std::function<void()>& op) {
        op();
        const long before = counter.transfers;
        const long usbBefore = usbTransactions();
        std::vector<double> ms;
        for (int i = 0; i < times; ++i) {
            const auto start = std::chrono::steady_clock::now();
            op();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        if (!link.IsBusOk()) {
            std::printf("bench %s %s: FAILED (bus error)\n", adapter.c_str(), name.c_str());
            failed = true;
            link.ResetLink();
            return;
        }
        std::sort(ms.begin(), ms.end());
        std::string usb;
        if (!countFile.empty())
            usb = ", " + std::to_string((usbTransactions() - usbBefore) / times) + " USB transactions";
        std::printf("bench %s %s: median %.3f ms, min %.3f ms, max %.3f ms, %d runs, %ld transfers%s\n",
                    adapter.c_str(), name.c_str(), ms[ms.size() / 2], ms.front(), ms.back(), times,
                    (counter.transfers - before) / times, usb.c_str());
        std::fflush(stdout);
    };

    // One register of each width the map uses, as the kernel tests use them.
    struct Width {
        int bytes;
        std::uint8_t sub;
    };
    for (const Width w : {Width{1, 0x07}, Width{4, 0x20}, Width{20, 0x23}}) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w.bytes));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(w.sub + 7 * i);
        const std::string size = std::to_string(w.bytes) + (w.bytes == 1 ? " byte" : " bytes");
        time("read " + size, runs,
             [&] { link.ReadRegisterBytes(kDefaultDeviceAddress, w.sub, w.bytes, bytes.data()); });
        time("write " + size, runs,
             [&] { link.WriteRegisterBytes(kDefaultDeviceAddress, w.sub, w.bytes, bytes.data()); });
    }
    // The whole-map operations, hundreds of transfers each, half as often.
    const int mapRuns = runs / 2 | 1;
    time("start-up read", mapRuns, [&] { image.ReadRegisterRange(0x00, 0xFF); });
    time("load QXA2740Init.cfg", mapRuns, [&] {
        std::istringstream in(initFile);
        image.LoadConfigStream(in);
    });
    time("register map pass", mapRuns, [&] { comparison.ReadChip(link, kDefaultDeviceAddress); });
    return failed ? 1 : 0;
}
