// The register console's logic without its window: reading its hex fields,
// the one-register transfers of GO and the byte total of a block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/Elementsunit.h"

class IRegisterBus;
class TConfigDataUnit;

class TRegisterConsole {
public:
    // Bytes of a register that the console's grids show and take; longer
    // registers are read and written whole all the same.
    static constexpr std::size_t kCellCount = 40;
    using Cells = std::array<std::uint8_t, kCellCount>;
    using CellTexts = std::array<std::string, kCellCount>;
    // Large enough for any register the image can hold.
    using Buffer = std::array<std::uint8_t, kElementCapacity>;

    // Every cell's text (UTF-8) read with HexCellByte.
    static Cells CollectBytes(const CellTexts& texts);
    // Two lower-case hex digits per byte for the first min(count, 40) bytes.
    static std::array<std::string, kCellCount> ByteTexts(const std::uint8_t* bytes, std::size_t count);

    // Sum of the map's byte counts over the block's registers under the
    // range rule (start alone when start is above stop, never past 0xFE).
    static std::uint32_t BlockByteCount(const TConfigDataUnit& image, std::uint8_t start, std::uint8_t stop);

    // GO with READ: one read of the register's map byte count into a buffer
    // that starts as the register's bytes in the image, then the buffer is
    // stored in the image. A read the link skips or whose call fails leaves
    // the buffer, and so the image, as they were; a read that delivers bytes
    // stores them whatever its status. Returns the buffer.
    static Buffer ReadRegister(TConfigDataUnit& image, IRegisterBus& bus, std::uint8_t device, std::uint8_t subAddress);
    // GO with WRITE: the cells, followed for a register longer than the cells
    // by its own bytes from the image, are stored in the image and the
    // register's map byte count of them is written in one transfer. A
    // sub-address the map lacks gets a write of length 0 and stores nothing.
    static void WriteRegister(TConfigDataUnit& image, IRegisterBus& bus, std::uint8_t device, std::uint8_t subAddress,
                              const Cells& cells);
};
