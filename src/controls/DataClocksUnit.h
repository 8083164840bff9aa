// Controller for the serial format, sample rate and master clock. Keeps no register state of
// its own: the register image and the controls are the only state.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>

class TConfigDataUnit;

class TDataClocks {
public:
    static constexpr std::int32_t kClockRegister = 0x00;    // bits 7-5 rate, 4-2 MCLK ratio
    static constexpr std::int32_t kFormatRegister = 0x04;   // serial format index 0..8
    static constexpr int kFormatCount = 9;
    static constexpr int kDesignFormatIndex = 5;   // I2S 24 bits

    // The radio group's item text for a format index 0..8.
    static std::string FormatItemText(int index);
    // Format-type and word-length texts of a selection; an index outside
    // 0..8 (no selection) reads as I2S 24.
    static std::string FormatTypeText(int index);
    static std::string WordLengthText(int index);
    // Stores the index as the first byte of 0x04, an index outside 0..8 as
    // 5; a longer register keeps its other bytes. No transfer.
    static void StoreSerialFormat(TConfigDataUnit& image, int index);
    // 0x04's first byte when it is 0..8, otherwise 5.
    static int SerialFormatIndex(const TConfigDataUnit& image);

    // What the rate and ratio texts say while the chip's 0x00 is unknown.
    static constexpr const char* kUnknownText = "?";
    // The sample-rate text ("32k" .. "192k") of 0x00 bits 7-5. With busOk the
    // chip's 0x00 is read into the image first (one single-register read);
    // otherwise the image is shown as it stands. "?" after a failed read of
    // 0x00, until a read of it succeeds.
    static std::string SampleRateText(TConfigDataUnit& image, bool busOk);
    // False while the last read of 0x00 failed: the image then holds the
    // rate the chip last reported, not necessarily the one it runs at.
    static bool IsRateKnown(const TConfigDataUnit& image);
    // The rate of 0x00 bits 7-5 in hertz, from the image; reads nothing.
    static double SampleRateHz(const TConfigDataUnit& image);
    // The chip's eight rates in hertz, in code order (32 kHz .. 192 kHz).
    static std::array<double, 8> SampleRatesHz();
    // The master-clock text ("64 * fs" .. "768 * fs") of 0x00 bits 4-2; the
    // unused code 7 reads as "256 * fs"; "?" while the rate is unknown.
    static std::string MclkRatioText(const TConfigDataUnit& image);
    // Puts a rate index (0..7, else 3 = 48k) into bits 7-5 and a ratio index
    // (0..6, else 3 = 256 fs) into bits 4-2 of 0x00; bits 1-0 are kept. No
    // transfer.
    static void SetClockIndexes(TConfigDataUnit& image, int rateIndex, int ratioIndex);

    // The "Toggle Fs" test button's walk through the clock pairs: the rate
    // counter wraps after 7 and the ratio counter after 6, so the two drift
    // apart: (0,0) .. (6,6), (7,0), (0,1), (1,2) ... One walk per program.
    class TFsToggle {
    public:
        // The pair to store now; the counters then move on.
        std::pair<int, int> Next();

    private:
        int rate = 0;
        int ratio = 0;
    };

    TDataClocks();
    ~TDataClocks();
    TDataClocks(const TDataClocks&) = delete;
    TDataClocks& operator=(const TDataClocks&) = delete;
};
