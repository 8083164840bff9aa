// The QXA2740's register table: every sub-address the chip decodes, its
// width and its power-up value, made from the chip description as the build
// took it (data/QXA2740.yaml). data/QXA2740.addr lists the same registers
// with the same widths and names; the sim tests hold the three together.
#include <string>

#include "link/sim/SimulatedBoard.h"
#include "model/ChipDescription.h"

namespace {

// The board's names carry the map's leading "!"; the description's do not.
std::vector<TChipRegister> BuildTable(std::vector<std::string>& nameStore) {
    const TChipDescription& description = BuiltInChipDescription();
    std::vector<TChipRegister> table;
    nameStore.clear();
    nameStore.reserve(description.registers.size());
    for (const TRegisterDescription& r : description.registers) {
        nameStore.push_back("!" + r.name);
        table.push_back(
            TChipRegister{r.subAddress, static_cast<std::uint8_t>(r.width), r.powerUp, nullptr, r.readOnly});
    }
    // The names are final only once the store stops growing.
    for (std::size_t i = 0; i < table.size(); ++i) table[i].name = nameStore[i].c_str();
    return table;
}

}   // namespace

const std::vector<TChipRegister>& Qxa2740Registers() {
    static std::vector<std::string> names;
    static const std::vector<TChipRegister> table = BuildTable(names);
    return table;
}
