// The register image read as the audio model's settings: the one place that
// turns volume codes, soft-mute bits, multiplexer fields, biquad words and
// the gain compensation into TAudioSettings, with the panels' own decoding.
#pragma once
#include <string>
#include <vector>

#include "dsp/AudioSettings.h"

class TConfigDataUnit;

// Input multiplexer values 0..5 select the slots SDIN1L..SDIN3R; ZERO (6)
// and the values no button gives (7..15) select nothing. Output values 0..5
// select channels 1..6; 6..15 nothing. A volume register holding 255 is
// MUTE; otherwise its code (limited to 254) gives 24 - 0.5 code dB.
TAudioSettings AudioSettingsOf(const TConfigDataUnit& image);

// What the image sets that the model passes no signal through, one sentence
// each: the routing bits of 0x21 and bit 4 of 0x03 (SDIN4) when set, and
// multiplexer fields without a documented value. Empty when all it sets is
// modelled.
std::vector<std::string> UnmodelledSettings(const TConfigDataUnit& image);

// The chip runs at the rates register 0x00 reports (32 kHz .. 192 kHz).
bool IsChipRate(double fs);
// Those rates in hertz for a message: "32000, 44100, ... or 192000".
std::string ChipRatesText();
