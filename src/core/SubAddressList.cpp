#include "core/SubAddressList.h"

#include "core/Conversions.h"

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One field: one or two digits, "0x" allowed.
std::optional<unsigned> ParseHexField(const std::string& field) {
    std::string digits = field;
    // "0x0E" becomes "0E"; a bare "0x" is too short to be cut and fails below at the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        // Must come before HexDigitValue, which gives 0 for a character that is no digit.
        if (!IsHexDigit(c)) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(HexDigitValue(c));
    }
    return value;
}

}   // namespace

std::optional<TSubAddressList> ParseSubAddressList(const std::string& text) {
    TSubAddressList list;
    std::string token;
    auto take = [&list, &token]() -> bool {
        if (token.empty()) return true;
        const auto dash = token.find('-');
        const auto first = ParseHexField(token.substr(0, dash));
        // "20-28" gives 0x20 and 0x28; "8-" leaves an empty second field, which is refused.
        const auto last = dash == std::string::npos ? first : ParseHexField(token.substr(dash + 1));
        token.clear();
        if (!first || !last || *first > *last) return false;
        // Two digits keep s at 0xFF or below, inside the 256 bits.
        for (unsigned s = *first; s <= *last; ++s) list.subAddresses.set(s);
        list.everything = false;
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!take()) return std::nullopt;
        } else {
            token += c;
        }
    }
    // The last field has no separator behind it.
    if (!take()) return std::nullopt;
    return list;
}
