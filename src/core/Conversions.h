// Hexadecimal and fixed-point conversions shared by the file readers, the EQ
// and gain controls, the response graph and the register console.
//
// Fixed-point words are 3.23 (26-bit) or 5.23 (28-bit) two's complement with
// 23 fraction bits, held in a four-byte register word, most significant byte
// first. Decimal text is always read and written with "." as the decimal
// point, whatever the process locale.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// "0".."9" -> 0..9, "A".."F" / "a".."f" -> 10..15; every other character,
// including '\0', gives 0.
int HexDigitValue(char c);

// The one reading of a two-hex-digit cell (coefficient grid, response graph,
// gain area, console): of UTF-8 text, after `skip` characters, the next two
// characters are the high and the low digit; a missing character, or one
// that is no hex digit (anything beyond ASCII included), counts as 0, and
// the rest is ignored. "5" reads 0x50, "1234" 0x12, "é5" 0x05, "0x36" with
// skip 2 reads 0x36.
std::uint8_t HexCellByte(std::string_view text, std::size_t skip = 0);

// The one hex formatter: every byte as two hex digits, each after prefix,
// joined by separator. Lower case, as register bytes are shown and saved;
// upper case where a message names an address ("0x1B").
//   HexText({0x0a, 0xff})                          "0a ff"
//   HexText(0x07, HexCase::Upper, "0x")            "0x07"
// HexNumber writes a whole number with at least minDigits digits (the data
// log's numbers): HexNumber(0x100) "100", HexNumber(7) "07".
enum class HexCase : std::uint8_t { Lower, Upper };
std::string HexNumber(std::uint32_t value, std::size_t minDigits = 2, HexCase letters = HexCase::Lower);
// HexNumber's digits without a string, for writers of thousands of numbers:
// most significant first in the last n places of `digits`; returns n (1 to 8).
std::size_t HexDigitsOf(std::uint32_t value, std::array<char, 8>& digits, HexCase letters = HexCase::Lower);
std::string HexText(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower, std::string_view prefix = {},
                    std::string_view separator = " ");
inline std::string HexText(std::uint8_t b, HexCase letters = HexCase::Lower, std::string_view prefix = {}) {
    return HexText(std::span<const std::uint8_t>(&b, 1), letters, prefix);
}
// A byte as register bytes are shown: two lower-case hex digits ("00", "0a",
// "ff").
inline std::string TwoHexDigits(std::uint8_t b) { return HexText(b); }

// The volume code of the volume registers: codes 0..254 are 24 - 0.5 * code
// dB, a larger code is mute. VolumeCodeText gives the dB as the shortest
// decimal without a unit ("24", "0.5", "-102.5"), or "MUTE" above 254.
inline constexpr int kMaxVolumeCode = 254;
constexpr double VolumeCodeDb(int code) { return 24.0 - 0.5 * code; }
std::string VolumeCodeText(int code);

// Parses the leading decimal number of text the way strtod does in the "C"
// locale (leading white space, sign, digits with optional point, optional
// exponent, "inf"/"infinity"/"nan"; stops at the first character that cannot
// continue the number). Hexadecimal floating-point forms are not accepted:
// "0x10" reads as 0. Text without a number gives 0; overflow gives +-infinity.
double ParseDecimal(const std::string& text);

// Encodes text as 3.23: value * 2^23, clamped to [-2^25, 2^25 - 1] (NaN
// becomes the maximum), truncated toward zero, written sign-extended to 32
// bits into out, most significant byte first.
void EncodeFixed3_23(const std::string& text, std::uint8_t out[4]);

// As EncodeFixed3_23, and returns each byte as two lower-case hex digits.
std::array<std::string, 4> EncodeFixed3_23ToTexts(const std::string& text, std::uint8_t out[4]);

// Decodes the low integerBits + fractionBits bits of the word as two's
// complement, divides by 2^fractionBits, rounds to single precision and
// formats it as "%2.8f". The width is limited to 1..32 bits.
void DecodeFixed(const std::uint8_t bytes[4], std::string& text, int integerBits, int fractionBits);
// The word's integer value: the low integerBits + fractionBits bits (limited
// to 1..32) as two's complement; 00 80 00 00 is 2^23, 1.0 in x.23.
std::int32_t FixedWord(const std::uint8_t bytes[4], int integerBits, int fractionBits);
void DecodeFixed5_23(const std::uint8_t bytes[4], std::string& text);

// Reads four two-digit hex texts (byte 1 first) into out with HexCellByte;
// byte 1 keeps only its low four bits. Returns the word decoded with integerBits.23.
std::string HexFieldsToFixed(const std::array<std::string, 4>& fields, std::uint8_t out[4], int integerBits);
