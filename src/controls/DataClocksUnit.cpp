/*
 * Translates between the clock and format registers in the image and the texts and indexes the
 * controls use. SampleRateText is the only function that reads the chip, and only when told the
 * bus works, so it should run before MclkRatioText or SampleRateHz, which take the byte it leaves
 * in the image. The two setters change the image alone and leave sending to the caller. The only
 * state is the pair of counters in TFsToggle.
 */
#include "controls/DataClocksUnit.h"

#include <cstddef>

#include "model/ConfigDataUnit.h"

TDataClocks::TDataClocks() = default;
TDataClocks::~TDataClocks() = default;

namespace {

struct FormatRow {
    const char* item;
    const char* type;
    const char* bits;
};
// A row's position is the register value it describes, so the order must not change.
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

bool IsFormatIndex(int index) { return index >= 0 && index < TDataClocks::kFormatCount; }
const FormatRow& Row(int index) { return kFormats[IsFormatIndex(index) ? index : TDataClocks::kDesignFormatIndex]; }

// Register 0x00: bits 7-5 the detected rate, bits 4-2 the MCLK ratio.
constexpr unsigned kRateShift = 5, kRatioShift = 2;
// For the byte 0x6C the rate bits give 0x60 >> 5 = 3 (48k) and the ratio bits 0x0C >> 2 = 3 (256
// fs).
constexpr std::uint32_t kRateMask = 0xE0, kRatioMask = 0x1C;
// Codes outside the tables fall back to 48 kHz and 256 fs.
constexpr int kFallbackIndex = 3;

struct RateRow {
    const char* text;
    double hz;
};
// Three bits can only give 0 to 7, so a rate code needs no range check; a ratio code does, as its
// table has seven rows.
constexpr RateRow kRates[8] = {
    {"32k", 32000},   {"38k", 38000}, {"44.1k", 44100},   {"48k", 48000},
    {"88.2k", 88200}, {"96k", 96000}, {"176.4k", 176400}, {"192k", 192000},
};
constexpr int kRatioCount = 7;
constexpr const char* kRatios[kRatioCount] = {"64 * fs",  "128 * fs", "192 * fs", "256 * fs",
                                              "384 * fs", "512 * fs", "768 * fs"};

int RateIndex(const TConfigDataUnit& image) {
    return static_cast<int>((image.GetBytes(TDataClocks::kClockRegister)[0] & kRateMask) >> kRateShift);
}
int RatioIndex(const TConfigDataUnit& image) {
    return static_cast<int>((image.GetBytes(TDataClocks::kClockRegister)[0] & kRatioMask) >> kRatioShift);
}

}   // namespace

std::string TDataClocks::FormatItemText(int index) { return Row(index).item; }
std::string TDataClocks::FormatTypeText(int index) { return Row(index).type; }
std::string TDataClocks::WordLengthText(int index) { return Row(index).bits; }

void TDataClocks::StoreSerialFormat(TConfigDataUnit& image, int index) {
    // The index is checked before it is narrowed: -1 is stored as 5 and not as 255.
    const auto byte = static_cast<std::uint8_t>(IsFormatIndex(index) ? index : kDesignFormatIndex);
    image.SetBytes(kFormatRegister, &byte, 1);
}

int TDataClocks::SerialFormatIndex(const TConfigDataUnit& image) {
    const int value = image.GetBytes(kFormatRegister)[0];
    return IsFormatIndex(value) ? value : kDesignFormatIndex;
}

std::string TDataClocks::SampleRateText(TConfigDataUnit& image, bool busOk) {
    // The read must come before the test below, because its outcome decides whether the rate
    // counts as known.
    if (busOk) image.ReadRegisterRange(kClockRegister, kClockRegister);
    return IsRateKnown(image) ? kRates[RateIndex(image)].text : kUnknownText;
}

bool TDataClocks::IsRateKnown(const TConfigDataUnit& image) { return !image.IsReadFailed(kClockRegister); }

// Gives the last reported rate even after a failed read; a caller that needs the present one asks
// IsRateKnown first.
double TDataClocks::SampleRateHz(const TConfigDataUnit& image) { return kRates[RateIndex(image)].hz; }

std::array<double, 8> TDataClocks::SampleRatesHz() {
    std::array<double, 8> rates{};
    for (std::size_t k = 0; k < rates.size(); ++k) rates[k] = kRates[k].hz;
    return rates;
}

std::string TDataClocks::MclkRatioText(const TConfigDataUnit& image) {
    if (!IsRateKnown(image)) return kUnknownText;
    const int ratio = RatioIndex(image);
    return kRatios[ratio < kRatioCount ? ratio : kFallbackIndex];
}

void TDataClocks::SetClockIndexes(TConfigDataUnit& image, int rateIndex, int ratioIndex) {
    const int rate = (rateIndex >= 0 && rateIndex < 8) ? rateIndex : kFallbackIndex;
    const int ratio = (ratioIndex >= 0 && ratioIndex < kRatioCount) ? ratioIndex : kFallbackIndex;
    // Both fields go in with one update: rate 4 and ratio 2 give 0x80 | 0x08 = 0x88.
    image.UpdateWordBits(kClockRegister, 1, kRateMask | kRatioMask,
                         (std::uint32_t(rate) << kRateShift) | (std::uint32_t(ratio) << kRatioShift));
}

std::pair<int, int> TDataClocks::TFsToggle::Next() {
    // The counters may rest one past their last value, so they are wrapped before use. As 8 and 7
    // share no factor, 56 calls pass through every pair.
    if (rate > 7) rate = 0;
    if (ratio > kRatioCount - 1) ratio = 0;
    return {rate++, ratio++};
}
