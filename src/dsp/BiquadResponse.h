// The magnitude response of the channel-6 biquads: their coefficients read
// from the grid's hex texts, the stability verdict, the response on a 1 Hz
// frequency grid and its level in dB, alone or for both biquads in series.
#pragma once
#include <array>
#include <complex>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// One biquad as it is evaluated:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + A1 z^-1 + A2 z^-2).
// The register holds a1 = -A1 and a2 = -A2 (the sign that adds the delayed
// outputs).
struct TBiquad {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, A1 = 0.0, A2 = 0.0;
};

inline constexpr char kStableVerdict[] = "Initialized OK";
inline constexpr char kUnstableVerdict[] = "Warning: Unstable BQ Filter";

// The four cells of one coefficient row, bits 31:24 first, and the five rows
// b0, b1, b2, a1, a2 of the grid.
using TCoefficientCells = std::array<std::string, 4>;
using TCoefficientRows = std::array<TCoefficientCells, 5>;
// The rows from the grid's 20 cells in register byte order (b0 31:24 first).
TCoefficientRows CoefficientRowsOf(std::span<const std::string, 20> cells);

// Each row as a 5.23 word in its "%2.8f" decimal text (only the first two
// characters of a cell count, a missing one counts as 0). The last text is
// the one the grid's scratch edit is left holding.
std::array<std::string, 5> CoefficientTexts(const TCoefficientRows& rows);
// The coefficients are those texts read back, so they carry the texts'
// single-precision rounding, not the words' exact values. A1 and A2 are the
// negated a1 and a2.
TBiquad BiquadFromCoefficientTexts(const std::array<std::string, 5>& texts);
// The same from a biquad register's 20 bytes (b0 first, each word most
// significant byte first), as the grid would show them.
TBiquad BiquadFromRegisterBytes(std::span<const std::uint8_t, 20> bytes);

// Both poles strictly inside the unit circle; a pole on the circle is
// unstable. Any non-finite coefficient makes the biquad unstable.
bool IsStable(const TBiquad& biquad);
// Biquads in series are stable only when each of them is.
bool AreAllStable(std::span<const TBiquad> biquads);
const char* StabilityVerdict(bool stable);

// Points of the grid for a sample rate: half of fs, truncated (22050 at
// 44.1 kHz); 0 for a rate below 2 Hz or not a number.
int GridPointCount(double fs);
// The frequencies 1, 2, ..., n Hz.
std::vector<double> FrequencyGrid(int n);

struct TBiquadEvaluation {
    bool stable = true;
    std::vector<double> frequencies;               // 1 .. n Hz
    std::vector<std::complex<double>> responses;   // H at each frequency
};
// The response as written down: per point two library sines and cosines and
// a complex division. The reference the fast levels are measured against.
TBiquadEvaluation EvaluateBiquad(int n, const TBiquad& biquad, double fs);

// 20 log10 |P| per point; a level that is not finite (|P| = 0, infinite or
// NaN) is NaN, so the chart shows a gap there.
std::vector<double> LevelsDb(std::span<const std::complex<double>> responses);

// The straightforward way to the levels of biquads in series: EvaluateBiquad
// for each, the complex product, LevelsDb.
std::vector<double> ReferenceLevels(std::span<const TBiquad> biquads, int n, double fs);

// The same levels, computed fast: one unit-circle point per frequency shared
// by all biquads, no library trigonometry per point, no complex division.
// levels[k] is the level at k + 1 Hz; NaN where it is not finite. With no
// biquads every level is 0 dB. Agrees with ReferenceLevels within 1e-6 dB
// wherever |P| is not close to 0.
void ResponseLevels(std::span<const TBiquad> biquads, double fs, std::span<double> levels);
std::vector<double> ResponseLevels(std::span<const TBiquad> biquads, int n, double fs);

// n frequencies from 1 Hz to half the sample rate, evenly spaced on a log
// scale, for a chart that needs a curve rather than every hertz (about two
// points per pixel of its width); n is at least 2. Empty for a rate below
// 2 Hz or not a number.
std::vector<double> LogFrequencyGrid(double fs, int n);

// The levels at any frequencies in Hz (one library sine and cosine per
// point, the rest as ResponseLevels); levels[k] belongs to frequencies[k].
void ResponseLevelsAt(std::span<const TBiquad> biquads, double fs, std::span<const double> frequencies,
                      std::span<double> levels);
std::vector<double> ResponseLevelsAt(std::span<const TBiquad> biquads, double fs, std::span<const double> frequencies);
// One level, evaluated directly; for searching between grid points.
double ResponseLevelAt(std::span<const TBiquad> biquads, double fs, double hz);

// A header line, then one "frequency,level" row per point with "." as the
// decimal point, each number in its shortest form that reads back exactly; a
// NaN level is an empty field. Pairs beyond the shorter span are left out.
void WriteResponseCsv(std::ostream& out, std::span<const double> frequencies, std::span<const double> levels);
