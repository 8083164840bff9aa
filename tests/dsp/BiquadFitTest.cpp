#include "dsp/BiquadFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A measurement with points every 1/24 octave from 10 Hz, printed to three
// decimals as an export would be, and read back by the measurement reader.
struct Bump {
    double centreHz, gainDb, widthOctaves;
};
TMeasurement Synthetic(const std::vector<Bump>& bumps, double tiltDbPerOctave) {
    std::string text = "Freq(Hz) SPL(dB)\n";
    for (int i = 0; i < 184; ++i) {
        const double f = 10.0 * std::pow(2.0, i / 24.0);
        double level = 75.0 + tiltDbPerOctave * std::log2(f / 100.0);
        for (const Bump& b : bumps) {
            const double x = std::log2(f / b.centreHz) / b.widthOctaves;
            level += b.gainDb * std::exp(-0.5 * x * x);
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

    // No EQ: r = 0, 1/16, 2/16; RMS about the mean = sqrt(2/3) / 16.
    TFitScore score = ScoreFit(grid, std::vector<double>{0, 0, 0});
    EXPECT_NEAR(score.errorDb, std::sqrt(2.0 / 3.0) / 16.0, 1e-12);
    EXPECT_NEAR(score.worstDb, 1.0 / 16.0, 1e-12);
    EXPECT_EQ(score.worstHz, grid.frequencies[0]);   // the first of the two equal ends

    // E = 0, 0, -3 with target 0, 1, 0: r = 0, -45/48, -138/48; mean -61/48;
    // deviations 61/48, 16/48, -77/48.
    TFitGrid targeted = grid;
    targeted.target = {0.0, 1.0, 0.0};
    score = ScoreFit(targeted, std::vector<double>{0, 0, -3});
    EXPECT_NEAR(score.errorDb, std::sqrt((61.0 * 61 + 16.0 * 16 + 77.0 * 77) / 3.0) / 48.0, 1e-12);
    EXPECT_NEAR(score.worstDb, 77.0 / 48.0, 1e-12);
    EXPECT_EQ(score.worstHz, grid.frequencies[2]);

    // A level shift does not count: the volume sets it.
    EXPECT_NEAR(ScoreFit(targeted, std::vector<double>{-6, -6, -9}).errorDb, score.errorDb, 1e-12);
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
    EXPECT_EQ(MakeFitGrid(request).frequencies.size(), 175u);   // 20 Hz .. 245.6 Hz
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
         "The band 5 to 250 Hz must lie inside the measurement (10 to 1974.0298565221642 Hz)."},
        {"band outside the target",
         [](TFitRequest& r) {
             r.target = TMeasurement{{30, 40, 50, 60, 70, 80, 90, 100, 200, 300}, std::vector<double>(10, 0.0)};
         },
         "The band 20 to 250 Hz must lie inside the target (30 to 300 Hz)."},
        {"boost negative", [](TFitRequest& r) { r.maxBoostDb = -1; },
         "The maximum boost must lie between 0 and 24 dB."},
        {"boost too high", [](TFitRequest& r) { r.maxBoostDb = 25; },
         "The maximum boost must lie between 0 and 24 dB."},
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
// which holds the same rows); the fit must come within 5 % or 0.05 dB of it.
struct FitRow {
    const char* name;
    double fs, lowHz, highHz, maxBoostDb;
    std::vector<Bump> bumps;
    double tilt;
    int keptSlot;   // 0: both fitted; 1 or 2: that biquad kept
    double keptLowPassHz, keptQ;
    double referenceErrorDb;
};

const FitRow kFitRows[] = {
    // clang-format off
    {"room mode at 45 Hz", 48000, 20, 250, 0, {{45, 10, 0.08}}, 0, 0, 0, 0, 0.2583},
    {"two modes and a dip", 48000, 20, 250, 0, {{38, 8, 0.07}, {110, 6, 0.1}, {70, -3, 0.15}}, 0, 0, 0, 0, 0.7544},
    {"broad bass rise and a mode", 48000, 20, 250, 0, {{30, 6, 0.8}, {160, 5, 0.05}}, -0.5, 0, 0, 0, 0.1924},
    {"dip filled with boost allowed", 48000, 20, 250, 6, {{60, -8, 0.15}, {150, 4, 0.1}}, 0, 0, 0, 0, 0.6461},
    {"kept crossover low-pass in BQ2", 48000, 20, 250, 0, {{52, 9, 0.1}, {90, 4, 0.3}}, 0, 2, 200, 0.7071, 1.6161},
    {"narrow band at 44.1 kHz", 44100, 40, 160, 0, {{70, 7, 0.05}, {85, 5, 0.05}}, 0, 0, 0, 0, 0.4698},
    // clang-format on
};

TEST(BiquadFit, ComesWithinFivePercentOfAGlobalOptimiser) {
    for (const FitRow& row : kFitRows) {
        SCOPED_TRACE(row.name);
        TFitRequest request;
        request.measurement = Synthetic(row.bumps, row.tilt);
        request.fs = row.fs;
        request.lowHz = row.lowHz;
        request.highHz = row.highHz;
        request.maxBoostDb = row.maxBoostDb;
        if (row.keptSlot) {
            const std::size_t kept = std::size_t(row.keptSlot - 1);
            request.fitted[kept] = false;
            request.kept[kept] = Designed(TBiquadType::LowPass, row.fs, row.keptLowPassHz, row.keptQ);
        }
        const TFitResult result = FitBiquads(request);
        ASSERT_TRUE(result.ok()) << result.refusal;
        EXPECT_LE(result.after.errorDb, std::max(row.referenceErrorDb * 1.05, row.referenceErrorDb + 0.05));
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
            EXPECT_LE(d.gainDb, row.maxBoostDb);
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
        EXPECT_LE(*std::max_element(eq.begin(), eq.end()), row.maxBoostDb + kFitBoostToleranceDb);
        std::printf("  %-32s before %.4f dB, after %.4f dB (reference %.4f)\n", row.name, result.before.errorDb,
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
TEST(BiquadFit, CutsARoomModeToWithinOneDecibel) {
    const TMeasurementRead read = ReadMeasurementFile(TESSAVO_DATA_DIR "/../docs/guide/room-mode-45hz.txt");
    ASSERT_TRUE(read.ok()) << read.error;
    TFitRequest request;
    request.measurement = read.measurement;
    const TFitResult result = FitBiquads(request);
    ASSERT_TRUE(result.ok()) << result.refusal;
    EXPECT_GT(result.before.worstDb, 7.0);
    EXPECT_NEAR(result.before.worstHz, 45.0, 1.0);
    EXPECT_LT(result.after.worstDb, 1.0);
    const auto cut = std::find_if(result.biquads.begin(), result.biquads.end(), [](const TFittedBiquad& b) {
        return b.role == TFittedBiquad::TRole::Designed && std::fabs(b.design.f0 - 45.0) < 2.0;
    });
    ASSERT_NE(cut, result.biquads.end());
    EXPECT_EQ(cut->design.type, TBiquadType::Peaking);
    EXPECT_LT(cut->design.gainDb, -8.0);
    std::printf("  %s | %s | before %.2f dB (worst %.2f at %.1f Hz), after %.2f dB (worst %.2f at %.1f Hz)\n",
                result.biquads[0].Description().c_str(), result.biquads[1].Description().c_str(), result.before.errorDb,
                result.before.worstDb, result.before.worstHz, result.after.errorDb, result.after.worstDb,
                result.after.worstHz);
}

TEST(BiquadFit, ATargetIsFollowedAndProgressCanCancel) {
    TFitRequest request;
    request.measurement = Synthetic({}, 0.0);   // flat
    // A house curve 6 dB up in the bass: only a low shelf reaches it, and
    // with cuts only it cuts the rest.
    request.target = Synthetic({}, 0.0);
    for (std::size_t i = 0; i < request.target->frequencies.size(); ++i)
        request.target->levels[i] = request.target->frequencies[i] < 60 ? 6.0 : 0.0;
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
