/*
 * Runs interleaved audio through a model of the chip's signal path, one frame at a time. Run fills
 * the input slots through an input map, routes them to channels, applies the channel and master
 * gains, sends the last channel through two biquads in series and picks a channel for each output.
 * It does so either in fixed-point words with 23 fraction bits or, as a reference, in doubles.
 * SetSettings supplies routing, gains and coefficients; ramps and biquad history live in the
 * object, so successive blocks join up until Reset. Free functions parse input maps and bound the
 * biquad's rounding error.
 */
#include "dsp/ChipAudio.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int kFractionBits = 23;          // of the data path and of every coefficient word
constexpr double kWordScale = 8388608.0;   // 2^23

// The biquad accumulator holds products of 28-bit words and a state of up to
// 51 bits, plus the feed-forward sum moved up by the state's extra bits: 80
// bits and some guard, more than a 64-bit integer has.
__extension__ using TWide = __int128;

constexpr std::array<std::string_view, kInputSlots> kSlotNames = {"SDIN1L", "SDIN1R", "SDIN2L", "SDIN2R",
                                                                  "SDIN3L", "SDIN3R", "SDIN4L", "SDIN4R"};

std::int64_t RoundShift(TWide value, int shift) {
    // Reached with shift 0 when there are no extra state bits or the output has 24 bits; the
    // rounding term below would then shift by -1. With shift 1, 5 becomes 3 and -5 becomes -2.
    if (shift <= 0) return static_cast<std::int64_t>(value);
    // Halves round up; an arithmetic shift is a floor.
    return static_cast<std::int64_t>((value + (TWide{1} << (shift - 1))) >> shift);
}

double WordValue(std::int32_t word) { return word / kWordScale; }

}   // namespace

std::string_view InputSlotName(int slot) {
    return slot >= 0 && slot < kInputSlots ? kSlotNames[static_cast<std::size_t>(slot)] : std::string_view();
}

std::optional<int> InputSlotFromName(std::string_view name) {
    // Matching ignores case, so "sdin2-l" is found as well. toupper needs the cast because a
    // negative char is outside its domain.
    std::string folded;
    for (char c : name)
        if (c != '-') folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "SDIN2-L" and "SDIN2L" both name slot 2 once the dash is gone; a dash
    // anywhere else is not a slot name.
    const auto dash = name.find('-');
    // The one dash allowed is the last but one character: in "SDIN2-L" it sits at 5, and 5 + 2 is
    // the length 7.
    if (dash != std::string_view::npos &&
        (dash + 2 != name.size() || name.find('-', dash + 1) != std::string_view::npos))
        return std::nullopt;
    for (int k = 0; k < kInputSlots; ++k)
        if (folded == kSlotNames[static_cast<std::size_t>(k)]) return k;
    return std::nullopt;
}

TInputMap DefaultInputMap(int fileChannels) {
    TInputMap map{};
    // A two-channel file feeds the first two slots, SDIN1L and SDIN1R, and the others get no
    // source.
    for (int k = 0; k < kInputSlots; ++k) map[static_cast<std::size_t>(k)] = k < fileChannels ? k : kNoSource;
    return map;
}

bool ParseInputMap(std::string_view text, int fileChannels, TInputMap& map, std::string& error) {
    // Built aside and copied to map only at the end, so a failed parse leaves the caller's map as
    // it was. Slots the text does not name have no source; they do not fall back to the default
    // map.
    TInputMap parsed;
    parsed.fill(kNoSource);
    std::array<bool, kInputSlots> named{};
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const std::size_t equals = item.find('=');
        // An empty text and a trailing comma both produce an empty item and are refused here.
        if (item.empty() || equals == std::string_view::npos) {
            error = "bad input map item '" + std::string(item) + "': SLOT=CHANNEL, e.g. SDIN2L=1";
            return false;
        }
        const std::string_view name = item.substr(0, equals);
        const std::string_view number = item.substr(equals + 1);
        const auto slot = InputSlotFromName(name);
        if (!slot) {
            error = "unknown input slot '" + std::string(name) + "': SDIN1L, SDIN1R ... SDIN4R";
            return false;
        }
        if (named[static_cast<std::size_t>(*slot)]) {
            error = "input slot " + std::string(InputSlotName(*slot)) + " is mapped twice";
            return false;
        }
        named[static_cast<std::size_t>(*slot)] = true;
        int channel = 0;
        // The whole text has to be a number, so "1x" and " 1" fail.
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), channel);
        if (number.empty() || ec != std::errc() || ptr != number.data() + number.size() || channel < 1 ||
            channel > fileChannels) {
            error = "bad channel '" + std::string(number) + "' for " + std::string(InputSlotName(*slot)) +
                    ": the input has channels 1 to " + std::to_string(fileChannels);
            return false;
        }
        // Channels count from 1 in the text and from 0 in the map: "SDIN2L=1" stores 0.
        parsed[static_cast<std::size_t>(*slot)] = channel - 1;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    map = parsed;
    return true;
}

// Sums |h[n]| of the feedback part alone, 1 / (1 - a1 z^-1 - a2 z^-2), which is the most that a
// bounded error added in each sample can grow to. With a1 = 0.5 and a2 = 0 the sum is 1 + 0.5 +
// 0.25 + ... = 2.
double FeedbackL1Norm(const std::array<std::int32_t, 5>& words) {
    const double a1 = WordValue(words[3]);
    const double a2 = WordValue(words[4]);
    // The stability triangle for the chip's sign of a1 and a2; outside it the sum does not
    // converge. The words a1 = 1.9, a2 = -0.95 pass, since 1.9 < 1.95.
    if (!(std::abs(a2) < 1.0 && std::abs(a1) < 1.0 - a2)) return std::numeric_limits<double>::infinity();
    double y1 = 0.0, y2 = 0.0, sum = 0.0;
    double x = 1.0;
    // A pole at radius 1 - 1e-7 takes some 3e8 samples to fall by 1e-12;
    // the cap only matters beyond that, where the bound is huge anyway.
    for (long n = 0; n < (1L << 28); ++n) {
        const double y = x + a1 * y1 + a2 * y2;
        x = 0.0;
        sum += std::abs(y);
        y2 = y1;
        y1 = y;
        // Two outputs in a row have to be small, because a ringing response can pass close to zero
        // in a single sample.
        if (n > 4 && std::abs(y1) + std::abs(y2) < 1e-12 * sum) break;
    }
    return sum;
}

// Half a step of the 23-bit output, plus half a step of the wider state amplified by the feedback.
// No extra bits and a norm of 2 give 2^-24 + 2 * 2^-24, about 1.8e-7 of full scale. Saturation is
// not covered, and an unstable filter gives infinity.
double BiquadErrorBound(const std::array<std::int32_t, 5>& words, const TAudioArithmetic& arithmetic) {
    const int extra = std::clamp(arithmetic.stateExtraBits, 0, 24);
    return std::ldexp(1.0, -(kFractionBits + 1)) +
           std::ldexp(1.0, -(kFractionBits + 1 + extra)) * FeedbackL1Norm(words);
}

double TChipAudio::TGainRamp::Next() {
    // The last step lands on the target itself, so rounding gathered in the additions does not
    // remain. Four steps from 0 to 1 give 0.25, 0.5, 0.75 and 1.
    if (left > 0) {
        current = --left == 0 ? target : current + step;
    }
    return current;
}

TChipAudio::TChipAudio(double fs, const TAudioArithmetic& arithmetic) : fs(fs), arithmetic(arithmetic) {
    // The parameter hides the member of the same name; the limited widths are in the member, and
    // the lines below must use that one.
    TAudioArithmetic& a = this->arithmetic;
    a.inputBits = std::clamp(a.inputBits, 8, 24);
    a.dataBits = std::clamp(a.dataBits, 24, 40);
    a.stateExtraBits = std::clamp(a.stateExtraBits, 0, 24);
    a.outputBits = std::clamp(a.outputBits, 8, 24);
    // Written as a negation so that NaN becomes 0 too.
    if (!(a.rampMs >= 0.0)) a.rampMs = 0.0;
    const double samples = std::round(std::min(a.rampMs, 10000.0) * 1e-3 * (fs > 0.0 ? fs : 0.0));
    // 10 ms at 48 kHz are 480 samples. At least 1 keeps the count usable as a divisor, and 1 means
    // that gains jump.
    rampSamples = std::max(1, static_cast<int>(samples));
    // Signed limits of a data word. With 28 bits and 23 of them fraction, values run from -16 to
    // just under 16, which leaves headroom above full scale.
    dataMax = (std::int64_t{1} << (a.dataBits - 1)) - 1;
    dataMin = -(std::int64_t{1} << (a.dataBits - 1));
    // Bits to drop on the way out: 8 for a 16-bit output, 0 for 24 bits.
    outShift = kFractionBits - (a.outputBits - 1);
    outMax = (std::int64_t{1} << (a.outputBits - 1)) - 1;
    outMin = -(std::int64_t{1} << (a.outputBits - 1));
}

void TChipAudio::SetSettings(const TAudioSettings& next) {
    settings = next;
    // The first settings take effect at once, since there is no earlier gain to ramp from; later
    // ones ramp. The biquads' history is kept across a change.
    StartRamps(!hasSettings);
    hasSettings = true;
}

void TChipAudio::StartRamps(bool immediate) {
    const auto gain = [](double db, bool muted) {
        // A level that is not finite counts as silence, so minus infinity dB gives gain 0.
        return muted || !std::isfinite(db) ? 0.0 : std::pow(10.0, db / 20.0);
    };
    const auto start = [&](TGainRamp& ramp, double target) {
        ramp.target = target;
        if (immediate || rampSamples <= 1) {
            ramp.current = target;
            ramp.left = 0;
            return;
        }
        // The ramp starts from the gain reached so far, so settings that arrive during a ramp
        // cause no jump. It is linear in gain, not in dB, and has the same length whatever the
        // distance.
        ramp.left = rampSamples;
        ramp.step = (target - ramp.current) / rampSamples;
    };
    start(masterRamp, gain(settings.masterDb, settings.masterMuted));
    for (std::size_t c = 0; c < kAudioChannels; ++c)
        start(channelRamps[c], gain(settings.channelDb[c], settings.channelMuted[c] || settings.softMuted[c]));
}

void TChipAudio::Reset() {
    // Clears the history of both biquads and puts the gains at their targets; the settings stay.
    biquads = {};
    for (TGainRamp& ramp : channelRamps) {
        ramp.current = ramp.target;
        ramp.left = 0;
    }
    masterRamp.current = masterRamp.target;
    masterRamp.left = 0;
}

std::int64_t TChipAudio::Saturate(std::int64_t v) const { return std::clamp(v, dataMin, dataMax); }

std::int64_t TChipAudio::Multiply(std::int64_t data, std::int64_t word) const {
    // The product has 46 fraction bits and the shift brings it back to 23: 0.5 * 0.5 is 2^22 *
    // 2^22 = 2^44, shifted to 2^21, which is 0.25.
    return Saturate(RoundShift(TWide{data} * word, kFractionBits));
}

std::int64_t TChipAudio::RunBiquadFixed(std::size_t index, std::int64_t x) {
    const auto& w = settings.biquadWords[index];
    TBiquadState& s = biquads[index];
    const int extra = arithmetic.stateExtraBits;
    // Direct form I: the feed-forward products are exact, the feedback
    // products carry the state's extra bits; one rounding per sample.
    const TWide forward = TWide{w[0]} * x + TWide{w[1]} * s.x1 + TWide{w[2]} * s.x2;
    // The state has 23 + extra fraction bits, so the feed-forward sum is scaled by 2^extra to line
    // up with the feedback products. These are added because the words hold a1 and a2 in the
    // chip's sign.
    const TWide acc = forward * (TWide{1} << extra) + TWide{w[3]} * s.y1 + TWide{w[4]} * s.y2;
    const TWide stateMax = TWide{dataMax} << extra;
    const TWide stateMin = TWide{dataMin} << extra;
    const TWide rounded = (acc + (TWide{1} << (kFractionBits - 1))) >> kFractionBits;
    // The limited value is what is fed back, so the state cannot grow past the data range even
    // with an unstable filter.
    const auto y = static_cast<std::int64_t>(std::clamp(rounded, stateMin, stateMax));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    // The extra bits are rounded off only in the value passed on; the state keeps them.
    return Saturate(RoundShift(y, extra));
}

// The same recursion in doubles, without rounding to words or limits, but with the coefficients
// still taken from the 23-bit words. Its history is kept apart from the fixed-point one.
double TChipAudio::RunBiquadReference(std::size_t index, double x) {
    const auto& w = settings.biquadWords[index];
    TBiquadState& s = biquads[index];
    const double y = WordValue(w[0]) * x + WordValue(w[1]) * s.fx1 + WordValue(w[2]) * s.fx2 + WordValue(w[3]) * s.fy1 +
                     WordValue(w[4]) * s.fy2;
    s.fx2 = s.fx1;
    s.fx1 = x;
    s.fy2 = s.fy1;
    s.fy1 = y;
    return y;
}

void TChipAudio::Process(std::span<const float> in, int channels, const TInputMap& map, std::span<float> out) {
    Run(in, channels, map, out);
}

void TChipAudio::Process(std::span<const double> in, int channels, const TInputMap& map, std::span<double> out) {
    Run(in, channels, map, out);
}

// Both Process overloads end here. The sample type matters only at the two ends; in between the
// path uses integers or doubles.
template <typename Sample>
void TChipAudio::Run(std::span<const Sample> in, int channels, const TInputMap& map, std::span<Sample> out) {
    const std::size_t frames = out.size() / kPwmOutputs;
    const std::size_t stride = channels > 0 ? static_cast<std::size_t>(channels) : 0;
    // An input shorter than the output asks for gives silence, and the ramps and biquads do not
    // advance. Without any input channels the path does run, with silent slots.
    if (stride > 0 && in.size() / stride < frames) {
        std::fill(out.begin(), out.end(), Sample(0));
        return;
    }
    // Slots whose mapped channel the input lacks are silent.
    std::array<int, kInputSlots> slotChannel{};
    for (std::size_t s = 0; s < kInputSlots; ++s)
        slotChannel[s] = map[s] >= 0 && map[s] < channels ? map[s] : kNoSource;
    const bool reference = arithmetic.reference;
    const double inputScale = std::ldexp(1.0, arithmetic.inputBits - 1);
    const int inputShift = kFractionBits - (arithmetic.inputBits - 1);
    const double inputMax = inputScale - 1.0;
    const double outputScale = std::ldexp(1.0, -(arithmetic.outputBits - 1));
    const std::int64_t wordMax = dataMax, wordMin = dataMin;
    const auto gainWord = [&](double g) {
        // With 24 data bits the largest word is 8388607, so a gain of 1.0 is limited to one step
        // below unity.
        return std::clamp(static_cast<std::int64_t>(std::llround(g * kWordScale)), wordMin, wordMax);
    };

    std::array<std::int64_t, kInputSlots> slotFixed{};
    std::array<double, kInputSlots> slotFloat{};
    std::array<std::int64_t, kAudioChannels> channelFixed{};
    std::array<double, kAudioChannels> channelFloat{};
    for (std::size_t f = 0; f < frames; ++f) {
        // The null pointer is never read: without channels each slot was given no source above.
        const Sample* frameIn = stride > 0 ? in.data() + f * stride : nullptr;
        for (std::size_t s = 0; s < kInputSlots; ++s) {
            const double x = slotChannel[s] == kNoSource ? 0.0 : static_cast<double>(frameIn[slotChannel[s]]);
            if (reference) {
                slotFloat[s] = x;
            } else {
                // NaN counts as silence; the rest is rounded and limited to
                // the input word.
                const double q = std::isnan(x) ? 0.0
                                               : std::clamp(std::nearbyint(x * inputScale), -inputScale, inputMax);
                // Aligns the input word with the 23 fraction bits. For 16 bits, 0.5 becomes 16384
                // and then 16384 * 256 = 4194304; an input of 1.0 is first limited to 32767.
                slotFixed[s] = static_cast<std::int64_t>(q) * (std::int64_t{1} << inputShift);
            }
        }
        // Taken once per frame and shared by the channels; a call per channel would make the ramp
        // run too fast.
        const double master = masterRamp.Next();
        const std::int64_t masterWord = gainWord(master);
        for (std::size_t c = 0; c < kAudioChannels; ++c) {
            const int source = settings.channelSource[c];
            // Taken before the routing is looked at, so the ramp of an unrouted channel keeps time
            // as well.
            const double gain = channelRamps[c].Next();
            const bool routed = source >= 0 && source < kInputSlots;
            if (reference) {
                double v = routed ? slotFloat[static_cast<std::size_t>(source)] * gain * master : 0.0;
                if (c == kAudioChannels - 1) {
                    if (settings.gainCompensation) v *= WordValue(settings.inverseGainWord);
                    // The biquads run even when the channel has no source, so their ringing dies
                    // away naturally.
                    v = RunBiquadReference(1, RunBiquadReference(0, v));
                }
                channelFloat[c] = v;
            } else {
                std::int64_t v = routed ? slotFixed[static_cast<std::size_t>(source)] : 0;
                // Channel gain first, then master, each step rounded and limited on its own;
                // another order can change the lowest bits.
                v = Multiply(Multiply(v, gainWord(gain)), masterWord);
                if (c == kAudioChannels - 1) {
                    if (settings.gainCompensation) v = Multiply(v, settings.inverseGainWord);
                    v = RunBiquadFixed(1, RunBiquadFixed(0, v));
                }
                channelFixed[c] = v;
            }
        }
        Sample* frameOut = out.data() + f * kPwmOutputs;
        for (std::size_t p = 0; p < kPwmOutputs; ++p) {
            const int channel = settings.outputChannel[p];
            // An output without a valid channel is silent. Several outputs may take the same
            // channel.
            if (channel < 0 || channel >= kAudioChannels) {
                frameOut[p] = Sample(0);
            } else if (reference) {
                // The reference is not limited, so values beyond full scale come out as they are.
                frameOut[p] = static_cast<Sample>(channelFloat[static_cast<std::size_t>(channel)]);
            } else {
                // Rounds to the output width and clips: for 16 bits, 4194304 gives 16384, which is
                // written as 0.5, while a word of twice full scale gives 65536 and is held at
                // 32767.
                const std::int64_t word = std::clamp(
                    RoundShift(channelFixed[static_cast<std::size_t>(channel)], outShift), outMin, outMax);
                frameOut[p] = static_cast<Sample>(static_cast<double>(word) * outputScale);
            }
        }
    }
}
