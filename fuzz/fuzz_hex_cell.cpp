// The readers of hex cells: the two-digit cell of the grids and the console
// (HexCellByte), the four cells of a fixed-point word, and the Register Map's
// Image cell (a register's bytes). The first input byte chooses how many
// characters the cell reader skips.
#include <array>
#include <string>

#include "FuzzSupport.h"
#include "core/Conversions.h"
#include "model/RegisterComparison.h"

namespace {

FUZZ_ORACLE bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t skip = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::uint8_t byte = HexCellByte(text, skip);
    // A character in front, of one byte or of two, is one more to skip
    // (unless the text opens with a stray continuation byte, which would
    // then belong to that character).
    if (text.empty() || (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80) {
        FUZZ_CHECK(HexCellByte("Z" + text, skip + 1) == byte);
        FUZZ_CHECK(HexCellByte("\xC3\xA9" + text, skip + 1) == byte);
    }
    if (IsAscii(text) && text.size() >= skip + 2)
        FUZZ_CHECK(byte == HexDigitValue(text[skip]) * 16 + HexDigitValue(text[skip + 1]));
    if (text.size() <= skip) FUZZ_CHECK(byte == 0);

    // Four cells of a word: every cell read as HexCellByte reads it.
    std::array<std::string, 4> cells;
    for (std::size_t i = 0; i < text.size(); ++i) cells[i % 4] += text[i];
    std::uint8_t word[4];
    const std::string decoded = HexFieldsToFixed(cells, word, 5);
    FUZZ_CHECK(word[0] == (HexCellByte(cells[0]) & 0x0F));
    for (std::size_t k = 1; k < 4; ++k) FUZZ_CHECK(word[k] == HexCellByte(cells[k]));
    FUZZ_CHECK(!decoded.empty());

    // An Image cell: either exactly the count of bytes, which read back
    // from their own text, or refused.
    const std::uint32_t count = data[0] % 53;
    const auto bytes = TRegisterComparison::ParseBytes(text, count);
    if (bytes) {
        FUZZ_CHECK(bytes->size() == count);
        FUZZ_CHECK(TRegisterComparison::ParseBytes(TRegisterComparison::BytesText(*bytes), count) == bytes);
    }
    return 0;
}
