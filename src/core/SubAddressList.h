// A list of sub-addresses as a person types it into a filter field: the
// Bus Capture and the Register Map windows read the same text the same way.
#pragma once
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

// Sub-addresses and ranges in hex ("08", "0x0E", "20-28"), one or two digits
// each, separated by spaces, tabs or commas. Empty text means every
// sub-address. A range whose first end lies above its last is no list.
struct TSubAddressList {
    bool everything = true;
    std::bitset<256> subAddresses;
    bool Contains(std::uint8_t subAddress) const { return everything || subAddresses.test(subAddress); }
};

// Null for text that is not such a list (a name, a three-digit number, "30-20").
std::optional<TSubAddressList> ParseSubAddressList(const std::string& text);
