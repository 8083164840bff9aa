// What the chip description costs: reading it (once at start-up, and once
// more for the built-in copy the simulated board and the saved-register list
// use) against reading the register map, the start-up's other text file;
// and the Meaning column's text for every register of the shipped map.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterMeaning.h"

namespace {

void BM_ReadChipDescription(benchmark::State& state) {
    const std::string_view text = BuiltInChipDescriptionText();
    for (auto _ : state) {
        TDescriptionRead read = ReadChipDescription(text, kChipDescriptionFile);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadChipDescription);

// The reference: the register map file read into an image.
void BM_LoadAddressMap(benchmark::State& state) {
    std::ifstream in(TESSAVO_DATA_DIR "/QXA2740.addr", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (auto _ : state) {
        TConfigDataUnit image;
        std::istringstream map(text);
        image.LoadAddressMapStream(map);
        benchmark::DoNotOptimize(image.GetByteCountOf(0x23));
    }
}
BENCHMARK(BM_LoadAddressMap);

// Every register's meaning with its power-up bytes and the chip's, as one
// repaint of the whole Register Map table asks for them.
void BM_RegisterMeanings(benchmark::State& state) {
    const TChipDescription& description = BuiltInChipDescription();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const TRegisterDescription& reg : description.registers)
            length += RegisterMeaningText(reg, reg.powerUp, &reg.powerUp).size();
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_RegisterMeanings);

}   // namespace
