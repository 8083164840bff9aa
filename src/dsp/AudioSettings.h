// What the simulated chip's audio path is set to, as plain numbers: where each
// channel takes its signal from, where each PWM output takes its channel
// from, the gains, the mutes and channel 6's filter words. The register
// image is decoded into it in one place (controls/AudioSettingsDecoder); the
// audio model (dsp/ChipAudio) reads nothing else.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The eight serial input slots, SDIN1 left and right to SDIN4 left and right.
inline constexpr int kInputSlots = 8;
inline constexpr int kAudioChannels = 6;
inline constexpr int kPwmOutputs = 6;
// A channel or output that takes no signal (the ZERO source, a field value no
// documented setting gives).
inline constexpr int kNoSource = -1;

// "SDIN1L", "SDIN1R", ... "SDIN4R" for slots 0..7; empty outside.
std::string_view InputSlotName(int slot);
// The slot of a name in any case, with or without a "-" before L or R
// ("SDIN2L", "sdin2-l"); nothing for another text.
std::optional<int> InputSlotFromName(std::string_view name);

struct TAudioSettings {
    // Input slot (0..7) of channel 1..6, or kNoSource.
    std::array<int, kAudioChannels> channelSource{0, 1, 2, 3, 4, 5};
    // Channel (0..5) that PWM output 1..6 carries, or kNoSource.
    std::array<int, kPwmOutputs> outputChannel{0, 1, 2, 3, 4, 5};
    // Gains in dB; a muted volume (the MUTE code) passes nothing whatever
    // its dB.
    double masterDb = 0.0;
    bool masterMuted = false;
    std::array<double, kAudioChannels> channelDb{};
    std::array<bool, kAudioChannels> channelMuted{};   // the MUTE code
    std::array<bool, kAudioChannels> softMuted{};      // the soft-mute bits
    // Channel 6's biquads as 5.23 words, b0 b1 b2 a1 a2 (a1 and a2 add the
    // delayed outputs), in series, first biquad first.
    std::array<std::array<std::int32_t, 5>, 2> biquadWords{{{1 << 23, 0, 0, 0, 0}, {1 << 23, 0, 0, 0, 0}}};
    // The gain compensation of the first biquad: when on, its input is
    // scaled by the 3.23 word of 1/G.
    bool gainCompensation = false;
    std::int32_t inverseGainWord = 1 << 23;
    std::int32_t gainScaleWord = 1 << 23;   // held, applied to no signal (see ChipAudio.h)

    bool operator==(const TAudioSettings&) const = default;
};
