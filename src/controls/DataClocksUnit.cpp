#include "controls/DataClocksUnit.h"

TDataClocks::TDataClocks() = default;
TDataClocks::~TDataClocks() = default;

namespace {
struct FormatRow { const char* item; const char* type; const char* bits; };
constexpr FormatRow kFormats[TDataClocks::kFormatCount] = {
    {"Right Justified 16 bits  (data=0x00)", "RJ", "16"},
    {"Right Justified 20 bits  (data=0x01)", "RJ", "20"},
    {"Right Justified 24 bits  (data=0x02)", "RJ", "24"},
    {"I2S 16 bits  (data=0x03)", "I2S", "16"},
    {"I2S 20 bits  (data=0x04)", "I2S", "20"},
    {"I2S 24 bits  (data=0x05)", "I2S", "24"},
    {"Left Justified 16 bits  (data=0x06)", "LJ", "16"},
    {"Left Justified 20 bits  (data=0x07)", "LJ", "20"},
    {"Left Justified 24 bits  (data=0x08)", "LJ", "24"},
};
const FormatRow& Row(int index) {
    return kFormats[(index >= 0 && index < TDataClocks::kFormatCount) ? index : TDataClocks::kDesignFormatIndex];
}
}  // namespace

std::string TDataClocks::FormatItemText(int index) { return Row(index).item; }
std::string TDataClocks::FormatTypeText(int index) { return Row(index).type; }
std::string TDataClocks::WordLengthText(int index) { return Row(index).bits; }
