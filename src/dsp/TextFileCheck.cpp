/*
 * Names the format when the opening bytes give it away, and otherwise scans byte by byte for the
 * first control character that text does not hold; an empty result means text.
 */
#include "dsp/TextFileCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/Conversions.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// UTF-16 without a byte order mark: ASCII text whose every other byte is 0.
bool LooksLikeUtf16(std::string_view bytes) {
    // Rounded down to even so that bytes[i + 1] stays in range.
    const std::size_t n = std::min<std::size_t>(bytes.size() & ~std::size_t(1), 512);
    // Without this, empty input would pass the test below as 0 >= 0.
    if (n < 4) return false;
    std::size_t evenZero = 0, oddZero = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        evenZero += bytes[i] == '\0';
        oddZero += bytes[i + 1] == '\0';
    }
    const std::size_t pairs = n / 2;
    // With 256 pairs, one side needs 231 zeros and the other none.
    return (evenZero * 10 >= pairs * 9 && oddZero == 0) || (oddZero * 10 >= pairs * 9 && evenZero == 0);
}

}   // namespace

std::string TextFileProblem(std::string_view bytes) {
    // Byte order marks and magic numbers first: they name the file best.
    if (StartsWith(bytes, std::string_view("\xFF\xFE\0\0", 4)) ||
        StartsWith(bytes, std::string_view("\0\0\xFE\xFF", 4)))
        return "it is UTF-32 text: save it as UTF-8";
    // Must follow the UTF-32 test, whose little-endian mark also begins FF FE.
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF") || LooksLikeUtf16(bytes))
        return "it is UTF-16 text: save it as UTF-8";
    if (StartsWith(bytes, "\x1F\x8B")) return "it is gzip-compressed: unpack it first";
    if (StartsWith(bytes, "PK\x03\x04")) return "it is a zip archive: unpack it first";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, or UTF-8 bytes from 0x80 up could turn negative and count as control
        // characters.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) return "it holds a NUL byte at byte " + std::to_string(i + 1) + ", as binary files do";
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7f)
            return "it is a binary file (byte " + HexText(static_cast<std::uint8_t>(c), HexCase::Lower, "0x") +
                   " at byte " + std::to_string(i + 1) + ")";
    }
    return {};
}
