// Built without floating-point contraction (see src/CMakeLists.txt): a word
// that lands near a rounding half must come out the same on every machine.
#include "controls/BiquadDesign.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "core/Conversions.h"

namespace {

// One design type with its texts and the request values it uses. CheckRequest and DescribeDesign
// both go by shape and gain, so a new type needs a row here as well as a case in Cookbook.
struct TTypeRow {
    TBiquadType type;
    std::string_view name;
    std::string_view caption;
    TShapeValue shape;
    bool gain;
};

// The names must stay in lower case, since BiquadTypeFromName lowers only the caller's text before
// comparing.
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

// A type without a row is treated as Peaking, so the result can always be dereferenced.
const TTypeRow& RowOf(TBiquadType type) {
    for (const TTypeRow& row : kTypeRows)
        if (row.type == type) return row;
    return kTypeRows[0];
}

constexpr double kWordScale = 8388608.0;           // 2^23
// Words are signed 28-bit numbers with 23 fraction bits, so the largest stands for 16 - 2^-23 and
// the smallest for exactly -16.
constexpr double kLargestWord = 134217727.0;       // 2^27 - 1
constexpr double kSmallestWord = -134217728.0;     // -2^27
constexpr double kButterworthQ = std::numbers::sqrt2 / 2.0;
// In the order of TDesignedBiquad's exact values, because refusals look the name up by coefficient
// index.
constexpr const char* kCoefficientNames[] = {"b0", "b1", "b2", "a1", "a2"};

// Shortest text that reads back as the same double; "." whatever the locale.
std::string Number(double value) {
    // The shortest form of a double is at most 24 characters, so the conversion cannot run out of
    // room. It may use an exponent where that is shorter: 100000 becomes 1e+05.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Cookbook numerator and denominator, before dividing by a0.
struct TRaw {
    double b0, b1, b2, a0, a1, a2;
};

// Expects values that CheckRequest has passed. Only the values the type uses were checked there,
// so alphaQ may be meaningless for a shelf or LR4 type; those cases do not read it.
TRaw Cookbook(TBiquadType type, double w0, double q, double slope, double gainDb) {
    const double cosw = std::cos(w0);
    const double sinw = std::sin(w0);
    // The divisor 40 makes A the square root of the linear gain. At +12 dB A is about 1.995, and
    // the peaking filter reaches A * A, about 3.98, at f0.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alphaQ = sinw / (2.0 * q);
    switch (type) {
    case TBiquadType::Peaking:
        return {1.0 + alphaQ * A, -2.0 * cosw, 1.0 - alphaQ * A, 1.0 + alphaQ / A, -2.0 * cosw,
                1.0 - alphaQ / A};
    case TBiquadType::LowShelf:
    case TBiquadType::HighShelf: {
        // The root is real only while the slope is below MaxShelfSlope, which CheckRequest makes
        // sure of; beyond it alpha would be NaN.
        const double alpha = sinw / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
        const double k = 2.0 * std::sqrt(A) * alpha;
        if (type == TBiquadType::LowShelf)
            return {A * ((A + 1.0) - (A - 1.0) * cosw + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * cosw),
                    A * ((A + 1.0) - (A - 1.0) * cosw - k), (A + 1.0) + (A - 1.0) * cosw + k,
                    -2.0 * ((A - 1.0) + (A + 1.0) * cosw), (A + 1.0) + (A - 1.0) * cosw - k};
        return {A * ((A + 1.0) + (A - 1.0) * cosw + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                A * ((A + 1.0) + (A - 1.0) * cosw - k), (A + 1.0) - (A - 1.0) * cosw + k,
                2.0 * ((A - 1.0) - (A + 1.0) * cosw), (A + 1.0) - (A - 1.0) * cosw - k};
    }
    case TBiquadType::LowPass:
    case TBiquadType::LR4LowPass: {
        // The LR4 types ignore the requested Q. Each of their two identical sections is a
        // Butterworth filter with Q 0.7071, and the pair in series is 6 dB down at f0.
        const double alpha = type == TBiquadType::LowPass ? alphaQ : sinw / (2.0 * kButterworthQ);
        return {(1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha};
    }
    case TBiquadType::HighPass:
    case TBiquadType::LR4HighPass: {
        const double alpha = type == TBiquadType::HighPass ? alphaQ : sinw / (2.0 * kButterworthQ);
        return {(1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha};
    }
    case TBiquadType::BandPass:
        // This form has a gain of exactly 1 at f0 whatever the Q, so Q changes the width and not
        // the level.
        return {alphaQ, 0.0, -alphaQ, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
    case TBiquadType::Notch:
        return {1.0, -2.0 * cosw, 1.0, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
    case TBiquadType::AllPass:
        return {1.0 - alphaQ, -2.0 * cosw, 1.0 + alphaQ, 1.0 + alphaQ, -2.0 * cosw, 1.0 - alphaQ};
    }
    // Reached only by a value outside the enumeration. Its a0 of 0 turns the coefficients into
    // NaN, which DesignBiquad refuses.
    return {};
}

TDesignResult Refuse(std::string reason) {
    TDesignResult result;
    result.refusal = std::move(reason);
    return result;
}

// The reason a request cannot be designed, or empty.
std::string CheckRequest(const TDesignRequest& r) {
    // Finiteness is tested first because NaN would pass the comparison: NaN <= 0.0 is false.
    if (!std::isfinite(r.fs) || r.fs <= 0.0) return "The sample rate must be a positive number of Hz.";
    const double nyquist = r.fs / 2.0;
    // At half the sample rate sin(w0) is 0 and so is alpha, which would put the poles on the unit
    // circle. At 48000 Hz the frequency must stay below 24000.
    if (!std::isfinite(r.f0) || r.f0 <= 0.0 || r.f0 >= nyquist)
        return "The frequency must lie between 0 and " + Number(nyquist) +
               " Hz (half the sample rate), both excluded.";
    // Only the shape value the type uses is checked, so a leftover Q cannot refuse a shelf.
    switch (ShapeValueOf(r.type)) {
    case TShapeValue::Q:
        if (!std::isfinite(r.q) || r.q <= 0.0) return "Q must be a number greater than 0.";
        break;
    case TShapeValue::Slope:
        if (!std::isfinite(r.slope) || r.slope <= 0.0) return "The shelf slope must be a number greater than 0.";
        break;
    case TShapeValue::None:
        break;
    }
    if (UsesGain(r.type) && (!std::isfinite(r.gainDb) || std::fabs(r.gainDb) > kMaxGainDb))
        return "The gain must lie between -" + Number(kMaxGainDb) + " and +" + Number(kMaxGainDb) + " dB.";
    // Comes after the gain check because the limit is computed from the gain. At 12 dB it is about
    // 5.03, so slope 5 passes and slope 6 is refused.
    if (ShapeValueOf(r.type) == TShapeValue::Slope && r.slope >= MaxShelfSlope(r.gainDb))
        return "A shelf of " + Number(r.gainDb) + " dB allows a slope below " +
               Number(MaxShelfSlope(r.gainDb)) + " only.";
    return {};
}

}  // namespace

std::string_view BiquadTypeName(TBiquadType type) { return RowOf(type).name; }
std::string_view BiquadTypeCaption(TBiquadType type) { return RowOf(type).caption; }
TShapeValue ShapeValueOf(TBiquadType type) { return RowOf(type).shape; }
bool UsesGain(TBiquadType type) { return RowOf(type).gain; }
bool FillsBothBiquads(TBiquadType type) {
    return type == TBiquadType::LR4LowPass || type == TBiquadType::LR4HighPass;
}

// Letters are lowered for ASCII only, independent of the locale. The four-iterator comparison also
// needs equal lengths, so "LowPass" matches lowpass but "low" matches nothing.
std::optional<TBiquadType> BiquadTypeFromName(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const TTypeRow& row : kTypeRows)
        if (std::equal(name.begin(), name.end(), row.name.begin(), row.name.end(),
                       [&](char a, char b) { return lower(a) == b; }))
            return row.type;
    return std::nullopt;
}

// The stored a1 and a2 carry the sign the chip's words use, opposite to the denominator's A1 and
// A2, so both are negated back here.
TBiquad TDesignedBiquad::ExactBiquad() const { return {exact[0], exact[1], exact[2], -exact[3], -exact[4]}; }
TBiquad TDesignedBiquad::QuantisedBiquad() const {
    return {quantised[0], quantised[1], quantised[2], -quantised[3], -quantised[4]};
}

// Gains of equal size and opposite sign have the same limit, since A and 1/A only change places.
// At 0 dB the limit is infinite and CheckRequest accepts any finite positive slope.
double MaxShelfSlope(double gainDb) {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double sum = A + 1.0 / A;   // 2 at 0 dB, more otherwise
    // (A + 1/A)(1/S - 1) + 2 > 0  <=>  S < sum / (sum - 2)
    return sum > 2.0 ? sum / (sum - 2.0) : INFINITY;
}

std::optional<std::int32_t> NearestFixed5_23(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scaled = std::round(value * kWordScale);   // halves away from zero
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to an integer is undefined. -16.0 is accepted; 16.0 scales to 134217728, one too
    // many.
    if (scaled < kSmallestWord || scaled > kLargestWord) return std::nullopt;
    return static_cast<std::int32_t>(scaled);
}

// Most significant byte first. The unsigned copy keeps the two's-complement bits: -1.0 is the word
// -8388608 and gives FF 80 00 00.
std::array<std::uint8_t, 4> Fixed5_23Bytes(std::int32_t word) {
    const auto u = static_cast<std::uint32_t>(word);
    return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// Checks the request, computes the exact coefficients, then rounds each to a word and its bytes.
// The first coefficient that does not fit refuses the whole design, so no partly filled biquad is
// returned.
TDesignResult DesignBiquad(const TDesignRequest& request) {
    if (std::string reason = CheckRequest(request); !reason.empty()) return Refuse(std::move(reason));

    const double w0 = 2.0 * std::numbers::pi * request.f0 / request.fs;
    const TRaw raw = Cookbook(request.type, w0, request.q, request.slope, request.gainDb);

    TDesignedBiquad biquad;
    // Dividing by a0 makes the leading denominator term 1, and a1 and a2 change sign. A low-pass
    // at a quarter of the sample rate with Q 0.7071 gives b0 about 0.293, a1 about 0 and a2 about
    // -0.172.
    biquad.exact = {raw.b0 / raw.a0, raw.b1 / raw.a0, raw.b2 / raw.a0, -raw.a1 / raw.a0, -raw.a2 / raw.a0};
    for (std::size_t k = 0; k < biquad.exact.size(); ++k) {
        const double c = biquad.exact[k];
        // Tested apart from the range because NearestFixed5_23 returns nothing in both cases, and
        // the two need different messages.
        if (!std::isfinite(c))
            return Refuse("Coefficient " + std::string(kCoefficientNames[k]) +
                          " is not a finite number for these values.");
        const std::optional<std::int32_t> word = NearestFixed5_23(c);
        // A value just below 16 can still fail: 15.99999999 rounds to the word for 16. The message
        // then adds the rounded value, since the exact one alone would seem to be in range.
        if (!word)
            return Refuse("Coefficient " + std::string(kCoefficientNames[k]) + " would be " + Number(c) +
                          (std::fabs(c) < 16.0 ? ", which rounds to " + Number(std::round(c * kWordScale) / kWordScale) + ":"
                                               : ",") +
                          " outside the chip's range of -16 to just under 16.");
        biquad.words[k] = *word;
        // Dividing by a power of two is exact here, so this is precisely the value the word stands
        // for.
        biquad.quantised[k] = static_cast<double>(*word) / kWordScale;
        const auto bytes = Fixed5_23Bytes(*word);
        std::copy(bytes.begin(), bytes.end(), biquad.bytes.begin() + 4 * static_cast<std::ptrdiff_t>(k));
    }

    TDesignResult result;
    // An LR4 design returns two equal copies, one for each biquad of the cascade.
    result.biquads.assign(FillsBothBiquads(request.type) ? 2 : 1, biquad);
    return result;
}

// Entry k of both level lists must be the level in dB at k + 1 Hz. The pole figures come from the
// rounded coefficients alone, the deviation from the two lists.
TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs,
                                       std::span<const double> exactLevels,
                                       std::span<const double> quantisedLevels) {
    TQuantisationReport report;
    const TBiquad q = biquad.QuantisedBiquad();
    report.stable = IsStable(q);

    // Roots of z^2 + A1 z + A2; keep the one of larger modulus, upper half-plane.
    const std::complex<double> root = std::sqrt(std::complex<double>(q.A1 * q.A1 - 4.0 * q.A2, 0.0));
    // The complex square root lets one formula serve real and complex poles. With A1 = 0 and A2 =
    // 0.1716 the poles are about +0.414i and -0.414i: radius 0.414, angle 90 degrees, 12000 Hz at
    // a sample rate of 48000.
    std::complex<double> p1 = (-q.A1 + root) / 2.0;
    std::complex<double> p2 = (-q.A1 - root) / 2.0;
    std::complex<double> pole = std::abs(p1) >= std::abs(p2) ? p1 : p2;
    if (pole.imag() < 0.0) pole = std::conj(pole);
    report.poleRadius = std::abs(pole);
    const double angle = std::arg(pole);
    report.poleAngleDegrees = angle * 180.0 / std::numbers::pi;
    report.poleFrequencyHz = angle / (2.0 * std::numbers::pi) * fs;

    // Both levels are raised to the floor before they are subtracted. Otherwise the bottom of a
    // notch, which may be minus infinity or NaN, would swamp the deviation or make it NaN.
    const auto floored = [](double level) {
        return std::isnan(level) || level < kComparisonFloorDb ? kComparisonFloorDb : level;
    };
    // Entries past the end of the shorter list are ignored, and an empty list leaves the deviation
    // as the report was initialised.
    const std::size_t n = std::min(exactLevels.size(), quantisedLevels.size());
    for (std::size_t k = 0; k < n; ++k) {
        const double difference = std::fabs(floored(quantisedLevels[k]) - floored(exactLevels[k]));
        // The strict comparison keeps the lowest frequency when several share the largest
        // deviation.
        if (difference > report.maxDeviationDb) {
            report.maxDeviationDb = difference;
            report.worstFrequencyHz = static_cast<double>(k + 1);
        }
    }
    report.warns = report.maxDeviationDb > kQuantisationWarnDb;
    return report;
}

// Computes both responses on the same grid so that their entries pair up. It judges a single
// biquad: for an LR4 design the deviation is that of one section, not of the cascade.
TQuantisationReport ReportQuantisation(const TDesignedBiquad& biquad, double fs) {
    const int n = GridPointCount(fs);
    const TBiquad exact[] = {biquad.ExactBiquad()};
    const TBiquad quantised[] = {biquad.QuantisedBiquad()};
    return ReportQuantisation(biquad, fs, ResponseLevels(exact, n, fs), ResponseLevels(quantised, n, fs));
}

// Names only the values the type uses, for example "lowpass, Fs 48000 Hz, f0 1000 Hz, Q 0.5".
std::string DescribeDesign(const TDesignRequest& r) {
    std::string text = std::string(BiquadTypeName(r.type)) + ", Fs " + Number(r.fs) + " Hz, f0 " +
                       Number(r.f0) + " Hz";
    switch (ShapeValueOf(r.type)) {
    case TShapeValue::Q: text += ", Q " + Number(r.q); break;
    case TShapeValue::Slope: text += ", S " + Number(r.slope); break;
    case TShapeValue::None: break;
    }
    if (UsesGain(r.type)) text += ", gain " + Number(r.gainDb) + " dB";
    return text;
}

// A number other than 2 gives a Q1 line. The tag is followed by 20 two-digit bytes, each after one
// space.
std::string EqFileLine(int biquadNumber, std::span<const std::uint8_t, 20> bytes) {
    std::string line = biquadNumber == 2 ? "Q2" : "Q1";
    for (std::uint8_t b : bytes) line += " " + TwoHexDigits(b);
    return line;
}

// The descriptions must not contain a line break, or the rest of the text would start a line
// without the leading slash.
std::string EqFileText(const TEqFileBiquad& first, const TEqFileBiquad& second) {
    return "/ Channel 6 biquads, designed in Tessavo\n"
           "/ BQ1: " + first.description + "\n"
           "/ BQ2: " + second.description + "\n"
           "/ Held in the register image only: APPLY sends each biquad.\n" +
           EqFileLine(1, first.bytes) + "\n" + EqFileLine(2, second.bytes) + "\n";
}
