// Fits the two channel-6 biquads to a measured response: the objective a
// user can check by hand, and the search for its global optimum over the
// filter types (off, peaking, low shelf, high shelf) and their values. The
// designs come out of the designer core, so the fitted words are the chip's.
// Shared by the designer window and the command line.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/BiquadDesign.h"
#include "dsp/BiquadResponse.h"
#include "dsp/Measurement.h"

inline constexpr double kFitPointsPerOctave = 48.0;
inline constexpr double kFitMinQ = 0.5, kFitMaxQ = 10.0;
inline constexpr double kFitMinSlope = 0.3, kFitMaxSlope = 1.0;
inline constexpr double kFitMinGainDb = -24.0;
// The largest maximum boost a fit takes.
inline constexpr double kFitBoostLimitDb = 24.0;
// How far the EQ may rise above the maximum boost before it counts as
// above it: a cut quantised to 5.23 words can reach a few thousandths of a
// dB above 0 far from its centre.
inline constexpr double kFitBoostToleranceDb = 0.01;
inline constexpr double kFitDefaultLowHz = 20.0, kFitDefaultHighHz = 250.0;

// How far under the level L the measurement (less the target) must lie for
// the band's low end to count as rolled off.
inline constexpr double kFitRollOffDb = 6.0;

struct TFitRequest {
    TMeasurement measurement;
    // A house curve; flat 0 dB when there is none.
    std::optional<TMeasurement> target;
    double fs = 48000.0;
    double lowHz = kFitDefaultLowHz, highHz = kFitDefaultHighHz;
    // Fitted gains reach from kFitMinGainDb up to this, and the whole EQ
    // (kept biquads included) stays at or below it everywhere on the grid.
    double maxBoostDb = 0.0;
    // The largest gain of one fitted filter; nothing: maxBoostDb.
    std::optional<double> filterBoostDb;
    // The level L the target sits at; nothing: the mean of M - T over the
    // band above the roll-off, before any EQ.
    std::optional<double> levelDb;
    // Below this frequency the EQ boosts nowhere (it stays at or below 0
    // dB), and it stands for the roll-off F; nothing: F as the measurement
    // shows it; 0: no such limit.
    std::optional<double> noBoostBelowHz;
    // Applied to the measurement before anything else.
    TSmoothing smoothing;
    // Which biquads (BQ1, BQ2) are fitted; one that is not is kept as its
    // register bytes stand, and counts in the EQ.
    std::array<bool, 2> fitted{true, true};
    std::array<std::array<std::uint8_t, 20>, 2> kept{};
};

// The fit's frequencies and what is known on them: f_k = lo 2^(k/48) for
// k = 0, 1, ... while f_k <= hi; the (smoothed) measured level M_k and the
// target T_k, both linear in log-frequency between their points. Then the
// roll-off F: scanning up from lo, the first f_k where M_k - T_k reaches
// (rises to) 6 dB under the median of M - T over the band, or under L - 6
// when L is given (lo itself when the band starts above it; 0 when it never
// gets there); a positive noBoostBelowHz given is F instead. The level L
// (given, or the mean of M_k - T_k over f_k >= F), and where the EQ may not
// boost: below noBoostBelowHz (F unless given; 0 nowhere).
struct TFitGrid {
    std::vector<double> frequencies, measured, target;
    double levelDb = 0.0;
    double rollOffHz = 0.0;
    double noBoostBelowHz = 0.0;
};

// Why a request cannot be fitted, in words for the user, or empty. Refuses
// a rate that is not positive, a band that is not inside (0, fs/2) with
// lo < hi, inside the measurement and inside the target, a maximum boost
// outside 0 .. kFitBoostLimitDb, a filter boost outside 0 .. the maximum
// boost, a level that is not finite, a no-boost frequency that is negative
// or not finite, no biquad to fit, an unstable kept biquad.
std::string CheckFitRequest(const TFitRequest& request);
// The grid of a request that CheckFitRequest passed.
TFitGrid MakeFitGrid(const TFitRequest& request);

// The objective: with E_k the EQ's level and r_k = M_k + E_k - T_k - L, the
// error is the RMS of r_k over the band (nothing removed: a broadband cut
// costs what it lowers the level by); the largest deviation is the largest
// |r_k| and where.
struct TFitScore {
    double errorDb = 0.0;
    double worstDb = 0.0;
    double worstHz = 0.0;
};
TFitScore ScoreFit(const TFitGrid& grid, std::span<const double> eqLevels);

// The register words of a biquad that passes its input through: b0 = 1.
TDesignedBiquad PassThroughBiquad();
// The quantised biquad a register holds, its words read exactly.
TBiquad QuantisedBiquadOf(std::span<const std::uint8_t, 20> bytes);

// The register bytes of biquad 1 or 2 from an EQ file's text: its last
// "Q1" or "Q2" line, or "X23" or "X24" line (either case), which must hold
// 20 bytes of one or two hex digits. Nothing, and the reason in error ("no Q2
// or X24 line", "line 4: ..."), otherwise. line, when given, gets that line as it stands (without its CR).
std::optional<std::array<std::uint8_t, 20>> EqFileBiquadBytes(std::string_view text, int biquadNumber,
                                                              std::string& error, std::string* line = nullptr);

struct TFittedBiquad {
    enum class TRole { Off, Designed, Kept };
    TRole role = TRole::Off;
    TDesignRequest design;    // when Designed
    TDesignedBiquad biquad;   // its words; the kept register's, or pass-through
    // "off (pass-through)", the design as DescribeDesign says it, or "kept".
    std::string Description() const;
};

struct TFitResult {
    // Empty when fitted; otherwise why not, and nothing else is set.
    std::string refusal;
    bool cancelled = false;
    std::array<TFittedBiquad, 2> biquads;
    TFitGrid grid;
    // E on the grid with the fitted biquads off (the kept ones only), and
    // with the fit.
    std::vector<double> eqBefore, eqAfter;
    TFitScore before, after;
    // The mean of E over the band with the fit less the mean without: how
    // far the fit moves the band's level (negative: lower).
    double levelChangeDb = 0.0;
    // The highest E on the grid with the fit, and where.
    double largestBoostDb = 0.0;
    double largestBoostHz = 0.0;
    // The designer's quantisation warning of each fitted biquad (empty when
    // it has none).
    std::array<std::string, 2> quantisationWarnings;
    bool ok() const { return refusal.empty() && !cancelled; }
};

// Searches every type for each fitted biquad: a coarse grid over the types
// and their values (f0 in the band, Q kFitMinQ .. kFitMaxQ or S
// kFitMinSlope .. kFitMaxSlope, gain kFitMinGainDb .. maxBoostDb), the best
// partners of the best candidates (several for each), then a local
// refinement from several of the best pairs, first on the exact
// coefficients and then on the quantised words. progress gets the fraction
// done now and then; returning false cancels (cancelled is set).
TFitResult FitBiquads(const TFitRequest& request, const std::function<bool(double)>& progress = {});

// What a fit says, one line each, for the command line, the window and
// Python: each biquad's type, f0, Q or S and gain; the level L and the
// roll-off; the error and the largest deviation before and after; the
// level change; the largest boost; the measurement reader's note and the
// quantisation warnings.
std::vector<std::string> FitReportLines(const TFitRequest& request, const TFitResult& result,
                                        const std::string& measurementNote = {});

// The fit over any frequencies (a chart's whole audio range): the
// measurement less L (as fitted, smoothed), the target, the prediction
// M + E - L with the fit's words, and each biquad's level alone.
struct TFitCurves {
    std::vector<double> measured, target, predicted;
    std::array<std::vector<double>, 2> biquads;
};
TFitCurves FitCurvesAt(const TFitRequest& request, const TFitResult& result, std::span<const double> frequencies);
