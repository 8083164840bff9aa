// A register's bytes in words for the Register Map and Bus Capture, and the
// comparison's CSV with the meanings per register and per field.
#include <gtest/gtest.h>

#include <sstream>

#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"
#include "model/ModelTestSupport.h"
#include "model/RegisterComparison.h"
#include "model/RegisterMeaning.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pass only a sub-address that the built-in description holds. The result refers to the
// description's own entry, so nothing is copied.
const TRegisterDescription& Reg(std::uint8_t sub) {
    const TRegisterDescription* reg = BuiltInChipDescription().Find(sub);
    EXPECT_NE(reg, nullptr);
    return *reg;
}

}   // namespace

TEST(RegisterMeaning, ImageMeaningWithTheChipsWhereItDiffers) {
    const Bytes image = {0x48}, chip = {0x3C};
    EXPECT_EQ(RegisterMeaningText(Reg(0x08), image, nullptr), "-12 dB");
    EXPECT_EQ(RegisterMeaningText(Reg(0x08), image, &chip), "-12 dB (chip -6 dB)");
    // A chip reading equal to the image adds no chip part, just as when there is no reading.
    EXPECT_EQ(RegisterMeaningText(Reg(0x08), image, &image), "-12 dB");
    const Bytes clock = {0x6C};
    EXPECT_EQ(RegisterMeaningText(Reg(0x00), clock, nullptr), "sample_rate 48k, mclk_ratio 256 * fs");
    const Bytes clockOnChip = {0xAC};
    // 0x6C and 0xAC differ in bits 7 and 6 alone, so sample_rate changes and mclk_ratio is left
    // out of the chip part.
    EXPECT_EQ(RegisterMeaningText(Reg(0x00), clock, &clockOnChip),
              "sample_rate 48k, mclk_ratio 256 * fs (chip sample_rate 96k)");
    // A single field that is only part of its register is named.
    EXPECT_EQ(RegisterMeaningText(Reg(0x0E), Bytes{0x50, 0, 0, 0}, nullptr), "gain_compensation on");

    const Bytes muxChip = {0, 1, 0x63, 0x45};
    // Bytes form a word with the most significant first, so bits 15-12 are the high nibble of byte
    // 2: 0x23 gives 2 and 0x63 gives 6.
    const TFieldRowText row = FieldRowText(Reg(0x20).fields[2], Bytes{0, 1, 0x23, 0x45}, &muxChip);
    EXPECT_EQ(row.name, "ch3_source");
    EXPECT_EQ(row.bits, "15-12");
    EXPECT_EQ(row.image, "2");
    EXPECT_EQ(row.chip, "6");
    EXPECT_TRUE(row.differs);
    EXPECT_EQ(row.meaning, "SDIN2-L (chip ZERO)");
    const TFieldRowText unread = FieldRowText(Reg(0x20).fields[0], Bytes{0, 1, 0x23, 0x45}, nullptr);
    EXPECT_EQ(unread.chip, "");
    // Without a chip reading there is nothing to compare, so the row must not count as different.
    EXPECT_FALSE(unread.differs);
}

TEST(RegisterMeaning, FieldAndValueNamesMatchTheFilterText) {
    EXPECT_TRUE(FieldsMatch(Reg(0x07), "volume"));
    EXPECT_TRUE(FieldsMatch(Reg(0x04), "i2s"));
    EXPECT_TRUE(FieldsMatch(Reg(0x20), "sdin3"));
    EXPECT_FALSE(FieldsMatch(Reg(0x20), "i2s"));
    // An empty filter matches no field, rather than all of them.
    EXPECT_FALSE(FieldsMatch(Reg(0x07), ""));
}

TEST(RegisterMeaning, CsvCarriesTheMeaningPerRegisterAndPerField) {
    TConfigDataUnit image;
    ASSERT_TRUE(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
    const std::uint8_t volume = 0x48;
    image.SetBytes(0x08, &volume, 1);
    RecordingBus bus;   // every byte read is the sub-address: 0x08 reads 08
    TRegisterComparison compare(image);
    compare.ReadChip(bus, 0x36);
    // Rows are found by sub-address because their position depends on the map.
    std::size_t row08 = 0;
    for (std::size_t i = 0; i < compare.Rows().size(); ++i)
        if (compare.Rows()[i].subAddress == 0x08) row08 = i;
    std::ostringstream out;
    compare.WriteCsv(out, {row08}, &BuiltInChipDescription());
    // The register's line leaves field and bits empty and gives bytes in hex; the field's line
    // gives the same values in decimal, 0x48 as 72 and 0x08 as 8.
    EXPECT_EQ(out.str(),
              "sub_address,name,image_bytes,chip_bytes,field,bits,meaning\r\n"
              "0x08,Channel 1 Volume,48,08,,,-12 dB (chip 20 dB)\r\n"
              "0x08,Channel 1 Volume,72,8,volume,7-0,-12 dB (chip 20 dB)\r\n");
}
