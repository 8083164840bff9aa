#include "dsp/BiquadFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A measurement with points every 1/24 octave from 10 Hz to 20480 Hz,
// printed to three decimals as an export would be, and read back by the
// measurement reader; highPassHz puts a second-order roll-off of Q
// highPassQ into it (a sealed box's).
struct Bump {
    double centreHz, gainDb, widthOctaves;
};
TMeasurement Synthetic(const std::vector<Bump>& bumps, double tiltDbPerOctave, double highPassHz = 0,
                       double highPassQ = 0.7071) {
    std::string text = "Freq(Hz) SPL(dB)\n";
    for (int i = 0; i < 265; ++i) {
        const double f = 10.0 * std::pow(2.0, i / 24.0);
        double level = 75.0 + tiltDbPerOctave * std::log2(f / 100.0);
        for (const Bump& b : bumps) {
            const double x = std::log2(f / b.centreHz) / b.widthOctaves;
            level += b.gainDb * std::exp(-0.5 * x * x);
        }
        if (highPassHz > 0) {
            const double x = f / highPassHz;
            level += 10.0 * std::log10(std::pow(x, 4) / (std::pow(1 - x * x, 2) + std::pow(x / highPassQ, 2)));
        }
        char line[64];
        std::snprintf(line, sizeof line, "%.17g %.3f\n", f, level);
        text += line;
    }
    const TMeasurementRead read = ParseMeasurement(text);
    EXPECT_TRUE(read.ok()) << read.error;
    return read.measurement;
}

std::array<std::uint8_t, 20> Designed(TBiquadType type, double fs, double f0, double q) {
    if (type == TBiquadType::Peaking) return PassThroughBiquad().bytes;   // no kept biquad
    TDesignRequest request;
    request.type = type;
    request.fs = fs;
    request.f0 = f0;
    request.q = q;
    const TDesignResult result = DesignBiquad(request);
    EXPECT_TRUE(result.ok()) << result.refusal;
    return result.ok() ? result.biquads[0].bytes : std::array<std::uint8_t, 20>{};
}

// The objective by hand: M_k = 3 k / 48 dB on the grid (a measurement linear
// in log-frequency, so interpolation is exact), T = 0, E given.
TEST(BiquadFitObjective, HandCheckedCase) {
    TFitRequest request;
    for (int i = -8; i <= 8; ++i) {
        request.measurement.frequencies.push_back(100.0 * std::pow(2.0, i / 4.0));
        request.measurement.levels.push_back(3.0 * i / 4.0);
    }
    request.lowHz = 100.0;
    request.highHz = 100.0 * std::pow(2.0, 2.5 / 48.0);   // f_0, f_1, f_2 only
    ASSERT_EQ(CheckFitRequest(request), "");
    const TFitGrid grid = MakeFitGrid(request);
    ASSERT_EQ(grid.frequencies.size(), 3u);
    EXPECT_DOUBLE_EQ(grid.frequencies[2], 100.0 * std::pow(2.0, 2.0 / 48.0));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(grid.measured[std::size_t(k)], k / 16.0, 1e-12);
        EXPECT_EQ(grid.target[std::size_t(k)], 0.0);
    }

    // No EQ: d = 0, 1/16, 2/16, no roll-off, L = mean = 1/16; r = d - L.
    EXPECT_EQ(grid.rollOffHz, grid.frequencies[0]);
    EXPECT_NEAR(grid.levelDb, 1.0 / 16.0, 1e-12);
    TFitScore score = ScoreFit(grid, std::vector<double>{0, 0, 0});
    EXPECT_NEAR(score.errorDb, std::sqrt(2.0 / 3.0) / 16.0, 1e-12);
    EXPECT_NEAR(score.worstDb, 1.0 / 16.0, 1e-12);
    EXPECT_EQ(score.worstHz, grid.frequencies[0]);   // the first of the two equal ends

    // Target 0, 1, 0: d = 0, -45/48, 6/48, L = -13/48. E = 0, 0, -3 gives
    // r = 13/48, -32/48, -125/48.
    TFitGrid targeted = grid;
    targeted.target = {0.0, 1.0, 0.0};
    targeted.levelDb = -13.0 / 48.0;
    score = ScoreFit(targeted, std::vector<double>{0, 0, -3});
    EXPECT_NEAR(score.errorDb, std::sqrt((13.0 * 13 + 32.0 * 32 + 125.0 * 125) / 3.0) / 48.0, 1e-12);
    EXPECT_NEAR(score.worstDb, 125.0 / 48.0, 1e-12);
    EXPECT_EQ(score.worstHz, grid.frequencies[2]);

    // A level shift counts: 6 dB lower everywhere is 6 dB more error
    // wherever r was already negative.
    score = ScoreFit(targeted, std::vector<double>{-6, -6, -9});
    EXPECT_NEAR(score.errorDb, std::sqrt((275.0 * 275 + 320.0 * 320 + 413.0 * 413) / 3.0) / 48.0, 1e-12);
}

// The roll-off and the level on a grid of 1/48 octave steps: d = -20, -14,
// -9, -5, 0, 0, 0, 1, -1 dB (median -1): F is the first point at or above
// -6 dB, the fourth; L is the mean from there on. A given L moves F to where
// d first reaches L - 6.
TEST(BiquadFitObjective, RollOffAndLevel) {
    const std::vector<double> d = {-20, -14, -9, -5, 0, 0, 0, 1, -1};
    TFitRequest request;
    for (std::size_t k = 0; k < 12; ++k) {
        request.measurement.frequencies.push_back(100.0 * std::exp2(double(k) / 48.0));
        request.measurement.levels.push_back(k < d.size() ? d[k] : -1.0);
    }
    request.lowHz = 100.0;
    request.highHz = 100.0 * std::exp2(8.5 / 48.0);
    TFitGrid grid = MakeFitGrid(request);
    ASSERT_EQ(grid.frequencies.size(), d.size());
    EXPECT_DOUBLE_EQ(grid.rollOffHz, grid.frequencies[3]);
    EXPECT_DOUBLE_EQ(grid.noBoostBelowHz, grid.rollOffHz);
    EXPECT_NEAR(grid.levelDb, -5.0 / 6.0, 1e-12);

    request.levelDb = -10.0;
    grid = MakeFitGrid(request);
    EXPECT_DOUBLE_EQ(grid.rollOffHz, grid.frequencies[1]);
    EXPECT_EQ(grid.levelDb, -10.0);
    request.noBoostBelowHz = 0.0;
    EXPECT_EQ(MakeFitGrid(request).noBoostBelowHz, 0.0);

    // A frequency given is the roll-off: L is the mean from f_2 on, -14/7.
    request.levelDb.reset();
    request.noBoostBelowHz = 102.0;
    grid = MakeFitGrid(request);
    EXPECT_EQ(grid.noBoostBelowHz, 102.0);
    EXPECT_EQ(grid.rollOffHz, 102.0);
    EXPECT_NEAR(grid.levelDb, -2.0, 1e-12);
    request.noBoostBelowHz = 0.0;   // off: the measured roll-off sets L again
    EXPECT_NEAR(MakeFitGrid(request).levelDb, -5.0 / 6.0, 1e-12);
}

// E from the quantised words: H = 0.5 + 0.5 z^-1 has |H| = cos(w/2), so
// -3.0103 dB at a quarter of the rate; b0 = 0.5 alone is -6.0206 dB.
TEST(BiquadFitObjective, LevelsComeFromTheWords) {
    const TBiquad half{0.5, 0.5, 0.0, 0.0, 0.0};
    const std::vector<double> f = {12000.0, 6000.0};
    const std::vector<double> levels = ResponseLevelsAt(std::span<const TBiquad>(&half, 1), 48000.0, f);
    EXPECT_NEAR(levels[0], 20.0 * std::log10(std::cos(M_PI / 4.0)), 1e-9);
    EXPECT_NEAR(levels[1], 20.0 * std::log10(std::cos(M_PI / 8.0)), 1e-9);

    std::array<std::uint8_t, 20> bytes{};
    bytes[1] = 0x40;   // b0 = 0x00400000 = 0.5
    const TBiquad q = QuantisedBiquadOf(bytes);
    EXPECT_EQ(q.b0, 0.5);
    const std::vector<double> six = ResponseLevelsAt(std::span<const TBiquad>(&q, 1), 48000.0, f);
    EXPECT_NEAR(six[0], -6.0205999, 1e-6);

    const TDesignedBiquad through = PassThroughBiquad();
    EXPECT_EQ(EqFileLine(1, through.bytes), "Q1 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Negative words read with their sign: a1 = -1.5 is 0xFF400000.
    bytes = {};
    bytes[12] = 0xFF;
    bytes[13] = 0x40;
    EXPECT_EQ(QuantisedBiquadOf(bytes).A1, 1.5);
}

TEST(BiquadFitObjective, GridRunsInFortyEighthsOfAnOctaveUpToTheBandEnd) {
    TFitRequest request;
    request.measurement = Synthetic({}, 0.0);
    EXPECT_EQ(MakeFitGrid(request).frequencies.size(), 175u);   // 20 Hz .. 246.8 Hz
    request.highHz = 320.0;
    const TFitGrid grid = MakeFitGrid(request);
    ASSERT_EQ(grid.frequencies.size(), 193u);
    EXPECT_EQ(grid.frequencies.back(), 320.0);
}

struct RefusalRow {
    const char* name;
    void (*change)(TFitRequest&);
    const char* refusal;
};

TEST(BiquadFit, RefusesWhatCannotBeFitted) {
    const RefusalRow rows[] = {
        {"rate", [](TFitRequest& r) { r.fs = 0; }, "The sample rate must be a positive number of Hz."},
        {"band reversed", [](TFitRequest& r) { r.lowHz = 300; },
         "The band must run from a positive frequency up to a higher one."},
        {"band not a number", [](TFitRequest& r) { r.highHz = NAN; },
         "The band must run from a positive frequency up to a higher one."},
        {"band beyond half the rate", [](TFitRequest& r) { r.fs = 400; },
         "The band must end below 200 Hz (half the sample rate)."},
        {"band ending at half the rate", [](TFitRequest& r) { r.fs = 500; },
         "The band must end below 250 Hz (half the sample rate)."},
        {"band too narrow", [](TFitRequest& r) { r.highHz = 20.2; }, "The band must span at least 1/48 octave."},
        {"band below the measurement", [](TFitRequest& r) { r.lowHz = 5; },
         "The band 5 to 250 Hz must lie inside the measurement (10 to 20480 Hz)."},
        {"band outside the target",
         [](TFitRequest& r) {
             r.target = TMeasurement{{30, 40, 50, 60, 70, 80, 90, 100, 200, 300}, std::vector<double>(10, 0.0)};
         },
         "The band 20 to 250 Hz must lie inside the target (30 to 300 Hz)."},
        {"boost negative", [](TFitRequest& r) { r.maxBoostDb = -1; },
         "The maximum boost must lie between 0 and 24 dB."},
        {"boost too high", [](TFitRequest& r) { r.maxBoostDb = 25; },
         "The maximum boost must lie between 0 and 24 dB."},
        {"filter boost above the maximum", [](TFitRequest& r) { r.filterBoostDb = 1; },
         "The boost of one filter must lie between 0 dB and the maximum boost (0 dB)."},
        {"level not a number", [](TFitRequest& r) { r.levelDb = NAN; }, "The level must be a number of dB."},
        {"no-boost frequency negative", [](TFitRequest& r) { r.noBoostBelowHz = -1; },
         "The frequency below which nothing is boosted must be 0 (none) or a positive number of Hz."},
        {"nothing to fit",
         [](TFitRequest& r) {
             r.fitted = {false, false};
         },
         "There is no biquad to fit."},
        {"kept unstable",
         [](TFitRequest& r) {
             r.fitted = {true, false};
             r.kept[1][1] = 0x80;
             r.kept[1][16] = 0x08;
         },
         "The kept biquad BQ2 is unstable."},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        TFitRequest request;
        request.measurement = Synthetic({}, 0.0);
        row.change(request);
        const TFitResult result = FitBiquads(request);
        EXPECT_EQ(result.refusal, row.refusal);
        EXPECT_FALSE(result.ok());
    }
}

// The reference error of each row is the lowest that scipy's differential
// evolution found over every pair of types (tests/dsp/fit_reference.py,
// which holds the same rows); the fit must come within 5 % or 0.01 dB of it.
struct FitRow {
    const char* name;
    double fs, lowHz, highHz, maxBoostDb;
    std::vector<Bump> bumps;
    double tilt;
    int keptSlot;   // 0: both fitted; 1 or 2: that biquad kept
    TBiquadType keptType;
    double keptHz, keptQ;
    double highPassHz;   // a roll-off in the measurement, or 0
    std::optional<double> filterBoostDb, levelDb, noBoostBelowHz;
    double referenceErrorDb;
};

constexpr auto kNone = std::nullopt;
constexpr TBiquadType kLP = TBiquadType::LowPass, kHP = TBiquadType::HighPass, kOff = TBiquadType::Peaking;

const FitRow kFitRows[] = {
    // clang-format off
    {"room mode at 45 Hz", 48000, 20, 250, 0, {{45, 10, 0.08}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.7112},
    {"two modes and a dip", 48000, 20, 250, 0, {{38, 8, 0.07}, {110, 6, 0.1}, {70, -3, 0.15}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.2289},
    {"broad bass rise and a mode", 48000, 20, 250, 0, {{30, 6, 0.8}, {160, 5, 0.05}}, -0.5, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.9435},
    {"dip filled with boost allowed", 48000, 20, 250, 6, {{60, -8, 0.15}, {150, 4, 0.1}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.7408},
    {"kept crossover low-pass in BQ2", 48000, 20, 250, 0, {{52, 9, 0.1}, {90, 4, 0.3}}, 0, 2, kLP, 200, 0.7071, 0, kNone, kNone, kNone, 2.3818},
    {"narrow band at 44.1 kHz", 44100, 40, 160, 0, {{70, 7, 0.05}, {85, 5, 0.05}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.9851},
    {"treble problem at 44.1 kHz", 44100, 2000, 20000, 0, {{4000, 6, 0.15}, {12000, 4, 0.4}}, -0.3, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.1131},
    {"low band at 96 kHz", 96000, 20, 250, 0, {{35, 8, 0.06}, {80, 6, 0.08}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.8256},
    {"deep narrow dip, cuts only", 48000, 20, 250, 0, {{80, -20, 0.03}, {150, 5, 0.1}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 2.3020},
    {"sealed subwoofer rolling off at 32 Hz", 48000, 20, 250, 6, {{60, 5, 0.1}}, 0, 0, kOff, 0, 0, 32, kNone, kNone, kNone, 2.4352},
    {"subwoofer roll-off, cuts only", 48000, 20, 250, 0, {{50, 7, 0.08}}, 0, 0, kOff, 0, 0, 32, kNone, kNone, kNone, 2.4674},
    {"roll-off boosted when allowed", 48000, 20, 250, 6, {{60, 5, 0.1}}, 0, 0, kOff, 0, 0, 32, kNone, kNone, 0.0, 0.5122},
    {"whole audio band at 48 kHz", 48000, 20, 20000, 0, {{45, 8, 0.08}, {3000, 4, 0.5}}, -0.5, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.3046},
    {"treble rise for a high shelf", 48000, 1000, 16000, 0, {{10000, 6, 1.0}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.6277},
    {"bass rise for a low shelf", 48000, 20, 500, 0, {{30, 8, 1.2}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 2.0945},
    {"two modes high in a 96 kHz band", 96000, 200, 2000, 0, {{400, 6, 0.1}, {600, 5, 0.08}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.8038},
    {"one filter's boost held to 3 dB", 48000, 20, 250, 6, {{60, -8, 0.2}, {150, 4, 0.1}}, 0, 0, kOff, 0, 0, 0, 3.0, kNone, kNone, 1.3923},
    {"level given under the measurement", 48000, 20, 250, 0, {{45, 6, 0.1}}, 0, 0, kOff, 0, 0, 0, kNone, 73.0, kNone, 0.3039},
    {"kept subsonic high-pass in BQ1", 48000, 20, 250, 0, {{55, 8, 0.1}, {120, 3, 0.2}}, 0, 1, kHP, 20, 0.7071, 28, kNone, kNone, kNone, 2.9714},
    {"ripple of seven small modes", 48000, 20, 250, 0, {{25, 3, 0.05}, {33, -4, 0.05}, {47, 5, 0.05}, {66, -3, 0.05}, {90, 4, 0.05}, {130, -2, 0.05}, {180, 3, 0.05}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.1647},
    {"mid band at 44.1 kHz", 44100, 300, 3000, 0, {{700, 7, 0.1}, {1800, -5, 0.2}}, 0, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.5430},
    {"one biquad with boost", 48000, 20, 250, 3, {{40, -5, 0.2}, {100, 6, 0.07}}, 0.3, 2, kLP, 2000, 0.7071, 0, kNone, kNone, kNone, 1.4842},
    {"roll-off given at 30 Hz", 48000, 20, 250, 6, {{60, 5, 0.1}, {140, -3, 0.2}}, 0, 0, kOff, 0, 0, 32, kNone, kNone, 30.0, 2.4207},
    // Drawn once with random.Random(42), as in fit_reference.py.
    {"random 1", 96000, 20, 200, 3, {{33.4, 5.0, 0.42}, {156.0, -7.3, 0.28}}, -0.94, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 2.1170},
    {"random 2", 44100, 25, 5000, 0, {{1110.5, 4.3, 0.27}, {270.1, -3.7, 0.53}}, 0.52, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.4754},
    {"random 3", 44100, 40, 400, 3, {{65.7, 5.5, 0.1}, {95.9, -2.2, 0.23}}, -0.47, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.3568},
    {"random 4", 44100, 40, 5000, 0, {{58.5, -3.4, 0.39}, {2875.9, -2.1, 0.15}, {56.0, 3.6, 0.47}, {4655.7, 7.3, 0.53}}, -0.24, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.7341},
    {"random 5", 48000, 30, 250, 3, {{46.8, -3.9, 0.56}, {118.5, 2.6, 0.14}, {140.8, -5.9, 0.25}}, 0.98, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.1178},
    {"random 6", 96000, 25, 400, 0, {{244.1, 6.3, 0.26}, {30.0, 8.3, 0.36}}, 0.44, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 1.8084},
    {"random 7", 44100, 40, 1000, 6, {{93.8, -4.3, 0.35}, {93.2, 2.1, 0.54}}, -0.2, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.1256},
    {"random 8", 44100, 25, 5000, 6, {{1370.9, 7.4, 0.13}}, -0.68, 0, kOff, 0, 0, 0, kNone, kNone, kNone, 0.8881},
    // clang-format on
};

TFitRequest RequestOf(const FitRow& row) {
    TFitRequest request;
    request.measurement = Synthetic(row.bumps, row.tilt, row.highPassHz);
    request.fs = row.fs;
    request.lowHz = row.lowHz;
    request.highHz = row.highHz;
    request.maxBoostDb = row.maxBoostDb;
    request.filterBoostDb = row.filterBoostDb;
    request.levelDb = row.levelDb;
    request.noBoostBelowHz = row.noBoostBelowHz;
    if (row.keptSlot) {
        const std::size_t kept = std::size_t(row.keptSlot - 1);
        request.fitted[kept] = false;
        request.kept[kept] = Designed(row.keptType, row.fs, row.keptHz, row.keptQ);
    }
    return request;
}

TEST(BiquadFit, ComesWithinFivePercentOfAGlobalOptimiser) {
    for (const FitRow& row : kFitRows) {
        SCOPED_TRACE(row.name);
        const TFitRequest request = RequestOf(row);
        const TFitResult result = FitBiquads(request);
        ASSERT_TRUE(result.ok()) << result.refusal;
        EXPECT_LE(result.after.errorDb, std::max(row.referenceErrorDb * 1.05, row.referenceErrorDb + 0.01));
        EXPECT_LE(result.after.errorDb, result.before.errorDb);

        // The score is the objective of the words the result carries.
        std::vector<TBiquad> chain;
        for (std::size_t i = 0; i < 2; ++i) {
            const TFittedBiquad& b = result.biquads[i];
            chain.push_back(QuantisedBiquadOf(b.biquad.bytes));
            if (!request.fitted[i]) {
                EXPECT_EQ(b.role, TFittedBiquad::TRole::Kept);
                EXPECT_EQ(b.biquad.bytes, request.kept[i]);
                continue;
            }
            if (b.role != TFittedBiquad::TRole::Designed) continue;
            const TDesignRequest& d = b.design;
            const TDesignResult again = DesignBiquad(d);
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again.biquads[0].bytes, b.biquad.bytes);   // straight out of the designer core
            EXPECT_TRUE(d.type == TBiquadType::Peaking || d.type == TBiquadType::LowShelf ||
                        d.type == TBiquadType::HighShelf);
            EXPECT_GE(d.f0, row.lowHz);
            EXPECT_LE(d.f0, row.highHz);
            EXPECT_GE(d.gainDb, kFitMinGainDb);
            EXPECT_LE(d.gainDb, row.filterBoostDb.value_or(row.maxBoostDb));
            if (d.type == TBiquadType::Peaking) {
                EXPECT_GE(d.q, kFitMinQ);
                EXPECT_LE(d.q, kFitMaxQ);
            } else {
                EXPECT_GE(d.slope, kFitMinSlope);
                EXPECT_LE(d.slope, kFitMaxSlope);
            }
        }
        const std::vector<double> eq = ResponseLevelsAt(chain, row.fs, result.grid.frequencies);
        EXPECT_NEAR(ScoreFit(result.grid, eq).errorDb, result.after.errorDb, 1e-9);
        for (std::size_t k = 0; k < eq.size(); ++k)
            EXPECT_LE(eq[k], (result.grid.frequencies[k] < result.grid.noBoostBelowHz ? std::min(row.maxBoostDb, 0.0)
                                                                                      : row.maxBoostDb) +
                                 kFitBoostToleranceDb)
                << result.grid.frequencies[k] << " Hz";
        std::printf("  %-38s before %.4f dB, after %.4f dB (reference %.4f)\n", row.name, result.before.errorDb,
                    result.after.errorDb, row.referenceErrorDb);
    }
}

// A deep, narrow dip that a free fit would fill with some 12 dB of boost: every
// stage of the search, the refinement included, keeps to the 6 dB allowed,
// which two peaks at one frequency would pass.
TEST(BiquadFit, ADeepDipGetsNoMoreThanTheMaximumBoost) {
    TFitRequest request;
    request.measurement = Synthetic({{80, -12, 0.1}}, 0.0);
    request.maxBoostDb = 6.0;
    const TFitResult result = FitBiquads(request);
    ASSERT_TRUE(result.ok()) << result.refusal;
    EXPECT_LE(*std::max_element(result.eqAfter.begin(), result.eqAfter.end()), 6.0 + kFitBoostToleranceDb);
    for (const TFittedBiquad& b : result.biquads) {
        if (b.role == TFittedBiquad::TRole::Designed) {
            EXPECT_LE(b.design.gainDb, 6.0);
        }
    }
    // The limit binds: the fit boosts as far as it may.
    EXPECT_GT(*std::max_element(result.eqAfter.begin(), result.eqAfter.end()), 5.0);
}

// The worked example of the users guide: a room mode at 45 Hz (a resonance
// of Q 5, 10 dB up) on gentle ripple, cut to within 1 dB over 20 to 250 Hz.
TEST(BiquadFit, CutsARoomModeAt45Hz) {
    const TMeasurementRead read = ReadMeasurementFile(TESSAVO_DATA_DIR "/../docs/guide/room-mode-45hz.txt");
    ASSERT_TRUE(read.ok()) << read.error;
    TFitRequest request;
    request.measurement = read.measurement;
    const TFitResult result = FitBiquads(request);
    ASSERT_TRUE(result.ok()) << result.refusal;
    EXPECT_GT(result.before.worstDb, 7.0);
    EXPECT_NEAR(result.before.worstHz, 45.0, 1.0);
    EXPECT_LT(result.after.worstDb, result.before.worstDb / 3.0);
    // The mode is cut by one peaking filter or split between two.
    const auto at45 = std::min_element(result.grid.frequencies.begin(), result.grid.frequencies.end(),
                                       [](double a, double b) { return std::fabs(a - 45.0) < std::fabs(b - 45.0); });
    EXPECT_LT(result.eqAfter[std::size_t(at45 - result.grid.frequencies.begin())], -7.0);
    for (const TFittedBiquad& b : result.biquads) {
        if (b.role == TFittedBiquad::TRole::Designed) {
            EXPECT_EQ(b.design.type, TBiquadType::Peaking);
        }
    }
    std::printf("  %s | %s | before %.2f dB (worst %.2f at %.1f Hz), after %.2f dB (worst %.2f at %.1f Hz)\n",
                result.biquads[0].Description().c_str(), result.biquads[1].Description().c_str(), result.before.errorDb,
                result.before.worstDb, result.before.worstHz, result.after.errorDb, result.after.worstDb,
                result.after.worstHz);
}

TEST(BiquadFit, ATargetIsFollowedAndProgressCanCancel) {
    TFitRequest request;
    request.measurement = Synthetic({}, 0.0);   // flat
    // A house curve 6 dB up in the bass: a low shelf reaches it, once boost
    // is allowed (cuts only would have to lower the rest, which the level
    // holds against).
    request.target = Synthetic({}, 0.0);
    for (std::size_t i = 0; i < request.target->frequencies.size(); ++i)
        request.target->levels[i] = request.target->frequencies[i] < 60 ? 6.0 : 0.0;
    request.maxBoostDb = 6.0;
    const TFitResult result = FitBiquads(request);
    ASSERT_TRUE(result.ok()) << result.refusal;
    EXPECT_LT(result.after.errorDb, result.before.errorDb / 2.0);
    const bool shelf = std::any_of(result.biquads.begin(), result.biquads.end(), [](const TFittedBiquad& b) {
        return b.role == TFittedBiquad::TRole::Designed &&
               (b.design.type == TBiquadType::LowShelf || b.design.type == TBiquadType::HighShelf);
    });
    EXPECT_TRUE(shelf);

    int calls = 0;
    double last = 0.0;
    const TFitResult cancelled = FitBiquads(request, [&](double fraction) {
        EXPECT_GE(fraction, last);
        last = fraction;
        return ++calls < 3;
    });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.ok());
    EXPECT_EQ(calls, 3);
}

}   // namespace

namespace {

const FitRow& Row(std::string_view name) {
    return *std::find_if(std::begin(kFitRows), std::end(kFitRows), [&](const FitRow& r) { return r.name == name; });
}

// Cuts only never fills a dip nor lowers the band to make room for one; a
// roll-off is not boosted unless that is turned off.
TEST(BiquadFit, CutsStayCutsAndARollOffIsNotBoosted) {
    const TFitResult dip = FitBiquads(RequestOf(Row("deep narrow dip, cuts only")));
    ASSERT_TRUE(dip.ok()) << dip.refusal;
    EXPECT_LE(dip.largestBoostDb, kFitBoostToleranceDb);
    EXPECT_GT(dip.levelChangeDb, -0.6);   // the 5 dB bump at 150 Hz is cut, the band's level stays
    const auto near80 = [&](const TFitResult& r) {
        double lowest = 0.0;
        for (std::size_t k = 0; k < r.grid.frequencies.size(); ++k)
            if (std::fabs(std::log2(r.grid.frequencies[k] / 80.0)) < 0.1) lowest = std::min(lowest, r.eqAfter[k]);
        return lowest;
    };
    EXPECT_GT(near80(dip), -1.0);   // nothing chases the null

    const TFitResult sub = FitBiquads(RequestOf(Row("sealed subwoofer rolling off at 32 Hz")));
    ASSERT_TRUE(sub.ok()) << sub.refusal;
    EXPECT_NEAR(sub.grid.rollOffHz, 24.3, 1.0);   // the -6 dB point of the 32 Hz high-pass
    EXPECT_EQ(sub.grid.noBoostBelowHz, sub.grid.rollOffHz);
    for (std::size_t k = 0; k < sub.grid.frequencies.size(); ++k)
        if (sub.grid.frequencies[k] < sub.grid.rollOffHz) {
            EXPECT_LE(sub.eqAfter[k], kFitBoostToleranceDb);
        }

    const TFitResult boosted = FitBiquads(RequestOf(Row("roll-off boosted when allowed")));
    ASSERT_TRUE(boosted.ok()) << boosted.refusal;
    EXPECT_LT(boosted.largestBoostHz, sub.grid.rollOffHz);
    EXPECT_GT(boosted.largestBoostDb, 3.0);
}

// The report's figures on a case small enough to follow: a flat 75 dB
// measurement with a 6 dB bump, cuts only, BQ2 kept as a pass-through.
TEST(BiquadFit, ReportSaysWhatWasFitted) {
    TFitRequest request;
    request.measurement = Synthetic({{100, 6, 0.1}}, 0);
    request.fitted = {true, false};
    request.kept[1] = PassThroughBiquad().bytes;
    TFitResult result = FitBiquads(request);
    ASSERT_TRUE(result.ok()) << result.refusal;
    const std::vector<std::string> lines = FitReportLines(request, result, "line 2: the 0 Hz row is skipped");
    ASSERT_GE(lines.size(), 7u);
    const TDesignRequest& d = result.biquads[0].design;
    char first[160];
    std::snprintf(first, sizeof first, "BQ1: Peaking, f0 %.*f Hz, Q %.2f, gain %.2f dB", d.f0 < 100 ? 1 : 0, d.f0, d.q,
                  d.gainDb);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], "BQ2: kept as it was");
    // L is the band's mean: 75 dB and the bump's share of the 3.6 octaves.
    const double bumpShare = 6.0 * 0.1 * std::sqrt(2.0 * M_PI) / std::log2(250.0 / 20.0);
    EXPECT_NEAR(result.grid.levelDb, 75.0 + bumpShare, 0.02);
    EXPECT_TRUE(lines[2].starts_with("Level 75.") && lines[2].ends_with("(the mean over the band; no roll-off in it)"))
        << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Error before ")) << lines[3];
    EXPECT_NE(lines[3].find("over 175 points, 1/48 octave apart, 20.0 Hz to 247 Hz"), std::string::npos) << lines[3];
    EXPECT_NEAR(result.before.worstDb, 6.0 - bumpShare, 0.05);   // at the bump's top
    EXPECT_NEAR(result.before.worstHz, 100.0, 1.0);
    // Cutting the bump lowers the band's mean by about its share.
    EXPECT_NEAR(result.levelChangeDb, -bumpShare, 0.1);
    EXPECT_LE(result.largestBoostDb, kFitBoostToleranceDb);
    EXPECT_TRUE(lines[5].starts_with("Level change over the band -0.")) << lines[5];
    EXPECT_EQ(lines[6], "Measurement: line 2: the 0 Hz row is skipped");

    // A quantisation warning is passed on as the designer words it.
    result.quantisationWarnings[0] = "quantised to 5.23 words it is 0.2 dB off";
    EXPECT_EQ(FitReportLines(request, result).back(), "BQ1: quantised to 5.23 words it is 0.2 dB off");
}

}   // namespace

namespace {

// The users guide's second worked example: a sealed subwoofer rolling off
// below 32 Hz is not boosted there, though 6 dB of boost are allowed,
// unless the limit below the roll-off is turned off.
TEST(BiquadFit, TheGuidesSubwooferIsNotBoostedBelowItsRollOff) {
    const TMeasurementRead read = ReadMeasurementFile(TESSAVO_DATA_DIR "/../docs/guide/sealed-sub-32hz.txt");
    ASSERT_TRUE(read.ok()) << read.error;
    TFitRequest request;
    request.measurement = read.measurement;
    request.maxBoostDb = 6.0;
    const TFitResult held = FitBiquads(request);
    ASSERT_TRUE(held.ok()) << held.refusal;
    EXPECT_NEAR(held.grid.rollOffHz, 23.4, 0.1);
    EXPECT_LE(held.largestBoostDb, kFitBoostToleranceDb);
    EXPECT_NEAR(held.after.errorDb, 2.30, 0.01);

    request.noBoostBelowHz = 0.0;
    const TFitResult free = FitBiquads(request);
    ASSERT_TRUE(free.ok()) << free.refusal;
    EXPECT_GT(free.largestBoostDb, 5.5);
    EXPECT_LT(free.largestBoostHz, held.grid.rollOffHz);
    EXPECT_LT(free.after.errorDb, held.after.errorDb / 2.0);
}

}   // namespace
