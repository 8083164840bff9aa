// Designs a channel-6 biquad from its type, sample rate, frequency, Q or
// shelf slope and gain: the exact coefficients, the nearest 5.23 words and
// their register bytes, and what the quantisation does to the response.
// Shared by the designer window and the command line.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/BiquadResponse.h"

// The audio EQ cookbook's filters (bilinear transform, f0 pre-warped), and
// fourth-order Linkwitz-Riley crossovers: two equal Butterworth sections,
// one in each biquad.
enum class TBiquadType {
    Peaking,
    LowShelf,
    HighShelf,
    LowPass,
    HighPass,
    BandPass,   // 0 dB at the peak
    Notch,
    AllPass,
    LR4LowPass,
    LR4HighPass,
};

inline constexpr std::array<TBiquadType, 10> kBiquadTypes = {
    TBiquadType::Peaking,    TBiquadType::LowShelf,   TBiquadType::HighShelf, TBiquadType::LowPass,
    TBiquadType::HighPass,   TBiquadType::BandPass,   TBiquadType::Notch,     TBiquadType::AllPass,
    TBiquadType::LR4LowPass, TBiquadType::LR4HighPass};

// The command-line names: "peaking", "lowshelf", "highshelf", "lowpass",
// "highpass", "bandpass", "notch", "allpass", "lr4-lowpass", "lr4-highpass".
std::string_view BiquadTypeName(TBiquadType type);
// The type of a command-line name, in any case; nothing for another name.
std::optional<TBiquadType> BiquadTypeFromName(std::string_view name);
// What a window shows: "Peaking", "Low shelf", ..., "LR4 high-pass".
std::string_view BiquadTypeCaption(TBiquadType type);

// Which shape value a type reads: Q, the shelf slope S, or none (the LR4
// types use the Butterworth Q of 1/sqrt(2)).
enum class TShapeValue { Q, Slope, None };
TShapeValue ShapeValueOf(TBiquadType type);
// Only peaking and the shelves have a gain; the others ignore gainDb.
bool UsesGain(TBiquadType type);
// The LR4 types give two biquads, one for each register.
bool FillsBothBiquads(TBiquadType type);

inline constexpr double kDefaultQ = 0.7071;
inline constexpr double kDefaultSlope = 1.0;   // steepest shelf without overshoot
inline constexpr double kMaxGainDb = 24.0;

struct TDesignRequest {
    TBiquadType type = TBiquadType::Peaking;
    double fs = 48000.0;   // Hz
    double f0 = 1000.0;    // centre or corner frequency, Hz
    double q = kDefaultQ;
    double slope = kDefaultSlope;
    double gainDb = 0.0;
    friend bool operator==(const TDesignRequest&, const TDesignRequest&) = default;
};

// One designed biquad. Coefficients are in the register's order and sign:
// b0, b1, b2, a1, a2, already divided by a0, with a1 and a2 the negated
// denominator coefficients (H = B / (1 - a1 z^-1 - a2 z^-2)).
struct TDesignedBiquad {
    std::array<double, 5> exact{};
    std::array<std::int32_t, 5> words{};    // the nearest 5.23 words
    std::array<double, 5> quantised{};      // words / 2^23
    std::array<std::uint8_t, 20> bytes{};   // the register: b0 first, each word MSB first
    // As the response code evaluates them (A1 = -a1, A2 = -a2).
    TBiquad ExactBiquad() const;
    TBiquad QuantisedBiquad() const;
};

struct TDesignResult {
    // Empty when designed; otherwise why not, in words for the user, and no
    // biquads.
    std::string refusal;
    // One biquad, or two equal ones for the LR4 types.
    std::vector<TDesignedBiquad> biquads;
    bool ok() const { return refusal.empty(); }
};

// Refuses, never clamps: a rate that is not positive, f0 not inside
// (0, fs/2), Q or S not positive, a shelf slope at or beyond
// MaxShelfSlope, a gain beyond +-kMaxGainDb (types with a gain only), a
// coefficient outside the 5.23 range, and any value (given or computed) that
// is NaN or infinite. Values a type does not read are not checked. The
// rounded words are refused too when b0, b1 and b2 all round to 0 (the chip
// would pass nothing) or when they put a pole on or outside the unit circle
// (decided exactly on the words: |a2| < 1 and |a1| < 1 - a2). The window and
// the command line refuse what this refuses, and nothing else.
TDesignResult DesignBiquad(const TDesignRequest& request);

// The rounded words keep both poles strictly inside the unit circle.
bool QuantisedIsStable(const TDesignedBiquad& biquad);

// The steepest slope a shelf of this gain allows: beyond it the slope's
// square root turns imaginary, and at it the poles sit on the unit circle.
// Infinite at 0 dB.
double MaxShelfSlope(double gainDb);

// The nearest 5.23 word (value * 2^23, halves away from zero); nothing for
// NaN, infinity or a value outside -16 .. 16 - 2^-23.
std::optional<std::int32_t> NearestFixed5_23(double value);
// A word as the register holds it: sign-extended to 32 bits, MSB first.
std::array<std::uint8_t, 4> Fixed5_23Bytes(std::int32_t word);

inline constexpr double kQuantisationWarnDb = 0.1;
// Levels below this count as this when the two responses are compared, so a
// notch's bottom or a low-pass at half the rate (-infinity exactly, some
// finite depth quantised) does not count as a difference.
inline constexpr double kComparisonFloorDb = -60.0;
// Points of the log-spaced grid ReportQuantisation(biquad, fs) searches
// from: about two per pixel of a wide chart.
inline constexpr int kReportGridPoints = 2048;

// What 23 fraction bits do to one designed biquad (or to an LR4 design's two
// sections in series).
struct TQuantisationReport {
    // The quantised biquad's pole of largest modulus: its radius and angle
    // (0 .. 180 degrees) and the frequency that angle stands for.
    double poleRadius = 0.0;
    double poleAngleDegrees = 0.0;
    double poleFrequencyHz = 0.0;
    bool stable = true;
    // Largest |quantised - exact| level from 1 Hz to fs/2 (both floored at
    // kComparisonFloorDb), and where it is: the grid's largest differences,
    // and the resonances of both biquads, refined by golden-section search
    // between their neighbouring points, so a peak between grid points
    // counts at its true height.
    double maxDeviationDb = 0.0;
    double worstFrequencyHz = 0.0;
    bool warns = false;   // maxDeviationDb above kQuantisationWarnDb
    // Where the quantised response lies below the floor while the exact one
    // is above it (by more than kQuantisationWarnDb): the lowest and highest
    // such frequency found, 0 when there is none. The floor hides how far
    // off it is there, so `silence` says it in words, e.g. "The quantised
    // filter passes nothing below 35 Hz (under -60 dB, where the exact one
    // passes)."; empty when there is none.
    double silentFromHz = 0.0;
    double silentToHz = 0.0;
    std::string silence;
};
// From the levels of the exact and the quantised biquads at ascending
// frequencies (NaN where not finite), as a chart has them; the biquads are
// the sections of one design, evaluated in series, and the pole is the
// first one's.
TQuantisationReport ReportQuantisation(std::span<const TDesignedBiquad> sections, double fs,
                                       std::span<const double> frequencies, std::span<const double> exactLevels,
                                       std::span<const double> quantisedLevels);
// The same for one biquad on the 1 Hz grid (levels[k] at k + 1 Hz).
TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs, std::span<const double> exactLevels,
                                       std::span<const double> quantisedLevels);
// The same, computing the levels itself on a log-spaced grid of
// kReportGridPoints.
TQuantisationReport ReportQuantisation(std::span<const TDesignedBiquad> sections, double fs);
TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs);

// What a report that warns says, in one line for the command line's
// standard error, e.g. "quantised to 5.23 words it is 0.104 dB off the
// exact response at 34.754 Hz (more than 0.1 dB)", followed by the silence
// sentence when there is one; empty when the report does not warn.
std::string QuantisationWarning(const TQuantisationReport& report);

// One line that says what was designed, e.g.
// "peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB".
std::string DescribeDesign(const TDesignRequest& request);
// An EQ file line for biquad 1 or 2: "Q1 00 7f f2 69 ... 7c".
std::string EqFileLine(int biquadNumber, std::span<const std::uint8_t, 20> bytes);

// What an EQ file says about one biquad: its register bytes and one line on
// where they come from.
struct TEqFileBiquad {
    std::array<std::uint8_t, 20> bytes{};
    std::string description;
};
// A whole EQ file: comment lines that describe both biquads, then their Q1
// and Q2 lines (stored in the register image by LOAD, sent by APPLY).
std::string EqFileText(const TEqFileBiquad& first, const TEqFileBiquad& second);
