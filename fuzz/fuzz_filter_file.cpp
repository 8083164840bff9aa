// Filter files of other EQ programs (all formats, told apart by content):
// arbitrary bytes are either refused with a reason and no filters, or read
// into at most 64 filters whose values are finite numbers. One or two
// filters imported at 48 kHz and written out as a coefficient list read
// back to the same words.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "dsp/FilterFile.h"

namespace {

FUZZ_ORACLE void CheckRead(const TFilterFileRead& read) {
    if (!read.ok()) {
        FUZZ_CHECK(read.filters.empty() && read.leftOut.empty());
        FUZZ_CHECK(!read.error.empty());
        return;
    }
    FUZZ_CHECK(read.filters.size() <= kMaxFileFilters);
    FUZZ_CHECK(!read.filters.empty() || !read.leftOut.empty());
    for (const TFileFilter& f : read.filters) {
        FUZZ_CHECK(f.line >= 1);
        if (f.design) {
            FUZZ_CHECK(std::isfinite(f.design->f0) && std::isfinite(f.design->q) && std::isfinite(f.design->slope) &&
                       std::isfinite(f.design->gainDb));
        } else {
            for (double c : f.coefficients) FUZZ_CHECK(std::isfinite(c));
        }
    }
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFilterFileRead read = ParseFilterFile(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckRead(read);
    // A refit runs the whole fit: too slow for every input.
    if (!read.ok() || read.filters.size() > 2) return 0;
    const TFilterImport imported = ImportFilters(read, 48000.0);
    if (!imported.ok()) {
        FUZZ_CHECK(!imported.refusal.empty());
        return 0;
    }
    std::vector<TExportSection> sections;
    for (std::size_t i = 0; i < 2; ++i) sections.push_back({imported.biquads[i].bytes, imported.designs[i]});
    for (TFilterFormat format : {TFilterFormat::MiniDsp, TFilterFormat::CamillaDsp}) {
        const TFilterExport written = ExportFilters(sections, format, 48000.0);
        FUZZ_CHECK(written.ok());
        const TFilterImport back = ImportFilters(ParseFilterFile(written.text), 48000.0);
        FUZZ_CHECK(back.ok());
        for (std::size_t i = 0; i < 2; ++i) FUZZ_CHECK(back.biquads[i].bytes == imported.biquads[i].bytes);
    }
    return 0;
}
