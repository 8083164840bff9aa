/*
 * Wraps another transport so that each call can be refused, timed and logged on its way through. A
 * call first asks Stopped(); if that gives 0, the inner transport runs and its result goes back to
 * the caller. With recording on, the call also fills a record between two clock readings, and
 * Store() pushes it into the ring and then tells the listener. Refused calls are recorded too,
 * with -EINTR as their result.
 */
#include "link/capture/RecordingTransport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Keeps the smallest of available, data.size() and 64 bytes, so neither array is overrun and the
// count fits byteCount. A read with count 52 into a 60-byte vector keeps 52; a 100-byte write
// keeps 64.
void KeepBytes(TCaptureRecord& record, const std::vector<std::uint8_t>& data, std::size_t available) {
    const std::size_t kept = std::min({available, data.size(), TCaptureRecord::kMaxBytes});
    std::copy_n(data.begin(), kept, record.bytes.begin());
    record.byteCount = static_cast<std::uint8_t>(kept);
}

}   // namespace

TRecordingTransport::TRecordingTransport(std::unique_ptr<ITransport> adapter, std::size_t capacity, Clock c)
    : inner(std::move(adapter)), ring(capacity), clock(std::move(c)) {
    origin = Now();
}

std::int64_t TRecordingTransport::Now() const {
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The end time is read first, so storing and notifying are not counted in the duration. With
// origin 1000, start 5000 and end 5400, timeNs is 4000 and durationNs 400.
void TRecordingTransport::Store(TCaptureRecord& record, std::int64_t start) {
    const std::int64_t end = Now();
    record.timeNs = start - origin;
    record.durationNs = end - start;
    ring.Push(record);
    // A copy: the handler may replace the callback while it runs.
    if (onRecord) {
        const auto notify = onRecord;
        notify();
    }
}

// The first non-empty answer is latched: stop is not asked again and later calls fail too. Callers
// may therefore test Stopped() and then return it, and get the same answer twice.
int TRecordingTransport::Stopped() {
    if (stopped.empty() && stop) stopped = stop();
    return stopped.empty() ? 0 : -EINTR;
}

int TRecordingTransport::GetConnectionStatus(std::int32_t& status) {
    if (!enabled) return Stopped() ? Stopped() : inner->GetConnectionStatus(status);
    TCaptureRecord record;
    record.operation = TCaptureRecord::Operation::ConnectionQuery;
    const std::int64_t start = Now();
    record.callResult = Stopped() ? Stopped() : inner->GetConnectionStatus(status);
    // For a refused call this is whatever the caller passed in, as the inner transport never set
    // it.
    record.status = status;
    Store(record, start);
    return record.callResult;
}

int TRecordingTransport::ResetPulse(std::string& text) {
    if (!enabled) return Stopped() ? Stopped() : inner->ResetPulse(text);
    TCaptureRecord record;
    record.operation = TCaptureRecord::Operation::ResetPulse;
    const std::int64_t start = Now();
    record.callResult = Stopped() ? Stopped() : inner->ResetPulse(text);
    Store(record, start);
    return record.callResult;
}

int TRecordingTransport::WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                  const std::vector<std::uint8_t>& data, std::int32_t& status) {
    if (!enabled) return Stopped() ? Stopped() : inner->WriteI2C(address7, subAddress, count, data, status);
    TCaptureRecord record;
    record.operation = TCaptureRecord::Operation::Write;
    record.address7 = address7;
    record.subAddress = subAddress;
    record.count = count;
    // Copied before the clock starts, so the copy is not timed, and kept even if the write then
    // fails.
    KeepBytes(record, data, data.size());
    const std::int64_t start = Now();
    record.callResult = Stopped() ? Stopped() : inner->WriteI2C(address7, subAddress, count, data, status);
    record.status = status;
    Store(record, start);
    return record.callResult;
}

int TRecordingTransport::ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                                 std::vector<std::uint8_t>& data, std::int32_t& status) {
    if (!enabled) return Stopped() ? Stopped() : inner->ReadI2C(address7, subAddress, count, data, status);
    TCaptureRecord record;
    record.operation = TCaptureRecord::Operation::Read;
    record.address7 = address7;
    record.subAddress = subAddress;
    record.count = count;
    const std::int64_t start = Now();
    record.callResult = Stopped() ? Stopped() : inner->ReadI2C(address7, subAddress, count, data, status);
    record.status = status;
    // A failed call delivers nothing; otherwise keep what the link will take
    // from the array: at most count bytes.
    if (record.callResult >= 0) KeepBytes(record, data, static_cast<std::size_t>(std::max(count, 0)));
    Store(record, start);
    return record.callResult;
}
