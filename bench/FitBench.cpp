// One fit of both channel-6 biquads to a measurement with points every 1/48
// octave, over the 20 to 250 Hz band at 48 kHz (the designer window's and
// tessavo-cli's default), against one evaluation of the objective: the
// levels of two quantised biquads on the fit's grid and the error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dsp/BiquadFit.h"

namespace {

// Two room modes, a dip and a gentle tilt, 10 Hz to 1 kHz.
TMeasurement Room() {
    std::string text = "Freq(Hz) SPL(dB)\n";
    for (int i = 0; i <= 48 * 7; ++i) {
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
