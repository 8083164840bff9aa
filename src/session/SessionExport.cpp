/*
 * Builds a write sequence either from configuration text or from the chip's registers, and saves
 * finished text to disk. Both builders use the session's image and kDefaultDeviceAddress, and
 * return nullopt once the sequence is made.
 */
#include "session/SessionExport.h"

#include <cerrno>

#include "core/DeviceAddress.h"
#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"

std::optional<TSessionFailure> SequenceOfFile(TChipSession& session, const std::string& fileName,
                                              const std::string& text, const TSequenceOptions& options,
                                              TWriteSequence& sequence) {
    const std::string refused = SequenceFromConfigText(session.Image(), fileName, text, kDefaultDeviceAddress, options,
                                                       sequence);
    if (refused.empty()) return std::nullopt;
    return TSessionFailure{refused, 0};
}

std::optional<TSessionFailure> SequenceOfChip(TChipSession& session, const TSequenceOptions& options,
                                              TWriteSequence& sequence) {
    session.Image().ReadRegisterRange(0x00, 0xFF);
    // The session is asked for a bus failure before the image is used, so a partly read image
    // never becomes a sequence.
    if (auto failure = session.BusFailure()) return failure;
    sequence = SequenceFromImage(session.Image(), kDefaultDeviceAddress, options,
                                 "the registers read through " + session.Adapter());
    return std::nullopt;
}

std::string WriteExportFile(const std::string& path, const std::string& text, int* errorNumber) {
    TSafeFileWriter file;
    if (file.Open(path)) {
        file.Stream() << text;
        if (file.Commit()) return {};
    }
    // Reached when Open or Commit fails. An error number of 0 becomes EIO and an empty reason
    // becomes "failed", because an empty return means success.
    if (errorNumber) *errorNumber = file.FailureNumber() ? file.FailureNumber() : EIO;
    return file.Failure().empty() ? "failed" : file.Failure();
}
