// The export of one open chip, shared by tessavo-cli and the Python module:
// the write sequence of the chip's registers or of a configuration file,
// and the file it is saved to.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/WriteSequence.h"
#include "session/ChipSession.h"

// The sequence of a configuration file's text (fileName names it in the
// messages), read with the session's map as File > Load reads it. Refused
// (errno 0) for text with NUL bytes and for one with no register line of
// the map: nothing to export.
std::optional<TSessionFailure> SequenceOfFile(TChipSession& session, const std::string& fileName,
                                              const std::string& text, const TSequenceOptions& options,
                                              TWriteSequence& sequence);
// The sequence of the chip's registers: every register read into the image
// first. The bus's failure when a read failed (sequence then untouched).
std::optional<TSessionFailure> SequenceOfChip(TChipSession& session, const TSequenceOptions& options,
                                              TWriteSequence& sequence);
// text written to path through the safe writer, whole or not at all: the
// system's reason when it could not be (its errno in errorNumber, EIO when
// the system gave none), else empty.
std::string WriteExportFile(const std::string& path, const std::string& text, int* errorNumber = nullptr);
