// CamillaDSP's YAML configuration, as far as its filters go: the Biquad
// (and fourth-order Linkwitz-Riley BiquadCombo) entries under "filters:"
// read, the two biquads written. Read and written through yaml-cpp.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dsp/FilterFile.h"

// Fills read.filters and read.leftOut, or read.error ("line 7: ..."). A
// Free biquad's a1 and a2 have the textbook sign (H = B / (1 + a1 z^-1 +
// a2 z^-2)) and are negated into the chip's. Shelves take q or slope (in
// dB per octave: 12 is the cookbook's S = 1), peaking q or bandwidth (in
// octaves). Entries of other types (Gain, Delay, Conv, ...) are left out,
// each named.
void ParseCamillaDsp(std::string_view text, TFilterFileRead& read);

// One filter entry to write: a design, or coefficients in the chip's sign.
struct TCamillaFilter {
    std::string name;
    std::optional<TDesignRequest> design;
    std::array<double, 5> coefficients{};
};
// A "filters:" block with a comment line above it.
std::string WriteCamillaDsp(const std::vector<TCamillaFilter>& filters, const std::string& comment);
