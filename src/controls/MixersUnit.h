// Controller for the input and output multiplexers and routing bits. Keeps no register state of
// its own: the register image and the controls are the only state.
//
// Registers 0x20, 0x21 and 0x25 are four bytes, most significant first; 0x03 is one byte. Every
// store reads the whole register from the image, changes only its own bits and stores it back
// through the image's one read-modify-write, so a register the map makes longer keeps its other
// bytes and one it makes shorter (or lacks) is never written past its count. No store sends.
#pragma once
#include <array>
#include <cstdint>

class TConfigDataUnit;

class TMixers {
public:
    static constexpr std::int32_t kDownMixRegister = 0x03;
    static constexpr std::int32_t kInputMuxRegister = 0x20;
    static constexpr std::int32_t kRoutingRegister = 0x21;
    static constexpr std::int32_t kOutputMuxRegister = 0x25;

    // Seven input sources (SDIN1-L, SDIN1-R, SDIN2-L, SDIN2-R, SDIN3-L, SDIN3-R, ZERO: values 0..6)
    // and six output choices (Ch1..Ch6: values 0..5).
    static constexpr int kInputSources = 7;
    static constexpr int kOutputChoices = 6;

    // Where the 4-bit field of channel or output n (1..6) lies: byte position counted from the
    // least significant byte (2 for n = 1 and 2, 1 for 3 and 4, 0 for 5 and 6), the mask of the
    // bits the field keeps (0x0F for a high half, 0xF0 for a low half) and the shift of a value
    // into that half. Bits 31 to 24 belong to no field.
    struct TNibble {
        int bytePosition;
        std::uint8_t keepMask;
        int shift;
    };
    static TNibble NibbleOf(int n);

    // The byte at bytePosition (0 = last byte, 3 = first) becomes (byte AND keepMask) OR value;
    // value comes already shifted into place. A position outside 0..3 changes nothing.
    static void SetMuxNibble(TConfigDataUnit& image, std::int32_t subAddress, std::uint8_t value, std::uint8_t keepMask,
                             int bytePosition);
    // The input source value (0..6) of channel (1..6), or the output choice value (0..5) of
    // PWM output (1..6), into its field.
    static void StoreInputMux(TConfigDataUnit& image, int channel, int source);
    static void StoreOutputMux(TConfigDataUnit& image, int output, int channel);

    // The checked states the register 0x21 store takes, and the order it takes them in.
    enum Mux21Control {
        // clang-format off
        kD0, kD1, kD2, kD3, kD4,
        kD9D8_01, kD9D8_00, kD9D8_10,
        kD10_0, kD11_0, kD12_0,
        kD10_1, kD11_1, kD12_1,   // shown by the refresh, not read by the store
        // clang-format on
    };
    static constexpr int kMux21StoreStates = 11;
    static constexpr int kMux21Controls = 14;

    // Last byte bits 0..4 from D0..D4; third byte bits 1-0 from the D9,D8 buttons ("0, 0" first,
    // then "0, 1", then "1, 0"; none checked keeps them); third byte bits 2, 3, 4 are 0 when
    // d10=0, d11=0, d12=0 are checked and 1 otherwise. Bits 5 to 7 of both bytes and the first
    // two bytes are kept.
    static void StoreMux21Bits(TConfigDataUnit& image, std::int32_t subAddress,
                               const std::array<bool, kMux21StoreStates>& checked);
    // Clears bit 4 when "DownMix(d4=0)" is checked and sets it otherwise.
    static void StoreDownMixBit(TConfigDataUnit& image, std::int32_t subAddress, bool downMixChecked);

    // Reads for the display refresh; they change nothing. D9,D8 at 11 shows "1, 0".
    static std::array<bool, kMux21Controls> ReadMux21Bits(const TConfigDataUnit& image, std::int32_t subAddress);
    // [0] "DownMix(d4=0)", [1] "SDIN4(d4=1)".
    static std::array<bool, 2> ReadDownMixBit(const TConfigDataUnit& image, std::int32_t subAddress);
    // Exactly one true: the field's value, or for a value with no button (input 7 to 15,
    // output 6 to 15) the channel's or output's fallback choice, which is also its design choice.
    static std::array<bool, kInputSources> ReadInputMuxChoice(const TConfigDataUnit& image, std::int32_t subAddress,
                                                              int channel);
    static std::array<bool, kOutputChoices> ReadOutputMuxChoice(const TConfigDataUnit& image, std::int32_t subAddress,
                                                                int output);
    static int InputFallback(int channel);   // source value, 0..5
    // The raw 4-bit field of channel or output n (1..6) of 0x20 or 0x25,
    // 0..15, values without a button included; 0 for another n.
    static unsigned MuxField(const TConfigDataUnit& image, std::int32_t subAddress, int n);
    static int OutputFallback(int output);   // channel value, 0..5

    TMixers();
    ~TMixers();
    TMixers(const TMixers&) = delete;
    TMixers& operator=(const TMixers&) = delete;
};
