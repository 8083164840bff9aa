#include "dsp/ChipAudio.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/BiquadDesign.h"
#include "dsp/BiquadResponse.h"

namespace {

constexpr double kFs = 48000.0;
constexpr std::int32_t kOne = 1 << 23;

// Renders `frames` frames of a one-channel input into slot `slot` and
// returns the six outputs interleaved.
std::vector<double> Render(TChipAudio& chip, const std::vector<double>& mono, int slot = 0) {
    TInputMap map;
    map.fill(kNoSource);
    map[static_cast<std::size_t>(slot)] = 0;
    std::vector<double> out(mono.size() * kPwmOutputs);
    chip.Process(mono, 1, map, out);
    return out;
}

std::vector<double> Output(const std::vector<double>& out, int pwm) {
    std::vector<double> one;
    for (std::size_t k = static_cast<std::size_t>(pwm); k < out.size(); k += kPwmOutputs) one.push_back(out[k]);
    return one;
}

std::vector<double> Tone(double hz, double amplitude, std::size_t frames) {
    std::vector<double> x(frames);
    for (std::size_t n = 0; n < frames; ++n) x[n] = amplitude * std::sin(2 * std::numbers::pi * hz * n / kFs);
    return x;
}

double Peak(const std::vector<double>& x, std::size_t from = 0) {
    double peak = 0.0;
    for (std::size_t n = from; n < x.size(); ++n) peak = std::max(peak, std::abs(x[n]));
    return peak;
}

// Channel 6 alone, from slot 0 to PWM 1, with the biquad words given.
TAudioSettings Channel6(const std::array<std::int32_t, 5>& first) {
    TAudioSettings s;
    s.channelSource = {kNoSource, kNoSource, kNoSource, kNoSource, kNoSource, 0};
    s.outputChannel = {5, kNoSource, kNoSource, kNoSource, kNoSource, kNoSource};
    s.biquadWords[0] = first;
    return s;
}

// The 45 Hz, Q 5 cut the arithmetic has to carry without a limit cycle.
std::array<std::int32_t, 5> RoomCut() {
    TDesignRequest request;
    request.type = TBiquadType::Peaking;
    request.fs = kFs;
    request.f0 = 45.0;
    request.q = 5.0;
    request.gainDb = -12.0;
    const TDesignResult result = DesignBiquad(request);
    EXPECT_TRUE(result.ok()) << result.refusal;
    return result.biquads.at(0).words;
}

std::complex<double> Dft(const std::vector<double>& x, double hz) {
    std::complex<double> sum;
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / kFs);
    std::complex<double> w = 1.0;
    for (double v : x) {
        sum += v * w;
        w *= step;
    }
    return sum;
}

}   // namespace

// Volume codes give 24 - 0.5 code dB: exactly in the reference mode, and
// within the gain word's and the output word's rounding in the fixed path.
// Master and channel gains multiply.
TEST(ChipAudio, VolumeGainsFollowTheCodes) {
    struct Case {
        double channelDb, masterDb;
    };
    // clang-format off
    const Case cases[] = {{24.0, -24.0}, {0.0, 0.0}, {-0.5, 0.0}, {0.5, -6.0}, {-6.0, 0.0}, {-102.5, 0.0},
                          {-103.0, 24.0}, {-30.0, -40.0}};
    // clang-format on
    const std::vector<double> x = Tone(997.0, 0.25, 2000);
    for (const Case& c : cases) {
        for (bool reference : {true, false}) {
            SCOPED_TRACE(std::to_string(c.channelDb) + " dB on the channel, " + std::to_string(c.masterDb) +
                         " dB master, reference " + std::to_string(reference));
            TAudioArithmetic arithmetic;
            arithmetic.reference = reference;
            TChipAudio chip(kFs, arithmetic);
            TAudioSettings s;
            s.channelDb.fill(c.channelDb);
            s.masterDb = c.masterDb;
            chip.SetSettings(s);
            const std::vector<double> out = Output(Render(chip, x), 0);
            const double channel = std::pow(10.0, c.channelDb / 20.0), master = std::pow(10.0, c.masterDb / 20.0);
            const double gain = channel * master;
            // Half a last bit at 23 fraction bits for: the input word (scaled
            // by both gains), the channel product (by the master), the master
            // product, the output word, and each gain word (by the 0.25 peak
            // and the other gain).
            const double tolerance =
                reference ? 1e-15 : std::ldexp(1.0, -24) * (gain + master + 2.0 + 0.25 * (master + channel));
            for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(out[n], x[n] * gain, tolerance) << "sample " << n;
        }
    }
}

// MUTE and the soft-mute bit ramp the gain linearly to silence over the
// ramp, then pass exactly nothing; unmuting ramps back. No step on the way is
// larger than the ramp's.
TEST(ChipAudio, MutesRampToSilence) {
    struct Case {
        const char* what;
        void (*mute)(TAudioSettings&);
        bool all;   // every output falls silent
    };
    const Case cases[] = {
        {"soft-mute bit", [](TAudioSettings& s) { s.softMuted[0] = true; }, false},
        {"channel MUTE code", [](TAudioSettings& s) { s.channelMuted[0] = true; }, false},
        {"master MUTE code", [](TAudioSettings& s) { s.masterMuted = true; }, true},
    };
    for (const Case& c : cases) {
        for (bool reference : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (reference ? " (reference)" : ""));
            TAudioArithmetic arithmetic;
            arithmetic.reference = reference;
            TChipAudio chip(kFs, arithmetic);
            TAudioSettings s;
            s.channelSource.fill(0);
            const TAudioSettings open = s;
            chip.SetSettings(s);
            const std::vector<double> dc(1000, 0.5);
            EXPECT_NEAR(Output(Render(chip, dc), 0).back(), 0.5, 1e-6);
            c.mute(s);
            chip.SetSettings(s);
            const std::vector<double> muting = Output(Render(chip, dc), 0);
            const auto ramp = static_cast<std::size_t>(std::lround(arithmetic.rampMs * 1e-3 * kFs));
            for (std::size_t n = 1; n < ramp; ++n) {
                ASSERT_LT(muting[n], muting[n - 1]) << "sample " << n;
                ASSERT_NEAR(muting[n - 1] - muting[n], 0.5 / static_cast<double>(ramp), 1e-6) << "sample " << n;
            }
            for (std::size_t n = ramp; n < muting.size(); ++n) ASSERT_EQ(muting[n], 0.0) << "sample " << n;
            // Other outputs keep their signal.
            EXPECT_NEAR(Output(Render(chip, dc), 1).back(), c.all ? 0.0 : 0.5, 1e-6);
            chip.SetSettings(open);
            const std::vector<double> back = Output(Render(chip, dc), 0);
            EXPECT_LT(back[0], 0.01);
            EXPECT_NEAR(back[ramp + 10], 0.5, 1e-6);
        }
    }
}

// With the default arithmetic a narrow low-frequency cut leaves no limit
// cycle: its impulse response stays within the stated bound of the
// reference and then is exact silence, and its spectrum is the words'
// response. Plain rounding of the state (no extra bits) fails all three.
TEST(ChipAudio, NarrowLowCutLeavesNoLimitCycle) {
    const std::array<std::int32_t, 5> words = RoomCut();
    const std::size_t frames = 3 * static_cast<std::size_t>(kFs);
    std::vector<double> impulse(frames, 0.0);
    impulse[0] = 0.5;

    TAudioArithmetic referenceMode;
    referenceMode.reference = true;
    TChipAudio reference(kFs, referenceMode);
    reference.SetSettings(Channel6(words));
    const std::vector<double> exact = Output(Render(reference, impulse), 0);

    struct Case {
        int extraBits;
        bool clean;
    };
    for (const Case c : {Case{24, true}, Case{0, false}}) {
        SCOPED_TRACE("state extra bits " + std::to_string(c.extraBits));
        TAudioArithmetic arithmetic;
        arithmetic.stateExtraBits = c.extraBits;
        TChipAudio chip(kFs, arithmetic);
        chip.SetSettings(Channel6(words));
        const std::vector<double> out = Output(Render(chip, impulse), 0);

        double worst = 0.0;
        for (std::size_t n = 0; n < frames; ++n) worst = std::max(worst, std::abs(out[n] - exact[n]));
        const double bound = BiquadErrorBound(words, arithmetic);
        const double tail = Peak(out, 2 * static_cast<std::size_t>(kFs));
        // The words' response against the impulse response's, 20 Hz to 1 kHz.
        double offDb = 0.0;
        for (double hz = 20.0; hz <= 1000.0; hz *= 1.1) {
            const TBiquad quantised{words[0] / double(kOne), words[1] / double(kOne), words[2] / double(kOne),
                                    -words[3] / double(kOne), -words[4] / double(kOne)};
            const double wordsDb = ResponseLevelAt(std::span(&quantised, 1), kFs, hz);
            const double measuredDb = 20.0 * std::log10(std::abs(Dft(out, hz)) / 0.5);
            offDb = std::max(offDb, std::abs(measuredDb - wordsDb));
        }
        if (c.clean) {
            EXPECT_LE(worst, bound);
            EXPECT_LT(bound, std::ldexp(1.0, -23)) << "the bound is one output bit";
            EXPECT_EQ(tail, 0.0) << "limit cycle";
            EXPECT_LT(offDb, 0.01);
        } else {
            // What the default avoids: a tone some 55 dB below full scale
            // that never decays, and a response many dB off the words'.
            EXPECT_GT(20.0 * std::log10(tail), -70.0);
            EXPECT_GT(offDb, 3.0);
        }
    }
}

// Routing: a channel takes its slot, an output its channel; a channel with
// no source and an output with no channel are silent. Channel 6's biquads
// touch only channel 6.
TEST(ChipAudio, RoutesSlotsThroughChannelsToOutputs) {
    TChipAudio chip(kFs);
    TAudioSettings s;
    s.channelSource = {7, 6, kNoSource, 2, 2, 3};
    s.outputChannel = {3, kNoSource, 0, 5, 4, 1};
    s.biquadWords[0] = {0, 0, 0, 0, 0};   // channel 6 passes nothing
    chip.SetSettings(s);
    // Four input channels, each a different level, onto slots 2, 3, 6, 7.
    TInputMap map;
    map.fill(kNoSource);
    map[2] = 0;
    map[3] = 1;
    map[6] = 2;
    map[7] = 3;
    const std::vector<float> in = {0.125f, 0.25f, 0.375f, 0.5f};
    std::vector<float> out(kPwmOutputs);
    chip.Process(in, 4, map, out);
    const std::vector<float> expected = {0.125f, 0.0f, 0.5f, 0.0f, 0.125f, 0.375f};
    EXPECT_EQ(out, expected);
}

// The output saturates at full scale in the fixed path (the 5.23 path has
// headroom up to 16 inside); the reference passes any level.
TEST(ChipAudio, OutputSaturatesAtFullScale) {
    TAudioSettings s;
    s.channelDb.fill(12.0);
    for (bool reference : {false, true}) {
        TAudioArithmetic arithmetic;
        arithmetic.reference = reference;
        TChipAudio chip(kFs, arithmetic);
        chip.SetSettings(s);
        const std::vector<double> out = Output(Render(chip, {0.5, -0.5}), 0);
        if (reference) {
            EXPECT_NEAR(out[0], 0.5 * std::pow(10.0, 0.6), 1e-12);
        } else {
            EXPECT_EQ(out[0], 1.0 - std::ldexp(1.0, -23));
            EXPECT_EQ(out[1], -1.0);
        }
    }
}

TEST(ChipAudio, ParsesInputMaps) {
    struct Case {
        const char* text;
        int channels;
        const char* error;   // nullptr: accepted
        TInputMap map;
    };
    constexpr int N = kNoSource;
    // clang-format off
    const Case cases[] = {
        {"SDIN1L=1", 2, nullptr, {0, N, N, N, N, N, N, N}},
        {"sdin2-r=2,SDIN4L=1,SDIN1R=2", 2, nullptr, {N, 1, N, 1, N, N, 0, N}},
        {"SDIN5L=1", 2, "unknown input slot 'SDIN5L'", {}},
        {"SDIN1-=1", 2, "unknown input slot", {}},
        {"SDIN1L=3", 2, "the input has channels 1 to 2", {}},
        {"SDIN1L=0", 2, "bad channel '0'", {}},
        {"SDIN1L=1x", 2, "bad channel", {}},
        {"SDIN1L=1,", 2, "bad input map item ''", {}},
        {"SDIN1L", 2, "SLOT=CHANNEL", {}},
        {"SDIN1L=1,sdin1l=2", 2, "mapped twice", {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TInputMap map = DefaultInputMap(2);
        const TInputMap before = map;
        std::string error;
        const bool ok = ParseInputMap(c.text, c.channels, map, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(map, c.map);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(map, before);
        }
    }
    EXPECT_EQ(DefaultInputMap(3), (TInputMap{0, 1, 2, N, N, N, N, N}));
}
