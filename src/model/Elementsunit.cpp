#include "model/Elementsunit.h"

#include <algorithm>
#include <cstring>

void CElements::SetBytes(const std::uint8_t* src) {
    // A count above the capacity never reaches here (the map loader clamps),
    // but never copy past the element either way.
    const std::size_t n = std::min<std::size_t>(byteCount, kElementCapacity);
    if (n > 0 && src != nullptr) std::memcpy(data, src, n);
}
