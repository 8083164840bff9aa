/*
 * Converts between the image's volume and mute registers and the values the controls show, keeping
 * code 255 (mute) apart from the levels 0 to 254.
 */
#include "controls/VolumeUnit.h"

#include <algorithm>

#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"

TVolume::TVolume() = default;
TVolume::~TVolume() = default;

int TVolume::ClampVolumeCode(int value) { return std::clamp(value, 0, MaxVolumeCode()); }

int TVolume::ReadVolumeCode(const TConfigDataUnit& image, std::int32_t subAddress) {
    return ClampVolumeCode(image.GetBytes(subAddress)[0]);
}

int TVolume::ShownVolumeCode(const TConfigDataUnit& image, std::int32_t subAddress) {
    return image.GetBytes(subAddress)[0] > MaxVolumeCode() ? MuteCode() : ReadVolumeCode(image, subAddress);
}

void TVolume::StoreVolumeCode(TConfigDataUnit& image, std::int32_t subAddress, int code) {
    // Only the low eight bits survive the cast, so code must be 0 to 255; 256 would store 0, the
    // loudest level.
    const auto byte = static_cast<std::uint8_t>(code);
    image.SetBytes(subAddress, &byte, 1);
}

std::string TVolume::VolumeText(int code) { return VolumeCodeText(code); }

void TVolume::StoreChannelMute(TConfigDataUnit& image, int channel, bool muted) {
    const std::uint32_t mask = 1u << (channel - 1);
    image.UpdateWordBits(kMuteRegister, 1, mask, muted ? mask : 0);
}

std::array<bool, 7> TVolume::MuteStates(const TConfigDataUnit& image) {
    const std::uint8_t bits = image.GetBytes(kMuteRegister)[0];
    std::array<bool, 7> states{};
    // Master starts true and falls with the first unmuted channel: 0x3F shows it checked, 0x3E
    // does not, because channel 1 is on.
    states[0] = true;
    for (int n = 1; n <= 6; ++n) {
        states[n] = (bits >> (n - 1)) & 1;
        states[0] = states[0] && states[n];
    }
    return states;
}
