// Chip description reader: any text is read or refused with a located
// reason, never a crash; what it accepts keeps every field inside its
// register, fields apart, and values that read back as they were written.
#include <string>

#include "FuzzSupport.h"
#include "model/ChipDescription.h"

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TDescriptionRead read = ReadChipDescription(text, "fuzz.yaml");
    if (!read.description) {
        FUZZ_CHECK(read.error.rfind("fuzz.yaml:", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(read.error.empty());
    int previous = -1;
    for (const TRegisterDescription& reg : read.description->registers) {
        FUZZ_CHECK(static_cast<int>(reg.subAddress) > previous);
        previous = reg.subAddress;
        FUZZ_CHECK(reg.width >= 1 && reg.width <= kElementCapacity);
        FUZZ_CHECK(reg.powerUp.size() == reg.width);
        for (std::size_t k = 0; k < reg.fields.size(); ++k) {
            const TFieldDescription& f = reg.fields[k];
            FUZZ_CHECK(f.msb >= f.lsb && f.Width() <= 32 && f.msb < reg.width * 8);
            if (k > 0) FUZZ_CHECK(f.msb < reg.fields[k - 1].lsb);
            FUZZ_CHECK(reg.FindField(f.name) == &f);

            // Every field written alone changes only its own bits.
            std::vector<std::uint8_t> bytes = reg.powerUp;
            const std::uint32_t value = FieldValue(f, bytes) ^ 0xA5A5A5A5u;
            SetFieldValue(f, bytes, value);
            FUZZ_CHECK(FieldValue(f, bytes) == (value & f.ValueMask()));
            for (const TFieldDescription& other : reg.fields)
                if (&other != &f) FUZZ_CHECK(FieldValue(other, bytes) == FieldValue(other, reg.powerUp));

            // A value's own meaning or number parses back to it.
            const std::uint32_t v = FieldValue(f, bytes);
            std::string why;
            const std::string meaning = FieldMeaning(f, v);
            (void)RegisterMeaning(reg, bytes);
            (void)DecodeField(f, v);
            if (f.format == TFieldFormat::Enum && f.ValueName(v)) FUZZ_CHECK(ParseFieldValue(f, meaning, why) == v);
            if (f.format == TFieldFormat::Unsigned || f.format == TFieldFormat::Signed ||
                f.format == TFieldFormat::Volume)
                FUZZ_CHECK(ParseFieldValue(f, FieldValueText(f, v), why) == v);
        }
    }
    return 0;
}
