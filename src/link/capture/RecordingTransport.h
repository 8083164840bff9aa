// The capture layer: sits between the link and whichever transport drives
// the adapter, and records every call it passes on while it is switched on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Transport.h"
#include "link/capture/CaptureRing.h"

class TRecordingTransport final : public ITransport {
public:
    static constexpr std::size_t kDefaultCapacity = 65536;
    // Monotonic time in nanoseconds; tests hand in a clock they step.
    using Clock = std::function<std::int64_t()>;

    // Record times count from the clock's reading at construction. Without a
    // clock the steady clock is used. Recording starts switched off.
    explicit TRecordingTransport(std::unique_ptr<ITransport> inner, std::size_t capacity = kDefaultCapacity,
                                 Clock clock = {});

    // Switched off, a call costs one test of this flag on top of the
    // adapter's own call: nothing is timed, copied or stored.
    void SetEnabled(bool on) { enabled = on; }
    bool IsEnabled() const { return enabled; }

    ITransport& Inner() const { return *inner; }
    const TCaptureRing& Records() const { return ring; }
    void Clear() { ring.Clear(); }

    // Called after each record is stored (the capture window refreshes from it).
    std::function<void()> onRecord;
    // Asked before each call, recording or not: a non-empty answer (why the
    // program is ending: "ended by SIGTERM") fails the call with -EINTR
    // without reaching the adapter, and becomes Problem(). A program that
    // must end stops this way between transfers, as on a failed transfer.
    std::function<std::string()> stop;

    // ITransport: passed on unchanged; results and out-parameters are the
    // inner transport's.
    int GetConnectionStatus(std::int32_t& status) override;
    int ResetPulse(std::string& text) override;
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override;
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override;
    std::string Describe() const override { return inner->Describe(); }
    std::string Name() const override { return inner->Name(); }
    void Release() override { inner->Release(); }
    std::string Problem() const override { return stopped.empty() ? inner->Problem() : stopped; }

private:
    // 0, or -EINTR once stop has answered.
    int Stopped();

    std::int64_t Now() const;
    void Store(TCaptureRecord& record, std::int64_t start);

    std::unique_ptr<ITransport> inner;
    TCaptureRing ring;
    Clock clock;
    std::int64_t origin = 0;
    bool enabled = false;
    std::string stopped;
};
