// The audio model's speed against real time: six channels at 48 kHz, eight
// input slots in, channel 6 with a narrow low cut in its first biquad and a
// shelf in its second, in the blocks the file render uses. The counter
// "realtime" is seconds of audio per second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/BiquadDesign.h"
#include "dsp/ChipAudio.h"

namespace {

constexpr double kFs = 48000.0;
constexpr std::size_t kBlock = 4096;

TAudioSettings Settings() {
    TAudioSettings s;
    s.channelDb = {-6.0, -6.0, 0.0, 0.0, -3.0, 0.0};
    TDesignRequest request;
    request.fs = kFs;
    request.f0 = 45.0;
    request.q = 5.0;
    request.gainDb = -9.0;
    s.biquadWords[0] = DesignBiquad(request).biquads.at(0).words;
    request.type = TBiquadType::HighShelf;
    request.f0 = 4000.0;
    request.gainDb = 3.0;
    s.biquadWords[1] = DesignBiquad(request).biquads.at(0).words;
    s.gainCompensation = true;
    return s;
}

void Render(benchmark::State& state, bool reference) {
    TAudioArithmetic arithmetic;
    arithmetic.reference = reference;
    TChipAudio chip(kFs, arithmetic);
    chip.SetSettings(Settings());
    std::vector<float> in(kBlock * kInputSlots);
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = static_cast<float>(
            0.3 * std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(k / kInputSlots) / kFs + k));
    std::vector<float> out(kBlock * kPwmOutputs);
    const TInputMap map = DefaultInputMap(kInputSlots);
    for (auto _ : state) {
        chip.Process(in, kInputSlots, map, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(kBlock) / kFs,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderSixChannels48k_Chip(benchmark::State& state) { Render(state, false); }
void BM_RenderSixChannels48k_Reference(benchmark::State& state) { Render(state, true); }

}   // namespace

BENCHMARK(BM_RenderSixChannels48k_Chip);
BENCHMARK(BM_RenderSixChannels48k_Reference);
BENCHMARK_MAIN();
