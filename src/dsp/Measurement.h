// A measured frequency response (or a target curve) as measurement programs
// export it as text, and its level between the measured points. Read by the
// fit in the designer window and by tessavo-cli.
#pragma once
#include <cstddef>
#include <optional>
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
    // What was read past without refusing the file, for a report: "line 2:
    // the 0 Hz row is skipped". Empty when nothing was.
    std::string note;
    bool ok() const { return error.empty(); }
};

// One point a line: the frequency in Hz, then the level in dB; further
// columns (phase, coherence) are not read. Columns are separated by spaces
// or tabs, by commas, or by semicolons, and the file's first point line
// decides which: every point line must then use the same. Only a file
// separated by semicolons may write decimal commas ("15,2182;78,001").
// Blank lines, lines starting with '*', '#' or ';', and lines that do not
// start with a number (a header row) are skipped; so is a UTF-8 byte order
// mark. A first point at exactly 0 Hz (an FFT export's DC bin) is skipped
// and said in `note`. Refused, never guessed: a NUL byte anywhere, a UTF-16
// or gzip file or another binary one (named as such, its bytes never
// echoed), a frequency or level that is not a finite number, a line with no
// level, mixed separators, a frequency that is not positive or does not rise
// above the one before, fewer than kMinMeasurementPoints points.
TMeasurementRead ParseMeasurement(std::string_view text);
// The same from a file: a regular file (after symbolic links) of at most
// kMaxMeasurementBytes. Errors name the file.
TMeasurementRead ReadMeasurementFile(const std::string& path);

// The level at frequency f, linear in log-frequency between the two points
// around it; the end level beyond an end. NaN for an empty measurement.
double LevelAt(const TMeasurement& measurement, double f);

// Smoothing of a measurement before a fit: none, a fixed 1/N octave, or the
// variable smoothing room-EQ programs use, 1/48 octave up to 100 Hz
// widening (evenly in log-frequency) to 1/3 octave from 10 kHz.
struct TSmoothing {
    enum class TKind { None, Octave, Variable };
    TKind kind = TKind::None;
    int fraction = 0;   // N of 1/N octave
};
inline constexpr int kMaxSmoothingFraction = 96;
// "none", "1/N" (N from 1 to kMaxSmoothingFraction) or "var"; nothing, and
// why in error, for anything else.
std::optional<TSmoothing> ParseSmoothing(std::string_view text, std::string& error);
// The text ParseSmoothing reads: "none", "1/6", "var".
std::string SmoothingName(const TSmoothing& smoothing);
// The window's width in octaves at f (0 for none).
double SmoothingWidthOctaves(const TSmoothing& smoothing, double f);
// The same points, each level the mean (in dB) of LevelAt over the window
// centred on it in log-frequency; beyond the ends the end levels count.
TMeasurement SmoothMeasurement(const TMeasurement& measurement, const TSmoothing& smoothing);
