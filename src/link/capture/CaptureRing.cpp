/*
 * Keeps the latest capture records in a circular store and finds them by position or sequence
 * number. The records held have consecutive numbers, so a lookup is arithmetic, not a search.
 */
#include "link/capture/CaptureRing.h"

#include <algorithm>

#include "link/Transport.h"

bool TCaptureRecord::Succeeded() const {
    if (callResult < 0) return false;
    return !IsTransfer() || transport::TransferSucceeded(status);
}

TCaptureRing::TCaptureRing(std::size_t cap) : capacity(std::max<std::size_t>(cap, 1)) {}

std::uint64_t TCaptureRing::Push(const TCaptureRecord& record) {
    const std::uint64_t sequence = nextSequence++;
    std::size_t slot;
    if (size < capacity) {
        // oldest is 0 until the ring is full, so slots fill upwards and the store grows one by
        // one.
        slot = (oldest + size) % capacity;
        ++size;
        if (slot >= store.size()) store.resize(slot + 1);
    } else {
        slot = oldest;
        oldest = (oldest + 1) % capacity;
        ++dropped;
    }
    store[slot] = record;
    store[slot].sequence = sequence;
    return sequence;
}

// nextSequence stays, so a number from before the clearing cannot find a newer record.
void TCaptureRing::Clear() {
    oldest = 0;
    size = 0;
    dropped = 0;
}

const TCaptureRecord& TCaptureRing::At(std::size_t i) const { return store[(oldest + i) % capacity]; }

const TCaptureRecord* TCaptureRing::Find(std::uint64_t sequence) const {
    if (sequence < FirstSequence() || sequence >= nextSequence) return nullptr;
    // With nextSequence 10 and size 4 the ring holds 6 to 9, so 8 is At(2).
    return &At(static_cast<std::size_t>(sequence - FirstSequence()));
}

std::vector<TCaptureRecord> TCaptureRing::Snapshot() const {
    std::vector<TCaptureRecord> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) out.push_back(At(i));
    return out;
}
