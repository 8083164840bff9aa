// A QXA2740 behind a USB-I2C adapter, simulated: the default transport, so
// the tool runs and is tested without hardware.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/Transport.h"

// One line of the board's record of what crossed the bus.
struct TBusTransaction {
    enum class Kind { Write, Read, ResetPulse, ConnectionQuery };
    Kind kind = Kind::Write;
    std::uint8_t address7 = 0;         // Write/Read
    std::uint8_t subAddress = 0;       // Write/Read
    std::vector<std::uint8_t> bytes;   // written, or delivered by a read
    std::int32_t status = 0;           // transfer or connection status as the out-parameter
                                       // holds it after the call (0 for ResetPulse)
    int callResult = 0;
};

// A register of the simulated chip: its width and its value after reset.
struct TChipRegister {
    std::uint8_t subAddress;
    std::uint8_t byteCount;
    std::vector<std::uint8_t> resetValue;   // byteCount bytes
    const char* name;                       // map name line, leading "!" included
    bool readOnly = false;                  // status and identity: writes are acknowledged and dropped
};

// The chip's register table, in sub-address order, made from the built-in
// chip description (BuiltInChipDescription). data/QXA2740.addr lists
// the same registers (index = position in this table).
const std::vector<TChipRegister>& Qxa2740Registers();

// How the board answers, in order of precedence:
//   calls fail                -> negative call result, out-parameters untouched;
//   adapter unplugged         -> transfers report status 7 (reads deliver zeros);
//   chip unpowered, or an
//   address other than 0x1B   -> status 1, not acknowledged: nothing stored,
//                                reads deliver count zero bytes;
//   otherwise                 -> status 0.
// An acknowledged write stores its first min(count, width) bytes into the one
// register it names (no auto-increment into the next sub-address); bytes past
// the width, writes to sub-addresses the chip does not decode and writes to
// read-only registers are acknowledged and dropped. A read delivers the
// register's bytes, then zeros past its width; an undecoded sub-address reads
// as zeros. Register 0x00 bits 7-5 and 4-2 always report the input clock;
// only bits 1-0 are writable.
class TSimulatedBoard : public ITransport {
public:
    static constexpr std::uint8_t kChipAddress7 = 0x1B;
    // The record keeps the most recent transactions; past this many the
    // oldest half is dropped, so a long session does not grow without bound.
    static constexpr std::size_t kMaxTransactions = 65536;

    TSimulatedBoard();

    // ITransport
    int GetConnectionStatus(std::int32_t& status) override;
    int ResetPulse(std::string& text) override;
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override;
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override;
    std::string Describe() const override;
    std::string Name() const override { return "Simulated board"; }

    // Failure states a person or a test can put the board into.
    void SetAdapterPlugged(bool plugged);   // raises the device-change callback on a change
    bool IsAdapterPlugged() const { return adapterPlugged; }
    void SetChipPowered(bool powered);   // off: writes and reads are not acknowledged;
                                         // powering up resets every register
    bool IsChipPowered() const { return chipPowered; }
    void SetCallsFail(bool fail);   // every call returns a negative call result
    bool CallsFail() const { return callsFail; }
    void SetResetPulseFails(bool fail);   // only ResetPulse returns a negative result
    bool ResetPulseFails() const { return resetPulseFails; }
    // Without a wired reset line a pulse succeeds and reaches nothing: the
    // chip keeps its registers, as on an adapter given no reset= line.
    void SetResetLineWired(bool wired) { resetLineWired = wired; }
    bool IsResetLineWired() const { return resetLineWired; }

    // Simulated input clocks; register 0x00 reports what the chip detects.
    // Rates: 32000, 38000, 44100, 48000, 88200, 96000, 176400, 192000.
    // Ratios: 64, 128, 192, 256, 384, 512, 768.
    // A value outside its list is ignored; the other argument still applies.
    void SetInputClock(int sampleRateHz, int mclkRatio);
    int InputSampleRate() const { return sampleRate; }
    int InputMclkRatio() const { return mclkRatio; }

    // The chip's registers as it holds them now (empty for an unknown register).
    std::vector<std::uint8_t> Register(std::uint8_t subAddress) const;
    // Back door for tests and the Simulation menu: no transaction, read-only
    // registers included; stores min(size, width) bytes like a bus write.
    // Register 0x00 keeps only bits 1-0 (the clock bits follow SetInputClock).
    void SetRegister(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes);
    void ResetChip();   // every register back to its reset value, no transaction
    // Gives this board's chip another value after reset (a board strapped or
    // programmed differently); applied at once and by every later reset.
    void SetPowerUpValue(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes);
    // Goes up with every store, reset and clock change, whatever the values:
    // while it stays, every Register reports what it reported.
    std::uint64_t ChangeCount() const { return changes; }

    // The time every read and write takes, as on a USB adapter (zero: none),
    // spent before the transfer is answered. The board waits through waitFor,
    // which a test replaces so that no real time passes.
    void SetLatency(std::chrono::nanoseconds perTransfer) { latency = perTransfer; }
    std::chrono::nanoseconds Latency() const { return latency; }
    // The board's clock: the latency of every transfer so far, added up.
    std::chrono::nanoseconds BusTime() const { return busTime; }
    std::function<void(std::chrono::nanoseconds)> waitFor;   // default: sleeps

    const std::vector<TBusTransaction>& Transactions() const { return log; }
    void ClearTransactions() { log.clear(); }

    // Called whenever the adapter is plugged or unplugged (the device-change event).
    std::function<void()> onDeviceChange;
    // Called after every transaction is recorded (for a live bus monitor).
    std::function<void(const TBusTransaction&)> onTransaction;

private:
    // width 0 marks a sub-address the chip does not decode.
    struct Reg {
        std::uint8_t width = 0;
        bool readOnly = false;
        std::vector<std::uint8_t> bytes;
    };
    void Record(const TBusTransaction& t);
    void SpendLatency();
    void Store(std::uint8_t subAddress, const std::uint8_t* bytes, std::size_t count);
    std::uint8_t ClockBits() const;
    // 0 when the chip would acknowledge a transfer to address7, else its status.
    std::int32_t TransferStatus(std::uint8_t address7) const;
    std::vector<Reg> regs = std::vector<Reg>(256);
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> powerUpValues;
    std::vector<TBusTransaction> log;
    bool adapterPlugged = true;
    bool chipPowered = true;
    bool callsFail = false;
    bool resetPulseFails = false;
    bool resetLineWired = true;
    int sampleRate = 48000;
    int mclkRatio = 256;
    std::chrono::nanoseconds latency{0};
    std::chrono::nanoseconds busTime{0};
    std::uint64_t changes = 0;
};
