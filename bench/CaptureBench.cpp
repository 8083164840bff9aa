// What the capture layer costs on a whole-chip read (0x00 to 0xFE) on the
// simulated board: without the layer, with the layer switched off (the
// Bus Capture window closed), and recording.
#include <benchmark/benchmark.h>

#include <memory>

#include "link/I2cunit.h"
#include "link/capture/RecordingTransport.h"
#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"

namespace {

enum class Layer { None, Off, Recording };

void BM_ReadAllRegistersCapture(benchmark::State& state) {
    const auto layer = static_cast<Layer>(state.range(0));
    auto owned = std::make_unique<TSimulatedBoard>();
    TSimulatedBoard* board = owned.get();
    TRecordingTransport* capture = nullptr;
    TI2CLink link;
    if (layer == Layer::None) {
        link.Construct(std::move(owned));
    } else {
        auto recording = std::make_unique<TRecordingTransport>(std::move(owned));
        capture = recording.get();
        capture->SetEnabled(layer == Layer::Recording);
        link.Construct(std::move(recording));
    }
    link.ConnectUsb();
    TConfigDataUnit image;
    image.SetBus(&link);
    image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr");
    for (auto _ : state) {
        image.ReadRegisterRange(0x00, 0xFE);
        board->ClearTransactions();
    }
    if (capture) state.counters["records"] = static_cast<double>(capture->Records().Size());
}
BENCHMARK(BM_ReadAllRegistersCapture)
    ->ArgName("layer")
    ->Arg(static_cast<int>(Layer::None))
    ->Arg(static_cast<int>(Layer::Off))
    ->Arg(static_cast<int>(Layer::Recording));

}   // namespace
