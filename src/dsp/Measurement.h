// A measured frequency response (or a target curve) as measurement programs
// export it as text, and its level between the measured points. Read by the
// fit in the designer window and by tessavo-cli.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Frequencies in Hz, positive and strictly rising; levels in dB, finite.
struct TMeasurement {
    std::vector<double> frequencies;
    std::vector<double> levels;
};

inline constexpr std::size_t kMinMeasurementPoints = 10;
inline constexpr std::size_t kMaxMeasurementBytes = std::size_t{16} * 1024u * 1024u;

struct TMeasurementRead {
    TMeasurement measurement;
    // Empty when read; otherwise what was wrong, with the line number where
    // a line is to blame ("line 12: ..."), and no points.
    std::string error;
    bool ok() const { return error.empty(); }
};

// One point a line: the frequency in Hz, then the level in dB; further
// columns (phase, coherence) are not read. Columns are separated by spaces
// or tabs, by commas, or by semicolons, and the file's first point line
// decides which: every point line must then use the same. Only a file
// separated by semicolons may write decimal commas ("15,2182;78,001").
// Blank lines, lines starting with '*', '#' or ';', and lines that do not
// start with a number (a header row) are skipped; so is a UTF-8 byte order
// mark. Refused, never guessed: a frequency or level that is not a finite
// number, a line with no level, mixed separators, a frequency that is not
// positive or does not rise above the one before, fewer than
// kMinMeasurementPoints points.
TMeasurementRead ParseMeasurement(std::string_view text);
// The same from a file: a regular file (after symbolic links) of at most
// kMaxMeasurementBytes. Errors name the file.
TMeasurementRead ReadMeasurementFile(const std::string& path);

// The level at frequency f, linear in log-frequency between the two points
// around it; the end level beyond an end. NaN for an empty measurement.
double LevelAt(const TMeasurement& measurement, double f);
