/*
 * Checks the biquad response code by computing levels along two paths, the fast ResponseLevels and
 * the straightforward reference evaluation, and holding both to known figures and to each other.
 * Coefficients start as hex register words, pass through rounded decimal texts into a TBiquad, and
 * feed both paths; EQ files reach the same type through register bytes. On the hertz grid, index k
 * stands for k + 1 Hz, so a frequency is looked up at its value minus one. NaN marks a gap, a
 * point without a finite level, and has to be tested with isnan because it equals nothing, itself
 * included.
 */
#include "dsp/BiquadResponse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/ConfigDataUnit.h"

namespace {

// The biquad the graph reads from grid rows of four two-digit cells.
TBiquad BiquadFromHexRows(const TCoefficientRows& rows) { return BiquadFromCoefficientTexts(CoefficientTexts(rows)); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A row from up to eight hex digits, bits 31:24 first, split into its four
// cells; a short text leaves the last cell short or empty.
TCoefficientCells Word(const char* hex) {
    const std::string s(hex);
    TCoefficientCells cells;
    // The guard keeps substr within the text: "0000007" gives "00", "00", "00" and "7", and a cell
    // past the end stays empty.
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (2 * k < s.size()) cells[k] = s.substr(2 * k, 2);
    return cells;
}

// The a1 and a2 words are in the chip's sign; their negation happens on the way to TBiquad, not
// here.
TCoefficientRows Rows(const char* b0, const char* b1, const char* b2, const char* a1, const char* a2) {
    return {Word(b0), Word(b1), Word(b2), Word(a1), Word(a2)};
}

constexpr const char* kZero = "00000000";
// With 23 fraction bits, 0x00800000 is 2^23 and so reads as 1.0.
constexpr const char* kOne = "00800000";
const TCoefficientRows kPassThrough = Rows(kOne, kZero, kZero, kZero, kZero);

// The two biquads an EQ file puts into the register image.
std::array<TBiquad, 2> BiquadsOfEqFile(const std::string& name) {
    TConfigDataUnit image;
    // A non-fatal check, because ASSERT_TRUE can only be used in a function that returns void. A
    // failed load is reported and the calling test goes on.
    EXPECT_TRUE(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
    image.SendConfigFile(TESSAVO_DATA_DIR "/" + name);
    // Each register holds five big-endian 4-byte words, hence 20 bytes. The spans only view the
    // bytes, so both biquads are decoded while the image still exists.
    return {BiquadFromRegisterBytes(std::span<const std::uint8_t, 20>(image.GetBytes(0x23), 20)),
            BiquadFromRegisterBytes(std::span<const std::uint8_t, 20>(image.GetBytes(0x24), 20))};
}

TEST(BiquadResponse, CoefficientsAreTheRoundedTextsWithTheDenominatorNegated) {
    // Each word exercises one reading rule: plain rounding, a set top half-byte, a text one digit
    // short, and a negative value. Only the low 28 bits count, as a signed number: 0xff800001
    // becomes -8388607, and divided by 2^23 that is -0.99999988.
    const TCoefficientRows rows = Rows("000ccccc", "f0800000", "0000007", "00800000", "ff800001");
    const auto texts = CoefficientTexts(rows);
    EXPECT_EQ(texts,
              (std::array<std::string, 5>{"0.09999990", "1.00000000", "0.00001335", "1.00000000", "-0.99999988"}));
    // The values can be compared exactly because each coefficient is the double nearest to its
    // eight-decimal text, not the register value divided by 2^23.
    const TBiquad q = BiquadFromHexRows(rows);
    // 0x0ccccc / 2^23 is 0.0999999046...; the text's rounding is kept.
    EXPECT_EQ(q.b0, 0.0999999);
    EXPECT_EQ(q.b1, 1.0);          // the upper half of byte 1 never counts
    EXPECT_EQ(q.b2, 0.00001335);   // a lone "7" is 0x70
    // A1 and A2 belong to the denominator 1 + A1 z^-1 + A2 z^-2, so the chip's a1 = 1.0 arrives as
    // -1.0.
    EXPECT_EQ(q.A1, -1.0);
    EXPECT_EQ(q.A2, 0.99999988);

    std::array<std::string, 20> cells;
    // Flattens the rows in reading order: cell 11 is row 2, column 3, the lone "7". Regrouping
    // must return it as typed, without padding it to "70".
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = rows[k / 4][k % 4];
    EXPECT_EQ(CoefficientRowsOf(cells), rows);

    // The same five words as register bytes. The lone "7" has to be written out as 0x70 here,
    // since a byte has no short form.
    const std::uint8_t bytes[20] = {0x00, 0x0c, 0xcc, 0xcc, 0xf0, 0x80, 0,    0,    0,    0,
                                    0,    0x70, 0x00, 0x80, 0,    0,    0xff, 0x80, 0x00, 0x01};
    const TBiquad fromBytes = BiquadFromRegisterBytes(bytes);
    EXPECT_EQ(fromBytes.b0, q.b0);
    EXPECT_EQ(fromBytes.A2, q.A2);
}

// AtProbe compares one frequency, Flat compares every grid point with one level, NoFiniteLevel
// expects gaps throughout, and VerdictOnly leaves the levels alone. The stability verdict is
// checked in every case.
enum class Check { AtProbe, Flat, NoFiniteLevel, VerdictOnly };

struct SingleCase {
    const char* name;
    TCoefficientRows rows;
    double fs;
    Check check;
    // For AtProbe this must be a whole number of hertz, at least 1 and at most fs / 2, because it
    // is turned into a grid index.
    double probeHz;
    double expectedDb;
    double tolerance;
    bool stable;
};

TEST(BiquadResponse, SingleBiquadLevelsAndVerdicts) {
    // The expected levels follow from the formula. With a1 = 1 the gain is 1 / |1 - z^-1|, which
    // at 1 Hz is 1 / (2 pi / 48000), or 77.66 dB. With a2 = -1 it is 1 / |1 + z^-2|, close to 1/2,
    // or -6.02 dB. The initial grid's low 28 bits are all zero, so nothing passes, yet with no
    // feedback the verdict is stable.
    const SingleCase cases[] = {
        {"pass-through is flat", kPassThrough, 48000, Check::Flat, 0, 0.0, 1e-12, true},
        {"a1 = 1: pole at z = 1", Rows(kOne, kZero, kZero, kOne, kZero), 48000, Check::AtProbe, 1, 77.66, 0.005, false},
        {"a2 = -1: poles on the circle", Rows(kOne, kZero, kZero, kZero, "ff800000"), 48000, Check::AtProbe, 1, -6.0206,
         5e-5, false},
        {"a2 = -0.99999988: just inside", Rows(kOne, kZero, kZero, kZero, "ff800001"), 48000, Check::VerdictOnly, 0, 0,
         0, true},
        {"b0 = b1 = 0.5 at fs/4", Rows("00400000", "00400000", kZero, kZero, kZero), 48000, Check::AtProbe, 12000,
         -3.0103, 5e-5, true},
        {"initial grid", Rows("f0000000", "f0000000", "f0000000", "f0000000", "f0000000"), 48000, Check::NoFiniteLevel,
         0, 0, 0, true},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TBiquad q = BiquadFromHexRows(c.rows);
        const int n = GridPointCount(c.fs);
        const TBiquadEvaluation evaluation = EvaluateBiquad(n, q, c.fs);
        EXPECT_EQ(evaluation.stable, c.stable);
        EXPECT_STREQ(StabilityVerdict(evaluation.stable), c.stable ? "Initialized OK" : "Warning: Unstable BQ Filter");
        // Fatal, because the probe case below indexes into this grid.
        ASSERT_EQ(evaluation.frequencies.size(), static_cast<std::size_t>(n));

        // Both paths get the same biquad and point count, so each expected level is checked twice
        // and a mistake shared with only one path shows up.
        const std::vector<double> fast = ResponseLevels(std::span(&q, 1), n, c.fs);
        const std::vector<double> reference = LevelsDb(evaluation.responses);
        switch (c.check) {
            case Check::AtProbe: {
                const auto k = static_cast<std::size_t>(c.probeHz) - 1;
                EXPECT_EQ(evaluation.frequencies[k], c.probeHz);
                EXPECT_NEAR(fast[k], c.expectedDb, c.tolerance);
                EXPECT_NEAR(reference[k], c.expectedDb, c.tolerance);
                break;
            }
            case Check::Flat:
                for (std::size_t k = 0; k < fast.size(); ++k) {
                    // Fatal, so a wrong curve stops at its first bad point instead of reporting up
                    // to 24000 of them.
                    ASSERT_NEAR(fast[k], c.expectedDb, c.tolerance) << k + 1 << " Hz";
                    ASSERT_NEAR(reference[k], c.expectedDb, c.tolerance) << k + 1 << " Hz";
                }
                break;
            case Check::NoFiniteLevel:
                EXPECT_TRUE(std::all_of(fast.begin(), fast.end(), [](double l) { return std::isnan(l); }));
                EXPECT_TRUE(std::all_of(reference.begin(), reference.end(), [](double l) { return std::isnan(l); }));
                break;
            case Check::VerdictOnly: break;
        }
    }
}

TEST(BiquadResponse, GridHasHalfTheSampleRateInWholeHertz) {
    EXPECT_EQ(GridPointCount(44100), 22050);
    EXPECT_EQ(GridPointCount(192000), 96000);
    // An odd rate rounds down: 44101 / 2 is 22050.5, and the grid must not go past half the rate.
    EXPECT_EQ(GridPointCount(44101), 22050);
    EXPECT_EQ(GridPointCount(0), 0);
    EXPECT_EQ(GridPointCount(-48000), 0);
    // NaN needs an answer of its own, since converting it to an integer is undefined in C++.
    EXPECT_EQ(GridPointCount(kNaN), 0);
    const std::vector<double> grid = FrequencyGrid(GridPointCount(44100));
    ASSERT_EQ(grid.size(), 22050u);
    // The grid starts at 1 Hz, not 0, so its last point equals its point count.
    EXPECT_EQ(grid.front(), 1.0);
    EXPECT_EQ(grid.back(), 22050.0);
    EXPECT_TRUE(FrequencyGrid(-1).empty());
    EXPECT_TRUE(ResponseLevels({}, 0, 48000).empty());
}

TEST(BiquadResponse, BothBiquadsInSeries) {
    const TBiquad pass = BiquadFromHexRows(kPassThrough);
    // 0x01000000 is 2^24, which reads as 2.0, and 20 log10 2 is 6.0206 dB.
    const TBiquad gainTwo = BiquadFromHexRows(Rows("01000000", kZero, kZero, kZero, kZero));
    const TBiquad unstable = BiquadFromHexRows(Rows(kOne, kZero, kZero, kOne, kZero));
    const struct {
        const char* name;
        std::array<TBiquad, 2> biquads;
        double level;
    } cases[] = {
        {"pass-through twice", {pass, pass}, 0.0},
        {"gain 2, then pass-through", {gainTwo, pass}, 6.0206},
        {"pass-through, then gain 2", {pass, gainTwo}, 6.0206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> fast = ResponseLevels(c.biquads, 96000, 192000);
        const std::vector<double> reference = ReferenceLevels(c.biquads, 96000, 192000);
        // The response is flat in each of these cases, so a sample of 97 points from the 96000 is
        // enough.
        for (std::size_t k = 0; k < fast.size(); k += 997) {
            EXPECT_NEAR(fast[k], c.level, 5e-5);
            EXPECT_NEAR(reference[k], c.level, 5e-5);
        }
        EXPECT_TRUE(AreAllStable(c.biquads));
    }
    // One unstable biquad makes the pair unstable, whichever comes last.
    EXPECT_FALSE(AreAllStable(std::array{unstable, pass}));
    EXPECT_FALSE(AreAllStable(std::array{pass, unstable}));
}

TEST(BiquadResponse, FastLevelsAgreeWithTheStraightforwardLoop) {
    const auto roomcut = BiquadsOfEqFile("ROOMCUT.EQ2740");
    const auto sub80 = BiquadsOfEqFile("SUB80LP.EQ2740");
    const TBiquad pole = BiquadFromHexRows(Rows(kOne, kZero, kZero, kOne, kZero));
    // A2 = 0.99999988 puts the poles just inside the circle. At fs / 4 the denominator shrinks to
    // about 1.2e-7, a peak near 138 dB, where a fast formula loses digits most easily.
    const TBiquad nearCircle = BiquadFromHexRows(Rows(kOne, kZero, kZero, kZero, "ff800001"));
    const TBiquad average = BiquadFromHexRows(Rows("00400000", "00400000", kZero, kZero, kZero));
    const struct {
        const char* name;
        std::vector<TBiquad> biquads;
    } sets[] = {
        {"ROOMCUT both", {roomcut[0], roomcut[1]}},
        {"SUB80LP both", {sub80[0], sub80[1]}},
        {"ROOMCUT BQ1", {roomcut[0]}},
        {"pole at z = 1", {pole}},
        {"poles next to the circle", {nearCircle, average}},
    };
    for (double fs : {192000.0, 44100.0, 32000.0}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.name) + " at " + std::to_string(fs));
            const int n = GridPointCount(fs);
            const std::vector<double> fast = ResponseLevels(set.biquads, n, fs);
            const std::vector<double> reference = ReferenceLevels(set.biquads, n, fs);
            ASSERT_EQ(fast.size(), reference.size());
            // Counts the points really compared, so that the skips below cannot let a set pass
            // with hardly anything checked.
            int compared = 0;
            for (std::size_t k = 0; k < fast.size(); ++k) {
                // Close to a zero of the response both are rounding noise.
                if (std::isnan(reference[k]) || reference[k] < -200.0) continue;
                // A gap in the fast levels where the reference has a finite one also fails here,
                // because a comparison with NaN is never true.
                ASSERT_NEAR(fast[k], reference[k], 1e-6) << k + 1 << " Hz";
                ++compared;
            }
            EXPECT_GT(compared, 1000);
        }
    }
}

// The designer's curves: log-spaced points, each level as a complex
// evaluation written out here gives it.
TEST(BiquadResponse, LevelsAtLogSpacedFrequenciesAgreeWithComplexEvaluation) {
    const std::vector<double> grid = LogFrequencyGrid(48000, 2000);
    ASSERT_EQ(grid.size(), 2000u);
    EXPECT_EQ(grid.front(), 1.0);
    EXPECT_EQ(grid.back(), 24000.0);
    // Log spacing means a constant ratio between neighbours, here 24000^(1/1999), about 1.00506.
    // Each step is held to the one before it.
    for (std::size_t k = 1; k + 1 < grid.size(); ++k)
        ASSERT_NEAR(grid[k + 1] / grid[k], grid[k] / grid[k - 1], 1e-12) << k;
    // A request for one point still gives two, so the grid can hold both of its ends.
    EXPECT_EQ(LogFrequencyGrid(48000, 1).size(), 2u);
    // Half of a 1 Hz rate is 0.5 Hz, below the 1 Hz start, so no range is left.
    EXPECT_TRUE(LogFrequencyGrid(1, 100).empty());
    EXPECT_TRUE(LogFrequencyGrid(kNaN, 100).empty());

    const auto roomcut = BiquadsOfEqFile("ROOMCUT.EQ2740");
    for (double fs : {48000.0, 192000.0}) {
        const std::vector<double> frequencies = LogFrequencyGrid(fs, 2000);
        const std::vector<double> levels = ResponseLevelsAt(roomcut, fs, frequencies);
        ASSERT_EQ(levels.size(), frequencies.size());
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            // This z is already the unit delay, e^(-jw), which is why the polynomials below use
            // positive powers of it.
            const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * frequencies[k] / fs);
            std::complex<double> product = 1.0;
            for (const TBiquad& q : roomcut)
                product *= (q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.A1 * z + q.A2 * z * z);
            ASSERT_NEAR(levels[k], 20.0 * std::log10(std::abs(product)), 1e-6) << frequencies[k] << " Hz";
        }
        // Exact equality: asking for a single frequency must give the very same double as asking
        // for the whole list.
        EXPECT_EQ(ResponseLevelAt(roomcut, fs, frequencies[700]), levels[700]);
    }

    // Where they meet the hertz grid they are the reference's levels; a pole
    // at z = 1 is a gap at 0 Hz; no biquads pass everything at 0 dB.
    const double fs = 48000.0;
    const std::vector<double> reference = ReferenceLevels(roomcut, GridPointCount(fs), fs);
    const std::vector<double> onGrid = {1.0, 45.0, 1000.0, 23999.0};
    const std::vector<double> levels = ResponseLevelsAt(roomcut, fs, onGrid);
    for (std::size_t i = 0; i < onGrid.size(); ++i)
        EXPECT_NEAR(levels[i], reference[static_cast<std::size_t>(onGrid[i]) - 1], 1e-6) << onGrid[i];
    const TBiquad pole = BiquadFromHexRows(Rows(kOne, kZero, kZero, kOne, kZero));
    // At 0 Hz the delay is 1, and A1 = -1 makes the denominator exactly zero.
    EXPECT_TRUE(std::isnan(ResponseLevelsAt(std::vector<TBiquad>{pole}, fs, std::vector<double>{0.0})[0]));
    EXPECT_EQ(ResponseLevelsAt({}, fs, onGrid), std::vector<double>(4, 0.0));
}

// The level's logarithm is the code's own: right across the whole range of
// doubles, subnormal squared magnitudes included, and a gap where there is
// no finite level.
TEST(BiquadResponse, LevelsAreRightFromTheSmallestToTheLargestMagnitude) {
    const struct {
        double b0;
        double level;   // 20 log10 |b0|; NaN: a gap
    } rows[] = {
        {1.0, 0.0},
        {2.0, 6.0205999132796239},
        {0.5, -6.0205999132796239},
        {std::sqrt(2.0), 3.010299956639812},
        {1.4142135623730951 * (1 + 1e-15), 3.010299956639822},
        {10.0, 20.0},
        {1e-3, -60.0},
        {1e150, 3000.0},
        // |P|^2 = 1e-316 is subnormal, so only 24 bits of it are left:
        // 10 log10 of that double (Python) is what it comes to.
        {1e-158, -3160.000000070965},
        {0.0, kNaN},
        {1e-170, kNaN},   // |P|^2 underflows to 0
        {1e160, kNaN},    // |P|^2 overflows
        {kNaN, kNaN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.b0);
        // With only b0 set the gain is the same at every frequency, so each of the 300 levels has
        // to match the row. The magnitude is squared before the logarithm, which is why 1e-170 and
        // 1e160 become gaps although both are ordinary doubles.
        const TBiquad gain[] = {{row.b0, 0, 0, 0, 0}};
        const std::vector<double> levels = ResponseLevels(gain, 300, 48000);
        // The tolerance is 1e-12 dB up to a level of 1 dB and relative beyond that: at -3160 dB it
        // is about 3.2e-9, since a double that large cannot resolve much finer steps.
        for (double level : levels) {
            if (std::isnan(row.level))
                ASSERT_TRUE(std::isnan(level)) << level;
            else
                ASSERT_NEAR(level, row.level, 1e-12 * std::max(1.0, std::fabs(row.level)));
        }
    }
}

TEST(BiquadResponse, ShippedRoomCorrectionCutsAtItsRoomMode) {
    const auto roomcut = BiquadsOfEqFile("ROOMCUT.EQ2740");
    EXPECT_TRUE(AreAllStable(roomcut));
    // A span of length 1 takes in the first biquad alone, so the second one cannot shift or fill
    // the dip.
    const std::vector<double> bq1 = ResponseLevels(std::span(roomcut.data(), 1), 24000, 48000);
    const auto deepest = std::min_element(bq1.begin(), bq1.end());
    // The distance from the start is a zero-based index, so adding one turns it into hertz.
    EXPECT_EQ(deepest - bq1.begin() + 1, 45);
    EXPECT_NEAR(*deepest, -6.0, 0.05);
    EXPECT_NEAR(bq1[999], 0.0, 0.05);
}

TEST(BiquadResponse, CsvHasOneExactRowPerPointAndEmptyLevelsForGaps) {
    const std::vector<double> frequencies = {1, 2, 24000};
    const std::vector<double> levels = {-3.0102999566398121, kNaN, 77.66};
    std::ostringstream out;
    WriteResponseCsv(out, frequencies, levels);
    // Levels are written with just the digits needed to read the same double back, as 77.66 shows.
    // A gap keeps its row and its comma and leaves the field empty.
    EXPECT_EQ(out.str(), "frequency_hz,level_db\n1,-3.010299956639812\n2,\n24000,77.66\n");
}

}   // namespace
