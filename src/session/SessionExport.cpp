#include "session/SessionExport.h"

#include <sstream>

#include "core/DeviceAddress.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

std::optional<TSessionFailure> SequenceOfFile(TChipSession& session, const std::string& fileName,
                                              const std::string& text, const TSequenceOptions& options,
                                              TWriteSequence& sequence) {
    if (const std::string binary = BinaryFileReason(text); !binary.empty())
        return TSessionFailure{"cannot read the configuration file " + fileName + ": " + binary, 0};
    std::istringstream in(text);
    TWriteSequence made = SequenceFromConfig(session.Image(), in, kDefaultDeviceAddress,
                                             options, "the configuration file " + fileName);
    // Load's frame alone: the file named no register of the map.
    if (made.WriteCount() <= (made.framed ? 2u : 0u))
        return TSessionFailure{fileName + " holds no register line for a register of the map: nothing to export", 0};
    sequence = std::move(made);
    return std::nullopt;
}

std::optional<TSessionFailure> SequenceOfChip(TChipSession& session, const TSequenceOptions& options,
                                              TWriteSequence& sequence) {
    session.Image().ReadRegisterRange(0x00, 0xFF);
    if (auto failure = session.BusFailure()) return failure;
    sequence = SequenceFromImage(session.Image(), kDefaultDeviceAddress, options,
                                 "the registers read through " + session.Adapter());
    return std::nullopt;
}

std::string WriteExportFile(const std::string& path, const std::string& text) {
    TSafeFileWriter file;
    if (file.Open(path)) {
        file.Stream() << text;
        if (file.Commit()) return {};
    }
    return file.Failure().empty() ? "failed" : file.Failure();
}
