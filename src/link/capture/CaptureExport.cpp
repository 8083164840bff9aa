/*
 * Turns capture records into text for display and into two results computed from a whole capture,
 * a CSV stream and the last bytes written per sub-address. Every function works only from its
 * arguments and keeps no state, so calls may come in any order. The CSV writer reuses the byte and
 * time formatters that also serve single records, while failed calls get their wording from the
 * adapter link's CallResultMessage.
 */
#include "link/capture/CaptureExport.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "core/Conversions.h"
#include "link/I2cunit.h"
#include "link/Transport.h"

namespace {

// ns / unit with the given decimals (truncated), free of the locale:
// unit / 10^decimals must be a whole number.
std::string Scaled(std::int64_t ns, std::uint64_t unit, int decimals) {
    std::uint64_t step = unit;
    for (int i = 0; i < decimals; ++i) step /= 10;
    // Negating in unsigned arithmetic keeps the most negative 64-bit value defined. The sign is
    // printed separately, because -250 ns in microseconds has a whole part of 0 and would
    // otherwise lose it.
    const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
    char text[48];
    // For 12000345678 ns with six decimals, step is 1000: the whole part is 12, and the remainder
    // 345678 / 1000 = 345 is zero-padded to "12.000345".
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%0*" PRIu64, ns < 0 ? "-" : "", magnitude / unit, decimals,
                  magnitude % unit / step);
    return text;
}

}   // namespace

std::string OperationText(const TCaptureRecord& record) {
    switch (record.operation) {
        case TCaptureRecord::Operation::Write: return "W";
        case TCaptureRecord::Operation::Read: return "R";
        case TCaptureRecord::Operation::ResetPulse: return "reset";
        case TCaptureRecord::Operation::ConnectionQuery: return "query";
    }
    return {};
}

std::string BytesText(const TCaptureRecord& record) { return HexText(record.Bytes()); }

std::string OutcomeText(const TCaptureRecord& record) {
    // The call result goes first because status means nothing after a failed call. A result of -5
    // gives "call failed (-5: Input/output error)".
    if (record.callResult < 0) {
        const std::string message = CallResultMessage(record.callResult);
        return "call failed (" + std::to_string(record.callResult) + (message.empty() ? "" : ": " + message) + ")";
    }
    const std::string number = std::to_string(record.status);
    // The same number reads differently by operation: 7 is "not connected" for a query but "no
    // adapter" for a transfer.
    switch (record.operation) {
        case TCaptureRecord::Operation::ResetPulse: return "ok";
        case TCaptureRecord::Operation::ConnectionQuery:
            if (record.status == transport::kConnected) return "connected";
            if (record.status == transport::kNotConnected) return "not connected (7)";
            return "status " + number;
        case TCaptureRecord::Operation::Write:
        case TCaptureRecord::Operation::Read:
            if (transport::TransferSucceeded(record.status)) return "ok";
            if (record.status == transport::kTransferNak) return "NAK (1)";
            if (record.status == transport::kTransferNoAdapter) return "no adapter (7)";
            return "status " + number;
    }
    return {};
}

std::string SecondsText(std::int64_t ns) { return Scaled(ns, 1000000000, 6); }
std::string MicrosecondsText(std::int64_t ns) { return Scaled(ns, 1000, 3); }

bool TSubAddressFilter::Accepts(const TCaptureRecord& record) const {
    if (everything) return true;
    // Testing IsTransfer first keeps a reset or query out even if its sub-address field happens to
    // match.
    return record.IsTransfer() && Contains(record.subAddress);
}

std::optional<TSubAddressFilter> ParseSubAddressFilter(const std::string& text) {
    const auto list = ParseSubAddressList(text);
    if (!list) return std::nullopt;
    return TSubAddressFilter{*list};
}

void WriteCaptureCsv(std::ostream& out, const std::vector<TCaptureRecord>& records) {
    out << "time_s,operation,address7,sub_address,count,bytes,call_result,status,duration_us\r\n";
    for (const TCaptureRecord& r : records) {
        // Indexed by the operation's numeric value, so the order must match the enumeration.
        static constexpr std::array<const char*, 4> kNames = {"write", "read", "reset", "query"};
        out << SecondsText(r.timeNs) << ',' << kNames[static_cast<std::size_t>(r.operation)] << ',';
        if (r.IsTransfer())
            out << HexText(r.address7, HexCase::Lower, "0x") << ',' << HexText(r.subAddress, HexCase::Lower, "0x")
                << ',' << r.count << ',' << BytesText(r);
        else
            out << ",,,";
        // Both branches have filled four columns by now; ",,," after the operation's comma makes
        // four empty ones.
        out << ',' << r.callResult << ',';
        if (r.callResult >= 0 && r.operation != TCaptureRecord::Operation::ResetPulse) out << r.status;
        out << ',' << MicrosecondsText(r.durationNs) << "\r\n";
    }
}

std::vector<TWrittenRegister> WrittenValues(const std::vector<TCaptureRecord>& records) {
    std::map<std::uint8_t, std::vector<std::uint8_t>> last;
    // Later records replace the whole entry: writing 01 02 and then 03 leaves just 03.
    for (const TCaptureRecord& r : records)
        if (r.operation == TCaptureRecord::Operation::Write && r.Succeeded())
            last[r.subAddress].assign(r.Bytes().begin(), r.Bytes().end());
    std::vector<TWrittenRegister> out;
    out.reserve(last.size());
    for (auto& [subAddress, bytes] : last) out.push_back({subAddress, std::move(bytes)});
    return out;
}
