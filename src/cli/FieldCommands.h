// tessavo-cli's register fields: what `get --fields`, `set REG FIELD=VALUE`,
// `describe` and verify's field lines print, from the chip description. The
// command line parses and prints; the meanings come from model/ChipDescription.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ChipDescription.h"

// One line per field, most significant first: "NAME = VALUE  (MEANING)".
std::string FieldLines(const TRegisterDescription& reg, std::span<const std::uint8_t> bytes);

// Whether an argument of set is a FIELD=VALUE assignment rather than a byte.
bool IsFieldAssignment(const std::string& argument);
// Applies each FIELD=VALUE to bytes (the register as the chip holds it), in
// order; the other bits stay. False with why, bytes then unusable, for an
// argument that is no assignment, a field the register lacks ("no field 'x'
// in 0x07 Master Volume: volume") or a value it cannot take.
bool ApplyFieldAssignments(const TRegisterDescription& reg, const std::vector<std::string>& assignments,
                           std::vector<std::uint8_t>& bytes, std::string& why);

// The description as text: per register "0xNN NAME: W bytes, power-up XX XX"
// with ", not saved" and ", read-only" when so, then per field
// "  NAME  BITS  FORMAT" with an enum's values ("enum: 0 SDIN1-L, 1 ...").
std::string DescribeRegister(const TRegisterDescription& reg);
std::string DescribeChip(const TChipDescription& description);

// verify's lines below a differing register: one per differing field,
// "    NAME: file MEANING chip MEANING".
std::string FieldDifferenceLines(const TRegisterDescription& reg, std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> chip);
