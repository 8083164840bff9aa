// Filter lists of other EQ programs, in and out: parametric EQ text files
// (the "Filter 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00" form and a room-EQ
// program's "Filter Settings file"), biquad coefficient lists and
// CamillaDSP's YAML. Read filters are designed through the designer core at
// the chip's rate; more than two are refit onto the two biquads.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/BiquadDesign.h"

enum class TFilterFormat { Apo, Rew, MiniDsp, CamillaDsp };

// "apo", "rew", "minidsp", "camilladsp" (any case); nothing otherwise.
std::optional<TFilterFormat> FilterFormatFromName(std::string_view name);
std::string_view FilterFormatName(TFilterFormat format);
// What a window shows: "Equalizer APO", "Room EQ filter settings", ...
std::string_view FilterFormatCaption(TFilterFormat format);

// The pieces of a reader's message as one string, built in place: the
// readers make them in their loops over a file's lines.
template <typename... TPieces>
std::string MessageOf(const TPieces&... pieces) {
    std::string text;
    (text += ... += pieces);
    return text;
}

inline constexpr std::size_t kMaxFilterFileBytes = std::size_t{1024} * 1024;
inline constexpr std::size_t kMaxFileFilters = 64;

// One filter as a file states it: its parameters (the fs of the design is
// filled in when it is designed) or its coefficients in the chip's order
// and sign (b0, b1, b2, a1, a2 with H = B / (1 - a1 z^-1 - a2 z^-2)).
struct TFileFilter {
    int line = 0;       // where it stands (1-based)
    std::string text;   // as the file states it, shortened, for the report
    std::optional<TDesignRequest> design;
    std::array<double, 5> coefficients{};   // when there is no design
};

struct TFilterFileRead {
    TFilterFormat format = TFilterFormat::Apo;
    std::vector<TFileFilter> filters;
    // What the chip cannot run, each named with its line and left out:
    // "line 1: Preamp: -6.1 dB: no preamp in the biquads (set it with the
    // volume); left out".
    std::vector<std::string> leftOut;
    // Empty when read; otherwise "line 4: ..." (or what the file is, when it
    // is no text), and no filters.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Any of the formats, told apart by their content: a "filters:" key is
// CamillaDSP, "biquad1," with "b0=" a coefficient list, anything else the
// parametric text form ("Filter Settings file" in its first line makes it
// the room-EQ program's). Refused with the line and the reason: text that
// is not text (TextFileProblem), a filter line whose type, numbers or units
// cannot be read, a coefficient list with a coefficient missing or twice,
// more than kMaxFileFilters filters, a file with no filter at all (when
// nothing was left out either).
TFilterFileRead ParseFilterFile(std::string_view text);
// The same from a file: a regular file of at most kMaxFilterFileBytes.
// Errors name the file.
TFilterFileRead ReadFilterFile(const std::string& path);

// What an import makes of a file at the chip's rate.
struct TFilterImport {
    std::string refusal;   // empty when imported
    TFilterFileRead read;
    // The two biquads' words, and the design of each where it is one filter
    // of the file (not a refit, nor coefficients, nor pass-through).
    std::array<TDesignedBiquad, 2> biquads;
    std::array<std::optional<TDesignRequest>, 2> designs;
    std::array<std::string, 2> descriptions;   // one line each, for an EQ file
    bool refit = false;
    double refitErrorDb = 0.0, refitWorstDb = 0.0, refitWorstHz = 0.0;
    std::vector<std::string> report;   // one line each
    bool ok() const { return refusal.empty(); }
};
// Designs every filter at fs (refusing, with its line, a filter the designer
// refuses: a frequency at or above fs/2, a coefficient list whose words
// are unstable); one or two filters go to BQ1 and BQ2 as they are (an
// LR4 type takes both), more are refit onto both biquads (their combined
// response inverted as the fit's measurement over 20 Hz to 20 kHz or
// 0.45 fs, the level 0 dB, boost allowed up to the file's own), and the
// refit's error reported.
TFilterImport ImportFilters(const TFilterFileRead& read, double fs);

// One biquad to write: its register bytes and, where known, the design they
// came from (written as parameters where the format has them).
struct TExportSection {
    std::array<std::uint8_t, 20> bytes{};
    std::optional<TDesignRequest> design;
};
struct TFilterExport {
    std::string refusal;   // empty when written
    std::string text;
    bool ok() const { return refusal.empty(); }
};
// The biquads in the format at the rate fs: parameters for the text forms
// (a biquad known only by its words is refused there, named), coefficients
// (the words' exact values) in the coefficient list, and parameters where
// known, else the coefficients (as the format's "Free" biquad, its a1 and
// a2 negated to the textbook sign) in CamillaDSP. A pass-through biquad is
// left out of the parametric forms, which have no such filter. Reading the
// text back and importing it at fs gives the same words.
TFilterExport ExportFilters(const std::vector<TExportSection>& sections, TFilterFormat format, double fs);

// The design an EQ file's comment line describes for this biquad
// ("/ BQ1: peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB", as the
// designer and the fit write them), when designing it again gives exactly
// these bytes; nothing otherwise.
std::optional<TDesignRequest> DescribedDesign(std::string_view eqFileText, int biquadNumber,
                                              const std::array<std::uint8_t, 20>& bytes);
// DescribeDesign's text read back; nothing for any other text.
std::optional<TDesignRequest> ParseDescribedDesign(std::string_view text);
