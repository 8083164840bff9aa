#include "controls/AudioSettingsDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "controls/EQUnit.h"
#include "controls/MixersUnit.h"
#include "controls/VolumeUnit.h"
#include "dsp/BiquadDesign.h"
#include "dsp/BiquadResponse.h"
#include "dsp/ChipAudio.h"
#include "model/ConfigDataUnit.h"

namespace {

constexpr double kFs = 48000.0;

// The chip's map with the audio registers as a reset board holds them, the
// master at 0 dB instead of MUTE.
class AudioImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
        Set(0x03, {0xA0});
        Set(0x06, {0x00});
        for (int r = 0x07; r <= 0x0D; ++r) Set(r, {0x30});
        Set(0x0E, {0x10, 0x00, 0x00, 0x00});
        Set(0x20, {0x00, 0x01, 0x23, 0x45});
        Set(0x21, {0x00, 0x00, 0x00, 0x00});
        Set(0x25, {0x00, 0x01, 0x23, 0x45});
        const std::vector<std::uint8_t> pass = {0x00, 0x80, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        Set(0x23, pass);
        Set(0x24, pass);
        Set(0x26, {0x00, 0x80, 0x00, 0x00});
        Set(0x28, {0x00, 0x80, 0x00, 0x00});
    }
    void Set(std::int32_t sub, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(image.GetByteCountOf(sub), bytes.size()) << sub;
        image.SetBytes(sub, bytes.data(), bytes.size());
    }
    // A short tone on one slot through the image's settings: which PWM
    // outputs carry it (and at what peak).
    std::vector<double> Peaks(int slot) const {
        TChipAudio chip(kFs);
        chip.SetSettings(AudioSettingsOf(image));
        const std::size_t frames = 480;
        std::vector<double> in(frames * kInputSlots, 0.0);
        for (std::size_t n = 0; n < frames; ++n)
            in[n * kInputSlots + static_cast<std::size_t>(slot)] = 0.5 *
                                                                   std::sin(2 * std::numbers::pi * 1000.0 * n / kFs);
        std::vector<double> out(frames * kPwmOutputs);
        chip.Process(in, kInputSlots, DefaultInputMap(kInputSlots), out);
        std::vector<double> peaks(kPwmOutputs, 0.0);
        for (std::size_t k = 0; k < out.size(); ++k)
            peaks[k % kPwmOutputs] = std::max(peaks[k % kPwmOutputs], std::abs(out[k]));
        return peaks;
    }
    std::set<int> Carriers(int slot) const {
        std::set<int> carriers;
        const std::vector<double> peaks = Peaks(slot);
        for (int p = 0; p < kPwmOutputs; ++p)
            if (peaks[static_cast<std::size_t>(p)] > 0.0) carriers.insert(p + 1);
        return carriers;
    }

    TConfigDataUnit image;
};

}   // namespace

// Each slot's tone lands on exactly the PWM outputs the multiplexer tables
// send it to: input value v (0..5) is slot v, ZERO and values without a
// button are silence, output value k is channel k + 1, SDIN4 has no input
// value. Rows are register contents written as the panels write them.
TEST_F(AudioImage, EachSlotReachesExactlyItsOutputs) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> in20, out25;
        std::array<std::set<int>, kInputSlots> carriers;   // PWM outputs of SDIN1L .. SDIN4R
    };
    // clang-format off
    const Case cases[] = {
        {"straight through", {0x00, 0x01, 0x23, 0x45}, {0x00, 0x01, 0x23, 0x45},
         {{{1}, {2}, {3}, {4}, {5}, {6}, {}, {}}}},
        {"the panels' design choice of outputs", {0x00, 0x01, 0x23, 0x45}, {0x00, 0x32, 0x45, 0x10},
         {{{6}, {5}, {2}, {1}, {3}, {4}, {}, {}}}},
        {"SDIN2-L on every channel, one output left on channel 1", {0x00, 0x22, 0x22, 0x22}, {0x00, 0x12, 0x34, 0x50},
         {{{}, {}, {1, 2, 3, 4, 5, 6}, {}, {}, {}, {}, {}}}},
        {"ZERO and undocumented values are silent", {0x00, 0x69, 0xF6, 0x6E}, {0x00, 0x01, 0x23, 0x45},
         {{{}, {}, {}, {}, {}, {}, {}, {}}}},
        {"undocumented output values are silent", {0xFF, 0x01, 0x23, 0x45}, {0xFF, 0x6F, 0x23, 0x97},
         {{{}, {}, {3}, {4}, {}, {}, {}, {}}}},
        {"SDIN4 selected by 0x03 still reaches nothing", {0x00, 0x45, 0x45, 0x45}, {0x00, 0x01, 0x23, 0x45},
         {{{}, {}, {}, {}, {1, 3, 5}, {2, 4, 6}, {}, {}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(0x20, c.in20);
        Set(0x25, c.out25);
        Set(0x03, {static_cast<std::uint8_t>(std::string(c.what).find("SDIN4") != std::string::npos ? 0xB0 : 0xA0)});
        for (int slot = 0; slot < kInputSlots; ++slot)
            EXPECT_EQ(Carriers(slot), c.carriers[static_cast<std::size_t>(slot)]) << InputSlotName(slot);
    }
}

// Every output choice of every PWM output, and every input choice of every
// channel, as the panels' stores write them.
TEST_F(AudioImage, EveryStoredChoiceRoutes) {
    for (int channel = 1; channel <= 6; ++channel) {
        for (int source = 0; source < TMixers::kInputSources; ++source) {
            for (int c = 1; c <= 6; ++c) TMixers::StoreInputMux(image, c, c == channel ? source : 6);
            for (int p = 1; p <= 6; ++p) TMixers::StoreOutputMux(image, p, channel - 1);
            const std::set<int> all = {1, 2, 3, 4, 5, 6};
            for (int slot = 0; slot < kInputSlots; ++slot) {
                SCOPED_TRACE("channel " + std::to_string(channel) + ", source " + std::to_string(source) + ", slot " +
                             std::string(InputSlotName(slot)));
                // Source 6 is ZERO: no slot, SDIN4 included.
                EXPECT_EQ(Carriers(slot), slot == source && source < 6 ? all : std::set<int>{});
            }
        }
    }
}

// Volume registers: codes to dB, 255 to MUTE; soft-mute bits per channel;
// the filter and gain words as their register bytes give them.
TEST_F(AudioImage, DecodesVolumesMutesAndWords) {
    Set(0x07, {60});
    Set(0x08, {0});
    Set(0x09, {254});
    Set(0x0A, {255});
    Set(0x06, {0xE4});   // bits 6 and 7 belong to no channel
    Set(0x0E, {0x50, 0, 0, 0});
    Set(0x26, {0xFF, 0xC0, 0x00, 0x00});   // -0.5
    Set(0x23, {0xF0, 0x80, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0x08, 0, 0, 0, 0, 0, 0, 0});
    const TAudioSettings s = AudioSettingsOf(image);
    EXPECT_EQ(s.masterDb, -6.0);
    EXPECT_FALSE(s.masterMuted);
    EXPECT_EQ(s.channelDb[0], 24.0);
    EXPECT_EQ(s.channelDb[1], -103.0);
    EXPECT_TRUE(s.channelMuted[2]);
    EXPECT_FALSE(s.channelMuted[1]);
    EXPECT_EQ(s.softMuted, (std::array<bool, 6>{false, false, true, false, false, true}));
    EXPECT_TRUE(s.gainCompensation);
    EXPECT_EQ(s.inverseGainWord, -(1 << 22));
    // Bits 31..28 are no part of a 5.23 word.
    EXPECT_EQ(s.biquadWords[0], (std::array<std::int32_t, 5>{1 << 23, -1, 1, -(1 << 27), 0}));
    Set(0x07, {255});
    EXPECT_TRUE(AudioSettingsOf(image).masterMuted);
}

// The gain compensation scales channel 6 by 1/G before the biquads, only
// while bit D6 of 0x0E is set.
TEST_F(AudioImage, GainCompensationScalesChannelSix) {
    Set(0x26, {0x00, 0x40, 0x00, 0x00});   // G = 2
    EXPECT_NEAR(Peaks(5)[5], 0.5, 1e-6);
    TEQ::StoreGainEnable(image, true);
    EXPECT_NEAR(Peaks(5)[5], 0.25, 1e-6);
    EXPECT_NEAR(Peaks(4)[4], 0.5, 1e-6) << "other channels keep their level";
}

// A sweep rendered through channel 6 with designed words in both biquads,
// analysed back, is the response the panel's chart draws for the register
// bytes, within 0.01 dB from 20 Hz to 20 kHz.
TEST_F(AudioImage, RenderedSweepGivesTheChartsResponse) {
    TDesignRequest request;
    request.fs = kFs;
    request.type = TBiquadType::Peaking;
    request.f0 = 45.0;
    request.q = 5.0;
    request.gainDb = -9.0;
    const TDesignResult cut = DesignBiquad(request);
    request.type = TBiquadType::HighShelf;
    request.f0 = 4000.0;
    request.gainDb = 4.0;
    const TDesignResult shelf = DesignBiquad(request);
    ASSERT_TRUE(cut.ok() && shelf.ok());
    Set(0x23, std::vector<std::uint8_t>(cut.biquads[0].bytes.begin(), cut.biquads[0].bytes.end()));
    Set(0x24, std::vector<std::uint8_t>(shelf.biquads[0].bytes.begin(), shelf.biquads[0].bytes.end()));

    // An exponential sweep 10 Hz .. 22 kHz on SDIN3-R (channel 6, PWM 6),
    // then a second of silence for the tails.
    const std::size_t sweep = 2 * static_cast<std::size_t>(kFs), frames = sweep + static_cast<std::size_t>(kFs);
    std::vector<double> in(frames, 0.0);
    const double f1 = 10.0, f2 = 22000.0, T = static_cast<double>(sweep) / kFs, k = std::log(f2 / f1);
    for (std::size_t n = 0; n < sweep; ++n) {
        const double t = static_cast<double>(n) / kFs;
        in[n] = 0.25 * std::sin(2 * std::numbers::pi * f1 * T / k * (std::exp(t / T * k) - 1.0));
    }
    TChipAudio chip(kFs);
    chip.SetSettings(AudioSettingsOf(image));
    TInputMap map;
    map.fill(kNoSource);
    map[5] = 0;
    std::vector<double> out(frames * kPwmOutputs);
    chip.Process(in, 1, map, out);
    std::vector<double> pwm6(frames);
    for (std::size_t n = 0; n < frames; ++n) pwm6[n] = out[n * kPwmOutputs + 5];

    const auto dft = [](const std::vector<double>& x, double hz) {
        std::complex<double> sum, w = 1.0;
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / kFs);
        for (double v : x) {
            sum += v * w;
            w *= step;
        }
        return sum;
    };
    const std::array<TBiquad, 2> chart = {BiquadFromRegisterBytes(cut.biquads[0].bytes),
                                          BiquadFromRegisterBytes(shelf.biquads[0].bytes)};
    for (double hz : {20.0, 40.0, 45.0, 50.0, 100.0, 1000.0, 3000.0, 4000.0, 8000.0, 20000.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const double measured = 20.0 * std::log10(std::abs(dft(pwm6, hz) / dft(in, hz)));
        EXPECT_NEAR(measured, ResponseLevelAt(chart, kFs, hz), 0.01);
    }
}

TEST_F(AudioImage, NamesWhatTheModelDoesNotSimulate) {
    EXPECT_TRUE(UnmodelledSettings(image).empty());
    Set(0x21, {0xFF, 0xFF, 0x04, 0x01});
    Set(0x03, {0x10});
    Set(0x20, {0x00, 0x01, 0x23, 0x4E});
    Set(0x25, {0x00, 0x71, 0x23, 0x45});
    const std::vector<std::string> notes = UnmodelledSettings(image);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NE(notes[0].find("0x21 sets routing bits (0401)"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("SDIN4 reaches no output"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find("PWM 1 has output multiplexer value 7"), std::string::npos) << notes[2];
    EXPECT_NE(notes[3].find("channel 6 has input multiplexer value 14"), std::string::npos) << notes[3];
    EXPECT_TRUE(IsChipRate(44100.0));
    EXPECT_TRUE(IsChipRate(192000.0));
    EXPECT_FALSE(IsChipRate(22050.0));
}
