/*
 * Packs multiplexer choices and routing bits into registers of the configuration image and unpacks
 * them for display. NibbleOf is the one place that knows where a multiplexer field lies; the store
 * path (SetMuxNibble) and the read path (FieldOf, then OneOf) both use it. Stores end in
 * UpdateWordBits with a mask of the bits they own. Reads turn a word or byte into button states
 * and replace a field that has no button by a fallback.
 */
#include "controls/MixersUnit.h"

#include "model/ConfigDataUnit.h"

namespace {

constexpr unsigned kWordWidth = 4;

// The design choice of each output, which a field without a button falls back to.
constexpr std::array<int, 6> kOutputFallbacks = {3, 2, 4, 5, 1, 0};   // Ch4, Ch3, Ch5, Ch6, Ch2, Ch1

bool IsIndex(int n) { return n >= 1 && n <= 6; }

// The 4-bit field of channel or output n of a multiplexer register.
unsigned FieldOf(const TConfigDataUnit& image, std::int32_t subAddress, int n) {
    // Channel 1 gives byte position 2 and shift 4, so the word moves down by 20 bits; channel 6
    // moves by 0. Callers check n first, because the position -1 of a bad n would make the shift
    // count negative, which C++ leaves undefined.
    const TMixers::TNibble at = TMixers::NibbleOf(n);
    return (image.GetWord(subAddress, kWordWidth) >> (8 * at.bytePosition + at.shift)) & 0x0Fu;
}

template <std::size_t N>
std::array<bool, N> OneOf(unsigned field, int fallback) {
    // A field of N or more takes the fallback, so the index stays inside the array as long as the
    // fallback is below N. With seven input sources, field 9 on channel 3 picks entry 2.
    std::array<bool, N> choice{};
    choice[field < N ? field : static_cast<unsigned>(fallback)] = true;
    return choice;
}

}   // namespace

TMixers::TMixers() = default;
TMixers::~TMixers() = default;

// Channel 1 sits in the high half of the second byte and channel 6 in the low half of the last.
TMixers::TNibble TMixers::NibbleOf(int n) {
    // The position -1 makes SetMuxNibble return before it writes, so the two multiplexer stores
    // need no check of their own for the channel or output.
    if (!IsIndex(n)) return {-1, 0xFF, 0};
    const int fromEnd = 6 - n;   // 5 for channel 1 .. 0 for channel 6
    const bool high = fromEnd % 2 == 1;
    return {fromEnd / 2, static_cast<std::uint8_t>(high ? 0x0F : 0xF0), high ? 4 : 0};
}

void TMixers::SetMuxNibble(TConfigDataUnit& image, std::int32_t subAddress, std::uint8_t value, std::uint8_t keepMask,
                           int bytePosition) {
    if (bytePosition < 0 || bytePosition > 3) return;
    // (byte AND keep) OR value as a masked update: every bit outside `keep` changes, and so does
    // every bit `value` sets.
    const unsigned changed = (~keepMask | value) & 0xFFu;
    // Source 6 for channel 1 arrives as value 0x60 with keep 0x0F at position 2: changed is 0xF0,
    // so the update has mask 0xF00000 and bits 0x600000.
    const unsigned shift = 8u * static_cast<unsigned>(bytePosition);
    image.UpdateWordBits(subAddress, kWordWidth, changed << shift, static_cast<std::uint32_t>(value) << shift);
}

void TMixers::StoreInputMux(TConfigDataUnit& image, int channel, int source) {
    const TNibble at = NibbleOf(channel);
    if (source < 0 || source >= kInputSources) return;
    SetMuxNibble(image, kInputMuxRegister, static_cast<std::uint8_t>(source << at.shift), at.keepMask, at.bytePosition);
}

void TMixers::StoreOutputMux(TConfigDataUnit& image, int output, int channel) {
    const TNibble at = NibbleOf(output);
    if (channel < 0 || channel >= kOutputChoices) return;
    SetMuxNibble(image, kOutputMuxRegister, static_cast<std::uint8_t>(channel << at.shift), at.keepMask,
                 at.bytePosition);
}

void TMixers::StoreMux21Bits(TConfigDataUnit& image, std::int32_t subAddress,
                             const std::array<bool, kMux21StoreStates>& checked) {
    // With only D0, D2, "0, 1" and d10=0 checked, value ends as 0x1905 under mask 0x1F1F: 0x05
    // from the D bits, 0x100 from the D9,D8 pair and 0x1800 from d11 and d12, whose =0 buttons are
    // off.
    std::uint32_t mask = 0x1F | 0x1C00;   // D0..D4, d10..d12
    std::uint32_t value = 0;
    for (int k = 0; k < 5; ++k)
        if (checked[kD0 + k]) value |= 1u << k;
    for (int k = 0; k < 3; ++k)
        if (!checked[kD10_0 + k]) value |= 0x400u << k;
    // D9,D8: the first checked of "0, 0", "0, 1", "1, 0" wins; none keeps the bits.
    const std::pair<Mux21Control, std::uint32_t> d9d8[] = {{kD9D8_00, 0x000}, {kD9D8_01, 0x100}, {kD9D8_10, 0x200}};
    for (const auto& [control, bits] : d9d8)
        if (checked[control]) {
            mask |= 0x300;
            value |= bits;
            break;
        }
    image.UpdateWordBits(subAddress, kWordWidth, mask, value);
}

void TMixers::StoreDownMixBit(TConfigDataUnit& image, std::int32_t subAddress, bool downMixChecked) {
    image.UpdateWordBits(subAddress, 1, 0x10, downMixChecked ? 0x00 : 0x10);
}

std::array<bool, TMixers::kMux21Controls> TMixers::ReadMux21Bits(const TConfigDataUnit& image,
                                                                 std::int32_t subAddress) {
    const std::uint32_t word = image.GetWord(subAddress, kWordWidth);
    std::array<bool, kMux21Controls> shown{};
    for (int k = 0; k < 5; ++k) shown[kD0 + k] = (word >> k) & 1;
    const unsigned d9d8 = (word >> 8) & 3;
    shown[kD9D8_00] = d9d8 == 0;
    shown[kD9D8_01] = d9d8 == 1;
    shown[kD9D8_10] = d9d8 >= 2;   // 11 has no button of its own
    // Both buttons of a pair come from one bit, so exactly one of them is true.
    for (int k = 0; k < 3; ++k) {
        const bool set = (word >> (10 + k)) & 1;
        shown[kD10_0 + k] = !set;
        shown[kD10_1 + k] = set;
    }
    return shown;
}

std::array<bool, 2> TMixers::ReadDownMixBit(const TConfigDataUnit& image, std::int32_t subAddress) {
    const bool set = image.GetBytes(subAddress)[0] & 0x10;
    return {!set, set};
}

unsigned TMixers::MuxField(const TConfigDataUnit& image, std::int32_t subAddress, int n) {
    return IsIndex(n) ? FieldOf(image, subAddress, n) : 0u;
}

int TMixers::InputFallback(int channel) { return IsIndex(channel) ? channel - 1 : 0; }

int TMixers::OutputFallback(int output) {
    return IsIndex(output) ? kOutputFallbacks[static_cast<std::size_t>(output - 1)] : 0;
}

std::array<bool, TMixers::kInputSources> TMixers::ReadInputMuxChoice(const TConfigDataUnit& image,
                                                                     std::int32_t subAddress, int channel) {
    // 0xF lies past the last choice, so OneOf takes the fallback, entry 0 for a number outside 1
    // to 6, and FieldOf never gets a number it cannot place.
    if (!IsIndex(channel)) return OneOf<kInputSources>(0xF, InputFallback(channel));
    return OneOf<kInputSources>(FieldOf(image, subAddress, channel), InputFallback(channel));
}

std::array<bool, TMixers::kOutputChoices> TMixers::ReadOutputMuxChoice(const TConfigDataUnit& image,
                                                                       std::int32_t subAddress, int output) {
    if (!IsIndex(output)) return OneOf<kOutputChoices>(0xF, OutputFallback(output));
    return OneOf<kOutputChoices>(FieldOf(image, subAddress, output), OutputFallback(output));
}
