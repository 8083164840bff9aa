/*
 * Checks the design of second-order filters from a request of type, rate, frequency, Q, slope and
 * gain, through exact coefficients, down to the 5.23 words and bytes of the registers. A design
 * either yields one or two biquads or a refusal text with none. Further tests take a finished
 * biquad and compare its exact response with the quantised one, covering stability, largest
 * deviation and lost signal. The reference values were computed separately, so the tests do not
 * repeat the code's own arithmetic. The last tests cover the descriptions and the text of the
 * coefficient file.
 */
#include "dsp/BiquadDesign.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One reference design. The words are the exact values times 2^23, rounded to nearest:
// 1.0317962611 * 8388608 = 8655334.4 gives 8655334. A row fills in every parameter, including
// those its type does not use.
struct DesignRow {
    const char* type;
    double fs, f0, q, slope, gainDb;
    std::array<double, 5> exact;   // b0, b1, b2, a1, a2 as the register holds them
    std::array<std::int32_t, 5> words;
};

// Computed once by a separate route: the analog prototype H(s) of each type
// as polynomials in s, the substitution s = (1 - z^-1) / ((1 + z^-1) tan(w0/2)),
// division by a0, words by floor(|x| 2^23 + 0.5) with the sign of x
// (Python 3 doubles).
const DesignRow kDesigns[] = {
    // clang-format off
    {"peaking", 48000, 1000, 1.4, 1, 6, {1.0317962611279334, -1.9195411175968771, 0.90430850110466943, 1.9195411175968771, -0.93610476223260286}, {8655334, -16102278, 7585890, 16102278, -7852616}},
    {"lowshelf", 48000, 100, 0.7071, 0.8, -4.5, {0.99731218896755358, -1.9764635723038677, 0.97928207950068658, 1.9764192137631029, -0.97663862700900472}, {8366061, -16579778, 8214813, 16579406, -8192639}},
    {"highshelf", 48000, 8000, 0.7071, 1, 3, {1.2538291410362392, -0.88909630221506986, 0.32838272259623885, 0.52821831825422949, -0.22133387967163756}, {10517881, -7458280, 2754674, 4431016, -1856683}},
    {"lowpass", 48000, 2000, 0.7071, 1, 0, {0.01440141898057315, 0.028802837961146299, 0.01440141898057315, 1.6329907391512004, -0.69059641507349301}, {120808, 241616, 120808, 13698519, -5793143}},
    {"highpass", 48000, 80, 2.5, 1, 0, {0.9978826623201239, -1.9957653246402478, 0.9978826623201239, 1.9957106086006708, -0.99582004067982488}, {8370846, -16741693, 8370846, 16741234, -8353544}},
    {"bandpass", 48000, 500, 3, 1, 0, {0.010782981417171593, 0, -0.010782981417171593, 1.9741980580247256, -0.97843403716565669}, {90454, 0, -90454, 16560774, -8207700}},
    {"notch", 48000, 60, 8, 1, 0, {0.99950937202842194, -1.9989570896106676, 0.99950937202842194, 1.9989570896106676, -0.99901874405684377}, {8384492, -16768467, 8384492, 16768467, -8380377}},
    {"allpass", 48000, 700, 0.5, 1, 0, {0.83233809808646808, -1.8246513070572887, 1, 1.8246513070572887, -0.83233809808646808}, {6982158, -15306285, 8388608, 15306285, -6982158}},
    {"lr4-lowpass", 48000, 120, 0.7071, 1, 0, {6.1006178758064237e-05, 0.00012201235751612847, 6.1006178758064237e-05, 1.9777864837767638, -0.97803050849179607}, {512, 1024, 512, 16590876, -8204315}},
    {"lr4-highpass", 48000, 2500, 0.7071, 1, 0, {0.79318128399519006, -1.5863625679903801, 0.79318128399519006, 1.543121131237386, -0.62960400474337419}, {6653687, -13307374, 6653687, 12944638, -5281501}},
    {"peaking", 192000, 1000, 1.4, 1, 6, {1.0081658740245991, -1.9825284697504348, 0.97542463492609022, 1.9825284697504348, -0.98359050895068922}, {8457108, -16630654, 8182455, 16630654, -8250955}},
    {"lowshelf", 192000, 100, 0.7071, 0.8, -4.5, {0.99932627798887119, -1.9940967752151708, 0.99477873813660689, 1.9940939782336562, -0.9941078131069927}, {8382956, -16727696, 8344809, 16727673, -8339181}},
    {"highshelf", 192000, 8000, 0.7071, 1, 3, {1.3684276087829601, -2.2751978986843873, 0.97411252027197337, 1.6008829698789144, -0.66822520024946086}, {11479203, -19085743, 8171448, 13429180, -5605479}},
    {"lowpass", 192000, 2000, 0.7071, 1, 0, {0.0010232172047183973, 0.0020464344094367946, 0.0010232172047183973, 1.9075008174364763, -0.91159368625534998}, {8583, 17167, 8583, 16001277, -7647002}},
    {"highpass", 192000, 80, 2.5, 1, 0, {0.99947496325878959, -1.9989499265175792, 0.99947496325878959, 1.9989465013669665, -0.99895335166819177}, {8384204, -16768407, 8384204, 16768379, -8379828}},
    {"bandpass", 192000, 500, 3, 1, 0, {0.0027195392092994194, 0, -0.0027195392092994194, 1.9942939254869321, -0.9945609215814013}, {22813, 0, -22813, 16729350, -8342982}},
    {"notch", 192000, 60, 8, 1, 0, {0.99987729667377612, -1.9997507385076314, 0.99987729667377612, 1.9997507385076314, -0.99975459334755223}, {8387579, -16775125, 8387579, 16775125, -8386549}},
    {"allpass", 192000, 700, 0.5, 1, 0, {0.95521493567232374, -1.9547019575089433, 1, 1.9547019575089433, -0.95521493567232374}, {8012924, -16397228, 8388608, 16397228, -8012924}},
    {"lr4-lowpass", 192000, 120, 0.7071, 1, 0, {3.8446335067528427e-06, 7.6892670135056853e-06, 3.8446335067528427e-06, 1.9944464105419268, -0.99446178907595384}, {32, 65, 32, 16730629, -8342150}},
    {"lr4-highpass", 192000, 2500, 0.7071, 1, 0, {0.94379020643846634, -1.8875804128769327, 0.94379020643846634, 1.8844183723596442, -0.8907424533942212}, {7917086, -15834172, 7917086, 15807647, -7472089}},
    // clang-format on
};

// An unknown name is recorded as a failure, but an EXPECT does not stop the test, so value_or
// supplies a type rather than reading an empty optional.
TDesignRequest Request(const char* type, double fs, double f0, double q, double slope, double gainDb) {
    const auto parsed = BiquadTypeFromName(type);
    EXPECT_TRUE(parsed) << type;
    return {parsed.value_or(TBiquadType::Peaking), fs, f0, q, slope, gainDb};
}

TEST(BiquadDesign, EveryTypeAtTwoRatesMatchesTheReferenceToTheWord) {
    for (const DesignRow& row : kDesigns) {
        // Each type occurs at two rates, so the trace needs both to identify the failing row.
        SCOPED_TRACE(std::string(row.type) + " at " + std::to_string(static_cast<int>(row.fs)));
        const TDesignRequest request = Request(row.type, row.fs, row.f0, row.q, row.slope, row.gainDb);
        const TDesignResult result = DesignBiquad(request);
        // Has to stop here on a refusal: the biquads are then missing and the remaining checks
        // would say nothing.
        ASSERT_TRUE(result.ok()) << result.refusal;
        // The lr4 types fill both biquads. The loop below holds each of the two to the same row,
        // because such a filter is one section applied twice.
        ASSERT_EQ(result.biquads.size(), FillsBothBiquads(request.type) ? 2u : 1u);
        for (const TDesignedBiquad& biquad : result.biquads) {
            for (std::size_t k = 0; k < 5; ++k) {
                // One step of a word is about 1.2e-7, so this tolerance is far finer than the
                // quantisation. The words themselves must match exactly.
                EXPECT_NEAR(biquad.exact[k], row.exact[k], 1e-12) << "coefficient " << k;
                EXPECT_EQ(biquad.words[k], row.words[k]) << "coefficient " << k;
                // Exact comparison is right here: dividing a 32-bit integer by 2^23 loses nothing
                // in a double.
                EXPECT_EQ(biquad.quantised[k], row.words[k] / 8388608.0);
                const auto bytes = Fixed5_23Bytes(row.words[k]);
                // The 20 bytes hold the five coefficients in the order b0, b1, b2, a1, a2, four
                // bytes each, so a1 starts at byte 12.
                for (std::size_t b = 0; b < 4; ++b) EXPECT_EQ(biquad.bytes[4 * k + b], bytes[b]);
            }
            // The response code's sign: A = -a.
            EXPECT_EQ(biquad.QuantisedBiquad().A1, -biquad.quantised[3]);
            EXPECT_EQ(biquad.ExactBiquad().A2, -biquad.exact[4]);
        }
    }
}

// The shipped room correction was made from these two designs.
TEST(BiquadDesign, RoomCorrectionFileComesOutByteForByte) {
    // The directory macro has to expand to a string literal, since it is joined to the file name
    // at compile time.
    std::ifstream file(TESSAVO_DATA_DIR "/ROOMCUT.EQ2740");
    std::string line, q1, q2;
    // Trailing blanks and carriage returns are removed, so the comparison does not depend on how
    // the file ends its lines. The test for an empty line must come before back(), which is
    // undefined on an empty string.
    while (std::getline(file, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (line.starts_with("Q1")) q1 = line;
        if (line.starts_with("Q2")) q2 = line;
    }
    // A file that cannot be opened leaves q1 empty and stops the test here, with a clearer failure
    // than a mismatch of texts.
    ASSERT_FALSE(q1.empty());
    const TDesignResult peak = DesignBiquad({TBiquadType::Peaking, 48000, 45, 5, kDefaultSlope, -6});
    const TDesignResult shelf = DesignBiquad({TBiquadType::LowShelf, 48000, 30, kDefaultQ, 1, 3});
    ASSERT_TRUE(peak.ok() && shelf.ok());
    EXPECT_EQ(EqFileLine(1, peak.biquads[0].bytes), q1);
    EXPECT_EQ(EqFileLine(2, shelf.biquads[0].bytes), q2);
}

TEST(BiquadDesign, RefusesWithAReasonInsteadOfClamping) {
    // A refusal is matched by part of its text, so the wording around it may change. Both ends of
    // the frequency range are excluded: 24000 Hz is refused at a rate of 48000. The later rows
    // have valid parameters and fail only once the coefficients are rounded. For the 10 Hz
    // low-pass at 192 kHz, b1 is the largest numerator coefficient at about 5.35e-8, or 0.45 of a
    // step, so all three become 0.
    const struct {
        const char* what;
        TDesignRequest request;
        const char* reasonPart;
    } rows[] = {
        {"no rate", {TBiquadType::Peaking, 0, 1000, 1, 1, 0}, "sample rate"},
        {"rate NaN", {TBiquadType::Peaking, kNaN, 1000, 1, 1, 0}, "sample rate"},
        {"f0 zero", {TBiquadType::LowPass, 48000, 0, 1, 1, 0}, "between 0 and 24000 Hz"},
        {"f0 at half the rate", {TBiquadType::LowPass, 48000, 24000, 1, 1, 0}, "between 0 and 24000 Hz"},
        {"f0 infinite", {TBiquadType::Notch, 48000, kInf, 1, 1, 0}, "frequency"},
        {"Q zero", {TBiquadType::BandPass, 48000, 1000, 0, 1, 0}, "Q must"},
        {"Q negative", {TBiquadType::Peaking, 48000, 1000, -1, 1, 3}, "Q must"},
        {"Q NaN", {TBiquadType::AllPass, 48000, 1000, kNaN, 1, 0}, "Q must"},
        {"slope zero", {TBiquadType::LowShelf, 48000, 100, 1, 0, 3}, "slope"},
        {"slope too steep", {TBiquadType::HighShelf, 48000, 100, 1, 1.9, 24}, "allows a slope below"},
        {"gain too high", {TBiquadType::Peaking, 48000, 1000, 1, 1, 24.5}, "between -24 and +24 dB"},
        {"gain too low", {TBiquadType::LowShelf, 48000, 100, 1, 1, -25}, "between -24 and +24 dB"},
        {"gain NaN", {TBiquadType::HighShelf, 48000, 100, 1, 1, kNaN}, "gain"},
        {"coefficient beyond 16", {TBiquadType::LowShelf, 48000, 23000, 1, 1, 24}, "Coefficient b1 would be"},
        // Rounded to 5.23 words: a pole lands on z = 1; b0 = b1 = b2 = 0; a2 = -1.
        {"rounded pole at z = 1",
         {TBiquadType::BandPass, 192000, 10, 30, 1, 0},
         "a1 and a2 put a pole on the unit circle at 0 Hz: the chip's filter would not be stable"},
        {"rounded numerator zero",
         {TBiquadType::LowPass, 192000, 10, kDefaultQ, 1, 0},
         "b0, b1 and b2 are all 0: the chip would pass nothing"},
        {"rounded poles on the circle",
         {TBiquadType::HighShelf, 48000, 1000, 1, 5.028606744945791, 12},
         "a1 and a2 put a pole on the unit circle at 1410.5 Hz"},
        // Below 16 by less than half a step: the word would be 2^27.
        {"coefficient rounding to 16",
         {TBiquadType::LowShelf, 48000, 20269.044187744094, 1, 1, 24},
         ", which rounds to 16: outside the chip's range of -16 to just under 16."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TDesignResult result = DesignBiquad(row.request);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.refusal.find(row.reasonPart), std::string::npos) << result.refusal;
        // A refused design carries no biquads at all, so a caller cannot pick up half-finished
        // coefficients.
        EXPECT_TRUE(result.biquads.empty());
    }
    // What a type does not read is not checked.
    EXPECT_TRUE(DesignBiquad({TBiquadType::LowPass, 48000, 1000, 1, kNaN, 99}).ok());
    // These lr4 designs ignore Q as well as slope and gain, so even negative values and
    // not-a-number pass.
    EXPECT_TRUE(DesignBiquad({TBiquadType::LR4HighPass, 48000, 1000, -1, -1, kNaN}).ok());
    // At 0 dB a shelf takes any positive slope.
    EXPECT_TRUE(DesignBiquad({TBiquadType::LowShelf, 48000, 100, 1, 50, 0}).ok());
    // 24 dB: with m = 10^0.6 + 10^-0.6, S must stay below m / (m - 2) = 1.89595...
    EXPECT_NEAR(MaxShelfSlope(-24), 1.895953, 1e-6);
    EXPECT_TRUE(DesignBiquad({TBiquadType::LowShelf, 48000, 100, 1, 1.89, -24}).ok());
}

TEST(BiquadDesign, WordsRoundHalvesAwayFromZeroWithinTheRange) {
    // The range is judged after rounding. 16 less 0.6 of a step is 134217727.4 steps and rounds
    // down to the largest word, while 16 less 0.5 of a step rounds up to 2^27 and has no word. At
    // the lower end, 0.4 of a step below -16 still rounds to -2^27. Values with no word give an
    // empty optional instead of a clamped one.
    const struct {
        double value;
        std::optional<std::int32_t> word;
    } rows[] = {
        {0.5 / 8388608, 1},
        {-0.5 / 8388608, -1},
        {1.5 / 8388608, 2},
        {0.49 / 8388608, 0},
        {1.0, 0x800000},
        {-16.0, -134217728},
        {16.0 - 1.0 / 8388608, 134217727},
        {16.0 - 0.6 / 8388608, 134217727},
        {16.0 - 0.5 / 8388608, std::nullopt},
        {16.0, std::nullopt},
        {-16.0 - 0.6 / 8388608, std::nullopt},
        {-16.0 - 0.4 / 8388608, -134217728},
        {kNaN, std::nullopt},
        {-kInf, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(NearestFixed5_23(row.value), row.word) << row.value;
    // Bytes go out with the most significant first, and the sign fills the bits above the 28 of
    // the format, so -1 is ff in all four.
    EXPECT_EQ(Fixed5_23Bytes(-1), (std::array<std::uint8_t, 4>{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(Fixed5_23Bytes(0x800000), (std::array<std::uint8_t, 4>{0x00, 0x80, 0x00, 0x00}));
}

TEST(BiquadDesign, TypeNamesRoundTripInAnyCase) {
    // Comparing with an optional also fails when the name is not recognised, so no separate check
    // is needed.
    for (TBiquadType type : kBiquadTypes) EXPECT_EQ(BiquadTypeFromName(BiquadTypeName(type)), type);
    EXPECT_EQ(BiquadTypeFromName("LR4-LowPass"), TBiquadType::LR4LowPass);
    // The whole name has to match: neither the beginning of a name nor a name with something added
    // is accepted.
    EXPECT_EQ(BiquadTypeFromName("lr4"), std::nullopt);
    EXPECT_EQ(BiquadTypeFromName("peakingx"), std::nullopt);
    EXPECT_EQ(BiquadTypeFromName(""), std::nullopt);
}

// Expected values from the quantised words by a separate route (Python):
// pole radius sqrt(-a2), angle acos(a1 / 2r), and the largest level
// difference by a scan with complex arithmetic (0.01 Hz steps, then 1e-5 Hz
// steps around the largest), so a peak between whole hertz counts.
TEST(BiquadDesign, ReportFindsTheTrueLargestDifferenceWhereTheFractionBitsRunOut) {
    // The rows lie on both sides of the 0.1 dB limit for a warning: 4.6 dB and 0.1037 dB warn,
    // 8.6e-6 dB does not. The second row exceeds the limit so narrowly that a search which misses
    // the peak would lose the warning.
    const struct {
        const char* what;
        TDesignRequest request;
        double radius, angleDegrees, worstDb, worstHz;
        bool warns;
    } rows[] = {
        {"20 Hz, Q 10 at 192 kHz",
         {TBiquadType::Peaking, 192000, 20, 10, 1, 6},
         0.9999768135243761,
         0.03423865324398283,
         4.595331218348839,
         18.18257,
         true},
        // The 1 Hz grid gives 0.079 dB at 35 Hz here: no warning.
        {"34.5 Hz, Q 30, +12 dB at 48 kHz",
         {TBiquadType::Peaking, 48000, 34.5, 30, 1, 12},
         0.9999622695480637,
         0.25868374185475185,
         0.10372777323751237,
         34.754248,
         true},
        {"1 kHz, Q 1.4 at 48 kHz",
         {TBiquadType::Peaking, 48000, 1000, 1.4, 1, 6},
         0.9675250769231243,
         7.2589595130189215,
         8.592870450740975e-06,
         826.321,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TDesignResult result = DesignBiquad(row.request);
        ASSERT_TRUE(result.ok());
        const TDesignedBiquad& biquad = result.biquads[0];
        const double fs = row.request.fs;
        const TQuantisationReport report = ReportQuantisation(biquad, fs);
        EXPECT_NEAR(report.poleRadius, row.radius, 1e-12);
        EXPECT_NEAR(report.poleAngleDegrees, row.angleDegrees, 1e-9);
        // A full turn corresponds to the sample rate: in the first row 0.0342387 degrees / 360 *
        // 192000 is about 18.26 Hz, close to where the deviation is largest.
        EXPECT_NEAR(report.poleFrequencyHz, row.angleDegrees / 360 * fs, 1e-6);
        EXPECT_TRUE(report.stable);
        EXPECT_EQ(report.warns, row.warns);
        EXPECT_TRUE(report.silence.empty());

        // The same figure from the 1 Hz grid and from a grid far too coarse
        // to see the peak: the refinement finds it either way.
        const TBiquad exact[] = {biquad.ExactBiquad()};
        const TBiquad quantised[] = {biquad.QuantisedBiquad()};
        const int n = GridPointCount(fs);
        // The second argument keeps the grid to a mere 100 points, spread logarithmically.
        const std::vector<double> coarse = LogFrequencyGrid(fs, 100);
        // Three ways to ask for the same report: the biquad alone, with levels already computed on
        // the even grid, and with a list of biquads plus the frequencies at which the levels were
        // taken. In the last two the levels must come from the same grid that the report assumes,
        // or its search would start in the wrong place.
        const TQuantisationReport reports[] = {
            report,
            ReportQuantisation(biquad, fs, ResponseLevels(exact, n, fs), ResponseLevels(quantised, n, fs)),
            ReportQuantisation(std::span<const TDesignedBiquad>(&biquad, 1), fs, coarse,
                               ResponseLevelsAt(exact, fs, coarse), ResponseLevelsAt(quantised, fs, coarse)),
        };
        for (const TQuantisationReport& r : reports) {
            // The absolute part covers the row with a deviation of only 8.6e-6 dB, the relative
            // part the one with 4.6 dB, where 1e-9 alone would be too strict.
            EXPECT_NEAR(r.maxDeviationDb, row.worstDb, 1e-9 + row.worstDb * 1e-6);
            // The top of the difference is flat: its place is known to a few mHz.
            if (row.warns) {
                EXPECT_NEAR(r.worstFrequencyHz, row.worstHz, 0.005);
            }
        }
    }
}

// The chip's words decide stability exactly: a pole on the circle is not
// stable, one word inside it is.
TEST(BiquadDesign, QuantisedStabilityIsDecidedOnTheWords) {
    // One step of a 5.23 word, the smallest change a coefficient can make.
    constexpr double kWord = 1.0 / 8388608;
    // With the register's signs the denominator is 1 - a1 z^-1 - a2 z^-2. Stability needs 1 - a1 -
    // a2 > 0, 1 + a1 - a2 > 0 and a2 > -1. For a1 = 1.5 and a2 = -0.5 the first sum is exactly 0,
    // a pole at z = 1, and one step less in a1 makes it positive. The sums of such words are exact
    // in a double, so no tolerance is needed and none may be allowed.
    const struct {
        const char* what;
        double a1, a2;   // as the register holds them
        bool stable;
    } rows[] = {
        {"well inside", 1.0, -0.5, true},
        {"pole at z = 1", 1.5, -0.5, false},
        {"one word inside z = 1", 1.5 - kWord, -0.5, true},
        {"pole beyond z = 1", 1.5, -0.5 + kWord, false},
        {"pole at z = -1", -1.5, -0.5, false},
        {"pair on the circle", 0.0, -1.0, false},
        {"pair one word inside", 0.0, -1.0 + kWord, true},
        {"pair outside", 1.0, -1.0 - kWord, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TDesignedBiquad biquad;
        // Only the quantised values are filled in, so the verdict has to rest on them and not on
        // the exact coefficients.
        biquad.quantised = {1.0, 0.0, 0.0, row.a1, row.a2};
        EXPECT_EQ(QuantisedIsStable(biquad), row.stable);
    }
}

// Where the quantised filter sinks under the floor and the exact one does
// not, the report says so in words. Fixtures: an exact filter and the same
// with its numerator 80 dB lower as the "quantised" one. Where the exact
// one crosses -60.1 dB comes from Python (complex arithmetic, 0.01 Hz steps).
TEST(BiquadDesign, ReportSaysWhereTheQuantisedFilterPassesNothing) {
    const struct {
        const char* what;
        TDesignRequest request;
        const char* words;
        double fromHz, toHz;   // 0: the grid's end
    } rows[] = {
        {"low-pass", {TBiquadType::LowPass, 48000, 1000, kDefaultQ, 1, 0}, "passes nothing below 17", 1, 17097.27},
        {"high-pass", {TBiquadType::HighPass, 48000, 1000, kDefaultQ, 1, 0}, "passes nothing above 31.", 31.85, 24000},
        {"all-pass", {TBiquadType::AllPass, 48000, 1000, kDefaultQ, 1, 0}, "passes nothing at any frequency", 1, 24000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TDesignResult result = DesignBiquad(row.request);
        ASSERT_TRUE(result.ok());
        TDesignedBiquad biquad = result.biquads[0];
        // Starting from the exact values keeps the poles identical, so the fixture stays stable
        // and differs in level only.
        biquad.quantised = biquad.exact;
        // The first three entries are b0, b1 and b2; a factor of 1e-4 is 20 * log10(1e-4) = -80 dB
        // at every frequency. The all-pass, at 0 dB throughout, therefore drops under the -60 dB
        // floor everywhere and is silent over the whole grid.
        for (std::size_t k = 0; k < 3; ++k) biquad.quantised[k] *= 1e-4;
        const TQuantisationReport report = ReportQuantisation(biquad, 48000);
        EXPECT_TRUE(report.warns);
        // Where both filters lie under the floor nothing is lost by rounding. That is why the
        // low-pass is reported silent only up to about 17 kHz, although its quantised version is
        // quieter still above that.
        EXPECT_NE(report.silence.find(row.words), std::string::npos) << report.silence;
        EXPECT_NE(report.silence.find("(under -60 dB, where the exact one is above it)"), std::string::npos);
        // Within a step of the log grid (0.5 %).
        EXPECT_NEAR(report.silentFromHz, row.fromHz, row.fromHz * 0.005);
        EXPECT_NEAR(report.silentToHz, row.toHz, row.toHz * 0.005);
    }
    const TDesignResult peak = DesignBiquad({TBiquadType::Peaking, 48000, 34.5, 30, 1, 12});
    ASSERT_TRUE(peak.ok());
    // The wording is pinned in full, with three decimals for both figures: 0.10372777 dB is shown
    // as 0.104 and 34.754248 Hz as 34.754.
    EXPECT_EQ(QuantisationWarning(ReportQuantisation(peak.biquads[0], 48000)),
              "quantised to 5.23 words, the response is 0.104 dB off the exact one at 34.754 Hz "
              "(more than 0.1 dB)");
    const TDesignResult gentle = DesignBiquad({TBiquadType::Peaking, 48000, 1000, 1.4, 1, 6});
    // An empty text means that there is nothing to warn about.
    EXPECT_EQ(QuantisationWarning(ReportQuantisation(gentle.biquads[0], 48000)), "");
}

TEST(BiquadDesign, ReportFindsAnUnstableQuantisedBiquadAndIgnoresNotchDepth) {
    TDesignedBiquad polesOnTheCircle;
    // The denominator is 1 + z^-2, with poles at +i and -i: radius 1, angle 90 degrees, and 90 /
    // 360 * 48000 = 12000 Hz.
    polesOnTheCircle.quantised = {1, 0, 0, 0, -1};   // A2 = 1
    // With both versions equal the responses do not differ, so only the pole check can find the
    // problem.
    polesOnTheCircle.exact = polesOnTheCircle.quantised;
    const TQuantisationReport unstable = ReportQuantisation(polesOnTheCircle, 48000);
    EXPECT_FALSE(unstable.stable);
    EXPECT_DOUBLE_EQ(unstable.poleRadius, 1.0);
    EXPECT_DOUBLE_EQ(unstable.poleAngleDegrees, 90.0);
    EXPECT_DOUBLE_EQ(unstable.poleFrequencyHz, 12000.0);

    // A 1 kHz notch: -infinity exactly at 1 kHz, some finite depth after
    // rounding; only the part above the floor counts.
    const TDesignResult notch = DesignBiquad({TBiquadType::Notch, 48000, 1000, 2, 1, 0});
    ASSERT_TRUE(notch.ok());
    // Without the floor, the infinite depth of the exact notch would make the deviation infinite
    // and every notch would warn.
    EXPECT_FALSE(ReportQuantisation(notch.biquads[0], 48000).warns);
}

TEST(BiquadDesign, DescriptionAndFileLineSayWhatWasDesigned) {
    // The description names only what the type uses: Q for peaking, S for a shelf in place of the
    // Q it was given, and neither Q, S nor gain for the lr4 types. Whole numbers are written
    // without decimals.
    EXPECT_EQ(DescribeDesign({TBiquadType::Peaking, 48000, 45, 5, 1, -6}),
              "peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB");
    EXPECT_EQ(DescribeDesign({TBiquadType::LowShelf, 48000, 30, 0.7071, 1, 3}),
              "lowshelf, Fs 48000 Hz, f0 30 Hz, S 1, gain 3 dB");
    EXPECT_EQ(DescribeDesign({TBiquadType::LR4LowPass, 96000, 80.5, 3, 1, 3}), "lr4-lowpass, Fs 96000 Hz, f0 80.5 Hz");

    TEqFileBiquad first{{}, "peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB"};
    // With the other bytes zero, 00 80 00 00 makes b0 equal to 1.0, and the biquad passes the
    // signal unchanged.
    first.bytes[1] = 0x80;
    TEqFileBiquad second{{}, "as the register image holds it"};
    // Byte 19 is the last one, the lowest byte of a2, so the expected line shows that all 20 bytes
    // are written and in order.
    second.bytes[19] = 0x0a;
    // Descriptions go on lines that begin with a slash, so a reader looking for lines that start
    // with Q1 or Q2, as the room correction test does, finds only the coefficients.
    EXPECT_EQ(EqFileText(first, second),
              "/ Channel 6 biquads, designed in Tessavo\n"
              "/ BQ1: peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB\n"
              "/ BQ2: as the register image holds it\n"
              "/ Held in the register image only: APPLY sends each biquad.\n"
              "Q1 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "Q2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0a\n");
}

}   // namespace
