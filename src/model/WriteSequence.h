// What to write, in order, to bring a chip from reset to a configuration:
// the register writes of File > Load over what Save As saves, or the writes
// a capture recorded, with the optional reset pulse and waits. The export
// formats (SequenceFormats) write it out; nothing here talks to a chip.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class TConfigDataUnit;

struct TSequenceEntry {
    enum class Kind : std::uint8_t { Write, Delay, Reset };
    Kind kind = Kind::Write;
    // Write: one I2C write of the sub-address, then the bytes (most
    // significant first), exactly as many as the map gives the register.
    std::uint8_t subAddress = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t delayMs = 0;   // Delay: the wait before the next entry
};

struct TWriteSequence {
    std::uint8_t address7 = 0x1B;   // the chip's I2C address, 7-bit form
    // Set when the first and the last write are the load sequence's
    // register 0x0F all ones and all zeros (File > Load writes them itself).
    bool framed = false;
    std::string source;   // what the writes came from, for a file's header
    std::vector<TSequenceEntry> entries;

    std::size_t WriteCount() const;
};

struct TSequenceOptions {
    bool reset = false;          // a reset pulse first
    std::uint32_t delayMs = 0;   // a wait after it (or at the start), before the first write
};
// An hour: a longer wait before the first write is a typing error.
inline constexpr std::uint32_t kMaxExportDelayMs = 3'600'000;

// A write a capture recorded: when it began and how long it took, from the
// capture's start.
struct TRecordedWrite {
    std::uint8_t subAddress = 0;
    std::vector<std::uint8_t> bytes;
    std::int64_t timeNs = 0;
    std::int64_t durationNs = 0;
};

// What File > Load sends for the text Save As writes of image: 0x0F all
// ones, every saved register in Save As's order with the map's byte count,
// 0x0F all zeros. A 0x0F line between them is left out: Load overwrites it,
// and so is a register the map gives no data bytes (here and below).
// deviceAddress is in 8-bit form (0x36).
TWriteSequence SequenceFromImage(const TConfigDataUnit& image, std::uint8_t deviceAddress,
                                 const TSequenceOptions& options, std::string source = "the register image");
// The same for a configuration file's text, read by Load's own reader over
// a copy of image (whose map gives the byte counts): its register lines in
// file order, framed likewise. Q lines, which Load stores without sending,
// send nothing here either.
TWriteSequence SequenceFromConfig(const TConfigDataUnit& image, std::istream& config, std::uint8_t deviceAddress,
                                  const TSequenceOptions& options, std::string source);
// SequenceFromConfig over a configuration file's whole text (fileName names
// it in the reason): the reason it is refused, else empty. Refused: text
// with NUL bytes (a binary file), and text with no register line of the
// map, nothing to export. sequence is set only when not refused.
std::string SequenceFromConfigText(const TConfigDataUnit& image, const std::string& fileName, const std::string& text,
                                   std::uint8_t deviceAddress, const TSequenceOptions& options,
                                   TWriteSequence& sequence);
// Recorded writes in their order, unframed. With gapsAsDelays the time
// between the end of one write and the start of the next becomes a delay,
// rounded to whole milliseconds (gaps under half a millisecond vanish).
TWriteSequence SequenceFromWrites(const std::vector<TRecordedWrite>& writes, std::uint8_t deviceAddress,
                                  bool gapsAsDelays, const TSequenceOptions& options, std::string source);
