#include "console/RegisterConsole.h"

#include <algorithm>

#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"

namespace {

TRegisterConsole::Buffer ImageBytes(const TConfigDataUnit& image, std::uint8_t subAddress) {
    TRegisterConsole::Buffer buffer{};
    // GetBytes always shows kElementCapacity readable bytes.
    std::copy_n(image.GetBytes(subAddress), buffer.size(), buffer.begin());
    return buffer;
}

}   // namespace

TRegisterConsole::Cells TRegisterConsole::CollectBytes(const CellTexts& texts) {
    Cells bytes{};
    for (std::size_t i = 0; i < kCellCount; ++i) bytes[i] = HexCellByte(texts[i]);
    return bytes;
}

std::array<std::string, TRegisterConsole::kCellCount> TRegisterConsole::ByteTexts(const std::uint8_t* bytes,
                                                                                  std::size_t count) {
    std::array<std::string, kCellCount> texts;
    // Texts past the count stay empty strings, not "00".
    for (std::size_t i = 0; i < std::min(count, kCellCount); ++i) texts[i] = TwoHexDigits(bytes[i]);
    return texts;
}

std::uint32_t TRegisterConsole::BlockByteCount(const TConfigDataUnit& image, std::uint8_t start, std::uint8_t stop) {
    std::uint32_t total = 0;
    ForEachInRange(start, stop, [&](std::uint8_t s) { total += image.GetByteCountOf(s); });
    return total;
}

TRegisterConsole::Buffer TRegisterConsole::ReadRegister(TConfigDataUnit& image, IRegisterBus& bus, std::uint8_t device,
                                                        std::uint8_t subAddress) {
    const std::uint32_t n = image.GetByteCountOf(subAddress);   // at most kElementCapacity
    // Not zeros: a read the link skips while the bus is in error would
    // otherwise store zeros, and 0 in a volume register is the loudest code.
    Buffer buffer = ImageBytes(image, subAddress);
    bus.ReadRegisterBytes(device, subAddress, static_cast<std::int32_t>(n), buffer.data());
    image.StoreChipBytes(subAddress, buffer.data(), n);
    if (bus.IsBusOk()) image.NoteChipBytes(subAddress, buffer.data(), n);
    return buffer;
}

void TRegisterConsole::WriteRegister(TConfigDataUnit& image, IRegisterBus& bus, std::uint8_t device,
                                     std::uint8_t subAddress, const Cells& cells) {
    const std::uint32_t n = image.GetByteCountOf(subAddress);
    Buffer buffer = ImageBytes(image, subAddress);
    std::copy(cells.begin(), cells.end(), buffer.begin());
    // Stored first, so the undo history sees the chip as it was before the write.
    image.SetBytes(subAddress, buffer.data(), n);
    bus.WriteRegisterBytes(device, subAddress, static_cast<std::int32_t>(n), buffer.data());
    image.NoteChipBytes(subAddress, buffer.data(), n, bus.IsBusOk());
}
