// Controller for the serial format, sample rate and master clock. Keeps no register state of
// its own: the register image and the controls are the only state.
#pragma once
#include <string>

class TDataClocks {
public:
    static constexpr int kFormatCount = 9;
    static constexpr int kDesignFormatIndex = 5;   // I2S 24 bits
    // The radio group's item text for a format index 0..8.
    static std::string FormatItemText(int index);
    // Format-type and word-length texts of a selection; an index outside
    // 0..8 (no selection) reads as I2S 24.
    static std::string FormatTypeText(int index);
    static std::string WordLengthText(int index);

    TDataClocks();
    ~TDataClocks();
    TDataClocks(const TDataClocks&) = delete;
    TDataClocks& operator=(const TDataClocks&) = delete;
};
