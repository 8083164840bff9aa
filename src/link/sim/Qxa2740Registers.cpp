// The QXA2740's register table: every sub-address the chip decodes, its
// width and its power-up value. data/QXA2740.addr lists the same registers
// with the same widths and names; the sim tests hold the two together.
#include <cstdio>
#include <string>

#include "link/sim/SimulatedBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Functions rather than globals: the table may be built during another
// unit's static initialisation.
Bytes Unity() { return {0x00, 0x80, 0x00, 0x00}; }   // 1.0 in 3.23 or 5.23
Bytes ZeroWord() { return {0x00, 0x00, 0x00, 0x00}; }

// A biquad that passes its input unchanged: b0 = 1.0, b1 = b2 = a1 = a2 = 0.
Bytes PassThroughBiquad() {
    Bytes b(20, 0x00);
    b[1] = 0x80;
    return b;
}

// Names of the numbered families are built at run time, so the builder
// keeps every name and points the entries at them once the list is final.
struct Builder {
    std::vector<TChipRegister> regs;
    std::vector<std::string> names;   // parallel to regs

    void Add(std::uint8_t sub, Bytes reset, std::string name, bool readOnly = false) {
        const auto width = static_cast<std::uint8_t>(reset.size());
        regs.push_back(TChipRegister{sub, width, std::move(reset), nullptr, readOnly});
        names.push_back(std::move(name));
    }
    std::string Numbered(const char* format, int n) {
        char text[80];
        std::snprintf(text, sizeof text, format, n);
        return text;
    }
    std::string Numbered(const char* format, int n, int k) {
        char text[80];
        std::snprintf(text, sizeof text, format, n, k);
        return text;
    }
};

std::vector<TChipRegister> BuildTable(std::vector<std::string>& nameStore) {
    Builder t;

    // Clock and system control. Register 0x00's bits 7-2 report the detected
    // input clock; 0x6C is 48 kHz at 256 fs, the board's default clock.
    t.Add(0x00, {0x6C}, "!Clock Control Register");
    t.Add(0x01, {0x00}, "!Device Status Register", true);
    t.Add(0x02, {0x00}, "!Error Status Register", true);
    t.Add(0x03, {0xA0}, "!System Control Register 1");
    t.Add(0x04, {0x05}, "!Serial Data Interface Register");   // I2S 24 bits
    t.Add(0x05, {0x00}, "!System Control Register 2");

    // Volume: code 48 is 0 dB; the master powers up muted (255).
    t.Add(0x06, {0x00}, "!Soft Mute Register");
    t.Add(0x07, {0xFF}, "!Master Volume");
    for (int ch = 1; ch <= 6; ++ch)
        t.Add(static_cast<std::uint8_t>(0x07 + ch), {0x30}, t.Numbered("!Channel %d Volume", ch));
    // Bit D6 of the first byte switches the gain-compensated biquad of channel 6.
    t.Add(0x0E, {0x10, 0x00, 0x00, 0x00}, "!Volume Configuration Register");
    t.Add(0x0F, ZeroWord(), "!Configuration Load Register");

    // PWM output stage.
    t.Add(0x10, {0x02}, "!Modulation Limit Register");
    for (int pwm = 1; pwm <= 6; ++pwm)
        t.Add(static_cast<std::uint8_t>(0x10 + pwm), {static_cast<std::uint8_t>((pwm - 1) * 8)},
              t.Numbered("!PWM %d Start Delay", pwm));
    t.Add(0x17, {0x30}, "!PWM Shutdown Group Register");
    t.Add(0x18, {0x0F}, "!Start and Stop Period Register");
    t.Add(0x19, {0x82}, "!Oscillator Trim Register");
    t.Add(0x1A, {0x00}, "!Output Stage Fault Mask Register");
    t.Add(0x1C, {0x02}, "!Automute Threshold Register");
    t.Add(0x1D, {0x04}, "!Automute Delay Register");
    t.Add(0x1F, {0x01}, "!PWM Switching Frequency Register");

    // Routing: channel n takes SDIN input n-1 and PWM n plays channel n.
    t.Add(0x20, {0x00, 0x01, 0x23, 0x45}, "!Input Multiplexer Register");
    t.Add(0x21, ZeroWord(), "!Channel Routing Register");
    t.Add(0x22, ZeroWord(), "!Bass Management Register");
    t.Add(0x23, PassThroughBiquad(), "!Channel 6 Biquad 1");
    t.Add(0x24, PassThroughBiquad(), "!Channel 6 Biquad 2");
    t.Add(0x25, {0x00, 0x01, 0x23, 0x45}, "!PWM Output Multiplexer Register");
    t.Add(0x26, Unity(), "!Channel 6 Biquad 1 Inverse Gain");
    t.Add(0x27, Unity(), "!Channel 6 Biquad 1 Gain");
    t.Add(0x28, Unity(), "!Channel 6 Biquad 1 Scale");
    for (int ch = 1; ch <= 5; ++ch)
        t.Add(static_cast<std::uint8_t>(0x28 + ch), PassThroughBiquad(), t.Numbered("!Channel %d Biquad 1", ch));
    t.Add(0x2E, ZeroWord(), "!Loudness Gain");
    t.Add(0x2F, ZeroWord(), "!Loudness Offset");
    for (int ch = 1; ch <= 6; ++ch)
        t.Add(static_cast<std::uint8_t>(0x2F + ch), Unity(), t.Numbered("!Channel %d Prescale", ch));
    for (int ch = 1; ch <= 6; ++ch)
        t.Add(static_cast<std::uint8_t>(0x35 + ch), Unity(), t.Numbered("!Channel %d Postscale", ch));
    t.Add(0x3C, Unity(), "!Output Limiter Threshold");
    t.Add(0x3D, {0x00, 0x00, 0x40, 0x00}, "!Output Limiter Attack");
    t.Add(0x3E, {0x00, 0x00, 0x04, 0x00}, "!Output Limiter Release");
    t.Add(0x3F, ZeroWord(), "!Output Limiter Control");

    // Dynamic range control.
    for (int drc = 1; drc <= 2; ++drc) {
        const auto base = static_cast<std::uint8_t>(0x40 + (drc - 1) * 4);
        t.Add(base, Unity(), t.Numbered("!DRC %d Threshold", drc));
        t.Add(static_cast<std::uint8_t>(base + 1), ZeroWord(), t.Numbered("!DRC %d Compression Slope", drc));
        t.Add(static_cast<std::uint8_t>(base + 2), {0x00, 0x00, 0x40, 0x00}, t.Numbered("!DRC %d Attack Time", drc));
        t.Add(static_cast<std::uint8_t>(base + 3), {0x00, 0x00, 0x04, 0x00}, t.Numbered("!DRC %d Release Time", drc));
    }
    t.Add(0x48, ZeroWord(), "!DRC Control Register");

    t.Add(0x50, ZeroWord(), "!Bank Switch Control Register");
    for (int ch = 1; ch <= 6; ++ch)
        t.Add(static_cast<std::uint8_t>(0x50 + ch), {0x00, 0x00}, t.Numbered("!Channel %d Delay", ch));
    t.Add(0x5C, {0x00, 0x20}, "!Volume Ramp Rate Register");
    t.Add(0x5F, ZeroWord(), "!PWM Output Configuration Register");

    t.Add(0xB0, ZeroWord(), "!Channel Output Mix Control");
    t.Add(0xB1, ZeroWord(), "!Subwoofer Mix Control");

    // The further biquad banks: 0xB2..0xC0 channels 1-5 biquads 2-4, then
    // two more for channel 6.
    std::uint8_t sub = 0xB2;
    for (int ch = 1; ch <= 5; ++ch)
        for (int bq = 2; bq <= 4; ++bq) t.Add(sub++, PassThroughBiquad(), t.Numbered("!Channel %d Biquad %d", ch, bq));
    t.Add(0xC1, PassThroughBiquad(), "!Channel 6 Biquad 3");
    t.Add(0xC2, PassThroughBiquad(), "!Channel 6 Biquad 4");
    for (int ch = 1; ch <= 6; ++ch)
        t.Add(static_cast<std::uint8_t>(0xC3 + ch), ZeroWord(), t.Numbered("!Channel %d Bass Mix", ch));
    t.Add(0xCE, ZeroWord(), "!Coefficient Bank Checksum");
    t.Add(0xD0, {0x10}, "!PWM Switching Rate Register");

    t.Add(0xE0, {0x00}, "!Power Stage Configuration Register");
    t.Add(0xE1, {0x00}, "!Power Stage Fault Latch");
    t.Add(0xF0, ZeroWord(), "!Factory Trim Word");
    t.Add(0xFE, {0x27}, "!Device ID Register", true);
    t.Add(0xFF, {0x00}, "!Factory Test Register");

    nameStore = std::move(t.names);
    for (std::size_t i = 0; i < t.regs.size(); ++i) t.regs[i].name = nameStore[i].c_str();
    return std::move(t.regs);
}

}   // namespace

const std::vector<TChipRegister>& Qxa2740Registers() {
    static std::vector<std::string> names;
    static const std::vector<TChipRegister> table = BuildTable(names);
    return table;
}
