/*
 * Checks how TMixers packs multiplexer, routing and down-mix choices into registers 0x20, 0x25,
 * 0x21 and 0x03 and reads them back. Stores run on an image preset with known bytes, and the whole
 * register is compared afterwards, so bits outside the changed field are covered too. For register
 * 0x21, helpers imitate the user: they take the shown states, apply a click and hand the result to
 * the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "controls/MixersUnit.h"
#include "model/ModelTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The checked states the 0x21 controls show for the image's register, as the store reads them.
std::array<bool, TMixers::kMux21StoreStates> Shown21(const TConfigDataUnit& image) {
    // The read gives a state for each control; the store takes only the first part of them,
    // without the d10=1 to d12=1 buttons.
    const auto all = TMixers::ReadMux21Bits(image, 0x21);
    std::array<bool, TMixers::kMux21StoreStates> store{};
    std::copy_n(all.begin(), store.size(), store.begin());
    return store;
}

// The states after a user click on a 0x21 radio: it is checked, its partner cleared.
std::array<bool, TMixers::kMux21StoreStates> Clicked21(const TConfigDataUnit& image, TMixers::Mux21Control c) {
    auto s = Shown21(image);
    // Relies on the order of the enum: the three D9,D8 buttons are adjacent, followed by the three
    // =0 and then the three =1 buttons.
    if (c >= TMixers::kD9D8_01 && c <= TMixers::kD9D8_10) {
        s[TMixers::kD9D8_01] = s[TMixers::kD9D8_00] = s[TMixers::kD9D8_10] = false;
        s[c] = true;
    } else if (c >= TMixers::kD10_1) {
        // The =1 buttons are not in the stored array, so clicking one is expressed by clearing its
        // =0 partner three places before: d11=1 clears d11=0.
        s[c - 3] = false;
    } else if (c >= TMixers::kD10_0) {
        s[c] = true;
    } else {
        // D0 to D4 are independent on/off states, so a click flips them.
        s[c] = !s[c];
    }
    return s;
}

template <std::size_t N>
int Chosen(const std::array<bool, N>& choice) {
    // Exactly one button may be checked. If none is, find gives the end and the result is N, which
    // matches no real choice.
    EXPECT_EQ(std::count(choice.begin(), choice.end(), true), 1);
    return static_cast<int>(std::find(choice.begin(), choice.end(), true) - choice.begin());
}

// One store on one register: reg is preset to before, change runs on the image, and all the
// register's bytes must equal after.
struct StoreCase {
    const char* what;
    std::int32_t reg;
    Bytes before;
    std::function<void(TConfigDataUnit&)> change;
    Bytes after;
};

}   // namespace

// Every field change reads the whole register and keeps every bit it does not own, bits 31 to 24
// of the multiplexers included.
TEST(Mixers, StoresChangeOnlyTheirOwnBits) {
    using M = TMixers;
    // Channel 1 is the upper half of the second byte and channel 6 the lower half of the fourth.
    // Channel 3 is therefore the upper half of the third: source 6 turns 0x23 into 0x63.
    // SetMuxNibble counts bytes from the fourth backwards, so position 1 is the third byte, and
    // its mask names the bits to keep.
    const StoreCase cases[] = {
        // clang-format off
        {"ZERO for input channel 3", 0x20, {0x00, 0x01, 0x23, 0x45},
         [](auto& im) { M::StoreInputMux(im, 3, 6); }, {0x00, 0x01, 0x63, 0x45}},
        {"Ch6 for PWM 6", 0x25, {0x00, 0x32, 0x45, 0x10},
         [](auto& im) { M::StoreOutputMux(im, 6, 5); }, {0x00, 0x32, 0x45, 0x15}},
        {"every input channel to ZERO keeps the first byte", 0x20, {0xA5, 0xFF, 0xFF, 0xFF},
         [](auto& im) { for (int c = 1; c <= 6; ++c) M::StoreInputMux(im, c, 6); }, {0xA5, 0x66, 0x66, 0x66}},
        {"every input channel to SDIN1-L", 0x20, {0x5A, 0xFF, 0xFF, 0xFF},
         [](auto& im) { for (int c = 1; c <= 6; ++c) M::StoreInputMux(im, c, 0); }, {0x5A, 0x00, 0x00, 0x00}},
        {"each output to its own channel keeps the first byte", 0x25, {0xC3, 0xFF, 0xFF, 0xFF},
         [](auto& im) { for (int p = 1; p <= 6; ++p) M::StoreOutputMux(im, p, p - 1); }, {0xC3, 0x01, 0x23, 0x45}},
        {"out-of-range channel, source and output change nothing", 0x20, {0x12, 0x34, 0x56, 0x78},
         [](auto& im) {
             M::StoreInputMux(im, 0, 1); M::StoreInputMux(im, 7, 1); M::StoreInputMux(im, 1, 7);
             M::StoreOutputMux(im, 1, 6);
         }, {0x12, 0x34, 0x56, 0x78}},
        {"nibble operation: value ORed into the kept half", 0x20, {0x11, 0x22, 0x33, 0x44},
         [](auto& im) { M::SetMuxNibble(im, 0x20, 0x60, 0x0F, 1); }, {0x11, 0x22, 0x63, 0x44}},
        {"nibble operation: positions above 3 change nothing", 0x20, {0x11, 0x22, 0x33, 0x44},
         [](auto& im) { M::SetMuxNibble(im, 0x20, 0x06, 0xF0, 4); M::SetMuxNibble(im, 0x20, 0x06, 0xF0, -1); },
         {0x11, 0x22, 0x33, 0x44}},
        {"d11=1 clicked", 0x21, {0xAB, 0x00, 0xE2, 0x1F},
         [](auto& im) { M::StoreMux21Bits(im, 0x21, Clicked21(im, M::kD11_1)); }, {0xAB, 0x00, 0xEA, 0x1F}},
        {"Ch3,D2 checked", 0x21, {0x00, 0x00, 0x00, 0x00},
         [](auto& im) { M::StoreMux21Bits(im, 0x21, Clicked21(im, M::kD2)); }, {0x00, 0x00, 0x00, 0x04}},
        {"D9,D8 at 11 shown as 1, 0 and stored as 10", 0x21, {0x00, 0x00, 0xE3, 0xE0},
         [](auto& im) { M::StoreMux21Bits(im, 0x21, Clicked21(im, M::kD0)); }, {0x00, 0x00, 0xE2, 0xE1}},
        {"0, 0 wins over the other D9,D8 buttons", 0x21, {0x00, 0x00, 0x03, 0x00},
         [](auto& im) {
             // A click cannot check all three at once; setting them by hand shows which one the
             // store prefers.
             auto s = Shown21(im);
             s[M::kD9D8_01] = s[M::kD9D8_00] = s[M::kD9D8_10] = true;
             M::StoreMux21Bits(im, 0x21, s);
         }, {0x00, 0x00, 0x00, 0x00}},
        {"no D9,D8 button checked keeps D9,D8; d1x=0 unchecked sets d10 to d12", 0x21, {0x77, 0x66, 0x03, 0x1F},
         [](auto& im) { M::StoreMux21Bits(im, 0x21, {true, true, false, true, false}); },
         {0x77, 0x66, 0x1F, 0x0B}},
        {"DownMix clears bit 4", 0x03, {0x10}, [](auto& im) { M::StoreDownMixBit(im, 0x03, true); }, {0x00}},
        {"SDIN4 sets bit 4", 0x03, {0xA0}, [](auto& im) { M::StoreDownMixBit(im, 0x03, false); }, {0xB0}},
        {"SDIN4 over a set bit 4", 0x03, {0xFF}, [](auto& im) { M::StoreDownMixBit(im, 0x03, false); }, {0xFF}},
        // clang-format on
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new image for each case keeps one case's bytes out of the next.
        TConfigDataUnit image;
        ASSERT_TRUE(LoadMapText(image, "#1 03 1\n#2 20 4\n#3 21 4\n#4 25 4\n"));
        image.SetBytes(c.reg, c.before.data(), c.before.size());
        c.change(image);
        EXPECT_EQ(BytesOf(image, c.reg), c.after);
    }
}

// The map decides how many bytes are stored: a longer register keeps its tail, a shorter one
// is written only as far as its count, a missing one not at all.
TEST(Mixers, RegistersOfOtherLengths) {
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#1 20 8\n#2 25 1\n#3 21 52\n"));
    const Bytes wide = {0x00, 0x01, 0x23, 0x45, 0xDE, 0xAD, 0xBE, 0xEF};
    image.SetBytes(0x20, wide.data(), wide.size());
    // Channel 6 is the lower half of the fourth byte, so 0x45 becomes 0x46 and the four bytes
    // after it stay.
    TMixers::StoreInputMux(image, 6, 6);
    EXPECT_EQ(BytesOf(image, 0x20), (Bytes{0x00, 0x01, 0x23, 0x46, 0xDE, 0xAD, 0xBE, 0xEF}));

    const std::uint8_t one = 0x9C;
    image.SetBytes(0x25, &one, 1);
    // PWM 1 lies in the second byte, which a one-byte register does not have, so this store has no
    // effect. In the next call position 3 is the first byte: 0x9C keeps 0x90 and takes 3, giving
    // 0x93.
    TMixers::StoreOutputMux(image, 1, 5);
    TMixers::SetMuxNibble(image, 0x25, 0x03, 0xF0, 3);
    EXPECT_EQ(BytesOf(image, 0x25), Bytes{0x93});

    Bytes longest(kElementCapacity, 0xFF);
    image.SetBytes(0x21, longest.data(), longest.size());
    std::array<bool, TMixers::kMux21StoreStates> zeros{};
    // With no D9,D8 button checked the store would keep those bits, so 0, 0 has to be checked to
    // clear them.
    zeros[TMixers::kD9D8_00] = true;
    TMixers::StoreMux21Bits(image, 0x21, zeros);
    longest[2] = 0xFC;   // d10..d12 stay set: their =0 buttons are clear
    longest[3] = 0xE0;
    EXPECT_EQ(BytesOf(image, 0x21), longest);

    TMixers::StoreDownMixBit(image, 0x03, false);   // not in the map
    EXPECT_EQ(image.GetBytes(0x03)[0], 0x30);
}

TEST(Mixers, MultiplexerChoicesWithFallbacks) {
    // Fields with no button fall back: input channel n shows source n - 1, and PWM 1 to 6 show 3,
    // 2, 4, 5, 1, 0. In the third case channel 4 holds 9 and shows 3, and PWM 3 holds 7 and shows
    // 4.
    struct ReadCase {
        const char* what;
        Bytes in, out;
        std::array<int, 6> inputs, outputs;
    };
    // clang-format off
    const ReadCase cases[] = {
        {"each field a button", {0x00, 0x01, 0x23, 0x45}, {0x00, 0x32, 0x45, 0x10},
         {0, 1, 2, 3, 4, 5}, {3, 2, 4, 5, 1, 0}},
        {"first byte ignored; ZERO and Ch6", {0xFF, 0x66, 0x66, 0x66}, {0xFF, 0x55, 0x55, 0x55},
         {6, 6, 6, 6, 6, 6}, {5, 5, 5, 5, 5, 5}},
        {"input 9 on channel 4, output 7 on PWM 3", {0x00, 0x01, 0x29, 0x45}, {0x00, 0x32, 0x75, 0x10},
         {0, 1, 2, 3, 4, 5}, {3, 2, 4, 5, 1, 0}},
        {"every field beyond its buttons", {0x00, 0x78, 0x9A, 0xFF}, {0x00, 0x67, 0xCD, 0xEF},
         {0, 1, 2, 3, 4, 5}, {3, 2, 4, 5, 1, 0}},
        {"fields mixed", {0x00, 0x56, 0x40, 0x12}, {0x00, 0x06, 0x01, 0x24},
         {5, 6, 4, 0, 1, 2}, {0, 2, 0, 1, 2, 4}},
    };
    // clang-format on
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TConfigDataUnit image;
        ASSERT_TRUE(LoadMapText(image, "#2 20 4\n#4 25 4\n"));
        image.SetBytes(0x20, c.in.data(), c.in.size());
        image.SetBytes(0x25, c.out.data(), c.out.size());
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(Chosen(TMixers::ReadInputMuxChoice(image, 0x20, n)), c.inputs[n - 1]) << "channel " << n;
            EXPECT_EQ(Chosen(TMixers::ReadOutputMuxChoice(image, 0x25, n)), c.outputs[n - 1]) << "PWM " << n;
        }
        EXPECT_EQ(BytesOf(image, 0x20), c.in);   // reading changes nothing
        EXPECT_EQ(BytesOf(image, 0x25), c.out);
    }
}

TEST(Mixers, RoutingBitsShown) {
    using A = std::array<bool, TMixers::kMux21Controls>;
    // D0..D4 | "0, 1" "0, 0" "1, 0" | d10=0 d11=0 d12=0 | d10=1 d11=1 d12=1
    const std::pair<Bytes, A> cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0}},
        {{0xAB, 0x00, 0xE2, 0x1F}, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
        {{0xFF, 0xFF, 0x1F, 0xE4}, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1}},
        {{0x00, 0x00, 0x09, 0x0A}, {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}},
    };
    // The third byte holds D9,D8 in bits 1 and 0 and d10 to d12 in bits 2 to 4; the fourth holds
    // D0 to D4 in its low five bits. 0x09 ends in 01001: D9,D8 is 01, d10 is 0, d11 is 1 and d12
    // is 0. D9,D8 at 11, as in 0x1F, shows as 1, 0.
    TConfigDataUnit image;
    ASSERT_TRUE(LoadMapText(image, "#3 21 4\n#1 03 1\n"));
    for (const auto& [bytes, shown] : cases) {
        image.SetBytes(0x21, bytes.data(), bytes.size());
        EXPECT_EQ(TMixers::ReadMux21Bits(image, 0x21), shown) << int(bytes[2]) << " " << int(bytes[3]);
    }
    // Bit 4 alone decides, and the pair is DownMix, SDIN4: 0xEF has every bit but that one set and
    // still shows DownMix.
    for (const auto& [byte, shown] : {std::pair<std::uint8_t, std::array<bool, 2>>{0x10, {false, true}},
                                      {0xA0, {true, false}},
                                      {0xEF, {true, false}}}) {
        image.SetBytes(0x03, &byte, 1);
        EXPECT_EQ(TMixers::ReadDownMixBit(image, 0x03), shown) << int(byte);
    }
}
