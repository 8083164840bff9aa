/*
 * Simulates the chip and its adapter in memory. Bus calls first check the failure flags, then read
 * or change the register store, and each ends in Record, which logs the transaction and calls the
 * listener. Register contents pass through Store and Register, which keep the detected clock bits
 * of sub-address 0x00 apart from the stored ones. ResetChip rebuilds the contents from the
 * register table and then lays the board's own power-up values over them.
 */
#include "link/sim/SimulatedBoard.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace {

// The position in each list is the code reported in register 0x00, so reordering the entries
// changes what a read delivers.
constexpr std::array<int, 8> kRates = {32000, 38000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr std::array<int, 7> kRatios = {64, 128, 192, 256, 384, 512, 768};

template <std::size_t N>
int IndexOf(const std::array<int, N>& list, int value) {
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

constexpr std::uint8_t kClockControl = 0x00;
constexpr std::uint8_t kClockWritableBits = 0x03;

}   // namespace

TSimulatedBoard::TSimulatedBoard() {
    // Sub-addresses absent from the table keep width 0, which makes Store copy nothing and
    // Register return no bytes. Widths must be set before ResetChip, which sizes the byte arrays
    // by them.
    for (const TChipRegister& r : Qxa2740Registers()) {
        Reg& reg = regs[r.subAddress];
        reg.width = r.byteCount;
        reg.readOnly = r.readOnly;
    }
    ResetChip();
}

std::string TSimulatedBoard::Describe() const { return "Simulated QXA2740 board"; }

// ---- failure states ---------------------------------------------------------

void TSimulatedBoard::SetAdapterPlugged(bool plugged) {
    if (plugged == adapterPlugged) return;
    // The new state is set before the callback runs, so a handler that queries the board sees it.
    adapterPlugged = plugged;
    // A copy: the handler may replace the callback while it runs.
    if (auto notify = onDeviceChange) notify();
}

void TSimulatedBoard::SetChipPowered(bool powered) {
    // Only the change from off to on resets; repeating SetChipPowered(true) keeps the registers.
    if (powered && !chipPowered) ResetChip();   // power-on reset
    chipPowered = powered;
}

void TSimulatedBoard::SetCallsFail(bool fail) { callsFail = fail; }
void TSimulatedBoard::SetResetPulseFails(bool fail) { resetPulseFails = fail; }

void TSimulatedBoard::SetInputClock(int sampleRateHz, int ratio) {
    // Unlisted values never reach the members, so ClockBits always finds both and never shifts a
    // -1. For example, (50000, 512) keeps the old rate and sets the ratio to 512.
    if (IndexOf(kRates, sampleRateHz) >= 0) sampleRate = sampleRateHz;
    if (IndexOf(kRatios, ratio) >= 0) mclkRatio = ratio;
    ++changes;
}

// Puts the rate index in bits 7-5 and the ratio index in bits 4-2. With 48000 Hz and ratio 256
// both indexes are 3, giving 0x60 | 0x0C = 0x6C.
std::uint8_t TSimulatedBoard::ClockBits() const {
    const int rate = IndexOf(kRates, sampleRate);
    const int ratio = IndexOf(kRatios, mclkRatio);
    return static_cast<std::uint8_t>((rate << 5) | (ratio << 2));
}

// ---- register store ---------------------------------------------------------

std::vector<std::uint8_t> TSimulatedBoard::Register(std::uint8_t subAddress) const {
    const Reg& reg = regs[subAddress];
    std::vector<std::uint8_t> bytes = reg.bytes;
    // The clock bits are merged in at read time, so a clock change shows at once without touching
    // the stored byte.
    if (subAddress == kClockControl && !bytes.empty())
        bytes[0] = static_cast<std::uint8_t>(ClockBits() | (bytes[0] & kClockWritableBits));
    return bytes;
}

void TSimulatedBoard::Store(std::uint8_t subAddress, const std::uint8_t* bytes, std::size_t count) {
    ++changes;
    Reg& reg = regs[subAddress];
    // A short write replaces only the leading bytes and leaves the rest: two bytes into a
    // four-byte register keep its last two. A width of 0 gives n = 0.
    const std::size_t n = std::min<std::size_t>(count, reg.width);
    std::copy_n(bytes, n, reg.bytes.begin());
    // The detected clock is not the host's to set; only the low bits hold.
    if (subAddress == kClockControl && n > 0) reg.bytes[0] &= kClockWritableBits;
}

void TSimulatedBoard::SetRegister(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes) {
    Store(subAddress, bytes.data(), bytes.size());
}

void TSimulatedBoard::ResetChip() {
    ++changes;
    for (const TChipRegister& r : Qxa2740Registers()) {
        Reg& reg = regs[r.subAddress];
        reg.bytes = r.resetValue;
        // Pads or cuts the table's value to the register's width, so Store can copy up to width
        // bytes without running past the end.
        reg.bytes.resize(reg.width, 0x00);
        if (r.subAddress == kClockControl) reg.bytes[0] &= kClockWritableBits;
    }
    // Replayed in the order they were given, so the last value for a sub-address wins.
    for (const auto& [subAddress, bytes] : powerUpValues) Store(subAddress, bytes.data(), bytes.size());
}

void TSimulatedBoard::SetPowerUpValue(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes) {
    powerUpValues.emplace_back(subAddress, bytes);
    Store(subAddress, bytes.data(), bytes.size());
}

// ---- transport --------------------------------------------------------------

void TSimulatedBoard::Record(const TBusTransaction& t) {
    // On reaching 65536 entries the oldest 32768 go in one erase, so the cost of shifting the log
    // is paid rarely rather than on each transaction.
    if (log.size() >= kMaxTransactions)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kMaxTransactions / 2));
    log.push_back(t);
    // The handler gets its own copy: it may start further transactions,
    // which would move the record under a reference.
    if (auto notify = onTransaction) notify(t);
}

// A real adapter takes its time whatever the chip answers, refusals included.
void TSimulatedBoard::SpendLatency() {
    if (latency <= std::chrono::nanoseconds::zero()) return;
    // Bus time is counted even when waitFor is replaced and no real time passes.
    busTime += latency;
    if (waitFor)
        waitFor(latency);
    else
        std::this_thread::sleep_for(latency);
}

std::int32_t TSimulatedBoard::TransferStatus(std::uint8_t address7) const {
    // The adapter is checked first, so an unplugged adapter hides an unpowered chip or a wrong
    // address.
    if (!adapterPlugged) return transport::kTransferNoAdapter;
    if (!chipPowered || address7 != kChipAddress7) return transport::kTransferNak;
    return transport::kTransferOk;
}

int TSimulatedBoard::GetConnectionStatus(std::int32_t& status) {
    TBusTransaction t;
    t.kind = TBusTransaction::Kind::ConnectionQuery;
    // A failing call leaves the caller's status alone, and the record then holds that untouched
    // value.
    if (callsFail) {
        t.callResult = transport::kCallFailed;
    } else {
        status = adapterPlugged ? transport::kConnected : transport::kNotConnected;
        t.callResult = transport::kCallOk;
    }
    t.status = status;
    Record(t);
    return t.callResult;
}

int TSimulatedBoard::ResetPulse(std::string& text) {
    TBusTransaction t;
    t.kind = TBusTransaction::Kind::ResetPulse;
    // A missing adapter is not a failed call: the result stays 0 and only the text tells.
    if (callsFail || resetPulseFails) {
        t.callResult = transport::kCallFailed;
    } else if (!adapterPlugged) {
        // The server answers, but there is no adapter to drive the line.
        text = "No adapter";
    } else {
        // An unpowered chip has nothing to reset; it resets when powered up.
        if (chipPowered && resetLineWired) ResetChip();
        text = "Reset pulse sent";
    }
    Record(t);
    return t.callResult;
}

int TSimulatedBoard::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                              const std::vector<std::uint8_t>& data, std::int32_t& status) {
    SpendLatency();
    TBusTransaction t;
    t.kind = TBusTransaction::Kind::Write;
    t.address7 = address7;
    t.subAddress = subAddress;
    // A count the array cannot back is a malformed call, as the real server
    // would reject a short SAFEARRAY.
    if (callsFail || count < 0 || static_cast<std::size_t>(count) > data.size()) {
        t.callResult = transport::kCallFailed;
        t.status = status;
        Record(t);
        return t.callResult;
    }
    // Recorded before the address is checked, so the log also shows bytes that were refused or
    // dropped.
    t.bytes.assign(data.begin(), data.begin() + count);
    status = TransferStatus(address7);
    // A read-only register still answers with an acknowledged status, but Store is skipped, so
    // ChangeCount stays put as well.
    if (status == transport::kTransferOk && !regs[subAddress].readOnly)
        Store(subAddress, data.data(), static_cast<std::size_t>(count));
    t.status = status;
    Record(t);
    return transport::kCallOk;
}

int TSimulatedBoard::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                             std::vector<std::uint8_t>& data, std::int32_t& status) {
    SpendLatency();
    TBusTransaction t;
    t.kind = TBusTransaction::Kind::Read;
    t.address7 = address7;
    t.subAddress = subAddress;
    if (callsFail || count < 0) {
        t.callResult = transport::kCallFailed;
        t.status = status;
        Record(t);
        return t.callResult;
    }
    // When nothing answers, the array goes back as the caller filled it: zeros.
    data.assign(static_cast<std::size_t>(count), 0x00);
    status = TransferStatus(address7);
    if (status == transport::kTransferOk) {
        const std::vector<std::uint8_t> value = Register(subAddress);
        // Copies no more than both sides hold: reading four bytes from a two-byte register
        // delivers its two bytes, then two zeros.
        std::copy_n(value.begin(), std::min(value.size(), data.size()), data.begin());
    }
    t.bytes = data;
    t.status = status;
    Record(t);
    return transport::kCallOk;
}
