// Chip.export: the chip's registers, or a configuration file, as a C header,
// an i2ctransfer script, JSON or a configuration file (what tessavo-cli
// export prints).
#pragma once
#include <pybind11/pybind11.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "session/ChipSession.h"

struct TPythonExportRequest {
    std::string format;
    std::optional<std::filesystem::path> fromFile;
    bool reset = false;
    long long delayMs = 0;
    std::optional<std::filesystem::path> path;   // where to save the text too
};

extern const char* const kExportDoc;   // Chip.export's docstring

// Turns export's file errors into Python's OSError; once, from the module
// definition.
void RegisterExportErrors();
// Checks the request's arguments (ValueError); with the GIL.
void CheckExportRequest(const TPythonExportRequest& request);
// The export's text, saved to request.path when given. Runs under the
// chip's lock without the GIL; linkFailed raises the link's error.
std::string ExportText(TChipSession& session, const TPythonExportRequest& request,
                       const std::function<void(const TSessionFailure&)>& linkFailed);
