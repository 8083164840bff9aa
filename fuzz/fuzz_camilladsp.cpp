// CamillaDSP YAML straight into its reader (yaml-cpp underneath): any bytes
// are refused with a reason and no filters, or give at most 64 filters
// with finite values; nothing throws out of the reader.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "dsp/CamillaDspFile.h"

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFilterFileRead read;
    ParseCamillaDsp(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (!read.ok()) {
        FUZZ_CHECK(read.filters.empty() && read.leftOut.empty());
        return 0;
    }
    FUZZ_CHECK(read.filters.size() <= kMaxFileFilters);
    for (const TFileFilter& f : read.filters) {
        if (f.design)
            FUZZ_CHECK(std::isfinite(f.design->f0) && std::isfinite(f.design->q) && std::isfinite(f.design->slope));
        else
            for (double c : f.coefficients) FUZZ_CHECK(std::isfinite(c));
    }
    return 0;
}
