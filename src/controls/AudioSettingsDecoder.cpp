/*
 * Reads a const register image in two separate passes: one fills the settings the audio model runs
 * on, the other puts into sentences what those settings leave out. Register addresses, masks and
 * field readers come from TVolume, TMixers and TEQ, so a change of decoding there reaches both
 * passes. Nothing is kept between calls, and the two rate functions need no image because they
 * work from the rate table of TDataClocks.
 */
#include "controls/AudioSettingsDecoder.h"

#include <algorithm>

#include "controls/DataClocksUnit.h"
#include "controls/EQUnit.h"
#include "controls/MixersUnit.h"
#include "controls/VolumeUnit.h"
#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"

namespace {

constexpr int kSlotSources = 6;   // input values 0..5 are the slots SDIN1L..SDIN3R
constexpr int kFractionBits = 23;

// Word k starts at byte 4k, so the five words take bytes 0 to 19 in register order.
std::array<std::int32_t, 5> BiquadWords(const TConfigDataUnit& image, std::int32_t subAddress) {
    const std::uint8_t* bytes = image.GetBytes(subAddress);
    // A register the map makes shorter than 20 bytes reads as the image's
    // placeholder past its count, as the grid shows it.
    std::array<std::int32_t, 5> words{};
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = FixedWord(bytes + 4 * k, 5, kFractionBits);
    return words;
}

std::string Hex(std::int32_t subAddress) {
    return HexText(static_cast<std::uint8_t>(subAddress), HexCase::Upper, "0x");
}

}   // namespace

TAudioSettings AudioSettingsOf(const TConfigDataUnit& image) {
    TAudioSettings s;
    // A muted volume gets 0.0 dB as a filler, so a reader must test the mute flag before using the
    // level.
    const int masterCode = TVolume::ShownVolumeCode(image, TVolume::kMasterRegister);
    s.masterMuted = masterCode == TVolume::MuteCode();
    s.masterDb = s.masterMuted ? 0.0 : TVolume::VolumeDb(masterCode);
    const std::array<bool, 7> soft = TVolume::MuteStates(image);
    for (int n = 1; n <= kAudioChannels; ++n) {
        const auto c = static_cast<std::size_t>(n - 1);
        const int code = TVolume::ShownVolumeCode(image, TVolume::RegisterOf(n));
        s.channelMuted[c] = code == TVolume::MuteCode();
        s.channelDb[c] = s.channelMuted[c] ? 0.0 : TVolume::VolumeDb(code);
        // The soft-mute array is indexed by channel number and the settings arrays by number less
        // one. With seven entries here, kAudioChannels may be at most 6.
        s.softMuted[c] = soft[static_cast<std::size_t>(n)];
        const auto source = static_cast<int>(TMixers::MuxField(image, TMixers::kInputMuxRegister, n));
        s.channelSource[c] = source < kSlotSources ? source : kNoSource;
        const auto channel = static_cast<int>(TMixers::MuxField(image, TMixers::kOutputMuxRegister, n));
        s.outputChannel[c] = channel < TMixers::kOutputChoices ? channel : kNoSource;
    }
    s.biquadWords[0] = BiquadWords(image, TEQ::kBiquad1Register);
    s.biquadWords[1] = BiquadWords(image, TEQ::kBiquad2Register);
    s.gainCompensation = (image.GetBytes(TEQ::kGainEnableRegister)[0] & TEQ::kGainEnableMask) != 0;
    s.inverseGainWord = FixedWord(image.GetBytes(TEQ::kInverseGainRegister), 3, kFractionBits);
    s.gainScaleWord = FixedWord(image.GetBytes(TEQ::kGainScaleRegister), 3, kFractionBits);
    return s;
}

std::vector<std::string> UnmodelledSettings(const TConfigDataUnit& image) {
    std::vector<std::string> notes;
    // Bits D0..D4 and D8..D12: what they do to the signal is not documented.
    const std::uint32_t routing = image.GetWord(TMixers::kRoutingRegister, 4) & 0x1F1Fu;
    // The mask 0x1F1F has already dropped the other bits, so four hex digits show the whole value.
    if (routing != 0)
        notes.push_back("register " + Hex(TMixers::kRoutingRegister) + " sets routing bits (" + HexNumber(routing, 4) +
                        ") whose effect on the signal the model does not know; they change nothing");
    if (TMixers::ReadDownMixBit(image, TMixers::kDownMixRegister)[1])
        notes.push_back("register " + Hex(TMixers::kDownMixRegister) +
                        " selects SDIN4 (d4=1), which no input multiplexer value routes: SDIN4 reaches no output");
    for (int n = 1; n <= kAudioChannels; ++n) {
        const unsigned in = TMixers::MuxField(image, TMixers::kInputMuxRegister, n);
        // The limit is kInputSources and not kSlotSources: ZERO also selects no slot, but it is a
        // documented choice and gets no note.
        if (in > static_cast<unsigned>(TMixers::kInputSources - 1))
            notes.push_back("channel " + std::to_string(n) + " has input multiplexer value " + std::to_string(in) +
                            ", which no setting documents: the channel is silent");
        const unsigned out = TMixers::MuxField(image, TMixers::kOutputMuxRegister, n);
        if (out >= static_cast<unsigned>(TMixers::kOutputChoices))
            notes.push_back("PWM " + std::to_string(n) + " has output multiplexer value " + std::to_string(out) +
                            ", which no setting documents: the output is silent");
    }
    return notes;
}

std::string ChipRatesText() {
    const auto rates = TDataClocks::SampleRatesHz();
    std::string text;
    for (std::size_t k = 0; k < rates.size(); ++k) {
        // The separator goes in front of each rate but the first, and the last one gets " or "
        // instead of a comma.
        if (k > 0) text += k + 1 == rates.size() ? " or " : ", ";
        text += std::to_string(static_cast<long>(rates[k]));
    }
    return text;
}

bool IsChipRate(double fs) {
    const auto rates = TDataClocks::SampleRatesHz();
    // An exact comparison of doubles works because the rates are whole numbers: 44100 is found,
    // 44100.5 is not.
    return std::find(rates.begin(), rates.end(), fs) != rates.end();
}
