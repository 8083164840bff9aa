/*
 * Turns the adapters a directory lists into rows and, when asked, probes each over a transport of
 * its own, where a transport that cannot be made or a call that fails becomes text in that row's
 * probeError and the loop goes on.
 */
#include "session/AdapterSurvey.h"

#include <cstring>

#include "core/DeviceAddress.h"

namespace {

std::string CallFailure(const ITransport& transport, int result) {
    const std::string problem = transport.Problem();
    return problem.empty() ? std::strerror(-result) : problem;
}

}   // namespace

void ProbeChip(ITransport& transport, TAdapterSurveyRow& row) {
    std::int32_t status = transport::kNotConnected;
    if (const int r = transport.GetConnectionStatus(status); r < 0) {
        row.probeError = CallFailure(transport, r);
        return;
    }
    if (status != transport::kConnected) {
        row.probeError = "not connected";
        return;
    }
    std::vector<std::uint8_t> byte(1, 0);
    std::int32_t transfer = transport::kTransferOk;
    // The shift turns the 8-bit form of the address into the 7-bit one the read takes, 0x1B.
    const int r = transport.ReadI2C(kDefaultDeviceAddress >> 1, 0x00, 1, byte, transfer);
    if (r < 0) {
        row.probeError = CallFailure(transport, r);
    } else if (transfer == transport::kTransferNoAdapter) {
        row.probeError = "not connected";
    } else {
        // A short answer is no chip of ours: the chip gives every byte asked for.
        row.chip = transport::TransferSucceeded(transfer);
    }
    transport.Release();
}

std::vector<TAdapterSurveyRow> SurveyAdapters(IAdapterDirectory& directory, bool probe, const TTransportMaker& make) {
    std::vector<TAdapterSurveyRow> rows;
    for (TAdapterInfo& adapter : directory.Adapters()) {
        // The adapter is moved into the row before the probe, so its path is read from row.adapter
        // and no longer from the loop variable.
        TAdapterSurveyRow row{std::move(adapter), std::nullopt, {}};
        if (probe) {
            std::string error;
            if (const auto transport = make(row.adapter.DevicePath(), error))
                ProbeChip(*transport, row);
            else
                row.probeError = error;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
