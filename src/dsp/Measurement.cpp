#include "dsp/Measurement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "dsp/TextFileCheck.h"
#include "model/RegularFile.h"

namespace {

enum class TSeparator { Blank, Comma, Semicolon };

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A digit, or a sign or point followed by one ("-3", ".5", "+.5").
bool StartsWithNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && IsDigit(s[i]);
}

// Shortest text of a number for a message.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A field as it stood in the file, shortened for a message.
std::string Quoted(std::string_view field) {
    constexpr std::size_t kShown = 24;
    std::string text(field.substr(0, kShown));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "'" + text + (field.size() > kShown ? "...'" : "'");
}

// The whole field as a finite number; a semicolon file's decimal comma
// reads as a point. Nothing for anything else.
bool ParseNumber(std::string_view field, TSeparator separator, double& value) {
    std::string text(field);
    if (separator == TSeparator::Semicolon) std::replace(text.begin(), text.end(), ',', '.');
    // from_chars takes no leading '+'.
    std::string_view digits(text);
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    return !digits.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

// One point line, split into its first two fields. The separator kind is
// the file's once its first point line has set it.
struct TLineReader {
    std::string_view line;
    std::size_t at = 0;
    bool separatorKnown = false;
    TSeparator separator = TSeparator::Blank;

    bool IsFieldChar(char c) const {
        if (IsBlank(c) || c == ';') return false;
        return c != ',' || (separatorKnown && separator == TSeparator::Semicolon);
    }
    std::string_view Field() {
        const std::size_t start = at;
        while (at < line.size() && IsFieldChar(line[at])) ++at;
        return line.substr(start, at - start);
    }
    // Skips the separator after a field; what it was, or why it is wrong.
    std::string Separator(bool& found) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        found = false;
        char delimiter = 0;
        if (at < line.size() && (line[at] == ',' || line[at] == ';')) {
            delimiter = line[at++];
            while (at < line.size() && IsBlank(line[at])) ++at;
        }
        if (at >= line.size()) return {};
        found = true;
        const TSeparator seen = delimiter == ';'   ? TSeparator::Semicolon
                                : delimiter == ',' ? TSeparator::Comma
                                                   : TSeparator::Blank;
        if (!separatorKnown) {
            separatorKnown = true;
            separator = seen;
        } else if (seen != separator) {
            static constexpr const char* kNames[] = {"spaces or tabs", "commas", "semicolons"};
            return std::string("columns separated by ") + kNames[static_cast<int>(seen)] +
                   " in a file whose columns are separated by " + kNames[static_cast<int>(separator)];
        }
        return {};
    }
    bool AtEmptyColumn() const { return at < line.size() && !IsFieldChar(line[at]); }
};

TMeasurementRead Refuse(std::string error) {
    TMeasurementRead read;
    read.error = std::move(error);
    return read;
}

}   // namespace

TMeasurementRead ParseMeasurement(std::string_view text) {
    TMeasurementRead read;
    TMeasurement& m = read.measurement;
    if (std::string problem = TextFileProblem(text); !problem.empty()) return Refuse(std::move(problem));
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    bool separatorKnown = false;
    TSeparator separator = TSeparator::Blank;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line[0] == '*' || line[0] == '#' || line[0] == ';' || !StartsWithNumber(line)) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        TLineReader reader{line, 0, separatorKnown, separator};
        // A semicolon anywhere in the first point line makes a semicolon
        // file, so that its decimal commas read as points from the start.
        if (!separatorKnown && line.find(';') != std::string_view::npos) {
            reader.separatorKnown = true;
            reader.separator = TSeparator::Semicolon;
        }
        const std::string_view frequencyField = reader.Field();
        bool more = false;
        if (std::string wrong = reader.Separator(more); !wrong.empty()) return Refuse(where + wrong);
        double frequency = 0.0;
        if (!ParseNumber(frequencyField, reader.separator, frequency))
            return Refuse(where + "the frequency " + Quoted(frequencyField) + " is not a number");
        if (!more) return Refuse(where + "no level after the frequency");
        if (reader.AtEmptyColumn()) return Refuse(where + "an empty column");
        const std::string_view levelField = reader.Field();
        double level = 0.0;
        if (!ParseNumber(levelField, reader.separator, level))
            return Refuse(where + "the level " + Quoted(levelField) + " is not a number");
        // The further columns are not read, but their separators must be
        // the file's: "10,5 3,2" is no frequency 10 with a level 5.
        while (more) {
            if (std::string wrong = reader.Separator(more); !wrong.empty()) return Refuse(where + wrong);
            if (more && !reader.AtEmptyColumn()) reader.Field();
        }
        separatorKnown = reader.separatorKnown;
        separator = reader.separator;

        // An FFT export starts at the DC bin, which no log-frequency fit
        // can place.
        if (frequency == 0.0 && m.frequencies.empty() && read.note.empty()) {
            read.note = where + "the 0 Hz row is skipped";
            continue;
        }
        if (frequency <= 0.0) return Refuse(where + "the frequency " + Number(frequency) + " Hz is not positive");
        if (!m.frequencies.empty() && frequency <= m.frequencies.back())
            return Refuse(where + "the frequency " + Number(frequency) + " Hz does not rise above the " +
                          Number(m.frequencies.back()) + " Hz before it");
        m.frequencies.push_back(frequency);
        m.levels.push_back(level);
    }
    if (m.frequencies.size() < kMinMeasurementPoints)
        return Refuse(std::to_string(m.frequencies.size()) + (m.frequencies.size() == 1 ? " point" : " points") +
                      ": a response needs at least " + std::to_string(kMinMeasurementPoints));
    return read;
}

TMeasurementRead ReadMeasurementFile(const std::string& path) {
    std::string text, why;
    if (!ReadRegularFile(path, text, why, kMaxMeasurementBytes)) return Refuse(path + ": " + why);
    TMeasurementRead read = ParseMeasurement(text);
    if (!read.ok()) read.error = path + ": " + read.error;
    return read;
}

std::optional<TSmoothing> ParseSmoothing(std::string_view text, std::string& error) {
    error.clear();
    if (text == "none") return TSmoothing{};
    if (text == "var") return TSmoothing{TSmoothing::TKind::Variable, 0};
    if (text.starts_with("1/")) {
        int n = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, n);
        if (ec == std::errc() && ptr == end && n >= 1 && n <= kMaxSmoothingFraction)
            return TSmoothing{TSmoothing::TKind::Octave, n};
    }
    error = "none, 1/N (N from 1 to " + std::to_string(kMaxSmoothingFraction) + ") or var";
    return std::nullopt;
}

std::string SmoothingName(const TSmoothing& s) {
    switch (s.kind) {
        case TSmoothing::TKind::None: return "none";
        case TSmoothing::TKind::Octave: return "1/" + std::to_string(s.fraction);
        case TSmoothing::TKind::Variable: return "var";
    }
    return {};
}

double SmoothingWidthOctaves(const TSmoothing& s, double f) {
    switch (s.kind) {
        case TSmoothing::TKind::None: return 0.0;
        case TSmoothing::TKind::Octave: return s.fraction > 0 ? 1.0 / s.fraction : 0.0;
        case TSmoothing::TKind::Variable: {
            const double t = std::clamp(std::log2(f / 100.0) / std::log2(100.0), 0.0, 1.0);
            return std::exp2(std::log2(1.0 / 48.0) + t * (std::log2(1.0 / 3.0) - std::log2(1.0 / 48.0)));
        }
    }
    return 0.0;
}

TMeasurement SmoothMeasurement(const TMeasurement& m, const TSmoothing& s) {
    if (s.kind == TSmoothing::TKind::None) return m;
    TMeasurement out = m;
    // The mean of a level linear in log-frequency between points, taken
    // with the trapezoid rule on 65 points across the window: far finer
    // than any export's spacing within a window of 1/96 octave or more.
    constexpr int kSteps = 64;
    for (std::size_t i = 0; i < m.frequencies.size(); ++i) {
        const double f = m.frequencies[i];
        const double half = SmoothingWidthOctaves(s, f) / 2.0;
        double sum = 0.0;
        for (int j = 0; j <= kSteps; ++j) {
            const double level = LevelAt(m, f * std::exp2(-half + 2.0 * half * j / kSteps));
            sum += (j == 0 || j == kSteps) ? level / 2.0 : level;
        }
        out.levels[i] = sum / kSteps;
    }
    return out;
}

double LevelAt(const TMeasurement& m, double f) {
    const std::vector<double>& fs = m.frequencies;
    if (fs.empty() || m.levels.size() != fs.size()) return std::numeric_limits<double>::quiet_NaN();
    if (!(f > fs.front())) return m.levels.front();
    if (f >= fs.back()) return m.levels.back();
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(fs.begin(), fs.end(), f) - fs.begin());
    // Differences of logarithms and a weighted sum: no step overflows, even
    // between points decades of orders apart or at levels near the limits.
    const double t = (std::log(f) - std::log(fs[i - 1])) / (std::log(fs[i]) - std::log(fs[i - 1]));
    return (1.0 - t) * m.levels[i - 1] + t * m.levels[i];
}
