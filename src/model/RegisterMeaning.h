// A register's bytes in words, for the windows that show the image beside
// the chip (the Register Map) and the writes that cross the bus (Bus
// Capture): the meanings come from the chip description.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/ChipDescription.h"

// The register's meaning with the image's bytes; when chip is given (the
// chip was read) and means something else, " (chip ...)" after it with the
// fields the chip holds otherwise: "-12 dB (chip -6 dB)",
// "sample_rate 48k, mclk_ratio 256 * fs (chip sample_rate 96k)".
std::string RegisterMeaningText(const TRegisterDescription& reg, std::span<const std::uint8_t> image,
                                const std::vector<std::uint8_t>* chip);

// One field row of a register: its name, bits, the image's and the chip's
// value as numbers (chip empty when not read) and the meaning as above.
struct TFieldRowText {
    std::string name;
    std::string bits;
    std::string image;
    std::string chip;
    std::string meaning;
    bool differs = false;   // the chip was read and holds another value
};
TFieldRowText FieldRowText(const TFieldDescription& field, std::span<const std::uint8_t> image,
                           const std::vector<std::uint8_t>* chip);

// Whether a field name or a value name of the register contains the text
// (already lower case): "volume" finds the volume fields, "i2s" the serial
// format.
bool FieldsMatch(const TRegisterDescription& reg, const std::string& lowerText);
