// Register map reader: arbitrary map files must load without reading or
// writing out of bounds, and the image must stay consistent afterwards.
#include <map>

#include "FuzzSupport.h"

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream form of the reader: the file form only opens the file
    // around it, and a file per input would cost most of the run.
    TConfigDataUnit image;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    image.LoadAddressMapStream(in);
    const TConfigDataUnit loaded = image;

    for (std::int32_t i = 0; i < 256; ++i) {
        FUZZ_CHECK(image.GetByteCount(i) <= kElementCapacity);
        const std::string name = image.GetNameAt(i);
        FUZZ_CHECK(name.size() <= 127);
        FUZZ_CHECK(name.empty() || name[0] == '!');
    }
    // FindIndex gives the highest index carrying the sub-address; the map
    // may give sub-addresses far outside 0..255.
    std::map<std::int32_t, std::int32_t> highest;
    for (std::int32_t i = 0; i < 256; ++i) highest[image.GetSubAddress(i)] = i;
    for (const auto& [s, index] : highest) FUZZ_CHECK(image.FindIndex(s) == index);
    for (std::int32_t s = -2; s <= 256; ++s)
        if (!highest.count(s)) FUZZ_CHECK(image.FindIndex(s) == -1);

    CheckingBus bus(image);
    image.SetBus(&bus);
    std::uint8_t fill[kElementCapacity];
    for (std::int32_t s = -1; s <= 256; ++s) {
        const std::uint8_t* bytes = image.GetBytes(s);
        unsigned long sum = 0;
        for (unsigned k = 0; k < kElementCapacity; ++k) sum += bytes[k];   // whole area readable
        bus.checksum += sum;
        for (unsigned k = 0; k < kElementCapacity; ++k) fill[k] = static_cast<std::uint8_t>(s * 3 + k);
        image.SetBytes(s, fill, 4);
        image.SetBytes(s, fill);
        image.SendRegister(s);
    }
    image.ReadRegisterRange(0x00, 0xFF);
    image.ReadRegisterRange(0xFF, 0xFF);
    if (AllSubAddressesFit(image)) CheckRoundTrip(image, loaded);
    return 0;
}
