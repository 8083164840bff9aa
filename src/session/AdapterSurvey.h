// The machine's I2C adapters as tessavo-cli adapters and tessavo.adapters()
// list them: each with its USB identity and, when asked, whether the chip
// answers on it.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Transport.h"
#include "link/transports/AdapterDirectory.h"

struct TAdapterSurveyRow {
    TAdapterInfo adapter;
    // With probing: whether a chip acknowledged at 0x1B; none when the
    // adapter could not be asked, and then probeError says why.
    std::optional<bool> chip;
    std::string probeError;
};

// Makes the transport of an adapter option ("/dev/i2c-N"), null with the
// reason when it cannot.
using TTransportMaker = std::function<std::unique_ptr<ITransport>(const std::string& option, std::string& error)>;

// Every adapter of directory in number order. With probe, each is opened
// through make and asked for one byte of register 0x00 at 0x1B (the
// sub-address written, one byte read back: nothing on the chip changes).
std::vector<TAdapterSurveyRow> SurveyAdapters(IAdapterDirectory& directory, bool probe, const TTransportMaker& make);
// The probe of one adapter, on its own transport.
void ProbeChip(ITransport& transport, TAdapterSurveyRow& row);
