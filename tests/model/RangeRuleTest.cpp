/*
 * Checks which sub-addresses ForEachInRange visits: the first in any case, then upwards to the
 * last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/ConfigDataUnit.h"

namespace {
std::vector<unsigned> Range(std::uint8_t first, std::uint8_t last) {
    std::vector<unsigned> out;
    ForEachInRange(first, last, [&](std::uint8_t s) { out.push_back(s); });
    return out;
}
}   // namespace

TEST(RangeRule, FirstAlwaysNeverPastFE) {
    EXPECT_EQ(Range(0x20, 0x10), std::vector<unsigned>{0x20});
    EXPECT_EQ(Range(0xFF, 0xFF), std::vector<unsigned>{0xFF});
    EXPECT_EQ(Range(0x00, 0x02), (std::vector<unsigned>{0, 1, 2}));
    // 0x00 to 0xFE makes 255 values, one short of all 256.
    auto all = Range(0x00, 0xFF);
    ASSERT_EQ(all.size(), 255u);
    EXPECT_EQ(all.back(), 0xFEu);
}
