// Whole-image operations on the simulated board: what start-up, RESET and
// File > Load cost in the tool itself, apart from any real bus time.
#include <benchmark/benchmark.h>

#include <memory>

#include "link/I2cunit.h"
#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterComparison.h"

namespace {

struct Rig {
    Rig() {
        link.Construct(std::make_unique<TSimulatedBoard>());
        link.ConnectUsb();
        image.SetBus(&link);
        image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr");
    }
    TI2CLink link;
    TConfigDataUnit image;
};

void BM_LoadAddressMap(benchmark::State& state) {
    for (auto _ : state) {
        TConfigDataUnit image;
        benchmark::DoNotOptimize(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
    }
}
BENCHMARK(BM_LoadAddressMap);

void BM_ReadAllRegisters(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.image.ReadRegisterRange(0x00, 0xFF);
        static_cast<TSimulatedBoard*>(rig.link.Transport())->ClearTransactions();
    }
}
BENCHMARK(BM_ReadAllRegisters);

void BM_SendInitConfigFile(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.image.SendConfigFile(TESSAVO_DATA_DIR "/QXA2740Init.cfg");
        static_cast<TSimulatedBoard*>(rig.link.Transport())->ClearTransactions();
    }
}
BENCHMARK(BM_SendInitConfigFile);

// One Register Map watch pass: every register of the shipped map read beside the image.
void BM_RegisterMapPass(benchmark::State& state) {
    Rig rig;
    TRegisterComparison compare(rig.image);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare.ReadChip(rig.link, 0x36));
        static_cast<TSimulatedBoard*>(rig.link.Transport())->ClearTransactions();
    }
}
BENCHMARK(BM_RegisterMapPass);

// What a keystroke in the Register Map's filter costs before the table repaints.
void BM_RegisterMapFilter(benchmark::State& state) {
    Rig rig;
    TRegisterComparison compare(rig.image);
    compare.ReadChip(rig.link, 0x36);
    for (auto _ : state) {
        const TRegisterFilter filter = TRegisterFilter::Parse("volume", false);
        int shown = 0;
        for (std::size_t i = 0; i < compare.Rows().size(); ++i) shown += compare.Shows(filter, i) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(compare.DifferenceCount());
    }
}
BENCHMARK(BM_RegisterMapFilter);

}   // namespace
