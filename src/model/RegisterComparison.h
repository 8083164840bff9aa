// The register image against the chip: one row per register of the map, the
// chip's bytes read beside the image's, the differences between the two and
// the ways of settling them. The Register Map window shows this class.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/SubAddressList.h"

class IRegisterBus;
struct TChipDescription;
class TConfigDataUnit;

struct TRegisterRow {
    enum class Chip : std::uint8_t {
        NotRead,   // never read, or skipped because the bus was already in error
        Read,      // chip holds the bytes in `chip`
        Failed,    // the read of this register failed
    };
    std::int32_t index = 0;
    std::uint8_t subAddress = 0;
    std::uint32_t byteCount = 0;
    std::string name;   // the map's name without its leading "!"
    Chip state = Chip::NotRead;
    std::vector<std::uint8_t> chip;   // byteCount bytes when state is Read
};

// Which rows are shown. Empty text: all. Text that reads as sub-addresses
// and ranges (the capture window's list: "08", "0x0E 20-28") picks those;
// any other text picks the rows whose name contains it, case ignored.
struct TRegisterFilter {
    std::optional<TSubAddressList> subAddresses;
    std::string nameLower;
    bool onlyDifferences = false;
    static TRegisterFilter Parse(const std::string& text, bool onlyDifferences);
};

// How one pass over the chip went.
struct TChipPass {
    bool skipped = false;   // the bus was in error before the pass: nothing read
    int read = 0;           // registers read successfully
    int failed = 0;         // 0 or 1: the read after which the bus went into error
    std::chrono::nanoseconds took{0};
};

// Where a pass read a slice at a time has got to (see ReadChipSlice).
struct TChipPassCursor {
    std::size_t next = 0;   // the row read next
    bool done = false;
    TChipPass pass;
    std::chrono::steady_clock::time_point start{};
};

class TRegisterComparison {
public:
    explicit TRegisterComparison(TConfigDataUnit& image) : image(image) { LoadMap(); }

    // One row per register of the map in map order (ascending index). An
    // element whose sub-address a higher index also carries is left out, as
    // every lookup by sub-address passes it by; so are sub-addresses outside
    // 0x00..0xFF, which no transfer can reach. Chip columns start unread.
    void LoadMap();
    const std::vector<TRegisterRow>& Rows() const { return rows; }
    std::vector<std::uint8_t> ImageBytes(std::size_t row) const;
    // Read from the chip and not equal to the image's bytes.
    bool Differs(std::size_t row) const;
    int DifferenceCount() const;
    bool Shows(const TRegisterFilter& filter, std::size_t row) const;

    // Reads every register into the chip column, one transfer each, the
    // image untouched. Nothing is read while the bus is in error; when a read
    // fails, that row is marked failed and the rows after it are not read.
    TChipPass ReadChip(IRegisterBus& bus, std::uint8_t deviceAddress);
    // The same pass a slice at a time, so that a window can read between its
    // events: each call reads on from the cursor until budget has passed
    // (one register at least) and returns true once the pass is over. Every
    // register is read once per pass, in map order, as ReadChip reads them.
    TChipPassCursor BeginPass(const IRegisterBus& bus) const;
    bool ReadChipSlice(IRegisterBus& bus, std::uint8_t deviceAddress, TChipPassCursor& cursor,
                       std::chrono::nanoseconds budget);

    // Two hex digits per byte, exactly count bytes; spaces between bytes are
    // allowed ("0a 1b", "0A1B"). Null for anything else.
    static std::optional<std::vector<std::uint8_t>> ParseBytes(const std::string& text, std::uint32_t count);
    static std::string BytesText(const std::vector<std::uint8_t>& bytes);

    // Stores the bytes in the image and sends the register; false (and
    // nothing stored or sent) when the text is not the register's bytes.
    // The row's chip column is read back when the bus is still ok.
    bool StoreImageBytes(std::size_t row, const std::string& text, IRegisterBus& bus, std::uint8_t deviceAddress);
    // Sends the image's bytes of every differing register, in map order,
    // then reads those registers back while the bus is ok. Returns the
    // number of registers sent.
    int WriteDifferences(IRegisterBus& bus, std::uint8_t deviceAddress);
    // Copies the chip's bytes of every differing register into the image, no
    // transfer. Returns the number of registers copied.
    int TakeChip();

    // The given rows as CSV (RFC 4180, CR LF), header first:
    //   sub_address,name,image_bytes,chip_bytes
    // chip_bytes is empty for a register not read and "read failed" for a
    // failed read. With a chip description three columns follow,
    //   field,bits,meaning
    // empty but for the meaning on a register's row, and after each
    // described register one row per field: its sub-address and name, the
    // image's and the chip's value of the field in the two bytes columns,
    // then the field's name, bits and meaning.
    void WriteCsv(std::ostream& out, const std::vector<std::size_t>& shownRows,
                  const TChipDescription* description = nullptr) const;

private:
    void ReadBack(std::size_t row, IRegisterBus& bus, std::uint8_t deviceAddress);

    TConfigDataUnit& image;
    std::vector<TRegisterRow> rows;
};
