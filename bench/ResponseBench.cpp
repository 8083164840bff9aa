// "Graph Both BiQuads" at 192 kHz, the heaviest graph: two biquads over
// 96,000 points, their product and the levels, first the straightforward
// way and then the fast way, and the chart's set-and-replot of the result.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QApplication>

#include <qcustomplot.h>

#include "controls/forms/ResponseChart.h"
#include "dsp/BiquadResponse.h"
#include "model/ConfigDataUnit.h"

namespace {

constexpr double kFs = 192000.0;

std::array<TBiquad, 2> RoomCorrection() {
    TConfigDataUnit image;
    image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr");
    image.SendConfigFile(TESSAVO_DATA_DIR "/ROOMCUT.EQ2740");
    return {BiquadFromRegisterBytes(std::span<const std::uint8_t, 20>(image.GetBytes(0x23), 20)),
            BiquadFromRegisterBytes(std::span<const std::uint8_t, 20>(image.GetBytes(0x24), 20))};
}

void BM_GraphBothLevels_Straightforward(benchmark::State& state) {
    const auto biquads = RoomCorrection();
    const int n = GridPointCount(kFs);
    for (auto _ : state) benchmark::DoNotOptimize(ReferenceLevels(biquads, n, kFs));
}
BENCHMARK(BM_GraphBothLevels_Straightforward)->Unit(benchmark::kMillisecond);

void BM_GraphBothLevels_Fast(benchmark::State& state) {
    const auto biquads = RoomCorrection();
    const int n = GridPointCount(kFs);
    for (auto _ : state) benchmark::DoNotOptimize(ResponseLevels(biquads, n, kFs));
}
BENCHMARK(BM_GraphBothLevels_Fast)->Unit(benchmark::kMillisecond);

// A chart the size it has on its panel, shown and painted at once on every
// replot, so each iteration ends with the picture on the (offscreen) screen.
struct ShownChart {
    ShownChart() {
        chart.resize(560, 260);
        chart.show();
        chart.EQChart->setPlottingHint(QCP::phImmediateRefresh, true);
        QApplication::processEvents();
    }
    TResponseChart chart;
};

void BM_ChartSetAndReplot(benchmark::State& state) {
    const auto biquads = RoomCorrection();
    const int n = GridPointCount(kFs);
    const std::vector<double> frequencies = FrequencyGrid(n);
    const std::vector<double> levels = ResponseLevels(biquads, n, kFs);
    ShownChart shown;
    for (auto _ : state) shown.chart.ShowLevels(frequencies, levels);
}
BENCHMARK(BM_ChartSetAndReplot)->Unit(benchmark::kMillisecond);

// From the coefficients to the painted chart, as the button handler does it.
template <bool Fast>
void BM_GraphBothToPaintedChart(benchmark::State& state) {
    const auto biquads = RoomCorrection();
    ShownChart shown;
    for (auto _ : state) {
        const int n = GridPointCount(kFs);
        const std::vector<double> frequencies = FrequencyGrid(n);
        const std::vector<double> levels = Fast ? ResponseLevels(biquads, n, kFs) : ReferenceLevels(biquads, n, kFs);
        shown.chart.SetFrequencyMaximum(kFs / 2);
        shown.chart.ShowLevels(frequencies, levels);
    }
}
BENCHMARK(BM_GraphBothToPaintedChart<false>)
    ->Name("BM_GraphBothToPaintedChart_Straightforward")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphBothToPaintedChart<true>)->Name("BM_GraphBothToPaintedChart_Fast")->Unit(benchmark::kMillisecond);

}   // namespace
