// Built without floating-point contraction (see src/CMakeLists.txt): a word
// that lands near a rounding half must come out the same on every machine.
#include "dsp/BiquadDesign.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "core/Conversions.h"

namespace {

// One row holds what the small type queries return: RowOf finds it and each query reads one field.
// shape and gain also decide which request values CheckRequest validates and DescribeDesign
// prints, so a row that claims too little would let an unchecked value reach Cookbook.
struct TTypeRow {
    TBiquadType type;
    std::string_view name;
    std::string_view caption;
    TShapeValue shape;
    bool gain;
};

// Rows are found by their type field, not by position, so their order is free. The names must stay
// lower case: BiquadTypeFromName folds only the text it is given before comparing.
constexpr TTypeRow kTypeRows[] = {
    {TBiquadType::Peaking, "peaking", "Peaking", TShapeValue::Q, true},
    {TBiquadType::LowShelf, "lowshelf", "Low shelf", TShapeValue::Slope, true},
    {TBiquadType::HighShelf, "highshelf", "High shelf", TShapeValue::Slope, true},
    {TBiquadType::LowPass, "lowpass", "Low-pass", TShapeValue::Q, false},
    {TBiquadType::HighPass, "highpass", "High-pass", TShapeValue::Q, false},
    {TBiquadType::BandPass, "bandpass", "Band-pass", TShapeValue::Q, false},
    {TBiquadType::Notch, "notch", "Notch", TShapeValue::Q, false},
    {TBiquadType::AllPass, "allpass", "All-pass", TShapeValue::Q, false},
    {TBiquadType::LR4LowPass, "lr4-lowpass", "LR4 low-pass", TShapeValue::None, false},
    {TBiquadType::LR4HighPass, "lr4-highpass", "LR4 high-pass", TShapeValue::None, false},
};

const TTypeRow& RowOf(TBiquadType type) {
    for (const TTypeRow& row : kTypeRows)
        if (row.type == type) return row;
    // Reached only for a value with no row, which then reads as peaking; a new enumerator needs
    // its row above.
    return kTypeRows[0];
}

constexpr double kWordScale = 8388608.0;         // 2^23
// The limits are compared with the scaled and rounded value, so they are whole numbers of 2^-23
// steps: 2^27 / 2^23 = 16, which makes the range -16 to 16 - 2^-23.
constexpr double kLargestWord = 134217727.0;     // 2^27 - 1
constexpr double kSmallestWord = -134217728.0;   // -2^27
constexpr double kButterworthQ = std::numbers::sqrt2 / 2.0;
// In the order of TDesignedBiquad::exact, because DesignBiquad indexes both with the same k.
constexpr const char* kCoefficientNames[] = {"b0", "b1", "b2", "a1", "a2"};

// Shortest text that reads back as the same double; "." whatever the locale.
std::string Number(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not examined.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Cookbook numerator and denominator, before dividing by a0.
struct TRaw {
    double b0, b1, b2, a0, a1, a2;
};

// Evaluates one set of formulas at the angle w0 (radians per sample). It checks nothing itself:
// CheckRequest must have passed first, or the divisions by q and slope and the square root below
// could give infinities or NaN. A type uses only the values it reads, so an unread q or gainDb may
// hold anything.
TRaw Cookbook(TBiquadType type, double w0, double q, double slope, double gainDb) {
    const double cosw = std::cos(w0);
    const double sinw = std::sin(w0);
    // The square root of the linear gain, hence 40 and not 20. A peaking filter reaches (alphaQ *
    // A) / (alphaQ / A) = A^2 at its centre: for 6 dB, A is about 1.4125 and A^2 about 1.995.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alphaQ = sinw / (2.0 * q);
    switch (type) {
        case TBiquadType::Peaking:
            return {1.0 + alphaQ * A, -2.0 * cosw, 1.0 - alphaQ * A, 1.0 + alphaQ / A, -2.0 * cosw, 1.0 - alphaQ / A};
        case TBiquadType::LowShelf:
        case TBiquadType::HighShelf: {
            // The radicand is positive only while slope is below MaxShelfSlope(gainDb), which
            // CheckRequest enforces. At slope 1 the gain term vanishes and the root is sqrt(2).
            const double alpha = sinw / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
            const double k = 2.0 * std::sqrt(A) * alpha;
            if (type == TBiquadType::LowShelf)
                return {A * ((A + 1.0) - (A - 1.0) * cosw + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * cosw),
                        A * ((A + 1.0) - (A - 1.0) * cosw - k), (A + 1.0) + (A - 1.0) * cosw + k,
                        -2.0 * ((A - 1.0) + (A + 1.0) * cosw),  (A + 1.0) + (A - 1.0) * cosw - k};
            // The high shelf is the low shelf with the sign of each cosw term turned round, and b1
            // and a1 negated as a whole.
            return {A * ((A + 1.0) + (A - 1.0) * cosw + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                    A * ((A + 1.0) + (A - 1.0) * cosw - k), (A + 1.0) - (A - 1.0) * cosw + k,
                    2.0 * ((A - 1.0) - (A + 1.0) * cosw),   (A + 1.0) - (A - 1.0) * cosw - k};
        }
        case TBiquadType::LowPass:
        case TBiquadType::LR4LowPass: {
            // An LR4 section ignores the request's q: its two equal sections give the crossover
            // shape only when each has the Butterworth Q.
            const double alpha = type == TBiquadType::LowPass ? alphaQ : sinw / (2.0 * kButterworthQ);
            return {(1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha};
        }
        case TBiquadType::HighPass:
        case TBiquadType::LR4HighPass: {
            const double alpha = type == TBiquadType::HighPass ? alphaQ : sinw / (2.0 * kButterworthQ);
            return {(1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha};
        }
        case TBiquadType::BandPass: return {alphaQ, 0.0, -alphaQ, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
        case TBiquadType::Notch: return {1.0, -2.0 * cosw, 1.0, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
        case TBiquadType::AllPass:
            return {1.0 - alphaQ, -2.0 * cosw, 1.0 + alphaQ, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
    }
    // Only a value outside the enumeration gets here. The zero a0 then makes DesignBiquad's
    // quotients 0/0, which it refuses as not finite.
    return {};
}

// A number with `digits` significant digits, "." whatever the locale.
std::string Rounded(double value, int digits) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

// A frequency to `digits` significant digits, never in exponent form:
// "34.754", "1410.5", "17080".
std::string Frequency(double hz, int digits) {
    // The logarithm below needs a positive finite number; zero, negative and non-finite values are
    // printed as they are.
    if (!(hz > 0.0) || !std::isfinite(hz)) return Number(hz);
    const int exponent = static_cast<int>(std::floor(std::log10(hz)));
    // Digits left for after the point. With 5 digits, 34.754 has exponent 1 and gets 3 decimals;
    // 1410.5 has exponent 3 and gets 1.
    const int decimals = std::max(0, digits - 1 - exponent);
    if (decimals == 0) {
        // Fixed format with no decimals would print every integer digit, so the surplus ones are
        // rounded away first: 17083 to 4 digits has exponent 4, step 10, and becomes 17080.
        const double step = std::pow(10.0, exponent - digits + 1);
        hz = std::round(hz / step) * step;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, hz, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string Fixed(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// The pole of larger modulus, in the upper half-plane: its radius and angle.
struct TPole {
    double radius = 0.0;
    double angle = 0.0;   // radians, 0 .. pi
};

TPole LargestPole(const TBiquad& q) {
    // Roots of z^2 + A1 z + A2.
    const std::complex<double> root = std::sqrt(std::complex<double>(q.A1 * q.A1 - 4.0 * q.A2, 0.0));
    // The square root is taken as a complex number, so a negative discriminant gives a conjugate
    // pair instead of NaN. Both poles of a pair have the same modulus, and either gives the same
    // angle once its sign is dropped.
    const std::complex<double> p1 = (-q.A1 + root) / 2.0;
    const std::complex<double> p2 = (-q.A1 - root) / 2.0;
    std::complex<double> pole = std::abs(p1) >= std::abs(p2) ? p1 : p2;
    // |arg|: a pole on the negative real axis may carry an imaginary part of -0.
    return {std::abs(pole), std::fabs(std::arg(pole))};
}

// An angle of pi stands for half the sample rate, the highest frequency this can return.
double PoleFrequency(const TPole& pole, double fs) { return pole.angle / (2.0 * std::numbers::pi) * fs; }

// Why the rounded words cannot go to the chip, or empty.
std::string CheckWords(const TDesignedBiquad& biquad, double fs) {
    // Tested before stability, so words that fail both ways are reported as passing nothing.
    if (biquad.words[0] == 0 && biquad.words[1] == 0 && biquad.words[2] == 0)
        return "Rounded to 5.23 words, b0, b1 and b2 are all 0: the chip would pass nothing. "
               "23 fraction bits cannot hold this filter at this rate.";
    if (!QuantisedIsStable(biquad)) {
        const TPole pole = LargestPole(biquad.QuantisedBiquad());
        // The closed triangle holds the poles on the circle; exact, as above.
        const double a1 = biquad.quantised[3], a2 = biquad.quantised[4];
        // The strict test has already failed, so passing the closed one means a pole exactly on
        // the circle. LargestPole's rounded radius could not tell this apart from just outside, so
        // it is used only for the text.
        const bool onCircle = std::fabs(a2) <= 1.0 && std::fabs(a1) <= 1.0 - a2;
        const std::string where = onCircle ? "on the unit circle"
                                           : "outside the unit circle (radius " + Rounded(pole.radius, 9) + ")";
        return "Rounded to 5.23 words, a1 and a2 put a pole " + where + " at " + Frequency(PoleFrequency(pole, fs), 5) +
               " Hz: the chip's filter would not be stable. 23 fraction bits cannot hold this filter at this rate.";
    }
    return {};
}

// Leaves biquads empty, so a refused result never carries a partly filled design. The reason must
// not be empty, or ok() would report success.
TDesignResult Refuse(std::string reason) {
    TDesignResult result;
    result.refusal = std::move(reason);
    return result;
}

// The reason a request cannot be designed, or empty.
std::string CheckRequest(const TDesignRequest& r) {
    if (!std::isfinite(r.fs) || r.fs <= 0.0) return "The sample rate must be a positive number of Hz.";
    const double nyquist = r.fs / 2.0;
    // At either end sin(w0) is 0, so alpha vanishes and the poles land on the unit circle. The
    // finite test comes first because NaN would fail every comparison and slip through.
    if (!std::isfinite(r.f0) || r.f0 <= 0.0 || r.f0 >= nyquist)
        return "The frequency must lie between 0 and " + Number(nyquist) + " Hz (half the sample rate), both excluded.";
    // Only the value this type reads is checked, so a leftover q cannot make a shelf fail.
    switch (ShapeValueOf(r.type)) {
        case TShapeValue::Q:
            if (!std::isfinite(r.q) || r.q <= 0.0) return "Q must be a number greater than 0.";
            break;
        case TShapeValue::Slope:
            if (!std::isfinite(r.slope) || r.slope <= 0.0) return "The shelf slope must be a number greater than 0.";
            break;
        case TShapeValue::None: break;
    }
    if (UsesGain(r.type) && (!std::isfinite(r.gainDb) || std::fabs(r.gainDb) > kMaxGainDb))
        return "The gain must lie between -" + Number(kMaxGainDb) + " and +" + Number(kMaxGainDb) + " dB.";
    // Runs after slope and gainDb are known to be finite and in range, as MaxShelfSlope needs a
    // usable gain. Equality is refused too: there alpha is 0 and the poles sit on the circle.
    if (ShapeValueOf(r.type) == TShapeValue::Slope && r.slope >= MaxShelfSlope(r.gainDb))
        return "A shelf of " + Number(r.gainDb) + " dB allows a slope below " + Number(MaxShelfSlope(r.gainDb)) +
               " only.";
    return {};
}

}   // namespace

std::string_view BiquadTypeName(TBiquadType type) { return RowOf(type).name; }
std::string_view BiquadTypeCaption(TBiquadType type) { return RowOf(type).caption; }
TShapeValue ShapeValueOf(TBiquadType type) { return RowOf(type).shape; }
bool UsesGain(TBiquadType type) { return RowOf(type).gain; }
bool FillsBothBiquads(TBiquadType type) { return type == TBiquadType::LR4LowPass || type == TBiquadType::LR4HighPass; }

std::optional<TBiquadType> BiquadTypeFromName(std::string_view name) {
    // Folds ASCII letters only, so the match does not depend on the locale. The four-iterator
    // std::equal below also compares lengths, so "peak" does not match "peaking".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const TTypeRow& row : kTypeRows)
        if (std::equal(name.begin(), name.end(), row.name.begin(), row.name.end(),
                       [&](char a, char b) { return lower(a) == b; }))
            return row.type;
    return std::nullopt;
}

// The register adds the delayed outputs while TBiquad's denominator has them on the other side, so
// a1 and a2 change sign here. Passing the arrays on without this would evaluate another filter.
TBiquad TDesignedBiquad::ExactBiquad() const { return {exact[0], exact[1], exact[2], -exact[3], -exact[4]}; }
TBiquad TDesignedBiquad::QuantisedBiquad() const {
    return {quantised[0], quantised[1], quantised[2], -quantised[3], -quantised[4]};
}

// Depends only on the size of the gain, since A and 1/A swap when its sign changes. At +-24 dB, A
// is about 3.981, sum about 4.232 and the limit about 1.896; at +-6 dB it is about 17.6.
double MaxShelfSlope(double gainDb) {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double sum = A + 1.0 / A;   // 2 at 0 dB, more otherwise
    // (A + 1/A)(1/S - 1) + 2 > 0  <=>  S < sum / (sum - 2)
    return sum > 2.0 ? sum / (sum - 2.0) : INFINITY;
}

std::optional<std::int32_t> NearestFixed5_23(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scaled = std::round(value * kWordScale);   // halves away from zero
    // The range is tested after rounding: 16 - 2^-25 is below 16 but scales to 134217727.75,
    // rounds to 2^27 and is rejected. Testing before the cast also keeps the conversion to int32_t
    // defined.
    if (scaled < kSmallestWord || scaled > kLargestWord) return std::nullopt;
    return static_cast<std::int32_t>(scaled);
}

std::array<std::uint8_t, 4> Fixed5_23Bytes(std::int32_t word) {
    // Unsigned conversion keeps the two's complement bits, which supplies the sign extension: -1.0
    // is the word -8388608 and gives ff 80 00 00, while 1.0 gives 00 80 00 00.
    const auto u = static_cast<std::uint32_t>(word);
    return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u)};
}

// Checks the request, computes the exact coefficients, rounds each to a word, then checks the
// words as a set. The last check is separate because rounding can spoil a filter whose exact form
// is sound. The first failure ends the design with its reason.
TDesignResult DesignBiquad(const TDesignRequest& request) {
    if (std::string reason = CheckRequest(request); !reason.empty()) return Refuse(std::move(reason));

    const double w0 = 2.0 * std::numbers::pi * request.f0 / request.fs;
    const TRaw raw = Cookbook(request.type, w0, request.q, request.slope, request.gainDb);

    TDesignedBiquad biquad;
    // Dividing by a0 normalises the filter, and a1 and a2 are negated into the register's sign.
    // From here on, the stability test and the bytes rely on that sign.
    biquad.exact = {raw.b0 / raw.a0, raw.b1 / raw.a0, raw.b2 / raw.a0, -raw.a1 / raw.a0, -raw.a2 / raw.a0};
    for (std::size_t k = 0; k < biquad.exact.size(); ++k) {
        const double c = biquad.exact[k];
        // Precedes the conversion, which returns nothing for NaN and infinity as well, so that
        // these get their own message instead of the range one.
        if (!std::isfinite(c))
            return Refuse("Coefficient " + std::string(kCoefficientNames[k]) +
                          " is not a finite number for these values.");
        const std::optional<std::int32_t> word = NearestFixed5_23(c);
        if (!word)
            return Refuse("Coefficient " + std::string(kCoefficientNames[k]) + " would be " + Number(c) +
                          (std::fabs(c) < 16.0
                               ? ", which rounds to " + Number(std::round(c * kWordScale) / kWordScale) + ":"
                               : ",") +
                          " outside the chip's range of -16 to just under 16.");
        biquad.words[k] = *word;
        // A word has far fewer bits than a double's mantissa and the divisor is a power of two, so
        // this is exact. QuantisedIsStable depends on it.
        biquad.quantised[k] = static_cast<double>(*word) / kWordScale;
        const auto bytes = Fixed5_23Bytes(*word);
        // Coefficient k fills bytes 4k to 4k + 3, so a2 ends at byte 19.
        std::copy(bytes.begin(), bytes.end(), biquad.bytes.begin() + 4 * static_cast<std::ptrdiff_t>(k));
    }

    if (std::string reason = CheckWords(biquad, request.fs); !reason.empty()) return Refuse(std::move(reason));

    TDesignResult result;
    // Both LR4 sections are copies of one biquad, so checking the words once covers the pair.
    result.biquads.assign(FillsBothBiquads(request.type) ? 2 : 1, biquad);
    return result;
}

bool QuantisedIsStable(const TDesignedBiquad& biquad) {
    // The words divided by 2^23 are exact doubles, and so are 1 - a2 and
    // these comparisons: no rounding decides a pole that sits on the circle.
    const double a1 = biquad.quantised[3];
    const double a2 = biquad.quantised[4];
    // The stability triangle in the register's sign: with a1 = 1.5 and a2 = -0.5 the second test
    // is 1.5 < 1.5, which fails, because z^2 - 1.5z + 0.5 has a root at exactly 1.
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 - a2;
}

namespace {

constexpr std::size_t kRefinedMaxima = 8;   // the grid's largest local maxima refined
constexpr int kResonancePoints = 64;        // per resonance, across 16 half-bandwidths
constexpr int kGoldenSteps = 40;

// NaN needs its own test, as it is not less than the floor; it stands for a level that was not
// finite.
double Floored(double level) { return std::isnan(level) || level < kComparisonFloorDb ? kComparisonFloorDb : level; }

struct TSample {
    double hz = 0.0;
    double difference = 0.0;
    bool silent = false;   // quantised under the floor, exact above it
};

// With -40 dB exact and -75 dB quantised the difference is 20, not 35, and the sample is silent.
// With -59.95 and -70 it is 0.05 and not silent. The equality test works because Floored returns
// the floor constant itself.
TSample Compare(double hz, double exactLevel, double quantisedLevel) {
    return {hz, std::fabs(Floored(quantisedLevel) - Floored(exactLevel)),
            Floored(quantisedLevel) == kComparisonFloorDb &&
                Floored(exactLevel) > kComparisonFloorDb + kQuantisationWarnDb};
}

// Both chains evaluated directly at any frequency.
struct TChains {
    // The same sections in the same order in both lists, each list evaluated in series at the rate
    // fs.
    std::vector<TBiquad> exact, quantised;
    double fs;
    TSample At(double hz) const {
        return Compare(hz, ResponseLevelAt(exact, fs, hz), ResponseLevelAt(quantised, fs, hz));
    }
};

// Golden-section search for the largest difference in [low, high]; the
// best point it evaluated.
TSample Refine(const TChains& chains, double low, double high) {
    // About 0.618, whose square is 1 minus itself. That is why one of the two inner points can
    // serve again after the interval shrinks, leaving one new evaluation of the chains per step.
    const double shrink = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = high - shrink * (high - low), d = low + shrink * (high - low);
    TSample sc = chains.At(c), sd = chains.At(d);
    TSample best = sc.difference >= sd.difference ? sc : sd;
    // Stops after 40 steps, when the interval is about 4e-9 of its first width, or sooner once it
    // is narrow relative to its frequency.
    for (int step = 0; step < kGoldenSteps && high - low > 1e-9 * high; ++step) {
        if (sc.difference > sd.difference) {
            // The larger value is on the left, so [d, high] is dropped and c takes the place of d.
            // A tie goes to the other branch.
            high = d;
            d = c;
            sd = sc;
            c = high - shrink * (high - low);
            sc = chains.At(c);
            // The best point is remembered apart from the interval, since a difference with
            // several peaks inside it can lead the search away from a higher point already seen.
            if (sc.difference > best.difference) best = sc;
        } else {
            low = c;
            c = d;
            sc = sd;
            d = low + shrink * (high - low);
            sd = chains.At(d);
            if (sd.difference > best.difference) best = sd;
        }
    }
    return best;
}

// from and to bound the silent samples, lowest and highest the searched range. A bound that
// reaches the end of the range is left out of the wording, and two bounds that read alike at 4
// digits are given as one frequency.
std::string SilenceWords(double from, double to, double lowest, double highest) {
    std::string where;
    if (from <= lowest && to >= highest)
        where = "at any frequency";
    else if (from <= lowest)
        where = "below " + Frequency(to, 4) + " Hz";
    else if (to >= highest)
        where = "above " + Frequency(from, 4) + " Hz";
    else if (Frequency(from, 4) == Frequency(to, 4))
        where = "at " + Frequency(from, 5) + " Hz";
    else
        where = "between " + Frequency(from, 4) + " and " + Frequency(to, 4) + " Hz";
    return "The quantised filter passes nothing " + where + " (under " + Number(kComparisonFloorDb) +
           " dB, where the exact one is above it).";
}

}   // namespace

// The other overloads end here. It fills in the pole figures, compares the given levels, adds
// samples around the resonances, refines the largest differences and then finds the silent range.
// frequencies must ascend, because the first and last usable ones become the limits of the search.
TQuantisationReport ReportQuantisation(std::span<const TDesignedBiquad> sections, double fs,
                                       std::span<const double> frequencies, std::span<const double> exactLevels,
                                       std::span<const double> quantisedLevels) {
    TQuantisationReport report;
    if (sections.empty()) return report;
    TChains chains{{}, {}, fs};
    for (const TDesignedBiquad& section : sections) {
        chains.exact.push_back(section.ExactBiquad());
        chains.quantised.push_back(section.QuantisedBiquad());
    }
    report.stable = AreAllStable(chains.quantised);
    const TPole pole = LargestPole(chains.quantised.front());
    report.poleRadius = pole.radius;
    report.poleAngleDegrees = pole.angle * 180.0 / std::numbers::pi;
    report.poleFrequencyHz = PoleFrequency(pole, fs);

    std::vector<TSample> samples;
    // Spans of unequal length are cut to the shortest.
    const std::size_t n = std::min({frequencies.size(), exactLevels.size(), quantisedLevels.size()});
    samples.reserve(n + std::size_t{2} * kResonancePoints);
    for (std::size_t k = 0; k < n; ++k)
        if (frequencies[k] > 0.0 && frequencies[k] <= fs / 2.0)
            samples.push_back(Compare(frequencies[k], exactLevels[k], quantisedLevels[k]));
    // With no usable frequency the pole figures stand and the deviation stays 0.
    if (samples.empty()) return report;
    const double lowest = samples.front().hz, highest = samples.back().hz;

    // A narrow resonance can fall between grid points: sample across each
    // biquad's own (a few half-bandwidths either side of its pole).
    for (const TPole& resonance : {LargestPole(chains.exact.front()), pole}) {
        // A pole at radius r has a half-bandwidth of about 1 - r radians: r = 0.999 at 48000 Hz
        // gives about 7.6 Hz, so the samples reach about 61 Hz either side. The minimum keeps the
        // width positive for a pole on or outside the circle.
        const double halfBandwidth = std::max(1.0 - resonance.radius, 1e-9) * fs / (2.0 * std::numbers::pi);
        const double centre = PoleFrequency(resonance, fs);
        for (int j = 0; j < kResonancePoints; ++j) {
            // j runs from 0 to 63, which maps to -8 up to +8 half-bandwidths, both ends included.
            const double hz = centre + halfBandwidth * (-8.0 + 16.0 * j / (kResonancePoints - 1));
            if (hz >= lowest && hz <= highest) samples.push_back(chains.At(hz));
        }
    }
    // The resonance samples were appended out of order. Both the neighbour tests and the silent
    // range below need ascending frequencies.
    std::sort(samples.begin(), samples.end(), [](const TSample& a, const TSample& b) { return a.hz < b.hz; });

    // The largest local maxima, each refined between its neighbours.
    std::vector<std::size_t> maxima;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double here = samples[k].difference;
        // Equal neighbours count, so a flat top is not missed, and an end sample needs to beat
        // only its one neighbour. Points without a difference are left out.
        if (here > 0.0 && (k == 0 || here >= samples[k - 1].difference) &&
            (k + 1 == samples.size() || here >= samples[k + 1].difference))
            maxima.push_back(k);
    }
    const std::size_t refined = std::min(maxima.size(), kRefinedMaxima);
    // Only the chosen few need ordering; the largest difference of all samples is itself a local
    // maximum, so it is always among them.
    std::partial_sort(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(refined), maxima.end(),
                      [&](std::size_t a, std::size_t b) { return samples[a].difference > samples[b].difference; });
    TSample worst;
    for (std::size_t i = 0; i < refined; ++i) {
        const std::size_t k = maxima[i];
        // The sample competes on its own because Refine evaluates only points inside the interval
        // and may never hit this one.
        if (samples[k].difference > worst.difference) worst = samples[k];
        const double low = samples[k == 0 ? k : k - 1].hz;
        const double high = samples[k + 1 == samples.size() ? k : k + 1].hz;
        // Samples can share a frequency when a resonance point falls on the grid, which may leave
        // no interval to search.
        if (high > low) {
            const TSample best = Refine(chains, low, high);
            if (best.difference > worst.difference) worst = best;
        }
    }
    report.maxDeviationDb = worst.difference;
    report.worstFrequencyHz = worst.hz;
    report.warns = report.maxDeviationDb > kQuantisationWarnDb;

    // In ascending order the first silent sample sets the lower bound and the last one the upper.
    // 0 can mean "none yet" because every sample lies above 0 Hz. Audible samples in between do
    // not split the range.
    for (const TSample& sample : samples) {
        if (!sample.silent) continue;
        if (report.silentFromHz == 0.0) report.silentFromHz = sample.hz;
        report.silentToHz = sample.hz;
    }
    // The refined worst point is not in samples, so it may widen the range or be the only silent
    // point found.
    if (worst.silent) {
        report.silentFromHz = report.silentFromHz == 0.0 ? worst.hz : std::min(report.silentFromHz, worst.hz);
        report.silentToHz = std::max(report.silentToHz, worst.hz);
    }
    if (report.silentFromHz > 0.0)
        report.silence = SilenceWords(report.silentFromHz, report.silentToHz, lowest, highest);
    return report;
}

TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs, std::span<const double> exactLevels,
                                       std::span<const double> quantisedLevels) {
    // Sized by the shorter span, so each level has its frequency.
    const std::vector<double> frequencies =
        FrequencyGrid(static_cast<int>(std::min(exactLevels.size(), quantisedLevels.size())));
    return ReportQuantisation(std::span<const TDesignedBiquad>(&biquad, 1), fs, frequencies, exactLevels,
                              quantisedLevels);
}

TQuantisationReport ReportQuantisation(std::span<const TDesignedBiquad> sections, double fs) {
    // Both responses are computed on this one grid, as the comparison pairs them by index.
    const std::vector<double> frequencies = LogFrequencyGrid(fs, kReportGridPoints);
    std::vector<TBiquad> exact, quantised;
    for (const TDesignedBiquad& section : sections) {
        exact.push_back(section.ExactBiquad());
        quantised.push_back(section.QuantisedBiquad());
    }
    return ReportQuantisation(sections, fs, frequencies, ResponseLevelsAt(exact, fs, frequencies),
                              ResponseLevelsAt(quantised, fs, frequencies));
}

// Views the one biquad as a span of length 1, without a copy; the span is used only during the
// call.
TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs) {
    return ReportQuantisation(std::span<const TDesignedBiquad>(&biquad, 1), fs);
}

std::string QuantisationWarning(const TQuantisationReport& report) {
    if (!report.warns) return {};
    std::string text = "quantised to 5.23 words, the response is " + Fixed(report.maxDeviationDb, 3) +
                       " dB off the exact one at " + Frequency(report.worstFrequencyHz, 5) + " Hz (more than " +
                       Number(kQuantisationWarnDb) + " dB)";
    if (!report.silence.empty()) text += ". " + report.silence;
    return text;
}

std::string DescribeDesign(const TDesignRequest& r) {
    std::string text = std::string(BiquadTypeName(r.type)) + ", Fs " + Number(r.fs) + " Hz, f0 " + Number(r.f0) + " Hz";
    // Prints just the values the type reads, the same choice CheckRequest makes, so an ignored q
    // or gain never appears as part of the design.
    switch (ShapeValueOf(r.type)) {
        case TShapeValue::Q: text += ", Q " + Number(r.q); break;
        case TShapeValue::Slope: text += ", S " + Number(r.slope); break;
        case TShapeValue::None: break;
    }
    if (UsesGain(r.type)) text += ", gain " + Number(r.gainDb) + " dB";
    return text;
}

std::string EqFileLine(int biquadNumber, std::span<const std::uint8_t, 20> bytes) {
    // Any number other than 2 gives the Q1 line.
    std::string line = biquadNumber == 2 ? "Q2" : "Q1";
    for (std::uint8_t b : bytes) line += " " + TwoHexDigits(b);
    return line;
}

std::string EqFileText(const TEqFileBiquad& first, const TEqFileBiquad& second) {
    // clang-format off
    return "/ Channel 6 biquads, designed in Tessavo\n"
           "/ BQ1: " + first.description + "\n"
           "/ BQ2: " + second.description + "\n"
           "/ Held in the register image only: APPLY sends each biquad.\n" +
           EqFileLine(1, first.bytes) + "\n" + EqFileLine(2, second.bytes) + "\n";
    // clang-format on
}
