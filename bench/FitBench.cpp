// One fit of both channel-6 biquads to a measurement with points every 1/48
// octave, over the 20 to 250 Hz band at 48 kHz (the designer window's and
// tessavo-cli's default) and over wider bands up to 20 Hz to 20 kHz,
// against one evaluation of the objective: the levels of two quantised
// biquads on the fit's grid and the error. And the refit of a six-filter
// file onto the two biquads, which is one whole-band fit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dsp/BiquadFit.h"
#include "dsp/FilterFile.h"

namespace {

// Two room modes, a dip and a gentle tilt, 10 Hz to 1280 Hz (or 20480 Hz).
TMeasurement Room(int octaves = 7) {
    std::string text = "Freq(Hz) SPL(dB)\n";
    for (int i = 0; i <= 48 * octaves; ++i) {
        const double f = 10.0 * std::exp2(i / 48.0);
        const auto bump = [f](double centre, double gain, double width) {
            const double x = std::log2(f / centre) / width;
            return gain * std::exp(-0.5 * x * x);
        };
        const double level = 80.0 - 0.5 * std::log2(f / 100.0) + bump(38, 8, 0.07) + bump(110, 6, 0.1) +
                             bump(70, -3, 0.15);
        char line[64];
        std::snprintf(line, sizeof line, "%.3f %.3f\n", f, level);
        text += line;
    }
    return ParseMeasurement(text).measurement;
}

void BM_Fit_BothBiquads(benchmark::State& state) {
    TFitRequest request;
    request.measurement = Room();
    for (auto _ : state) {
        const TFitResult result = FitBiquads(request);
        benchmark::DoNotOptimize(result.after.errorDb);
    }
}
BENCHMARK(BM_Fit_BothBiquads)->Unit(benchmark::kMillisecond);

// The band from 20 Hz up to the argument: the cost should grow no faster
// than the band's octaves.
void BM_Fit_Band(benchmark::State& state) {
    TFitRequest request;
    request.measurement = Room(11);
    request.highHz = double(state.range(0));
    for (auto _ : state) {
        const TFitResult result = FitBiquads(request);
        benchmark::DoNotOptimize(result.after.errorDb);
    }
}
BENCHMARK(BM_Fit_Band)->Arg(250)->Arg(2000)->Arg(16000)->Arg(20000)->Unit(benchmark::kMillisecond);

// With a roll-off and boost allowed: the cap below the roll-off is on.
void BM_Fit_RollOffWithBoost(benchmark::State& state) {
    TFitRequest request;
    request.measurement = Room();
    for (std::size_t k = 0; k < request.measurement.frequencies.size(); ++k) {
        const double x = request.measurement.frequencies[k] / 32.0;
        request.measurement.levels[k] += 10.0 * std::log10(x * x * x * x / ((1 - x * x) * (1 - x * x) + 2 * x * x));
    }
    request.maxBoostDb = 6.0;
    for (auto _ : state) {
        const TFitResult result = FitBiquads(request);
        benchmark::DoNotOptimize(result.after.errorDb);
    }
}
BENCHMARK(BM_Fit_RollOffWithBoost)->Unit(benchmark::kMillisecond);

void BM_Fit_ImportSixFilters(benchmark::State& state) {
    const TFilterFileRead read = ParseFilterFile(
        "Filter 1: ON PK Fc 40 Hz Gain -6 dB Q 6\nFilter 2: ON PK Fc 42 Hz Gain -2 dB Q 4\n"
        "Filter 3: ON PK Fc 3000 Hz Gain -0.5 dB Q 1\nFilter 4: ON PK Fc 5000 Hz Gain -0.3 dB Q 2\n"
        "Filter 5: ON PK Fc 8000 Hz Gain -0.2 dB Q 1\nFilter 6: ON PK Fc 12000 Hz Gain -0.2 dB Q 1\n");
    for (auto _ : state) {
        const TFilterImport imported = ImportFilters(read, 48000.0);
        benchmark::DoNotOptimize(imported.refitErrorDb);
    }
}
BENCHMARK(BM_Fit_ImportSixFilters)->Unit(benchmark::kMillisecond);

void BM_Fit_OneEvaluation(benchmark::State& state) {
    TFitRequest request;
    request.measurement = Room();
    const TFitGrid grid = MakeFitGrid(request);
    double gain = -6.0;
    for (auto _ : state) {
        gain = gain < -12.0 ? -6.0 : gain - 0.01;   // a new design each time
        const TDesignResult a = DesignBiquad({TBiquadType::Peaking, 48000.0, 38.0, 5.0, 1.0, gain});
        const TDesignResult b = DesignBiquad({TBiquadType::LowShelf, 48000.0, 110.0, 0.7071, 0.8, gain});
        const TBiquad chain[] = {a.biquads[0].QuantisedBiquad(), b.biquads[0].QuantisedBiquad()};
        benchmark::DoNotOptimize(ScoreFit(grid, ResponseLevelsAt(chain, 48000.0, grid.frequencies)).errorDb);
    }
}
BENCHMARK(BM_Fit_OneEvaluation)->Unit(benchmark::kMicrosecond);

}   // namespace
