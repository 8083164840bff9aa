// Shared pieces of the fuzz targets: a bus that checks every transfer
// against the image, and the save-then-load round trip.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"

// The checks are the oracle, not code under test: left out of the coverage
// instrumentation they cost far less and add no false features.
#define FUZZ_ORACLE __attribute__((no_sanitize("coverage")))

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

class CheckingBus : public IRegisterBus {
public:
    explicit CheckingBus(const TConfigDataUnit& image) : image(image) {}
    unsigned long writes = 0, reads = 0, checksum = 0;

    FUZZ_ORACLE void WriteRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n,
                                        const std::uint8_t* bytes) override {
        FUZZ_CHECK(device == 0x36);
        FUZZ_CHECK(n >= 0 && n <= static_cast<std::int32_t>(kElementCapacity));
        FUZZ_CHECK(bytes != nullptr);
        for (std::int32_t i = 0; i < n; ++i) checksum += bytes[i];   // every byte must be readable
        ++writes;
        (void)s;
    }
    FUZZ_ORACLE void ReadRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n,
                                       std::uint8_t* buffer) override {
        FUZZ_CHECK(device == 0x36);
        FUZZ_CHECK(n >= 0 && n <= static_cast<std::int32_t>(kElementCapacity));
        FUZZ_CHECK(static_cast<std::uint32_t>(n) == image.GetByteCountOf(s));
        for (std::int32_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(s + i);
        ++reads;
    }
    bool IsBusOk() const override { return true; }

private:
    const TConfigDataUnit& image;
};

// Every assigned sub-address lies in 0..255, so a saved file can name it.
FUZZ_ORACLE inline bool AllSubAddressesFit(const TConfigDataUnit& image) {
    for (std::int32_t i = 0; i < 256; ++i) {
        const std::int32_t s = image.GetSubAddress(i);
        if (s != -1 && (s < 0 || s > 255)) return false;
    }
    return true;
}

// Writes image as a configuration file and reads it back into a copy of
// blank (same map): every saved register must come back unchanged.
FUZZ_ORACLE inline void CheckRoundTrip(const TConfigDataUnit& image, const TConfigDataUnit& blank) {
    std::ostringstream out;
    image.WriteConfigStream(out);
    TConfigDataUnit copy = blank;
    copy.SetBus(nullptr);
    std::istringstream in(out.str());
    copy.SendConfigStream(in);
    for (std::int32_t s = 0; s < 256; ++s) {
        if (image.FindIndex(s) == -1 || !TConfigDataUnit::IsSavedRegister(s)) continue;
        const std::uint32_t n = image.GetByteCountOf(s);
        FUZZ_CHECK(n <= kElementCapacity);
        const std::uint8_t* a = image.GetBytes(s);
        const std::uint8_t* b = copy.GetBytes(s);
        for (std::uint32_t k = 0; k < n; ++k) FUZZ_CHECK(a[k] == b[k]);
    }
}
