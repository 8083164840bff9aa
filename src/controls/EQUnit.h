// Controller for the channel-6 biquads, gain compensation and EQ files. Keeps no register state of
// its own: the register image and the controls are the only state; the one thing it holds is the
// list of EQ file names found by the last scan.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TConfigDataUnit;

class TEQ {
public:
    static constexpr std::int32_t kBiquad1Register = 0x23;
    static constexpr std::int32_t kBiquad2Register = 0x24;
    static constexpr std::size_t kBiquadBytes = 20;   // b0, b1, b2, a1, a2, four bytes each
    static constexpr std::int32_t kInverseGainRegister = 0x26;
    static constexpr std::int32_t kGainScaleRegister = 0x28;
    static constexpr std::int32_t kGainEnableRegister = 0x0E;
    static constexpr std::uint8_t kGainEnableMask = 0x40;   // bit D6 of the first byte
    static constexpr double kGainLimit = 4.0;
    static constexpr std::size_t kMaxEqFiles = 200;

    // Texts of the coefficient grid's cells and of a register word's four
    // byte labels, in register byte order.
    using BiquadTexts = std::array<std::string, kBiquadBytes>;
    using WordTexts = std::array<std::string, 4>;

    // ---- Biquad registers.
    // 0x24 for selection index 1, 0x23 for every other index.
    static std::int32_t BiquadSubAddress(int index);
    // The register's first 20 bytes as two lower-case hex digits each.
    static BiquadTexts ShowBiquad(const TConfigDataUnit& image, std::int32_t subAddress);
    // Stores the 20 cell bytes and sends the register. A register the map
    // makes longer keeps its bytes past the 20th; a shorter one takes only
    // its own count.
    static void ApplyBiquad(TConfigDataUnit& image, std::int32_t subAddress, const BiquadTexts& cells);
    // The unit pass-through: b0 = 1.0 (00 80 00 00), every other byte 00.
    static BiquadTexts AllPassTexts();
    // The register's first four bytes as two lower-case hex digits each.
    static WordTexts ShowRegisterWord(const TConfigDataUnit& image, std::int32_t subAddress);

    // ---- Gain compensation.
    // The leading decimal number of the text: blanks skipped, then an
    // optional sign, digits with an optional point (at least one digit) and
    // an optional exponent. Anything else ("inf", "nan", "0x10", ".", "")
    // gives 0. Overflow gives +-infinity. Independent of the process locale.
    static double ParseGain(const std::string& text);
    // 0 becomes 1.0; the rest is limited to -4.0 .. 4.0.
    static double LimitGain(double gain);
    // "%f" in the "C" locale, however long the text gets (1e300 has over
    // 300 digits).
    static std::string FormatFixed(double value);

    // A decimal value's text ("%f") and the four byte texts of its 3.23 word.
    struct GainWord {
        std::string value;
        WordTexts bytes;
    };
    // 1/G and 1/(1 - 1/G) (1.0 where 1 - 1/G is 0) of the gain text.
    static GainWord InverseGain(const std::string& gainText);
    static GainWord GainScale(const std::string& gainText);
    // Writes the four byte texts to the register straight to the chip, then
    // stores them in the image. A register the map makes longer is sent
    // whole, its bytes past the fourth from the image.
    static void WriteGainWord(TConfigDataUnit& image, std::int32_t subAddress, const WordTexts& bytes);
    // What the display refresh makes of the gain edit from the decoded text
    // of the 1/G word: "1" for 0, "-4" or "4" for the inverse of a gain
    // beyond the limits, nothing (the edit keeps its text) otherwise.
    static std::optional<std::string> GainTextAfterRefresh(const std::string& inverseText);
    // Sets or clears bit D6 of 0x0E's first byte; the register's other bits
    // and bytes are kept. Sends the register.
    static void StoreGainEnable(TConfigDataUnit& image, bool enable);

    // ---- EQ files.
    // Rebuilds the name list from the ordinary, not hidden files of
    // `directory` whose names end in ".EQ2740" in any case: all of them in
    // case-insensitive order (ties in byte order, so every run lists the
    // same files), cut after kMaxEqFiles, upper-cased. Returns whether any
    // was found; an unreadable directory counts as none.
    bool ScanEqFiles(const std::string& directory);
    const std::vector<std::string>& EqFileNames() const { return eqFileNames; }
    // The file LOAD opens for a name: directory + "/" + name when that
    // exists; otherwise the first file of `directory` (in name order) whose
    // name equals `name` without regard to ASCII case, so the upper-cased
    // names of the list open on a case-sensitive file system; otherwise the
    // joined path, which then does not open. Empty for an empty name.
    static std::string ResolveEqFile(const std::string& directory, const std::string& name);
    // Reads the file as a configuration file: X lines stored and sent, Q1/Q2
    // lines stored only. A file that does not open changes nothing.
    static void LoadEqFile(TConfigDataUnit& image, const std::string& path);

    TEQ();
    ~TEQ();
    TEQ(const TEQ&) = delete;
    TEQ& operator=(const TEQ&) = delete;

private:
    std::vector<std::string> eqFileNames;
};
