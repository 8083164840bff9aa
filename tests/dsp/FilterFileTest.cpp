/*
 * Checks reading, importing and writing filter files by comparing register bytes with those
 * DesignBiquad makes for the same parameters. ParseFilterFile turns text into filters, a detected
 * format, a list of lines left out, and an error. ImportFilters then turns that result into two
 * biquads at a given sample rate, refitting when there are more sections than biquads.
 * ExportFilters goes the other way, from words and optional designs to text. Words depend on the
 * sample rate, so designing, importing and exporting all have to use the same one.
 */
#include "dsp/FilterFile.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/BiquadFit.h"
#include "dsp/CamillaDspFile.h"

namespace {

// Every helper below overwrites or sets the request's rate with this one, so expected and imported
// words are comparable.
constexpr double kFs = 48000.0;

// The expected register bytes of a design. The section matters for designs that fill two biquads,
// such as LR4, where 0 and 1 pick the halves.
std::array<std::uint8_t, 20> Words(TDesignRequest d, std::size_t section = 0) {
    d.fs = kFs;
    const TDesignResult r = DesignBiquad(d);
    EXPECT_TRUE(r.ok()) << r.refusal;
    // A refused design yields zero bytes after the failure is recorded, so at() is not called on a
    // result that may hold no biquads.
    return r.ok() ? r.biquads.at(section).bytes : std::array<std::uint8_t, 20>{};
}

// The initialisers follow the request's field order: type, rate, frequency, Q, slope, gain. A
// value in the wrong place would still compile, as all but the first are doubles.
TDesignRequest Peaking(double f0, double q, double gain) { return {TBiquadType::Peaking, kFs, f0, q, 1.0, gain}; }
TDesignRequest Shelf(TBiquadType type, double f0, double slope, double gain) {
    return {type, kFs, f0, 0.7071, slope, gain};
}
TDesignRequest Pass(TBiquadType type, double f0, double q) { return {type, kFs, f0, q, 1.0, 0.0}; }

std::string Coefficient(double value) {
    char text[64];
    // Seventeen significant digits are enough to bring any double back unchanged, so the quantised
    // coefficients survive the trip through text.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The quantised coefficients of a design as a biquad list writes them (a1
// and a2 in the chip's sign), and as CamillaDSP's Free biquad (textbook sign).
std::string BiquadList(const TDesignRequest& d, int number) {
    TDesignRequest at = d;
    at.fs = kFs;
    const auto q = DesignBiquad(at).biquads.at(0).quantised;
    // The coefficients go out with their signs as they are, each on its own line with a trailing
    // comma, under a name line that starts the next biquad.
    return "biquad" + std::to_string(number) + ",\nb0=" + Coefficient(q[0]) + ",\nb1=" + Coefficient(q[1]) +
           ",\nb2=" + Coefficient(q[2]) + ",\na1=" + Coefficient(q[3]) + ",\na2=" + Coefficient(q[4]) + ",\n";
}
// Yields only the body of a parameters block. The six-space indent is part of the YAML structure
// and has to match the text the caller puts around it.
std::string FreeBiquad(const TDesignRequest& d) {
    TDesignRequest at = d;
    at.fs = kFs;
    const auto q = DesignBiquad(at).biquads.at(0).quantised;
    // Only a1 and a2 change sign. Importing must turn them back, or the poles would land elsewhere
    // and the words would differ.
    return "      type: Free\n      b0: " + Coefficient(q[0]) + "\n      b1: " + Coefficient(q[1]) +
           "\n      b2: " + Coefficient(q[2]) + "\n      a1: " + Coefficient(-q[3]) +
           "\n      a2: " + Coefficient(-q[4]) + "\n";
}

// What a biquad holds when the file has no filter for it: rows with a single usable filter expect
// this in BQ2.
const std::array<std::uint8_t, 20> kPassThrough = PassThroughBiquad().bytes;

// Known files to known words: the designer's words for the same values.
TEST(FilterFile, KnownFilesGiveTheDesignersWords) {
    const TDesignRequest pk = Peaking(45, 5, -6), hp = Pass(TBiquadType::HighPass, 30, kDefaultQ);
    // Rows leave out parameters to pin the defaults: a high-pass without Q takes kDefaultQ, and a
    // shelf without a slope takes 1.0. Units are converted too, 0.03 kHz being 30 Hz, and a slope
    // of 6 dB per octave counts as 0.5 because 12 is the full slope. A filter that is OFF is
    // reported in leftOut, while an empty "None" slot is passed over silently.
    const struct {
        const char* name;
        std::string text;
        TFilterFormat format;
        std::array<std::uint8_t, 20> bq1, bq2;
        std::vector<std::string> leftOut;
    } rows[] = {
        {"parametric text",
         "# room correction\nPreamp: -6.1 dB\nFilter 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00\n"
         "Filter 2: ON LS Fc 100 Hz Gain 3 dB\n",
         TFilterFormat::Apo,
         Words(pk),
         Words(Shelf(TBiquadType::LowShelf, 100, 1.0, 3)),
         {"line 2: Preamp: -6.1 dB: no preamp in the biquads (set the level with the volume); left out"}},
        {"filter without a number, high-pass, kHz",
         "Filter: ON HP Fc 0.03 kHz\n",
         TFilterFormat::Apo,
         Words(hp),
         kPassThrough,
         {}},
        {"shelves by Q, HS 12dB, low-pass with Q",
         "Filter 1: ON HS 12dB Fc 2000 Hz Gain -4 dB\nFilter 2: ON LPQ Fc 200 Hz Q 0.5\n",
         TFilterFormat::Apo,
         Words(Shelf(TBiquadType::HighShelf, 2000, 1.0, -4)),
         Words(Pass(TBiquadType::LowPass, 200, 0.5)),
         {}},
        {"room-EQ filter settings",
         "Filter Settings file\n\nRoom EQ V5.20\nDated: 4 Jan 2027 10:00:00\n\nNotes:sub\n\nEqualiser: Generic\n"
         "Average 1\nFilter  1: ON  PK       Fc   45.00 Hz  Gain  -6.00 dB  Q  5.000\n"
         "Filter  2: OFF PK       Fc   90.00 Hz  Gain  -3.00 dB  Q  4.000\nFilter  3: ON  None\n",
         TFilterFormat::Rew,
         Words(pk),
         kPassThrough,
         {"line 11: Filter  2: OFF PK       Fc   90.00 Hz  Gain  -3.00 dB  Q  4.000: off in the file; left out"}},
        {"biquad list", BiquadList(pk, 1) + BiquadList(hp, 2), TFilterFormat::MiniDsp, Words(pk), Words(hp), {}},
        {"CamillaDSP peaking and Free",
         "devices:\n  samplerate: 48000\nfilters:\n  room:\n    type: Biquad\n    parameters:\n      type: Peaking\n"
         "      freq: 45\n      gain: -6\n      q: 5\n  sub:\n    type: Biquad\n    parameters:\n" +
             FreeBiquad(hp) + "  vol:\n    type: Gain\n    parameters:\n      gain: -3\n",
         TFilterFormat::CamillaDsp,
         Words(pk),
         Words(hp),
         {"line 20: vol (Gain): not a biquad; left out"}},
        {"CamillaDSP shelf by slope and a Linkwitz-Riley pair",
         "filters:\n  xo:\n    type: BiquadCombo\n    parameters:\n      type: LinkwitzRileyLowpass\n"
         "      freq: 80\n      order: 4\n",
         TFilterFormat::CamillaDsp,
         Words(Pass(TBiquadType::LR4LowPass, 80, kDefaultQ), 0),
         Words(Pass(TBiquadType::LR4LowPass, 80, kDefaultQ), 1),
         {}},
        {"CamillaDSP shelf slope in dB per octave",
         "filters:\n  ls:\n    type: Biquad\n    parameters:\n      type: Lowshelf\n      freq: 100\n"
         "      gain: 4\n      slope: 6\n",
         TFilterFormat::CamillaDsp,
         Words(Shelf(TBiquadType::LowShelf, 100, 0.5, 4)),
         kPassThrough,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The parser gets nothing but the text, so the format checked below has been recognised
        // from the content.
        const TFilterFileRead read = ParseFilterFile(row.text);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.format, row.format);
        // Compared as a whole, so a line dropped without a message fails just as a wrong message
        // does.
        EXPECT_EQ(read.leftOut, row.leftOut);
        const TFilterImport imported = ImportFilters(read, kFs);
        ASSERT_TRUE(imported.ok()) << imported.refusal;
        // No row holds more than two sections, so each must be taken over as it is; a refit would
        // only approximate it.
        EXPECT_FALSE(imported.refit);
        EXPECT_EQ(imported.biquads[0].bytes, row.bq1);
        EXPECT_EQ(imported.biquads[1].bytes, row.bq2);
    }
}

// The chip cannot run some of what a file holds: each is named with its
// line and left out; a filter the designer refuses refuses the import.
TEST(FilterFile, NamesWhatTheChipCannotRun) {
    // Four lines that cannot be used come before one that can, which also shows that reading goes
    // on after each of them.
    const TFilterFileRead read = ParseFilterFile(
        "Channel: L\nDelay: 2.5 ms\nFilter 1: ON LS 6dB Fc 100 Hz Gain 3 dB\nFilter 2: ON IIR Order 3\n"
        "Filter 3: ON PK Fc 60 Hz Gain -4 dB Q 3\n");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.leftOut,
              (std::vector<std::string>{
                  "line 1: 'Channel: L': Channel is not a filter; left out",
                  "line 2: Delay: 2.5 ms: no delay in the biquads; left out",
                  "line 3: Filter 1: ON LS 6dB Fc 100 Hz Gain 3 dB: a first-order shelf is not a "
                  "biquad the designer makes; left out",
                  "line 4: Filter 2: ON IIR Order 3: a IIR filter is not one the biquads can run; left out",
              }));
    const TFilterImport imported = ImportFilters(read, kFs);
    ASSERT_TRUE(imported.ok());
    // The surviving filter takes BQ1 although the file calls it Filter 3: places are given by
    // order among the usable filters, not by the file's numbers.
    EXPECT_EQ(imported.biquads[0].bytes, Words(Peaking(60, 3, -4)));
    // The report says what became of each line.
    ASSERT_EQ(imported.report.size(), 5u);
    // The imported filter comes first, with the line as read and the design made from it. The
    // report's size of five matches this one entry plus the four lines left out.
    EXPECT_EQ(imported.report[0],
              "line 5: ON PK Fc 60 Hz Gain -4 dB Q 3 -> peaking, Fs 48000 Hz, f0 60 Hz, Q 3, gain -4 dB");

    // 30000 Hz is above half of 48000 Hz. The file itself reads well, and the refusal comes only
    // at import, where the rate is known. Searching from position 0 makes this a prefix check, so
    // the rest of the designer's message is free to change.
    const TFilterImport tooHigh = ImportFilters(ParseFilterFile("Filter 1: ON PK Fc 30000 Hz Gain -4 dB Q 3\n"), kFs);
    EXPECT_EQ(tooHigh.refusal.rfind("line 1: ON PK Fc 30000 Hz Gain -4 dB Q 3: The frequency must lie", 0), 0u)
        << tooHigh.refusal;
    // In the chip's sign a2 = 1.5 gives the denominator 1 - 1.5 z^-2, with poles at about +1.22
    // and -1.22. Written coefficients bypass the designer's checks, so stability has to be tested
    // on the words.
    const TFilterImport unstable = ImportFilters(ParseFilterFile("biquad1,\nb0=1,\nb1=0,\nb2=0,\na1=0,\na2=1.5\n"),
                                                 kFs);
    EXPECT_EQ(unstable.refusal, "line 1: biquad1: its words put a pole on or outside the unit circle");
}

TEST(FilterFile, RefusesBadFilesWithTheLineAndTheReason) {
    const struct {
        const char* name;
        std::string text, error;
    } rows[] = {
        {"empty", "", "no filter in the file"},
        {"comments only", "# nothing\n", "no filter in the file"},
        {"not a filter line", "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5\nhello world\n",
         "line 2: 'hello world' is not a filter line"},
        {"state", "Filter 1: MAYBE PK Fc 45 Hz\n", "line 1: the state 'MAYBE' is neither ON nor OFF"},
        {"frequency not a number", "Filter 1: ON PK Fc abc Hz Gain -6 dB Q 5\n", "line 1: Fc needs a frequency in Hz"},
        {"gain missing", "Filter 1: ON PK Fc 45 Hz Q 5\n", "line 1: PK needs Gain"},
        {"Q missing", "Filter 1: ON PK Fc 45 Hz Gain -6 dB\n", "line 1: PK needs Q"},
        {"unknown word", "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5 Wobble 3\n",
         "line 1: unknown word 'Wobble' in a filter line"},
        {"coefficient missing", "biquad1,\nb0=1,\nb1=0,\nb2=0,\na1=0,\nbiquad2,\nb0=1\n", "line 6: biquad1 has no a2"},
        {"coefficient twice", "biquad1,\nb0=1,\nb0=1,\n", "line 3: biquad1 has b0 twice"},
        {"coefficient not a number", "biquad1,\nb0=one,\n", "line 2: b0 'one' is not a number"},
        {"coefficient before a name", "b0=1,\nbiquad1,\n", "line 1: a coefficient before the first biquad name"},
        {"YAML syntax", "filters:\n  a: [1, 2\n", "line 3: end of sequence flow not found"},
        {"YAML filter without parameters", "filters:\n  a:\n    type: Biquad\n",
         "line 2: filter 'a' has no parameters"},
        {"YAML frequency not a number",
         "filters:\n  a:\n    type: Biquad\n    parameters:\n      type: Peaking\n      freq: low\n      gain: 1\n"
         "      q: 1\n",
         "line 6: filter 'a': freq is not a number"},
        {"YAML gain missing",
         "filters:\n  a:\n    type: Biquad\n    parameters:\n      type: Peaking\n      freq: 50\n      q: 1\n",
         "line 2: filter 'a' (Peaking) has no gain"},
        {"UTF-16", "\xFF\xFE" + std::string("F\0i\0", 4), "it is UTF-16 text: save it as UTF-8"},
        {"NUL after a good file", "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5\n" + std::string(3, '\0'),
         "it holds a NUL byte at byte 41, as binary files do"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TFilterFileRead read = ParseFilterFile(row.text);
        EXPECT_EQ(read.error, row.error);
        // An error discards everything, including good filters read before the bad line, so half a
        // file can never be applied.
        EXPECT_TRUE(read.filters.empty());
        // Import must refuse a failed read by itself, for callers that pass the result on without
        // looking at the error.
        EXPECT_FALSE(ImportFilters(read, kFs).ok());
    }
    std::string many;
    for (int i = 1; i <= 65; ++i) many += "Filter " + std::to_string(i) + ": ON PK Fc 100 Hz Gain -1 dB Q 1\n";
    EXPECT_EQ(ParseFilterFile(many).error, "line 65: more than 64 filters");
}

// Out and back in at the same rate gives the same words, in every format.
TEST(FilterFile, RoundTripsKeepTheWords) {
    // The four pairs cover eight filter types. Values such as 45.37 Hz and -7.23 dB have decimals,
    // so a writer that rounded them to whole numbers would give other words.
    const std::vector<std::vector<TDesignRequest>> sets = {
        {Peaking(45.37, 4.81, -7.23), Shelf(TBiquadType::LowShelf, 123.4, 0.77, 3.3)},
        {Shelf(TBiquadType::HighShelf, 2500, 0.5, -2.75), Pass(TBiquadType::LowPass, 200, kDefaultQ)},
        {Pass(TBiquadType::HighPass, 25, 0.6), Pass(TBiquadType::Notch, 60, 8)},
        {Pass(TBiquadType::BandPass, 900, 2), Pass(TBiquadType::AllPass, 400, 0.9)},
    };
    for (TFilterFormat format :
         {TFilterFormat::Apo, TFilterFormat::Rew, TFilterFormat::MiniDsp, TFilterFormat::CamillaDsp}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(FilterFormatName(format)) + " " + DescribeDesign(set[0]));
            std::vector<TExportSection> sections;
            // A section carries the words and the design behind them: formats with parameters need
            // the design, those with coefficients can do with the words.
            for (const TDesignRequest& d : set) sections.push_back({Words(d), d});
            const TFilterExport written = ExportFilters(sections, format, kFs);
            ASSERT_TRUE(written.ok()) << written.refusal;
            const TFilterFileRead read = ParseFilterFile(written.text);
            ASSERT_TRUE(read.ok()) << read.error << "\n" << written.text;
            // Each writer's output has to be recognised as its own format, or the right numbers
            // would be read by the wrong rules.
            EXPECT_EQ(read.format, format);
            const TFilterImport back = ImportFilters(read, kFs);
            ASSERT_TRUE(back.ok()) << back.refusal;
            // All 20 bytes must agree, so even a change in the last bit of one coefficient fails.
            for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(back.biquads[i].bytes, sections[i].bytes) << written.text;
        }
    }
    // An LR4 design's sections, a pass-through and words with no design.
    const TDesignRequest lr4 = Pass(TBiquadType::LR4LowPass, 80, kDefaultQ);
    for (TFilterFormat format :
         {TFilterFormat::Apo, TFilterFormat::Rew, TFilterFormat::MiniDsp, TFilterFormat::CamillaDsp}) {
        SCOPED_TRACE(FilterFormatName(format));
        // Both sections name the same LR4 design, and their words tell the two halves apart.
        // Reading back must restore both, in order.
        const TFilterExport written = ExportFilters({{Words(lr4, 0), lr4}, {Words(lr4, 1), lr4}}, format, kFs);
        ASSERT_TRUE(written.ok()) << written.refusal;
        const TFilterImport back = ImportFilters(ParseFilterFile(written.text), kFs);
        ASSERT_TRUE(back.ok()) << back.refusal << "\n" << written.text;
        EXPECT_EQ(back.biquads[0].bytes, Words(lr4, 0));
        EXPECT_EQ(back.biquads[1].bytes, Words(lr4, 1));

        // The second section has no design, but a pass-through can still be written in every
        // format, unlike other words without one.
        const TFilterExport off = ExportFilters({{Words(Peaking(50, 2, -3)), Peaking(50, 2, -3)}, {kPassThrough, {}}},
                                                format, kFs);
        ASSERT_TRUE(off.ok()) << off.refusal;
        EXPECT_EQ(ImportFilters(ParseFilterFile(off.text), kFs).biquads[1].bytes, kPassThrough);
    }
    std::array<std::uint8_t, 20> odd = Words(Peaking(70, 3, -5));
    // Byte 3 is the lowest byte of the big-endian b0 word, so flipping its last bit moves b0 by
    // 2^-23, the smallest step there is.
    odd[3] ^= 1;   // no design makes these words
    for (TFilterFormat format : {TFilterFormat::MiniDsp, TFilterFormat::CamillaDsp}) {
        // The design is still passed along but no longer matches the words. The words must win,
        // since they are what the chip runs.
        const TFilterExport written = ExportFilters({{odd, Peaking(70, 3, -5)}}, format, kFs);
        EXPECT_EQ(ImportFilters(ParseFilterFile(written.text), kFs).biquads[0].bytes, odd) << written.text;
    }
    // A format that holds only parameters would have to write the design and so lose the changed
    // bit; the export is refused instead, and the message names formats that can do it.
    const TFilterExport refused = ExportFilters({{odd, Peaking(70, 3, -5)}}, TFilterFormat::Apo, kFs);
    EXPECT_EQ(refused.refusal,
              "BQ1 is known only by its words, which this format cannot hold: write it as minidsp or camilladsp");
}

// Six filters onto two biquads: the fit's nearest pair, its error said.
TEST(FilterFile, RefitsMoreFiltersThanBiquads) {
    const std::string six =
        "Filter 1: ON PK Fc 40 Hz Gain -6 dB Q 6\nFilter 2: ON PK Fc 42 Hz Gain -2 dB Q 4\n"
        "Filter 3: ON PK Fc 3000 Hz Gain -0.5 dB Q 1\nFilter 4: ON PK Fc 5000 Hz Gain -0.3 dB Q 2\n"
        "Filter 5: ON PK Fc 8000 Hz Gain -0.2 dB Q 1\nFilter 6: ON PK Fc 12000 Hz Gain -0.2 dB Q 1\n";
    const TFilterImport imported = ImportFilters(ParseFilterFile(six), kFs);
    ASSERT_TRUE(imported.ok()) << imported.refusal;
    EXPECT_TRUE(imported.refit);
    // The two strong filters at 40 Hz carry nearly all of it; the four small
    // ones leave a few tenths of a dB.
    EXPECT_LT(imported.refitErrorDb, 0.3);
    // Two biquads cannot reproduce all six filters, so an error of exactly zero would mean it was
    // never measured.
    EXPECT_GT(imported.refitErrorDb, 0.0);
    EXPECT_LT(imported.refitWorstDb, 0.9);
    char line[160];
    // Builds the start of the expected report line with the error at two decimals; the search
    // below accepts any text after it and any position in the report.
    std::snprintf(line, sizeof line, "6 filter sections refit onto BQ1 and BQ2: error %.2f dB RMS",
                  imported.refitErrorDb);
    bool said = false;
    for (const std::string& l : imported.report) said = said || l.starts_with(line);
    EXPECT_TRUE(said);
    // The refit biquads are designs, so they can be written as parameters.
    for (std::size_t i = 0; i < 2; ++i) {
        // Fatal, because the lines that follow read the design out of the optional.
        ASSERT_TRUE(imported.designs[i]);
        EXPECT_EQ(Words(*imported.designs[i]), imported.biquads[i].bytes);
        // The description has to carry the parameters without loss: parsing it must give back the
        // very same request, fitted values included.
        EXPECT_EQ(ParseDescribedDesign(imported.descriptions[i]), imported.designs[i]) << imported.descriptions[i];
    }
}

TEST(FilterFile, ReadsTheDesignBackFromAnEqFilesComment) {
    const TDesignRequest pk = Peaking(45.5, 5.25, -6.5);
    const std::string text = EqFileText({Words(pk), DescribeDesign(pk)}, {kPassThrough, "off (pass-through)"});
    // The comment alone is not enough. The design it describes is accepted only when designing it
    // again gives the words passed in.
    EXPECT_EQ(DescribedDesign(text, 1, Words(pk)), pk);
    // A pass-through is described as off, which names no filter type or frequency, so there is no
    // design to return.
    EXPECT_FALSE(DescribedDesign(text, 2, kPassThrough));
    EXPECT_FALSE(DescribedDesign(text, 1, kPassThrough));   // the words differ: no design
    // Other text may stand between the biquad's label and the design, here the name of the file it
    // was fitted to, and has to be skipped.
    const std::string fitted = "/ BQ2: fitted to room.txt: " +
                               DescribeDesign(Shelf(TBiquadType::HighShelf, 300, 0.6, -2));
    EXPECT_EQ(DescribedDesign(fitted, 2, Words(Shelf(TBiquadType::HighShelf, 300, 0.6, -2))),
              Shelf(TBiquadType::HighShelf, 300, 0.6, -2));
    const TDesignRequest lr4 = Pass(TBiquadType::LR4HighPass, 80, kDefaultQ);
    // The whole comment line is handed over, label included. The LR4 type must survive, as it
    // stands for two sections rather than one.
    EXPECT_EQ(ParseDescribedDesign("/ BQ1: " + DescribeDesign(lr4))->type, TBiquadType::LR4HighPass);
    EXPECT_FALSE(ParseDescribedDesign("kept as it was"));
}

}   // namespace

namespace {

// A refusal after a filter that read well leaves nothing behind.
TEST(CamillaDspFile, ARefusalLeavesNoFilters) {
    TFilterFileRead read;
    // Filter a is complete, while b's key is misspelt on purpose, so b has no parameters block.
    // The failure therefore comes when one filter has already been read.
    ParseCamillaDsp(
        "filters:\n  a:\n    type: Biquad\n    parameters:\n      type: Peaking\n      freq: 45\n"
        "      gain: -6\n      q: 5\n  b:\n    type: Biquad\n    paxrameters:\n      type: Free\n",
        read);
    EXPECT_EQ(read.error, "line 9: filter 'b' has no parameters");
    // The parser fills the caller's object directly, so it has to clear filter a again before it
    // returns the error.
    EXPECT_TRUE(read.filters.empty());
    EXPECT_TRUE(read.leftOut.empty());
}

}   // namespace
