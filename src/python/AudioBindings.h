// Chip.render of the Python module: samples through the audio path the
// chip's registers set, numpy in and out.
#pragma once
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>

#include "dsp/AudioSettings.h"
#include "session/ChipSession.h"

// Every register read from the chip into the image, then the settings they
// make; the failure of the first read that failed, if one did.
struct TChipAudioRead {
    TAudioSettings settings;
    std::optional<TSessionFailure> failure;
};
TChipAudioRead ReadChipAudio(TChipSession& session);

// Adds render() to the module's Chip class; read runs ReadChipAudio on the
// Chip it is handed, under the Chip's own lock.
void AddAudioBindings(pybind11::module_& m, const std::function<TChipAudioRead(pybind11::handle chip)>& read);
