// Controller for the master and channel volumes and soft mute. Keeps no
// register state of its own: the register image and the controls are the
// only state.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/Conversions.h"

class TConfigDataUnit;

class TVolume {
public:
    static constexpr std::int32_t kMuteRegister = 0x06;
    static constexpr std::int32_t kMasterRegister = 0x07;
    static constexpr int kZeroDbCode = 48;
    // The volume register of strip 0 (master) to 6 (channel 6): 0x07 + strip.
    static constexpr std::int32_t RegisterOf(int strip) { return kMasterRegister + strip; }

    static constexpr int MaxVolumeCode() { return 254; }
    static constexpr int MuteCode() { return MaxVolumeCode() + 1; }
    static int ClampVolumeCode(int value);
    // The register's first byte limited to 0..254: a stored 255 reads as 254,
    // and a register the map lacks (placeholder 0x30) as 48.
    static int ReadVolumeCode(const TConfigDataUnit& image, std::int32_t subAddress);
    // The code the labels show for a register: MuteCode() while it holds 255
    // ("MUTE" wherever the register holds it, though its track bar stands at
    // 254), otherwise ReadVolumeCode.
    static int ShownVolumeCode(const TConfigDataUnit& image, std::int32_t subAddress);
    // Stores the code as the register's first byte; a register the map makes
    // longer keeps its other bytes. No transfer.
    static void StoreVolumeCode(TConfigDataUnit& image, std::int32_t subAddress, int code);
    // The dB text of a code: 24 - 0.5 * code as the shortest decimal ("24",
    // "0.5", "-102.5"), or "MUTE" above 254.
    static std::string VolumeText(int code);
    // The gain of a code 0..254 in dB, 24 - 0.5 * code; the audio model and
    // the labels share it. A code above 254 is MUTE (no dB).
    static constexpr double VolumeDb(int code) { return VolumeCodeDb(code); }

    // Sets or clears channel n's (1..6) soft-mute bit of 0x06; bits 6 and 7
    // and the other channels' bits are kept. No transfer.
    static void StoreChannelMute(TConfigDataUnit& image, int channel, bool muted);
    // The mute boxes from 0x06: [0] master (all six muted), [n] channel n.
    static std::array<bool, 7> MuteStates(const TConfigDataUnit& image);

    TVolume();
    ~TVolume();
    TVolume(const TVolume&) = delete;
    TVolume& operator=(const TVolume&) = delete;
};
