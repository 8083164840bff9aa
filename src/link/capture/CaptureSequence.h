// The writes a capture recorded, as the export's write sequence takes them.
#pragma once
#include <cstdint>
#include <vector>

#include "link/capture/CaptureRing.h"
#include "model/WriteSequence.h"

// The writes among records that reached the chip at address7 (7-bit), in
// the records' order: a write that failed, or went to another address, is
// not part of what brought the chip to its state.
std::vector<TRecordedWrite> RecordedWrites(const std::vector<TCaptureRecord>& records, std::uint8_t address7);
