// The floor for tessavo-cli dump: every register of the simulated board read
// with plain transport calls and printed as hex bytes, the way a generic
// I2C dump tool would, with no map, image, link or file format.
#include <cstdio>
#include <string>
#include <vector>

#include "link/sim/SimulatedBoard.h"

int main() {
    TSimulatedBoard board;
    for (const TChipRegister& r : Qxa2740Registers()) {
        if (r.subAddress > 0xFE) break;
        std::vector<std::uint8_t> data(r.byteCount, 0);
        std::int32_t status = 0;
        if (board.ReadI2C(TSimulatedBoard::kChipAddress7, r.subAddress, r.byteCount, data, status) < 0) return 3;
        std::printf("%02x:", r.subAddress);
        for (std::uint8_t b : data) std::printf(" %02x", b);
        std::printf("\n");
    }
    return 0;
}
