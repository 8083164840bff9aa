// A long operation on the chip (RESET, a file Load, a block of console
// transfers) as the layers without windows see it: the link tells whoever
// shows the operation about each transfer, and the timers that would talk to
// the chip hold back while one runs.
#pragma once
#include <cstdint>
#include <functional>

namespace longop {

// Told before each transfer of the operation running now; empty when none runs.
using Listener = std::function<void(bool write, std::uint8_t subAddress)>;
inline Listener& Current() {
    static Listener listener;
    return listener;
}
inline bool Running() { return static_cast<bool>(Current()); }
inline void Transfer(bool write, std::uint8_t subAddress) {
    if (const Listener& listener = Current()) listener(write, subAddress);
}

}   // namespace longop
