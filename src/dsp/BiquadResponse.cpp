// Built without fast-math and without floating-point contraction (see
// src/CMakeLists.txt): the levels must not depend on whether the machine
// fuses multiply and add.
#include "dsp/BiquadResponse.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/Conversions.h"
#include "dsp/FastLevel.h"

namespace {

// Turns biquad register words into coefficients, tests the poles for stability and computes the
// level in dB of a cascade of biquads, either on a 1 Hz grid or at given frequencies. There are
// two routes to a level. The reference route multiplies complex responses point by point, while
// the block route works on squared magnitudes in blocks of plain arrays and ends in BlockLevels.
// Both use the denominator 1 + A1 z^-1 + A2 z^-2, and both mark a level that is not finite as NaN,
// which the CSV writer turns into an empty field. No state is kept between calls.
constexpr int kFiveDotTwentyThree = 5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A level from the squared magnitude; nothing that is not finite (|P| = 0,
// infinite or NaN) is drawn.
inline double LevelFromSquaredMagnitude(double squared) {
    // The single & evaluates both tests without a branch, which suits vectorising. A NaN fails
    // both comparisons, 0 fails the first and infinity the second.
    const bool drawn = (squared > 0.0) & (squared <= std::numeric_limits<double>::max());
    // Every point takes the logarithm, so a rejected one gets 1.0 as a valid argument and its
    // result is dropped below. The input is already squared, hence 10 log10 and not 20: a squared
    // magnitude of 4 gives about 6.02 dB.
    const double level = kTenLog10Of2 * Log2Positive(drawn ? squared : 1.0);
    return drawn ? level : kNaN;
}

// The levels of one block of unit-circle points (c1, s1 = cos w, sin w).
// Plain arrays in, so that the compiler can vectorise every loop;
// |P|^2 = prod |N|^2 / prod |D|^2 needs no complex division.
template <std::size_t kBlock>
void BlockLevels(std::span<const TBiquad> biquads, const double* c1, const double* s1, std::size_t length,
                 double* out) {
    // length must not exceed kBlock, the size of these buffers.
    alignas(64) double c2[kBlock], s2[kBlock], num[kBlock], den[kBlock];
    for (std::size_t m = 0; m < length; ++m) {
        // The double-angle formulas give cos 2w and sin 2w without another library call.
        c2[m] = c1[m] * c1[m] - s1[m] * s1[m];
        s2[m] = 2.0 * c1[m] * s1[m];
        num[m] = 1.0;
        den[m] = 1.0;
    }
    // z^-1 = c1 - j s1 and z^-2 = c2 - j s2; the sign of the imaginary
    // parts does not change a magnitude.
    for (const TBiquad& q : biquads) {
        for (std::size_t m = 0; m < length; ++m) {
            const double nr = q.b0 + q.b1 * c1[m] + q.b2 * c2[m];
            const double ni = q.b1 * s1[m] + q.b2 * s2[m];
            const double dr = 1.0 + q.A1 * c1[m] + q.A2 * c2[m];
            const double di = q.A1 * s1[m] + q.A2 * s2[m];
            // The products run over the whole cascade, so each point needs one division and one
            // logarithm however many biquads there are. With no biquads the ratio stays 1, which
            // is 0 dB.
            num[m] *= nr * nr + ni * ni;
            den[m] *= dr * dr + di * di;
        }
    }
    for (std::size_t m = 0; m < length; ++m) out[m] = LevelFromSquaredMagnitude(num[m] / den[m]);
}

constexpr std::size_t kBlock = 256;

void WriteNumber(std::ostream& out, double value) {
    char buffer[64];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double, whatever the locale. That takes at most 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}

}   // namespace

TCoefficientRows CoefficientRowsOf(std::span<const std::string, 20> cells) {
    TCoefficientRows rows;
    // Four cells make one coefficient row: cell 13 goes to row 3, column 1.
    for (std::size_t k = 0; k < cells.size(); ++k) rows[k / 4][k % 4] = cells[k];
    return rows;
}

std::array<std::string, 5> CoefficientTexts(const TCoefficientRows& rows) {
    std::array<std::string, 5> texts;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::uint8_t word[4];
        texts[row] = HexFieldsToFixed(rows[row], word, kFiveDotTwentyThree);
    }
    return texts;
}

TBiquad BiquadFromCoefficientTexts(const std::array<std::string, 5>& texts) {
    // The last two words are negated to fit the denominator used here: a text of 1.5 in the fourth
    // place becomes A1 = -1.5.
    return {ParseDecimal(texts[0]), ParseDecimal(texts[1]), ParseDecimal(texts[2]), -ParseDecimal(texts[3]),
            -ParseDecimal(texts[4])};
}

TBiquad BiquadFromRegisterBytes(std::span<const std::uint8_t, 20> bytes) {
    std::array<std::string, 5> texts;
    // Each word takes four bytes, so word 3 starts at byte 12. Going through the decimal texts
    // keeps the sign rule in one place.
    for (std::size_t k = 0; k < texts.size(); ++k) DecodeFixed5_23(bytes.data() + 4 * k, texts[k]);
    return BiquadFromCoefficientTexts(texts);
}

// Stable means finite coefficients and both poles strictly inside the unit circle. The complex
// square root covers real and conjugate poles alike: A1 = -1, A2 = 0.5 gives r = j and both
// magnitudes about 0.707.
bool IsStable(const TBiquad& q) {
    for (double c : {q.b0, q.b1, q.b2, q.A1, q.A2})
        if (!std::isfinite(c)) return false;
    // The roots of z^2 + A1 z + A2.
    const std::complex<double> r = std::sqrt(std::complex<double>(q.A1 * q.A1 - 4.0 * q.A2, 0.0));
    const double m1 = std::abs(-q.A1 + r) / 2.0;
    const double m2 = std::abs(-q.A1 - r) / 2.0;
    return m1 < 1.0 && m2 < 1.0;
}

bool AreAllStable(std::span<const TBiquad> biquads) {
    // An empty cascade counts as stable.
    return std::all_of(biquads.begin(), biquads.end(), [](const TBiquad& q) { return IsStable(q); });
}

const char* StabilityVerdict(bool stable) { return stable ? kStableVerdict : kUnstableVerdict; }

int GridPointCount(double fs) {
    // Written as a negation so that a NaN rate also gives 0.
    if (!(fs >= 2.0)) return 0;
    const double half = std::trunc(fs / 2.0);
    // Converting a double beyond the int range is undefined, so the count is clamped first. A rate
    // of 44101 gives 22050 points.
    return half >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(half);
}

// Entry k holds k + 1 Hz. Whole numbers of this size are exact in a double, so the repeated
// addition does not drift.
std::vector<double> FrequencyGrid(int n) {
    std::vector<double> frequencies(static_cast<std::size_t>(std::max(n, 0)));
    double f = 1.0;
    for (double& frequency : frequencies) {
        frequency = f;
        f += 1.0;
    }
    return frequencies;
}

// An unstable biquad still gets its responses; the flag only reports it.
TBiquadEvaluation EvaluateBiquad(int n, const TBiquad& q, double fs) {
    TBiquadEvaluation result;
    result.stable = IsStable(q);
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    result.frequencies.reserve(count);
    result.responses.reserve(count);
    double f = 1.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double w = 2.0 * std::numbers::pi * f / fs;
        const std::complex<double> z1(std::cos(w), -std::sin(w));
        const std::complex<double> z2(std::cos(2.0 * w), -std::sin(2.0 * w));
        const std::complex<double> h = (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.A1 * z1 + q.A2 * z2);
        result.frequencies.push_back(f);
        result.responses.push_back(h);
        f += 1.0;
    }
    return result;
}

std::vector<double> LevelsDb(std::span<const std::complex<double>> responses) {
    std::vector<double> levels(responses.size());
    for (std::size_t k = 0; k < responses.size(); ++k) {
        // A zero response gives minus infinity here and is stored as NaN.
        const double level = 20.0 * std::log10(std::abs(responses[k]));
        levels[k] = std::isfinite(level) ? level : kNaN;
    }
    return levels;
}

std::vector<double> ReferenceLevels(std::span<const TBiquad> biquads, int n, double fs) {
    // Starting from 1 makes an empty cascade 0 dB. EvaluateBiquad clamps n the same way, so the
    // sizes agree.
    std::vector<std::complex<double>> product(static_cast<std::size_t>(std::max(n, 0)), 1.0);
    for (const TBiquad& q : biquads) {
        const TBiquadEvaluation evaluation = EvaluateBiquad(n, q, fs);
        for (std::size_t k = 0; k < product.size(); ++k) product[k] *= evaluation.responses[k];
    }
    return LevelsDb(product);
}

// The unit-circle point of frequency f is built by angle addition from the
// point at the start of its block (one library sine and cosine per block)
// and a table of the steps within a block, so no error accumulates along the
// grid.
void ResponseLevels(std::span<const TBiquad> biquads, double fs, std::span<double> levels) {
    const std::size_t n = levels.size();
    if (n == 0) return;

    const double twoPi = 2.0 * std::numbers::pi;
    alignas(64) double stepCos[kBlock], stepSin[kBlock];
    for (std::size_t m = 0; m < kBlock; ++m) {
        const double w = twoPi * static_cast<double>(m) / fs;
        stepCos[m] = std::cos(w);
        stepSin[m] = std::sin(w);
    }

    alignas(64) double c1[kBlock], s1[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t length = std::min(kBlock, n - start);
        // The grid starts at 1 Hz, hence start + 1: the second block has its base at 257 Hz, and m
        // = 3 in it is 260 Hz.
        const double w0 = twoPi * static_cast<double>(start + 1) / fs;
        const double baseCos = std::cos(w0);
        const double baseSin = std::sin(w0);
        for (std::size_t m = 0; m < length; ++m) {
            c1[m] = baseCos * stepCos[m] - baseSin * stepSin[m];
            s1[m] = baseSin * stepCos[m] + baseCos * stepSin[m];
        }
        BlockLevels<kBlock>(biquads, c1, s1, length, levels.data() + start);
    }
}

std::vector<double> ResponseLevels(std::span<const TBiquad> biquads, int n, double fs) {
    std::vector<double> levels(static_cast<std::size_t>(std::max(n, 0)));
    ResponseLevels(biquads, fs, levels);
    return levels;
}

std::vector<double> LogFrequencyGrid(double fs, int n) {
    // Below a rate of 2 the top would lie under the 1 Hz start.
    if (!(fs >= 2.0)) return {};
    // At least two points, or the division by count - 1 would be by zero.
    const std::size_t count = static_cast<std::size_t>(std::max(n, 2));
    const double top = fs / 2.0;
    std::vector<double> frequencies(count);
    // Equal steps in the logarithm: at 48000 Hz with 5 points the grid is about 1, 12.4, 155, 1928
    // and 24000 Hz.
    const double ratio = std::log(top) / static_cast<double>(count - 1);
    for (std::size_t k = 0; k < count; ++k) frequencies[k] = std::exp(ratio * static_cast<double>(k));
    frequencies.front() = 1.0;
    // Set outright because exp(log(top)) may round to slightly beyond half the rate.
    frequencies.back() = top;
    return frequencies;
}

void ResponseLevelsAt(std::span<const TBiquad> biquads, double fs, std::span<const double> frequencies,
                      std::span<double> levels) {
    // The shorter span decides; levels past it are left untouched.
    const std::size_t n = std::min(frequencies.size(), levels.size());
    const double twoPi = 2.0 * std::numbers::pi;
    alignas(64) double c1[kBlock], s1[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t length = std::min(kBlock, n - start);
        for (std::size_t m = 0; m < length; ++m) {
            const double w = twoPi * frequencies[start + m] / fs;
            // The frequencies may have any spacing or order, so each point needs its own sine and
            // cosine instead of the step table.
            c1[m] = std::cos(w);
            s1[m] = std::sin(w);
        }
        BlockLevels<kBlock>(biquads, c1, s1, length, levels.data() + start);
    }
}

std::vector<double> ResponseLevelsAt(std::span<const TBiquad> biquads, double fs, std::span<const double> frequencies) {
    std::vector<double> levels(frequencies.size());
    ResponseLevelsAt(biquads, fs, frequencies, levels);
    return levels;
}

double ResponseLevelAt(std::span<const TBiquad> biquads, double fs, double hz) {
    double level = 0.0;
    ResponseLevelsAt(biquads, fs, std::span<const double>(&hz, 1), std::span<double>(&level, 1));
    return level;
}

void WriteResponseCsv(std::ostream& out, std::span<const double> frequencies, std::span<const double> levels) {
    out << "frequency_hz,level_db\n";
    const std::size_t count = std::min(frequencies.size(), levels.size());
    for (std::size_t k = 0; k < count; ++k) {
        WriteNumber(out, frequencies[k]);
        out << ',';
        // A NaN level leaves the field empty but keeps the row, as in "1000,".
        if (!std::isnan(levels[k])) WriteNumber(out, levels[k]);
        out << '\n';
    }
}
