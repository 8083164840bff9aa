// The simulated chip's audio path: eight input slots through the input
// multiplexer to six channels, channel and master volume with soft mute,
// channel 6's gain compensation and two biquads, the output multiplexer, six
// PWM outputs. Computed from TAudioSettings alone, block by block.
//
// What the registers document, the model follows exactly: the volume codes'
// dB (24 - 0.5 code) and MUTE, the multiplexer tables, the 5.23 biquad words
// and the 3.23 inverse gain. What the chip's internals would decide and no
// register documents is a named parameter of TAudioArithmetic with the
// default a processor of this class uses; the reference mode replaces all of
// it by 64-bit floating point.
//
// Order of one channel: source slot -> channel volume -> master volume (each a
// multiplication by its ramped gain; the soft-mute bit ramps the channel's
// gain to 0) -> (channel 6 only) 1/G when the gain compensation is on ->
// biquad 1 -> biquad 2 -> output multiplexer -> the output word.
//
// The gain scale word (0x28) is held but reaches no signal: its use inside
// the chip is not documented, and 1/G alone is what compensates a biquad's
// boost of G.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dsp/AudioSettings.h"

struct TAudioArithmetic {
    // 64-bit floating point throughout: gains exactly 10^(dB/20), the words'
    // exact values, no rounding, no saturation (outputs may pass +-1).
    bool reference = false;
    // Serial input samples are rounded to this many bits (two's complement).
    int inputBits = 24;
    // Width of the data path, 23 of them fraction bits: 28 bits is 5.23,
    // values from -16 to 16 - 2^-23. Every stage saturates at it.
    int dataBits = 28;
    // Bits the biquads' feedback state carries below the data path's last
    // bit (a double-precision state, as such processors use for
    // low-frequency filters). 0 is plain rounding of every output, which
    // leaves limit cycles in narrow low-frequency filters.
    int stateExtraBits = 24;
    // The PWM output word: saturated and rounded to this many bits.
    int outputBits = 24;
    // Every gain change (volume, MUTE, soft mute) moves linearly to its new
    // gain over this time, so that no step clicks.
    double rampMs = 10.0;
};

// How far the fixed-point model may lie from the reference for one biquad
// with these words after any input: the output rounding (half of the last
// bit, 2^-24 at 23 fraction bits) plus the feedback state's rounding carried
// around the poles, 2^-(24 + stateExtraBits) times the l1 norm of the
// impulse response of 1 / (1 - a1 z^-1 - a2 z^-2). Infinite for unstable
// words.
double BiquadErrorBound(const std::array<std::int32_t, 5>& words, const TAudioArithmetic& arithmetic);
// The l1 norm of the feedback part's impulse response (summed until the
// tail is below 1e-12 of the sum); infinite for unstable words.
double FeedbackL1Norm(const std::array<std::int32_t, 5>& words);

// Which file channel (0-based) feeds each input slot; kNoSource leaves the
// slot silent.
using TInputMap = std::array<int, kInputSlots>;
// Channels in order to slots: slot k takes channel k when there is one.
TInputMap DefaultInputMap(int fileChannels);
// "SDIN1L=1,SDIN2R=3" (channels counted from 1): the named slots take those
// channels and every other slot is silent. Refuses, with the reason in
// `error`: an unknown slot, a slot named twice, a channel that is not a
// number from 1 to fileChannels, an empty item.
bool ParseInputMap(std::string_view text, int fileChannels, TInputMap& map, std::string& error);

class TChipAudio {
public:
    TChipAudio(double fs, const TAudioArithmetic& arithmetic = {});

    // The first settings take effect at once; later ones move every gain
    // over the ramp (from where the ramp had got to) and switch routings and
    // words at the next sample. Filter states are kept: a biquad APPLY
    // changes the words under a running signal, as the chip does.
    void SetSettings(const TAudioSettings& settings);
    const TAudioSettings& Settings() const { return settings; }
    const TAudioArithmetic& Arithmetic() const { return arithmetic; }
    double SampleRate() const { return fs; }

    // frames interleaved frames of `channels` input channels in, routed to
    // the slots by map, and frames of the six PWM outputs out, interleaved,
    // as numbers where 1.0 is full scale. out holds 6 * frames values.
    void Process(std::span<const float> in, int channels, const TInputMap& map, std::span<float> out);
    void Process(std::span<const double> in, int channels, const TInputMap& map, std::span<double> out);
    // Filter states, ramps and delays back to silence; the settings stay.
    void Reset();

private:
    template <typename Sample>
    void Run(std::span<const Sample> in, int channels, const TInputMap& map, std::span<Sample> out);
    void StartRamps(bool immediate);

    struct TGainRamp {
        double current = 0.0;
        double target = 0.0;
        double step = 0.0;
        int left = 0;
        double Next();
    };
    struct TBiquadState {
        // Fixed point: x in data units, y with stateExtraBits more fraction bits.
        std::int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        // Reference mode.
        double fx1 = 0.0, fx2 = 0.0, fy1 = 0.0, fy2 = 0.0;
    };

    std::int64_t RunBiquadFixed(std::size_t index, std::int64_t x);
    double RunBiquadReference(std::size_t index, double x);
    std::int64_t Saturate(std::int64_t v) const;
    std::int64_t Multiply(std::int64_t data, std::int64_t word) const;

    double fs;
    TAudioArithmetic arithmetic;
    TAudioSettings settings;
    bool hasSettings = false;
    int rampSamples = 1;
    std::int64_t dataMax = 0, dataMin = 0, outMax = 0, outMin = 0;
    int outShift = 0;   // data bits below the output word's last bit
    std::array<TGainRamp, kAudioChannels> channelRamps{};
    TGainRamp masterRamp{};
    std::array<TBiquadState, 2> biquads{};
};
