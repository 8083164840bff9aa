// Configuration file reader over a fixed register map: arbitrary input must
// never send more bytes than a register holds, and whatever it leaves in the
// image must survive a save and a load.
#include "FuzzSupport.h"

namespace {

// A map independent of any data directory: the registers the controls rely
// on, a full-size register, never-saved ones and the two ends of the range.
const char* const kMap =
    "QXA2740 register map for fuzzing\n"
    "#0 00 1 !Clock control\n"
    "#3 03 1 !System control 1\n"
    "#4 04 1 !Serial data interface\n"
    "#6 06 1 !Soft mute\n"
    "#7 07 1 !Master volume\n#8 08 1 !Ch1 volume\n#9 09 1 !Ch2 volume\n#10 0A 1 !Ch3 volume\n"
    "#11 0B 1 !Ch4 volume\n#12 0C 1 !Ch5 volume\n#13 0D 1 !Ch6 volume\n"
    "#14 0E 2 !Channel configuration\n"
    "#15 0F 4 !Load control\n"
    "#16 10 0 !Empty register\n"
    "#32 20 4 !Input mux\n#33 21 4 !Down-mix\n#37 25 4 !Output mux\n"
    "#35 23 20 !Biquad 1\n#36 24 20 !Biquad 2\n"
    "#38 26 4 !Gain compensation 1\n#40 28 4 !Gain compensation 2\n"
    "#41 29 52 !Full register\n"
    "#48 30 1 !Spare\n"
    "#178 B2 3 !Never saved\n"
    "#254 FE 2 !Last of a range\n"
    "#255 FF 1 !Beyond every range\n";

const TConfigDataUnit& Blank() {
    static const TConfigDataUnit blank = [] {
        TConfigDataUnit image;
        std::istringstream map(kMap);
        image.LoadAddressMapStream(map);
        FUZZ_CHECK(image.GetByteCountOf(0x29) == 52);
        return image;
    }();
    return blank;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TConfigDataUnit image = Blank();
    CheckingBus bus(image);
    image.SetBus(&bus);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    image.SendConfigStream(in);
    FUZZ_CHECK(in.eof());
    // A register line is at least "X" and two more characters.
    FUZZ_CHECK(bus.writes <= size);
    CheckRoundTrip(image, Blank());
    return 0;
}
