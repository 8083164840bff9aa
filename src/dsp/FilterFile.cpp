/*
 * Turns a text of filter settings into words for two biquads, and biquads back into such text.
 * ParseFilterFile picks one of three readers by the text's content; each fills the same
 * TFilterFileRead with filters, left-out notes or an error. ImportFilters then designs or
 * quantises each filter at the given sample rate, and either copies the sections into the two
 * slots or, when there are more than two, fits two biquads to their combined response.
 * ExportFilters goes the other way, and writes a design only if it reproduces the section's bytes.
 * The last two functions recover a design from a comment line, checked against the bytes too.
 */
#include "dsp/FilterFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "dsp/BiquadFit.h"
#include "dsp/CamillaDspFile.h"
#include "dsp/TextFileCheck.h"
#include "model/RegularFile.h"

namespace {

constexpr double kWordScale = 8388608.0;   // 2^23

// Writes the shortest decimal that reads back as the same double, whatever the locale, so a value
// exported here and read by ParseNumber returns unchanged. 64 characters are more than the longest
// such form needs.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Only A to Z change and one byte stays one byte, so an index found in a lowered copy also fits
// the original text. ParseCoefficientList relies on this for the position of '='.
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerChar);
    return out;
}
// The newline is missing on purpose: the readers split at it first. '\r' counts as blank, so lines
// ending in CR LF read like plain ones.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The result points into the caller's text and owns nothing, so it must not outlive that text. The
// same holds for what Tokens returns.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A field as it stood, shortened and with control characters hidden.
std::string Quoted(std::string_view field) {
    // The cut is in bytes: a field of 41 bytes shows its first 40 and three dots, one of 40 bytes
    // shows whole.
    constexpr std::size_t kShown = 40;
    std::string text(field.substr(0, kShown));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "'" + text + (field.size() > kShown ? "...'" : "'");
}

std::optional<double> ParseNumber(std::string_view text) {
    // std::from_chars takes no leading plus, so one is removed here. "+3" reads as 3, while "+-3"
    // keeps its plus and "++3" keeps its second one, and both are then refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "3dB" is refused. The finite check is needed
    // because std::from_chars also accepts "inf" and "nan".
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        // Blanks at the end of a line leave start at the end with nothing after it; the test keeps
        // that from becoming an empty token.
        if (at > start) tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

// The cookbook's shelf Q as the designer's slope S at this gain.
std::optional<double> ShelfSlopeOfQ(double q, double gainDb) {
    // Solves 1/Q^2 = (A + 1/A)(1/S - 1) + 2 for S, with A = 10^(gain/40). At Q = 1 and 0 dB, A is
    // 1, the inverse is (1 - 2)/2 + 1 = 0.5 and S is 2.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double inverse = (1.0 / (q * q) - 2.0) / (a + 1.0 / a) + 1.0;
    // Written as a negated comparison so that NaN is caught as well. A Q of 0 makes the inverse
    // infinite, which also ends here without a slope.
    if (!(inverse > 0.0) || !std::isfinite(inverse)) return std::nullopt;
    return 1.0 / inverse;
}
// The inverse of ShelfSlopeOfQ, used by the export. A slope of 1 cancels the gain term and gives Q
// = 1/sqrt(2) = 0.7071 at any gain.
double ShelfQOfSlope(double slope, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0);
    return 1.0 / std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
}

// ---------------------------------------------------------------- the text form

// A filter line's words after "Filter N:": ON|OFF TYPE and the values. An
// error in `error`; `leftOut` when the chip cannot run it; nothing when the
// slot is empty ("None").
struct TFilterLine {
    // At most one of filter, leftOut and error is filled when ReadFilterWords returns; the caller
    // tests the error first, since that ends the whole read.
    std::optional<TFileFilter> filter;
    std::string leftOut, error;
};

// Reads the words from left to right: state, type, then keyed values in any order, which the
// type's branch finally checks and turns into a design. `stated` serves only the left-out
// messages.
TFilterLine ReadFilterWords(const std::vector<std::string_view>& words, std::string_view stated) {
    TFilterLine out;
    if (words.empty()) {
        out.error = "a filter line with no state (ON or OFF)";
        return out;
    }
    const std::string state = Lower(words[0]);
    if (state != "on" && state != "off") {
        out.error = "the state " + Quoted(words[0]) + " is neither ON nor OFF";
        return out;
    }
    // Tested before OFF, so "OFF None" counts as an empty slot and not as a filter left out. A
    // state with no type after it is an empty slot too.
    if (words.size() < 2 || Lower(words[1]) == "none") return out;   // an empty slot
    const std::string type = Lower(words[1]);
    // An OFF filter returns before its type and values are looked at, so a mistake in them does
    // not fail the file.
    if (state == "off") {
        out.leftOut = std::string(stated) + ": off in the file; left out";
        return out;
    }
    static constexpr std::string_view kKnown[] = {"pk",  "peq", "modal", "ls", "lsc", "hs", "hsc", "lsq",
                                                  "hsq", "lp",  "lpq",   "hp", "hpq", "no", "bp",  "ap"};
    // An unknown type returns before its parameters are read. They may use words the loop below
    // does not know, which would turn a note into an error for the whole file.
    if (std::find(std::begin(kKnown), std::end(kKnown), type) == std::end(kKnown)) {
        out.leftOut = std::string(stated) + ": a " + std::string(words[1]) +
                      " filter is not one the biquads can run; left out";
        return out;
    }
    std::size_t at = 2;
    // "LS 12dB" and "LS 6dB": the shelf's slope in its name.
    std::optional<double> shelfDbPerOctave;
    // The slope must be one token, number and unit together: "LS 12dB Fc 100 Hz" moves `at` from 2
    // to 3, and the loop below starts at "Fc". Without the step over it, the loop would refuse
    // "12dB" as an unknown word.
    if ((type == "ls" || type == "hs") && at < words.size() && Lower(words[at]).ends_with("db") &&
        ParseNumber(words[at].substr(0, words[at].size() - 2))) {
        shelfDbPerOctave = ParseNumber(words[at].substr(0, words[at].size() - 2));
        ++at;
    }
    std::optional<double> fc, gain, q, bw;
    // Each branch moves `at` past its key, its value and an optional unit. A key given twice keeps
    // the later value, and a word that fits no branch is an error, so that no setting is dropped
    // unseen.
    while (at < words.size()) {
        const std::string key = Lower(words[at]);
        // Looks `offset` tokens past the key and gives nothing past the end of the line, so a key
        // that stands last gets its own message. BW uses offset 2 because "Oct" stands between key
        // and number.
        const auto value = [&](std::size_t offset) -> std::optional<double> {
            if (at + offset >= words.size()) return std::nullopt;
            return ParseNumber(words[at + offset]);
        };
        if (key == "fc") {
            fc = value(1);
            if (!fc) {
                out.error = "Fc needs a frequency in Hz";
                return out;
            }
            // "Fc 1.5 kHz" becomes 1500 here; a frequency with no unit is taken as Hz.
            at += 2;
            if (at < words.size() && Lower(words[at]) == "hz")
                ++at;
            else if (at < words.size() && Lower(words[at]) == "khz")
                *fc *= 1000.0, ++at;
        } else if (key == "gain") {
            gain = value(1);
            if (!gain) {
                out.error = "Gain needs a level in dB";
                return out;
            }
            at += 2;
            if (at < words.size() && Lower(words[at]) == "db") ++at;
        } else if (key == "q") {
            q = value(1);
            if (!q) {
                out.error = "Q needs a number";
                return out;
            }
            at += 2;
        } else if (key == "bw" && at + 1 < words.size() && Lower(words[at + 1]) == "oct") {
            bw = value(2);
            if (!bw) {
                out.error = "BW Oct needs a width in octaves";
                return out;
            }
            at += 3;
        } else {
            out.error = "unknown word " + Quoted(words[at]) + " in a filter line";
            return out;
        }
    }
    // Bandwidth in octaves as Q, replacing a Q given on the same line: Q = sqrt(2^BW) / (2^BW -
    // 1). One octave gives 1.414, two octaves give 2/3 = 0.667.
    if (bw) q = std::sqrt(std::exp2(*bw)) / (std::exp2(*bw) - 1.0);
    // The sample rate in the designs below stays 0.0, since the file's text does not fix it.
    // ImportFilters sets it before it calls DesignBiquad.
    TDesignRequest d;
    // Puts the first missing value into out.error, Fc before Gain, and returns whether there was
    // none. After it returns true the branches may dereference fc, and gain too if it was asked
    // for.
    const auto needs = [&](bool withGain) -> bool {
        if (!fc)
            out.error = words[1] == std::string_view() ? "" : std::string(words[1]) + " needs Fc";
        else if (withGain && !gain)
            out.error = std::string(words[1]) + " needs Gain";
        return out.error.empty();
    };
    if (type == "pk" || type == "peq" || type == "modal") {
        if (!needs(true)) return out;
        // A peaking filter has no default Q here, unlike the pass, notch and all-pass types below,
        // which fall back to kDefaultQ.
        if (!q) {
            out.error = std::string(words[1]) + " needs Q";
            return out;
        }
        d = {TBiquadType::Peaking, 0.0, *fc, *q, kDefaultSlope, *gain};
    } else if (type == "ls" || type == "lsc" || type == "hs" || type == "hsc" || type == "lsq" || type == "hsq") {
        if (!needs(true)) return out;
        if (shelfDbPerOctave && *shelfDbPerOctave != 12.0) {
            out.leftOut = std::string(stated) + ": a first-order shelf is not a biquad the designer makes; left out";
            return out;
        }
        // The shelf designs carry a slope, so a Q from the file is converted at this filter's own
        // gain. With no Q the default slope stands.
        const std::optional<double> slope = q ? ShelfSlopeOfQ(*q, *gain) : std::optional<double>(kDefaultSlope);
        if (!slope) {
            out.error = "Q " + Number(*q) + " is too high for a shelf of " + Number(*gain) + " dB";
            return out;
        }
        d = {type[0] == 'l' ? TBiquadType::LowShelf : TBiquadType::HighShelf, 0.0, *fc, kDefaultQ, *slope, *gain};
    } else if (type == "lp" || type == "lpq" || type == "hp" || type == "hpq") {
        if (!needs(false)) return out;
        d = {type[0] == 'l' ? TBiquadType::LowPass : TBiquadType::HighPass,
             0.0,
             *fc,
             q.value_or(kDefaultQ),
             kDefaultSlope,
             0.0};
    } else if (type == "no" || type == "bp" || type == "ap") {
        if (!needs(false)) return out;
        d = {type == "no"   ? TBiquadType::Notch
             : type == "bp" ? TBiquadType::BandPass
                            : TBiquadType::AllPass,
             0.0,
             *fc,
             q.value_or(kDefaultQ),
             kDefaultSlope,
             0.0};
    } else {
        out.leftOut = std::string(stated) + ": a " + std::string(words[1]) +
                      " filter is not one the biquads can run; left out";
        return out;
    }
    TFileFilter filter;
    filter.design = d;
    out.filter = filter;
    return out;
}

// Reads line by line and stops at the first error. Lines that name something the biquads cannot do
// are noted in read.leftOut, and the reading goes on.
void ParseParametric(std::string_view text, TFilterFileRead& read) {
    bool roomEq = false;
    bool first = true;
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in a message is the one an editor
        // shows.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        // Only the first line that is neither blank nor a comment can mark the room-EQ form. That
        // mark also makes the reader tolerant of other text further down.
        if (first) {
            first = false;
            if (Lower(line).starts_with("filter settings file")) {
                read.format = TFilterFormat::Rew;
                roomEq = true;
                continue;
            }
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::size_t colon = line.find(':');
        const std::string head = colon == std::string_view::npos ? std::string() : Lower(Trim(line.substr(0, colon)));
        // "Filter", "Filter 3" or "Filter3" before the colon.
        const bool filterLine = head.starts_with("filter") && std::all_of(head.begin() + 6, head.end(), [](char c) {
                                    return (c >= '0' && c <= '9') || IsBlank(c);
                                });
        // The prefix test runs first, which makes the step of six characters over "filter" valid.
        // "Filter 12" passes; "Filter settings" does not, because only digits and blanks may
        // follow.
        if (filterLine) {
            const std::string_view stated = Trim(line.substr(colon + 1));
            TFilterLine f = ReadFilterWords(Tokens(stated), line);
            if (!f.error.empty()) {
                read.error = where + f.error;
                return;
            }
            if (!f.leftOut.empty()) read.leftOut.push_back(where + f.leftOut);
            if (f.filter) {
                // Tested before the push, so exactly kMaxFileFilters filters are accepted and the
                // next one is refused.
                if (read.filters.size() == kMaxFileFilters) {
                    read.error = where + "more than " + std::to_string(kMaxFileFilters) + " filters";
                    return;
                }
                f.filter->line = lineNumber;
                f.filter->text = std::string(stated.substr(0, 80));
                read.filters.push_back(*f.filter);
            }
            continue;
        }
        // The test for an empty head is needed because all_of is true for an empty range; without
        // it a line with no colon would count as a named setting.
        if (!head.empty() && std::all_of(head.begin(), head.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            // The room-EQ program's header ("Notes:", "Equaliser:", "Dated:")
            // says nothing the chip runs.
            if (roomEq) continue;
            const std::string name(line.substr(0, colon));
            if (head == "preamp")
                read.leftOut.push_back(where + std::string(line) +
                                       ": no preamp in the biquads (set the level with the volume); left out");
            else if (head == "delay")
                read.leftOut.push_back(where + std::string(line) + ": no delay in the biquads; left out");
            else
                read.leftOut.push_back(MessageOf(where, Quoted(line), ": ", name, " is not a filter; left out"));
            continue;
        }
        // Free text, such as the lines of a note, is passed over in a room-EQ file. In the other
        // form a line that fits nothing ends the read with an error.
        if (roomEq) continue;
        read.error = where + Quoted(line) + " is not a filter line";
        return;
    }
}

// ---------------------------------------------------------------- coefficient lists

void ParseCoefficientList(std::string_view text, TFilterFileRead& read) {
    read.format = TFilterFormat::MiniDsp;
    // The biquad being filled. It stays open across lines until the next name or the end of the
    // text, so the five coefficients may share a line or have one each.
    std::optional<TFileFilter> current;
    std::array<bool, 5> seen{};
    std::string currentName;
    // Closes the open biquad: it must have all five coefficients and still find room. True with
    // none open lets the first name through; false means read.error is set. The line in the
    // message is the one where the gap was noticed, not the one that named the biquad.
    const auto finish = [&](const std::string& where) {
        if (!current) return true;
        static constexpr const char* kNames[] = {"b0", "b1", "b2", "a1", "a2"};
        for (std::size_t i = 0; i < 5; ++i)
            if (!seen[i]) {
                read.error = where + currentName + " has no " + kNames[i];
                return false;
            }
        if (read.filters.size() == kMaxFileFilters) {
            read.error = where + "more than " + std::to_string(kMaxFileFilters) + " biquads";
            return false;
        }
        read.filters.push_back(*current);
        current.reset();
        return true;
    };
    int lineNumber = 0;
    std::string where = "line 1: ";
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        where = "line " + std::to_string(lineNumber) + ": ";
        if (Trim(line).starts_with("#")) continue;
        // Fields separated by commas and blanks.
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (IsBlank(line[at]) || line[at] == ',')) ++at;
            const std::size_t start = at;
            while (at < line.size() && !IsBlank(line[at]) && line[at] != ',') ++at;
            // Separators at the end of a line lead here with an empty field; the outer loop then
            // ends by itself.
            if (at == start) continue;
            const std::string_view field = line.substr(start, at - start);
            const std::string lower = Lower(field);
            if (lower.starts_with("biquad")) {
                if (!finish(where)) return;
                current = TFileFilter{};
                current->line = lineNumber;
                current->text = std::string(field.substr(0, 24));
                currentName = current->text;
                // Cleared for each biquad; otherwise the first one's marks would make the second
                // one's b0 a duplicate.
                seen = {};
                continue;
            }
            const std::size_t equals = lower.find('=');
            static constexpr std::string_view kKeys[] = {"b0", "b1", "b2", "a1", "a2"};
            const auto key = std::find(std::begin(kKeys), std::end(kKeys), std::string_view(lower).substr(0, equals));
            // The '=' must be tested too: without one, substr takes the whole field, and a bare
            // "b0" would match a key with no value behind it.
            if (equals == std::string::npos || key == std::end(kKeys)) {
                read.error = where + Quoted(field) + " is not a coefficient (b0= ... a2=) nor a biquad name";
                return;
            }
            if (!current) {
                read.error = where + "a coefficient before the first biquad name";
                return;
            }
            const std::size_t index = std::size_t(key - std::begin(kKeys));
            if (seen[index]) {
                read.error = where + currentName + " has " + std::string(*key) + " twice";
                return;
            }
            const auto value = ParseNumber(field.substr(equals + 1));
            if (!value) {
                read.error = where + std::string(*key) + " " + Quoted(field.substr(equals + 1)) + " is not a number";
                return;
            }
            // a1 and a2 as the chip takes them: the denominator's negated.
            current->coefficients[index] = *value;
            seen[index] = true;
        }
    }
    // No further name closes the last biquad, so it is done here. The result can be dropped, as a
    // failure is already in read.error.
    finish(where);
}

// ---------------------------------------------------------------- designing

struct TSection {
    TDesignedBiquad biquad;
    // Empty for a section that came from plain coefficients. Both sections of a two-biquad design
    // carry the same whole design.
    std::optional<TDesignRequest> design;
};

// The words of coefficients in the chip's order and sign, if they fit 5.23.
std::optional<TDesignedBiquad> WordsOf(const std::array<double, 5>& c) {
    TDesignedBiquad b;
    b.exact = c;
    for (std::size_t i = 0; i < 5; ++i) {
        // One coefficient with no word fails the whole biquad; there is no clamping, which would
        // change the filter.
        const auto word = NearestFixed5_23(c[i]);
        if (!word) return std::nullopt;
        b.words[i] = *word;
        // The value the word really stands for: 4194304 / 8388608 = 0.5. `exact` keeps the number
        // as given, so the two may differ by the rounding.
        b.quantised[i] = double(*word) / kWordScale;
        const auto bytes = Fixed5_23Bytes(*word);
        // Four bytes a word in the order b0, b1, b2, a1, a2: a1, with i = 3, fills bytes 12 to 15
        // of the 20.
        std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + std::ptrdiff_t(4 * i));
    }
    return b;
}

bool IsPassThrough(const std::array<std::uint8_t, 20>& bytes) { return bytes == PassThroughBiquad().bytes; }

// A design as one section: the LR4 types' sections are Butterworth ones.
TDesignRequest SectionDesign(TDesignRequest d) {
    // ExportFilters has no case for the LR4 types, so without this change their sections would
    // fall to its default and be written as all-pass filters.
    if (d.type == TBiquadType::LR4LowPass || d.type == TBiquadType::LR4HighPass) {
        d.type = d.type == TBiquadType::LR4LowPass ? TBiquadType::LowPass : TBiquadType::HighPass;
        d.q = std::numbers::sqrt2 / 2.0;
    }
    return d;
}

}   // namespace

std::optional<TFilterFormat> FilterFormatFromName(std::string_view name) {
    const std::string lower = Lower(name);
    for (TFilterFormat f : {TFilterFormat::Apo, TFilterFormat::Rew, TFilterFormat::MiniDsp, TFilterFormat::CamillaDsp})
        if (lower == FilterFormatName(f)) return f;
    return std::nullopt;
}

// These names are also what FilterFormatFromName compares with after lowering its input, so they
// must stay in lower case. A new format needs an entry there as well as here.
std::string_view FilterFormatName(TFilterFormat format) {
    switch (format) {
        case TFilterFormat::Apo: return "apo";
        case TFilterFormat::Rew: return "rew";
        case TFilterFormat::MiniDsp: return "minidsp";
        case TFilterFormat::CamillaDsp: return "camilladsp";
    }
    return {};
}

std::string_view FilterFormatCaption(TFilterFormat format) {
    switch (format) {
        case TFilterFormat::Apo: return "Equalizer APO parametric EQ";
        case TFilterFormat::Rew: return "Room EQ filter settings";
        case TFilterFormat::MiniDsp: return "miniDSP biquad list";
        case TFilterFormat::CamillaDsp: return "CamillaDSP YAML";
    }
    return {};
}

TFilterFileRead ParseFilterFile(std::string_view text) {
    TFilterFileRead read;
    if (std::string problem = TextFileProblem(text); !problem.empty()) {
        read.error = std::move(problem);
        return read;
    }
    // A UTF-8 byte order mark would keep "filters:" from being found at the very start and would
    // spoil the first line for the parametric reader.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Told apart by what only each holds.
    const std::string lower = Lower(text.substr(0, std::min<std::size_t>(text.size(), std::size_t{64} * 1024)));
    // The key must start a line. YAML is tested first because such a file may well contain the
    // word "biquad" too.
    const bool yaml = lower.starts_with("filters:") || lower.find("\nfilters:") != std::string::npos;
    // Both marks are required, so a parametric file that only mentions a biquad in a comment still
    // goes to ParseParametric. That reader takes everything not recognised here.
    const bool coefficients = !yaml && lower.find("biquad") != std::string::npos &&
                              lower.find("b0=") != std::string::npos;
    if (yaml)
        ParseCamillaDsp(text, read);
    else if (coefficients)
        ParseCoefficientList(text, read);
    else
        ParseParametric(text, read);
    // A file whose filters were all left out is not an error: its notes say why, and the import
    // then gives two pass-through biquads.
    if (read.ok() && read.filters.empty() && read.leftOut.empty()) read.error = "no filter in the file";
    // Whatever was gathered before an error is dropped, so a caller cannot take half a file for a
    // whole one.
    if (!read.ok()) {
        read.filters.clear();
        read.leftOut.clear();
    }
    return read;
}

TFilterFileRead ReadFilterFile(const std::string& path) {
    std::string text, why;
    TFilterFileRead read;
    if (!ReadRegularFile(path, text, why, kMaxFilterFileBytes)) {
        read.error = path + ": " + why;
        return read;
    }
    read = ParseFilterFile(text);
    if (!read.ok()) read.error = path + ": " + read.error;
    return read;
}

TFilterImport ImportFilters(const TFilterFileRead& read, double fs) {
    TFilterImport out;
    out.read = read;
    if (!read.ok()) {
        out.refusal = read.error;
        return out;
    }
    // One entry per biquad, not per filter: a design that fills both biquads adds two. exactChain
    // runs parallel to it with the unrounded coefficients, which the refit uses.
    std::vector<TSection> sections;
    std::vector<TBiquad> exactChain;
    for (const TFileFilter& f : read.filters) {
        const std::string where = "line " + std::to_string(f.line) + ": " + f.text + ": ";
        if (f.design) {
            TDesignRequest d = *f.design;
            d.fs = fs;
            const TDesignResult designed = DesignBiquad(d);
            if (!designed.ok()) {
                out.refusal = where + designed.refusal;
                return out;
            }
            std::string line = where.substr(0, where.size() - 2) + " -> " + DescribeDesign(d);
            // A quantisation warning is only added to the report line; the filter is still
            // imported.
            if (const std::string warning = QuantisationWarning(ReportQuantisation(designed.biquads, fs));
                !warning.empty())
                line += "; " + warning;
            out.report.push_back(line);
            for (const TDesignedBiquad& b : designed.biquads) {
                sections.push_back({b, d});
                exactChain.push_back(b.ExactBiquad());
            }
        } else {
            const std::optional<TDesignedBiquad> b = WordsOf(f.coefficients);
            if (!b) {
                out.refusal = where + "a coefficient lies outside the 5.23 range (-16 to 16)";
                return out;
            }
            // Judged on the rounded words, since rounding can move a pole that lies close to the
            // unit circle.
            if (!QuantisedIsStable(*b)) {
                out.refusal = where + "its words put a pole on or outside the unit circle";
                return out;
            }
            out.report.push_back(where.substr(0, where.size() - 2) + " -> coefficients, words " +
                                 EqFileLine(1, b->bytes).substr(3));
            sections.push_back({*b, std::nullopt});
            exactChain.push_back(b->ExactBiquad());
        }
    }
    for (const std::string& left : read.leftOut) out.report.push_back(left);
    // Set first, so that with one section, or none, the remaining slots pass the signal through.
    for (std::size_t i = 0; i < 2; ++i) out.biquads[i] = PassThroughBiquad();
    // Sections are counted, not filters: one LR4 and one peaking filter make three and need the
    // refit, though the file holds only two filters.
    if (sections.size() <= 2) {
        for (std::size_t i = 0; i < sections.size(); ++i) {
            out.biquads[i] = sections[i].biquad;
            out.designs[i] = sections[i].design;
        }
        // Each description names the filter's own line.
        std::size_t s = 0;
        // Walks the filters again while `s` counts biquads. A design that fills both advances `s`
        // by two, so both descriptions name the same line.
        for (const TFileFilter& f : read.filters) {
            const std::size_t count = f.design && FillsBothBiquads(f.design->type) ? 2 : 1;
            for (std::size_t k = 0; k < count && s < 2; ++k, ++s) {
                TDesignRequest d = f.design.value_or(TDesignRequest{});
                d.fs = fs;
                out.descriptions[s] = "line " + std::to_string(f.line) + " of the filter file: " +
                                      (f.design ? DescribeDesign(d) : std::string("coefficients"));
            }
        }
        for (std::size_t i = sections.size(); i < 2; ++i) out.descriptions[i] = "off (pass-through)";
        return out;
    }

    // More filters than biquads: the fit's two biquads nearest the file's
    // combined response, which is the fit's measurement turned upside down.
    out.refit = true;
    TFitRequest request;
    request.fs = fs;
    request.lowHz = 20.0;
    // At 48000 Hz, 0.45 fs is 21600 and the limit is 20000; at 32000 Hz it is 14400, which keeps
    // the fit clear of half the sample rate.
    request.highHz = std::min(20000.0, 0.45 * fs);
    // 48 points per octave from 10 Hz up to 0.49 fs: at 48000 Hz the last k is 537, just under
    // 23520 Hz. The grid starts below lowHz and ends above highHz.
    for (int k = 0;; ++k) {
        const double f = 10.0 * std::exp2(k / 48.0);
        if (f > 0.49 * fs) break;
        request.measurement.frequencies.push_back(f);
    }
    const std::vector<double> combined = ResponseLevelsAt(exactChain, fs, request.measurement.frequencies);
    double highest = 0.0;
    for (std::size_t k = 0; k < combined.size(); ++k) {
        // A perfect null has a level of minus infinity, which would spoil the fit's sums; it and
        // other non-finite levels become -120 dB.
        const double level = std::isfinite(combined[k]) ? std::clamp(combined[k], -120.0, 120.0) : -120.0;
        // A boost of 6 dB in the file enters as a dip of -6 dB, and bringing that to the target
        // level of 0 takes the same 6 dB of boost.
        request.measurement.levels.push_back(-level);
        const double f = request.measurement.frequencies[k];
        if (f >= request.lowHz && f <= request.highHz) highest = std::max(highest, level);
    }
    // Lets the fit boost as much as the file does within the fitted range, rounded up to a
    // hundredth: 5.123 dB gives 5.13. `highest` starts at 0, so a file of cuts alone allows no
    // boost.
    request.maxBoostDb = std::min(kFitBoostLimitDb, std::ceil(highest * 100.0) / 100.0);
    request.levelDb = 0.0;
    request.noBoostBelowHz = 0.0;
    const TFitResult fitted = FitBiquads(request);
    if (!fitted.ok()) {
        out.refusal = "the " + std::to_string(read.filters.size()) + " filters cannot be refit: " + fitted.refusal;
        return out;
    }
    out.refitErrorDb = fitted.after.errorDb;
    out.refitWorstDb = fitted.after.worstDb;
    out.refitWorstHz = fitted.after.worstHz;
    for (std::size_t i = 0; i < 2; ++i) {
        const TFittedBiquad& b = fitted.biquads[i];
        out.biquads[i] = b.biquad;
        // Only this role carries a design worth keeping; for another one the slot's design stays
        // empty.
        if (b.role == TFittedBiquad::TRole::Designed) out.designs[i] = b.design;
        out.descriptions[i] = "refit of " + std::to_string(sections.size()) + " filter sections: " + b.Description();
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu filter sections refit onto BQ1 and BQ2: error %.2f dB RMS from %.0f Hz to %.0f Hz, largest "
                  "%.2f dB at %.0f Hz",
                  sections.size(), fitted.after.errorDb, request.lowHz, request.highHz, fitted.after.worstDb,
                  fitted.after.worstHz);
    out.report.emplace_back(line);
    for (const std::string& l : FitReportLines(request, fitted))
        if (l.starts_with("BQ")) out.report.push_back(l);
    return out;
}

TFilterExport ExportFilters(const std::vector<TExportSection>& sections, TFilterFormat format, double fs) {
    TFilterExport out;
    // A design counts only when it makes exactly the words at this rate.
    struct TKnown {
        std::array<std::uint8_t, 20> bytes;
        std::optional<TDesignRequest> design;
        TBiquad quantised;
        std::array<double, 5> words;
    };
    std::vector<TKnown> known;
    for (const TExportSection& s : sections) {
        TKnown k{s.bytes, std::nullopt, QuantisedBiquadOf(s.bytes), {}};
        // The stored denominator terms have the opposite sign to the chip's a1 and a2, so they are
        // negated to match the order and sign WordsOf takes.
        k.words = {k.quantised.b0, k.quantised.b1, k.quantised.b2, -k.quantised.A1, -k.quantised.A2};
        if (s.design) {
            TDesignRequest d = SectionDesign(*s.design);
            d.fs = fs;
            // The design is made again at the export's rate and compared byte for byte. One made
            // at another rate gives other words and is dropped, leaving the section known by its
            // words alone.
            const TDesignResult designed = DesignBiquad(d);
            if (designed.ok() && designed.biquads[0].bytes == s.bytes) k.design = d;
        }
        known.push_back(k);
    }
    const std::string comment = "Channel 6 biquads from Tessavo, Fs " + Number(fs) + " Hz";
    // This form holds plain coefficients, so it needs no design. Pass-through sections are written
    // too, which keeps each biquad's number equal to its slot.
    if (format == TFilterFormat::MiniDsp) {
        for (std::size_t i = 0; i < known.size(); ++i) {
            const auto& w = known[i].words;
            out.text += "biquad" + std::to_string(i + 1) + ",\nb0=" + Number(w[0]) + ",\nb1=" + Number(w[1]) +
                        ",\nb2=" + Number(w[2]) + ",\na1=" + Number(w[3]) + ",\na2=" + Number(w[4]) +
                        (i + 1 < known.size() ? ",\n" : "\n");
        }
        return out;
    }
    if (format == TFilterFormat::CamillaDsp) {
        std::vector<TCamillaFilter> filters;
        for (std::size_t i = 0; i < known.size(); ++i)
            filters.push_back({"tessavo_bq" + std::to_string(i + 1), known[i].design, known[i].words});
        out.text = WriteCamillaDsp(filters, comment);
        return out;
    }
    // The parametric forms.
    out.text = format == TFilterFormat::Rew ? "Filter Settings file\n\nNotes: " + comment + "\n\nEqualiser: Generic\n"
                                            : "# " + comment + "\n";
    // Counts the filters written, not the slots: if the first biquad is a pass-through, the second
    // becomes "Filter 1".
    int number = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (IsPassThrough(known[i].bytes)) continue;
        if (!known[i].design) {
            out.refusal = "BQ" + std::to_string(i + 1) +
                          " is known only by its words, which this format cannot hold: write it as minidsp or "
                          "camilladsp";
            // Filters before this one may already be in the text; clearing it keeps a refused
            // export from looking like a shorter, complete one.
            out.text.clear();
            return out;
        }
        const TDesignRequest& d = *known[i].design;
        std::string line = "Filter " + std::to_string(++number) + ": ON ";
        const std::string fc = "Fc " + Number(d.f0) + " Hz";
        switch (d.type) {
            case TBiquadType::Peaking: line += "PK " + fc + " Gain " + Number(d.gainDb) + " dB Q " + Number(d.q); break;
            case TBiquadType::LowShelf:
            case TBiquadType::HighShelf:
                // The text form states a shelf by Q, so the slope is converted at this gain;
                // ShelfSlopeOfQ undoes it when the file is read again.
                line += std::string(d.type == TBiquadType::LowShelf ? "LSC " : "HSC ") + fc + " Gain " +
                        Number(d.gainDb) + " dB Q " + Number(ShelfQOfSlope(d.slope, d.gainDb));
                break;
            case TBiquadType::LowPass: line += "LPQ " + fc + " Q " + Number(d.q); break;
            case TBiquadType::HighPass: line += "HPQ " + fc + " Q " + Number(d.q); break;
            case TBiquadType::Notch: line += "NO " + fc + " Q " + Number(d.q); break;
            case TBiquadType::BandPass: line += "BP " + fc + " Q " + Number(d.q); break;
            default: line += "AP " + fc + " Q " + Number(d.q); break;
        }
        out.text += line + "\n";
    }
    return out;
}

// Tries each type's name followed by ", Fs " and reads the values in fixed order, such as "Fs
// 48000 Hz, f0 80 Hz" and then the shape and gain that type uses. Text after the last value is
// ignored.
std::optional<TDesignRequest> ParseDescribedDesign(std::string_view text) {
    for (TBiquadType type : kBiquadTypes) {
        const std::string start = std::string(BiquadTypeName(type)) + ", Fs ";
        std::size_t at = text.find(start);
        // The name must start a word: "lowpass" is inside "lr4-lowpass".
        while (at != std::string_view::npos && at > 0 && text[at - 1] != ' ' && text[at - 1] != ':')
            at = text.find(start, at + 1);
        if (at == std::string_view::npos) continue;
        std::string_view rest = text.substr(at + start.size());
        // Made new for each type, so values from a failed attempt cannot leak into the next.
        TDesignRequest d;
        d.type = type;
        // Consumes prefix, number and unit from the front of `rest`. A failure may leave `rest`
        // and the value partly changed, so the caller must then give up this type and not try
        // another field.
        const auto take = [&rest](std::string_view prefix, std::string_view unit, double& into) {
            if (!rest.starts_with(prefix)) return false;
            rest.remove_prefix(prefix.size());
            const std::size_t end = rest.find_first_of(" ,");
            const auto value = ParseNumber(rest.substr(0, end));
            if (!value) return false;
            into = *value;
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
            if (!unit.empty()) {
                if (!rest.starts_with(unit)) return false;
                rest.remove_prefix(unit.size());
            }
            return true;
        };
        if (!take("", " Hz", d.fs) || !take(", f0 ", " Hz", d.f0)) continue;
        bool good = true;
        switch (ShapeValueOf(type)) {
            case TShapeValue::Q: good = take(", Q ", "", d.q); break;
            case TShapeValue::Slope: good = take(", S ", "", d.slope); break;
            case TShapeValue::None: break;
        }
        if (good && UsesGain(type)) good = take(", gain ", " dB", d.gainDb);
        if (good) return d;
    }
    return std::nullopt;
}

// A description counts only if designing it again, at the rate it states, gives exactly these
// bytes. A comment left behind after the words were changed is therefore not believed.
std::optional<TDesignRequest> DescribedDesign(std::string_view text, int biquadNumber,
                                              const std::array<std::uint8_t, 20>& bytes) {
    const std::string tag = "BQ" + std::to_string(biquadNumber) + ": ";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view trimmed = Trim(line);
        // Only lines that start with '/' or '!' are searched; the tag on any other line is
        // ignored.
        if (!trimmed.starts_with("/") && !trimmed.starts_with("!")) continue;
        if (trimmed.find(tag) == std::string_view::npos) continue;
        const auto d = ParseDescribedDesign(trimmed);
        // A line that cannot be read or designed does not end the search; a later line with the
        // same tag may still match.
        if (!d) continue;
        const TDesignResult designed = DesignBiquad(*d);
        if (!designed.ok()) continue;
        // Either section may match, so the second biquad of a two-biquad design finds its design
        // too. What is returned is the whole design, not the one section's.
        for (const TDesignedBiquad& b : designed.biquads)
            if (b.bytes == bytes) return d;
    }
    return std::nullopt;
}
