// What the capture window shows and saves, worked out from capture records:
// texts of a record, the sub-address filter, the CSV file and the values a
// capture wrote.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/SubAddressList.h"
#include "link/capture/CaptureRing.h"

// "W", "R", "reset" or "query".
std::string OperationText(const TCaptureRecord& record);
// The bytes as two lower-case hex digits each, separated by one space.
std::string BytesText(const TCaptureRecord& record);
// "ok", "NAK (1)", "no adapter (7)", "status N", "not connected (7)",
// "call failed (N: message)" and the like.
std::string OutcomeText(const TCaptureRecord& record);
// Seconds with six decimals, microseconds with three: "12.000345", "0.250".
std::string SecondsText(std::int64_t ns);
std::string MicrosecondsText(std::int64_t ns);

// Which records the window shows: the sub-address list the filter field
// holds. Empty text: every record. Otherwise transfers to the listed
// sub-addresses pass, reset pulses and connection queries do not. Null for
// text that is not such a list.
struct TSubAddressFilter : TSubAddressList {
    bool Accepts(const TCaptureRecord& record) const;
};
std::optional<TSubAddressFilter> ParseSubAddressFilter(const std::string& text);

// The records as CSV (RFC 4180, CR LF), a header line first:
//   time_s,operation,address7,sub_address,count,bytes,call_result,status,duration_us
// operation is write, read, reset or query; address and sub-address are
// "0x" and two hex digits; bytes are space-separated hex. Fields that do
// not apply (address of a reset pulse, status of a failed call) are empty.
void WriteCaptureCsv(std::ostream& out, const std::vector<TCaptureRecord>& records);

// The last bytes each register was successfully written with, by ascending
// sub-address: what the writes left in the chip.
struct TWrittenRegister {
    std::uint8_t subAddress = 0;
    std::vector<std::uint8_t> bytes;
};
std::vector<TWrittenRegister> WrittenValues(const std::vector<TCaptureRecord>& records);
