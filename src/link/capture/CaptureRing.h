// What crossed the adapter, one record per transport call, kept in a ring of
// fixed size so a long session costs bounded memory.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct TCaptureRecord {
    enum class Operation : std::uint8_t { Write, Read, ResetPulse, ConnectionQuery };
    // A register holds at most 52 bytes; bytes of a longer transfer past
    // this many are not kept (count still says how many there were).
    static constexpr std::size_t kMaxBytes = 64;

    std::uint64_t sequence = 0;    // numbers every record of the capture, from 0
    std::int64_t timeNs = 0;       // when the call began, from the capture's start
    std::int64_t durationNs = 0;   // how long the call took
    Operation operation = Operation::Write;
    std::uint8_t address7 = 0;                     // Write/Read
    std::uint8_t subAddress = 0;                   // Write/Read
    std::uint8_t byteCount = 0;                    // bytes held in bytes
    std::int32_t count = 0;                        // bytes the transfer asked for
    int callResult = 0;                            // negative: the call itself failed
    std::int32_t status = 0;                       // transfer or connection status after the call (0 for ResetPulse)
    std::array<std::uint8_t, kMaxBytes> bytes{};   // written, or delivered by a read

    bool IsTransfer() const { return operation == Operation::Write || operation == Operation::Read; }
    std::span<const std::uint8_t> Bytes() const { return {bytes.data(), byteCount}; }
    // The call ran and, for a transfer, its status is 0 or 6.
    bool Succeeded() const;
};

class TCaptureRing {
public:
    // capacity records at most (at least one); store are allocated as they fill.
    explicit TCaptureRing(std::size_t capacity);

    // Stores a copy of record under the next sequence number and returns that
    // number. When the ring is full the oldest record is dropped and counted.
    std::uint64_t Push(const TCaptureRecord& record);
    // Forgets every record and the dropped count; numbering goes on.
    void Clear();

    std::size_t Capacity() const { return capacity; }
    std::size_t Size() const { return size; }
    std::uint64_t Dropped() const { return dropped; }
    // Sequence of the oldest record held (NextSequence() when empty).
    std::uint64_t FirstSequence() const { return nextSequence - size; }
    std::uint64_t NextSequence() const { return nextSequence; }
    // i = 0 is the oldest record held; i < Size().
    const TCaptureRecord& At(std::size_t i) const;
    // The record with that sequence number; null once it has been dropped or
    // cleared, and for a number not given yet.
    const TCaptureRecord* Find(std::uint64_t sequence) const;
    std::vector<TCaptureRecord> Snapshot() const;

private:
    std::size_t capacity;
    std::vector<TCaptureRecord> store;
    std::size_t oldest = 0;   // slot of At(0)
    std::size_t size = 0;
    std::uint64_t nextSequence = 0;
    std::uint64_t dropped = 0;
};
