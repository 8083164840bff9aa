/*
 * Picks a chip's successful writes out of a capture in one pass, copying their bytes so that the
 * result outlives the records.
 */
#include "link/capture/CaptureSequence.h"

std::vector<TRecordedWrite> RecordedWrites(const std::vector<TCaptureRecord>& records, std::uint8_t address7) {
    std::vector<TRecordedWrite> writes;
    for (const TCaptureRecord& r : records) {
        if (r.operation != TCaptureRecord::Operation::Write || !r.Succeeded() || r.address7 != address7) continue;
        const auto bytes = r.Bytes();
        writes.push_back({r.subAddress, {bytes.begin(), bytes.end()}, r.timeNs, r.durationNs});
    }
    return writes;
}
