// Filter files of other EQ programs (all formats, told apart by content):
// arbitrary bytes are either refused with a reason and no filters, or read
// into at most 64 filters whose values are finite numbers. One or two
// filters imported at 48 kHz and written out as a coefficient list read
// back to the same words. The same bytes read as an EQ file, as export-eq
// and fit --keep-eq read one: a biquad's Q or X line, written again as a Q
// line, reads back the same, and a design its comment names makes them.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "dsp/BiquadFit.h"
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

FUZZ_ORACLE void CheckEqFile(std::string_view text) {
    for (int n = 1; n <= 2; ++n) {
        std::string error;
        const auto bytes = EqFileBiquadBytes(text, n, error);
        FUZZ_CHECK(bytes.has_value() == error.empty());
        if (!bytes) continue;
        std::string again;
        FUZZ_CHECK(EqFileBiquadBytes(EqFileLine(n, *bytes), n, again) == bytes);
        if (const auto design = DescribedDesign(text, n, *bytes)) {
            const TDesignResult designed = DesignBiquad(*design);
            FUZZ_CHECK(designed.ok());
            bool found = false;
            for (const TDesignedBiquad& b : designed.biquads) found = found || b.bytes == *bytes;
            FUZZ_CHECK(found);
        }
    }
}

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckEqFile(text);
    const TFilterFileRead read = ParseFilterFile(text);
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
