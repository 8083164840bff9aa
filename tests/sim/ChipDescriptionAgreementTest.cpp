// The chip told three ways must be one chip: the register map the image
// is laid out by, the shipped description (and the copy built in), and the
// simulated board's table made from it.
#include <gtest/gtest.h>

#include <string>

#include "link/sim/SimulatedBoard.h"
#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"

TEST(ChipDescriptionAgreement, MapDescriptionAndBoardDescribeOneChip) {
    TConfigDataUnit image;
    ASSERT_TRUE(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
    const TDescriptionRead shipped = ReadChipDescriptionFile(TESSAVO_DATA_DIR "/QXA2740.yaml");
    ASSERT_TRUE(shipped.description) << shipped.error;
    const TChipDescription& description = *shipped.description;
    EXPECT_EQ(description.chip, "QXA2740");

    // Every map entry is described with the map's width and name, and the
    // description holds nothing the map lacks.
    std::size_t mapped = 0;
    for (std::int32_t i = 0; i < 256; ++i) {
        const std::int32_t s = image.GetSubAddress(i);
        if (s == -1) continue;
        ++mapped;
        SCOPED_TRACE(s);
        const TRegisterDescription* reg = description.Find(static_cast<std::uint8_t>(s));
        ASSERT_NE(reg, nullptr) << "a map register the description lacks";
        EXPECT_EQ(reg->width, image.GetByteCount(i));
        EXPECT_EQ("!" + reg->name, image.GetNameAt(i));
    }
    EXPECT_EQ(mapped, description.registers.size());

    // The board is the built-in description, and that is the shipped file.
    const auto& board = Qxa2740Registers();
    ASSERT_EQ(board.size(), description.registers.size());
    ASSERT_EQ(BuiltInChipDescription().registers.size(), description.registers.size());
    for (std::size_t k = 0; k < board.size(); ++k) {
        const TRegisterDescription& reg = description.registers[k];
        const TRegisterDescription& builtIn = BuiltInChipDescription().registers[k];
        SCOPED_TRACE(int(reg.subAddress));
        EXPECT_EQ(board[k].subAddress, reg.subAddress);
        EXPECT_EQ(board[k].byteCount, reg.width);
        EXPECT_EQ(board[k].resetValue, reg.powerUp);
        EXPECT_EQ(board[k].readOnly, reg.readOnly);
        EXPECT_EQ(std::string(board[k].name), "!" + reg.name);
        EXPECT_EQ(builtIn.subAddress, reg.subAddress);
        EXPECT_EQ(builtIn.powerUp, reg.powerUp);
        EXPECT_EQ(builtIn.saved, reg.saved);
        EXPECT_EQ(builtIn.fields.size(), reg.fields.size());
        EXPECT_EQ(TConfigDataUnit::IsSavedRegister(reg.subAddress), reg.saved);
        // A register no panel knows still shows something.
        EXPECT_FALSE(reg.fields.empty());
    }
}
