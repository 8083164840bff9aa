/*
 * Turns register bytes into text through the chip description and adds what the chip holds where
 * that differs from the image. RegisterMeaningText words a whole register, FieldRowText a single
 * field, and both take a null chip pointer to mean that the chip was not read. FieldsMatch
 * searches the description's names and needs no bytes.
 */
#include "model/RegisterMeaning.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const std::string& lowerPart) {
    // Only text is lowered here; a part with capitals would never be found.
    return Lower(text).find(lowerPart) != std::string::npos;
}

}   // namespace

std::string RegisterMeaningText(const TRegisterDescription& reg, std::span<const std::uint8_t> image,
                                const std::vector<std::uint8_t>* chip) {
    std::string text = RegisterMeaning(reg, image);
    // The wordings are compared, not the bytes, so bytes that differ without changing the meaning
    // add nothing.
    if (!chip || RegisterMeaning(reg, *chip) == text) return text;
    // Of a register of several fields, only those the chip holds otherwise.
    const bool whole = reg.fields.size() == 1 && reg.fields.front().lsb == 0 &&
                       reg.fields.front().msb + 1 == reg.width * 8;
    // A single field that fills the register, such as bits 7 to 0 at width 1 (7 + 1 == 1 * 8), is
    // given without its name.
    std::string onChip;
    for (const TFieldDescription& f : reg.fields) {
        const std::uint32_t value = FieldValue(f, *chip);
        if (!whole && value == FieldValue(f, image)) continue;
        onChip += (onChip.empty() ? "" : ", ") + (whole ? std::string() : f.name + " ") + FieldMeaning(f, value);
    }
    return text + " (chip " + onChip + ")";
}

TFieldRowText FieldRowText(const TFieldDescription& field, std::span<const std::uint8_t> image,
                           const std::vector<std::uint8_t>* chip) {
    TFieldRowText row;
    row.name = field.name;
    row.bits = FieldBitsText(field);
    const std::uint32_t value = FieldValue(field, image);
    row.image = FieldValueText(field, value);
    row.meaning = FieldMeaning(field, value);
    // Without chip bytes, row.chip stays empty and differs stays false.
    if (chip) {
        const std::uint32_t onChip = FieldValue(field, *chip);
        row.chip = FieldValueText(field, onChip);
        row.differs = onChip != value;
        if (row.differs) row.meaning += " (chip " + FieldMeaning(field, onChip) + ")";
    }
    return row;
}

bool FieldsMatch(const TRegisterDescription& reg, const std::string& lowerText) {
    // Empty text would be found in any name, so it is refused first.
    if (lowerText.empty()) return false;
    return std::any_of(reg.fields.begin(), reg.fields.end(), [&](const TFieldDescription& f) {
        return Contains(f.name, lowerText) ||
               std::any_of(f.values.begin(), f.values.end(),
                           [&](const TFieldValueName& v) { return Contains(v.name, lowerText); });
    });
}
