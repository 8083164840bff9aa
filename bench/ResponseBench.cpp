// "Graph Both BiQuads" at 192 kHz, the heaviest graph: two biquads over
// 96,000 points, their product and the levels, first the straightforward
// way and then the fast way, and the chart's set-and-replot of the result.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "controls/BiquadResponse.h"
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

}  // namespace
