// The export formats of a write sequence, for the product the configuration
// goes into: a C header for firmware, an i2ctransfer script for a Linux
// board, JSON for test benches and other tools, and Tessavo's own
// configuration file. Each opens with a comment saying what it holds, for
// which chip address, and how to use it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/WriteSequence.h"

class TConfigDataUnit;

enum class TExportFormat : std::uint8_t { C, I2cTransfer, Json, Cfg };

// "c", "i2ctransfer", "json", "cfg" (exactly these); null for anything else.
std::optional<TExportFormat> ExportFormatFromName(std::string_view name);
const char* ExportFormatName(TExportFormat format);
// The file name extension a saved export takes: ".h", ".sh", ".json", ".cfg".
const char* ExportFormatExtension(TExportFormat format);

// A bit field of a register, for the C header's masks and shifts: mask over
// the register's first (up to four) bytes as one big-endian word.
struct TRegisterField {
    std::string name;   // as the chip description names it
    std::uint32_t mask = 0;
    unsigned shift = 0;
};
// The fields of a register, none when the chip description says nothing of
// it. Unset: registers only.
using TRegisterFieldLookup = std::function<std::vector<TRegisterField>(std::uint8_t subAddress)>;

struct TExportOptions {
    TRegisterFieldLookup fields;   // the C header's field #defines
};

// The fields of description's registers of up to four bytes (a longer
// register's fields do not fit one word's mask), for the C header. The
// lookup refers to description, which must outlive it.
struct TChipDescription;
TRegisterFieldLookup FieldLookupOf(const TChipDescription& description);
// What every export of this chip takes: the fields of the built-in chip
// description, which models the silicon the product carries.
TExportOptions ChipExportOptions();

// Writes sequence in format. image gives the register names and counts (the
// C header's #defines, the configuration file's name lines). Text is "\n"
// ended but for cfg, which ends its lines with CR LF as Save As does.
void WriteSequence(std::ostream& out, TExportFormat format, const TWriteSequence& sequence,
                   const TConfigDataUnit& image, const TExportOptions& options = {});
std::string SequenceText(TExportFormat format, const TWriteSequence& sequence, const TConfigDataUnit& image,
                         const TExportOptions& options = {});

// The C identifier a register's map name gives: upper case, runs of other
// characters as one "_" ("!Channel 1 Volume" -> "CHANNEL_1_VOLUME"); empty
// for a name without a letter or digit.
std::string CIdentifier(std::string_view name);
