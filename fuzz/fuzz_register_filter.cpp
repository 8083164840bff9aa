// The Register Map window's filter field: any text is either a sub-address
// list, which shows exactly the listed registers and reads back from its
// own ranges, or a part of a name, matched without regard to case.
#include <algorithm>
#include <cctype>
#include <string>

#include "FuzzSupport.h"
#include "model/RegisterComparison.h"

namespace {

const char* const kMap =
    "#0 00 1 !Clock control\n#7 07 1 !Master volume\n#8 08 1 !Ch1 volume\n"
    "#14 0E 2 !Channel configuration\n#32 20 4 !Input mux\n#35 23 20 !Biquad 1\n"
    "#36 24 20 !Biquad 2\n#41 29 52 !Full register\n#200 C8 1\n#255 FF 1 !Last\n";

FUZZ_ORACLE std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The list written back as ranges: "08,20-28".
FUZZ_ORACLE std::string ListText(const TSubAddressList& list) {
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (unsigned s = 0; s < 256;) {
        if (!list.subAddresses.test(s)) {
            ++s;
            continue;
        }
        unsigned last = s;
        while (last < 255 && list.subAddresses.test(last + 1)) ++last;
        if (!text.empty()) text += ',';
        text += {kDigits[s >> 4], kDigits[s & 15]};
        if (last != s) text += {'-', kDigits[last >> 4], kDigits[last & 15]};
        s = last + 1;
    }
    return text;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TConfigDataUnit image = [] {
        TConfigDataUnit unit;
        std::istringstream map(kMap);
        unit.LoadAddressMapStream(map);
        return unit;
    }();
    static TRegisterComparison comparison(image);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const TRegisterFilter filter = TRegisterFilter::Parse(text, false);
    const auto& rows = comparison.Rows();
    if (filter.subAddresses) {
        const TSubAddressList& list = *filter.subAddresses;
        FUZZ_CHECK(list.everything == list.subAddresses.none());
        const auto again = ParseSubAddressList(ListText(list));
        FUZZ_CHECK(again && again->subAddresses == list.subAddresses);
        for (std::size_t i = 0; i < rows.size(); ++i)
            FUZZ_CHECK(comparison.Shows(filter, i) == list.Contains(rows[i].subAddress));
    } else {
        FUZZ_CHECK(!text.empty());
        for (std::size_t i = 0; i < rows.size(); ++i)
            FUZZ_CHECK(comparison.Shows(filter, i) == (Lower(rows[i].name).find(Lower(text)) != std::string::npos));
    }
    // Only differences: nothing read from the chip, so nothing differs.
    const TRegisterFilter onlyDifferences = TRegisterFilter::Parse(text, true);
    for (std::size_t i = 0; i < rows.size(); ++i) FUZZ_CHECK(!comparison.Shows(onlyDifferences, i));
    return 0;
}
