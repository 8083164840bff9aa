// Measurement (and target) reader: arbitrary text is either refused with a
// reason or read into a response the fit can use: at least ten points,
// frequencies positive, finite and strictly rising, levels finite. What is
// read must read back the same when written out again.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "dsp/Measurement.h"

namespace {

FUZZ_ORACLE std::string Written(const TMeasurement& m) {
    std::string text = "Freq(Hz) SPL(dB)\n";
    char buffer[64];
    for (std::size_t k = 0; k < m.frequencies.size(); ++k) {
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, m.frequencies[k]).ptr);
        text += '\t';
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, m.levels[k]).ptr);
        text += '\n';
    }
    return text;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TMeasurementRead read = ParseMeasurement(std::string_view(reinterpret_cast<const char*>(data), size));
    const TMeasurement& m = read.measurement;
    if (!read.ok()) {
        FUZZ_CHECK(m.frequencies.empty() && m.levels.empty());
        return 0;
    }
    FUZZ_CHECK(m.frequencies.size() == m.levels.size());
    FUZZ_CHECK(m.frequencies.size() >= kMinMeasurementPoints);
    for (std::size_t k = 0; k < m.frequencies.size(); ++k) {
        FUZZ_CHECK(std::isfinite(m.frequencies[k]) && m.frequencies[k] > 0.0);
        FUZZ_CHECK(std::isfinite(m.levels[k]));
        if (k > 0) FUZZ_CHECK(m.frequencies[k] > m.frequencies[k - 1]);
        // Between two points the level stays between theirs.
        if (k > 0) {
            const double f = std::sqrt(m.frequencies[k - 1]) * std::sqrt(m.frequencies[k]);
            const double level = LevelAt(m, f);
            const double low = std::fmin(m.levels[k - 1], m.levels[k]);
            const double high = std::fmax(m.levels[k - 1], m.levels[k]);
            const double slack = 1e-9 * (std::fabs(low) + std::fabs(high)) + 1e-300;
            FUZZ_CHECK(!(level < low - slack) && !(level > high + slack));
        }
    }
    const TMeasurementRead again = ParseMeasurement(Written(m));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.measurement.frequencies == m.frequencies && again.measurement.levels == m.levels);
    return 0;
}
