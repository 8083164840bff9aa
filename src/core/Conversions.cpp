#include "core/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace {

constexpr int kFractionBits = 23;
constexpr double kScale = 8388608.0;          // 2^23
constexpr double kMaxProduct = 33554431.0;    // 2^25 - 1
constexpr double kMinProduct = -33554432.0;   // -2^25

// White space as the "C" locale's isspace sees it; the user's locale must not
// change what counts.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* HexDigits(HexCase letters) { return letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef"; }

// from_chars leaves the value alone when it is out of range; decide from the
// decimal magnitude of the accepted text whether it overflowed or underflowed.
bool Overflows(const char* first, const char* last) {
    long long intDigits = 0;
    long long leadingZeros = 0;   // digits before the first non-zero one
    bool seenPoint = false;
    bool seenNonZero = false;
    const char* p = first;
    for (; p != last && (IsDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenPoint) ++intDigits;
        if (!seenNonZero) {
            if (*p == '0')
                ++leadingZeros;
            else
                seenNonZero = true;
        }
    }
    if (!seenNonZero) return false;
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p != last && IsDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative) exponent = -exponent;
    }
    // Decimal exponent of the first significant digit.
    return intDigits - leadingZeros - 1 + exponent >= 0;
}

}   // namespace

std::uint8_t HexCellByte(std::string_view text, std::size_t skip) {
    // Characters, not bytes: a character beyond ASCII takes one position
    // however many bytes UTF-8 gives it, and is no digit.
    int digits[2] = {0, 0};
    std::size_t character = 0;
    for (std::size_t i = 0; i < text.size() && character < skip + 2; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80 && i > 0;
        if (continuation) continue;
        if (character >= skip) digits[character - skip] = byte < 0x80 ? HexDigitValue(static_cast<char>(byte)) : 0;
        ++character;
    }
    return static_cast<std::uint8_t>(digits[0] * 16 + digits[1]);
}

std::size_t HexDigitsOf(std::uint32_t value, std::array<char, 8>& digits, HexCase letters) {
    std::size_t n = 0;
    do {
        digits[digits.size() - ++n] = HexDigits(letters)[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    return n;
}

std::string HexNumber(std::uint32_t value, std::size_t minDigits, HexCase letters) {
    std::array<char, 8> digits;
    const std::size_t n = HexDigitsOf(value, digits, letters);
    std::string text(minDigits > n ? minDigits - n : 0, '0');
    text.append(digits.data() + digits.size() - n, n);
    return text;
}

std::string HexText(std::span<const std::uint8_t> bytes, HexCase letters, std::string_view prefix,
                    std::string_view separator) {
    const char* const digits = HexDigits(letters);
    std::string text;
    text.reserve(bytes.size() * (prefix.size() + 2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += separator;
        text += prefix;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

double ParseDecimal(const std::string& text) {
    const char* p = text.data();
    const char* const last = p + text.size();
    while (p != last && IsCSpace(*p)) ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // from_chars takes a '-' of its own; a second sign is never a number.
    if (p != last && (*p == '+' || *p == '-')) return 0.0;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(p, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument) return 0.0;
    if (ec == std::errc::result_out_of_range) value = Overflows(p, end) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

void EncodeFixed3_23(const std::string& text, std::uint8_t out[4]) {
    double product = ParseDecimal(text) * kScale;
    // Written as "not at most" so that NaN lands on the maximum too.
    if (!(product <= kMaxProduct)) product = kMaxProduct;
    if (product < kMinProduct) product = kMinProduct;
    const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(product));
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
    out[3] = static_cast<std::uint8_t>(word);
}

std::array<std::string, 4> EncodeFixed3_23ToTexts(const std::string& text, std::uint8_t out[4]) {
    EncodeFixed3_23(text, out);
    return {TwoHexDigits(out[0]), TwoHexDigits(out[1]), TwoHexDigits(out[2]), TwoHexDigits(out[3])};
}

std::int32_t FixedWord(const std::uint8_t bytes[4], int integerBits, int fractionBits) {
    const std::uint32_t word = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    // Keep the shifts defined whatever the caller passes.
    fractionBits = std::clamp(fractionBits, 0, 32);
    const int width = static_cast<int>(std::clamp(static_cast<long long>(integerBits) + fractionBits, 1LL, 32LL));
    const std::uint64_t raw = word & ((std::uint64_t{1} << width) - 1);
    auto value = static_cast<std::int64_t>(raw);
    if (raw >= (std::uint64_t{1} << (width - 1))) value -= std::int64_t{1} << width;
    return static_cast<std::int32_t>(value);
}

void DecodeFixed(const std::uint8_t bytes[4], std::string& text, int integerBits, int fractionBits) {
    const std::int64_t value = FixedWord(bytes, integerBits, fractionBits);
    fractionBits = std::clamp(fractionBits, 0, 32);

    // The chip's words are shown with single-precision accuracy.
    const auto single = static_cast<float>(std::ldexp(static_cast<double>(value), -fractionBits));
    // Fixed notation with eight decimals is never narrower than "%2.8f"'s width.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(single),
                                      std::chars_format::fixed, 8);
    text.assign(buffer, result.ptr);
}

void DecodeFixed5_23(const std::uint8_t bytes[4], std::string& text) { DecodeFixed(bytes, text, 5, kFractionBits); }

std::string HexFieldsToFixed(const std::array<std::string, 4>& fields, std::uint8_t out[4], int integerBits) {
    for (std::size_t k = 0; k < fields.size(); ++k) out[k] = HexCellByte(fields[k]);
    // No format uses the upper half of the most significant byte.
    out[0] &= 0x0F;
    std::string text;
    DecodeFixed(out, text, integerBits, kFractionBits);
    return text;
}

std::string VolumeCodeText(int code) {
    if (code > kMaxVolumeCode) return "MUTE";
    // to_chars ignores the locale: the decimal separator is always ".".
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, VolumeCodeDb(code), std::chars_format::general, 15);
    return std::string(text, r.ptr);
}
