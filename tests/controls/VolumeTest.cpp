/*
 * Checks how volume and mute settings are turned into text and kept in a register image. Codes run
 * in half-decibel steps downwards from 48, which is 0 dB, so code 60 gives (48 - 60) / 2 = -6. The
 * image tests first load a small map, then store through TVolume and read the bytes back.
 */
#include <gtest/gtest.h>

#include "controls/VolumeUnit.h"
#include "model/ModelTestSupport.h"

TEST(Volume, TextsOfCodes) {
    const std::pair<int, const char*> cases[] = {{0, "24"},  {47, "0.5"},     {48, "0"},     {49, "-0.5"},
                                                 {60, "-6"}, {253, "-102.5"}, {254, "-103"}, {255, "MUTE"}};
    for (auto [code, text] : cases) EXPECT_EQ(TVolume::VolumeText(code), text) << code;
}

TEST(Volume, CodesReadAndStoredThroughTheImage) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#1 07 1\n#2 08 3\n#3 06 1\n"));
    TVolume::StoreVolumeCode(image, 0x07, 255);
    EXPECT_EQ(TVolume::ReadVolumeCode(image, 0x07), 254);                    // the mute code reads as the quietest
    EXPECT_EQ(TVolume::ShownVolumeCode(image, 0x07), TVolume::MuteCode());   // and shows as "MUTE"
    const std::uint8_t wide[] = {0x11, 0x22, 0x33};
    image.SetBytes(0x08, wide, 3);
    // Only the first of the three bytes takes the code; 0x22 and 0x33 behind it must survive.
    TVolume::StoreVolumeCode(image, 0x08, 0x60);
    EXPECT_EQ(BytesOf(image, 0x08), (std::vector<std::uint8_t>{0x60, 0x22, 0x33}));
    EXPECT_EQ(TVolume::ShownVolumeCode(image, 0x08), 0x60);
    EXPECT_EQ(TVolume::ReadVolumeCode(image, 0x0D), 48);   // not in the map: placeholder 0x30

    const std::uint8_t mute = 0xC0;
    image.SetBytes(0x06, &mute, 1);
    // Channel n has bit n - 1: 0xC0 with 0x04 and 0x20 added gives 0xE4, and the two top bits
    // stay.
    TVolume::StoreChannelMute(image, 3, true);
    TVolume::StoreChannelMute(image, 6, true);
    EXPECT_EQ(image.GetBytes(0x06)[0], 0xE4);
    TVolume::StoreChannelMute(image, 6, false);
    EXPECT_EQ(image.GetBytes(0x06)[0], 0xC4);
}

TEST(Volume, MuteStatesFromRegister06) {
    // Entry 0 is true when all six channels are muted, entries 1 to 6 follow bits 0 to 5.
    const std::pair<std::uint8_t, std::array<bool, 7>> cases[] = {
        {0x3F, {true, true, true, true, true, true, true}},
        {0x1F, {false, true, true, true, true, true, false}},
        {0x21, {false, true, false, false, false, false, true}},
        {0xC0, {false, false, false, false, false, false, false}},
    };
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#3 06 1\n"));
    for (const auto& [bits, states] : cases) {
        image.SetBytes(0x06, &bits, 1);
        EXPECT_EQ(TVolume::MuteStates(image), states) << int(bits);
    }
}
