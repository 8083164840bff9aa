// tessavo-cli fit: the fit's EQ file lines, the kept biquad's as it was, and
// bad input refused with status 2 and the reason, never an adapter opened.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "cli/TessavoCli.h"
#include "dsp/BiquadFit.h"

namespace {

namespace fs = std::filesystem;

// The measurement that both the command and the direct library calls read. It runs from 10 to 1280
// Hz, which the band refusal below quotes.
const std::string kRoom = TESSAVO_DATA_DIR "/../docs/guide/room-mode-45hz.txt";

// Fixture for a command that needs no chip. Most tests build the same request by hand, call
// FitBiquads directly and compare its bytes with what the command prints, so no expected
// coefficients have to be kept here.
class FitCommand : public cli_test::TScratchTest {
protected:
    FitCommand() : TScratchTest("tessavo-cli-fit") {}

    using Outcome = cli_test::TOutcome;
    Outcome Run(const std::vector<std::string>& args) {
        TCliEnvironment env;
        // Stands in for the adapter factory: it notes that it was asked and hands back no
        // transport. A fit that tried to open an adapter would both fail and leave its mark in
        // opened.
        env.makeTransport = [this](const std::string&, std::string& error) -> std::unique_ptr<ITransport> {
            opened = true;
            error = "no adapter in this test";
            return nullptr;
        };
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, env);
        return {status, out.str(), err.str()};
    }
    // Set by any run and never cleared, so one check at the end of a test covers all its runs.
    // Each test starts with a new fixture and so with false.
    bool opened = false;
};

// The two output lines as the command should print them, each ended by CR LF. Lines count biquads
// from 1 while the array counts from 0. Call it only on a result whose ok() has been checked.
std::string Lines(const TFitResult& r) {
    return EqFileLine(1, r.biquads[0].biquad.bytes) + "\r\n" + EqFileLine(2, r.biquads[1].biquad.bytes) + "\r\n";
}

TEST_F(FitCommand, PrintsTheFitsLines) {
    TFitRequest request;
    request.measurement = ReadMeasurementFile(kRoom).measurement;
    // Only the upper edge is set. The low edge of 20 Hz and the 48000 Hz rate given to the command
    // must match the request's defaults for the two results to agree.
    request.highHz = 300.0;
    request.maxBoostDb = 3.0;
    const TFitResult expected = FitBiquads(request);
    ASSERT_TRUE(expected.ok()) << expected.refusal;

    std::string report;
    // Report lines end in a bare LF, unlike the CR LF of the EQ lines.
    for (const std::string& line : FitReportLines(request, expected)) report += line + '\n';
    // Mixes the "--band=" and "--max-boost 3" spellings, and names an adapter to show that the
    // option is accepted here without being opened.
    const Outcome o =
        Run({"fit", kRoom, "--fs", "48000", "--band=20:300", "--max-boost", "3", "--adapter", "/dev/i2c-987"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, Lines(expected));
    EXPECT_EQ(o.err, report);
    // Guards the comparison above, which two empty reports would also pass.
    EXPECT_TRUE(report.starts_with("BQ1: ")) << report;
    EXPECT_FALSE(opened);

    // --report puts the report on standard output after the lines.
    const Outcome reported = Run({"fit", kRoom, "--fs", "48000", "--band=20:300", "--max-boost", "3", "--report"});
    EXPECT_EQ(reported.out, Lines(expected) + report);
    EXPECT_EQ(reported.err, "");
}

// Each option reaches the request the window and Python build.
TEST_F(FitCommand, PassesTheLevelTheBoostLimitsAndTheSmoothing) {
    TFitRequest request;
    request.measurement = ReadMeasurementFile(kRoom).measurement;
    request.maxBoostDb = 6.0;
    // One filter's boost may not exceed the maximum boost, so 4 has to stay at or below the 6
    // above.
    request.filterBoostDb = 4.0;
    request.levelDb = 77.5;
    request.noBoostBelowHz = 0.0;
    request.smoothing = {TSmoothing::TKind::Octave, 6};
    const TFitResult expected = FitBiquads(request);
    ASSERT_TRUE(expected.ok()) << expected.refusal;
    const Outcome o = Run({"fit", kRoom, "--fs", "48000", "--max-boost", "6", "--filter-boost=4", "--level", "77.5",
                           "--no-boost-below", "0", "--smooth", "1/6"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, Lines(expected));
    // The report is checked as well as the bytes, because it says which level and smoothing the
    // fit really used.
    EXPECT_NE(o.err.find("Level 77.50 dB (given)"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("smoothing 1/6"), std::string::npos) << o.err;
}

// The shipped crossover file holds X lines (sent as it loads), not Q lines.
TEST_F(FitCommand, KeepsABiquadFromARegisterLine) {
    const std::string sub = TESSAVO_DATA_DIR "/SUB80LP.EQ2740";
    const Outcome o = Run({"fit", kRoom, "--fs", "48000", "--keep", "2", "--keep-eq", sub});
    EXPECT_EQ(o.status, 0) << o.err;
    // The file's X24 line comes out as a Q2 line with the same 20 bytes. The leading CR LF in the
    // search text makes sure that it starts a line and follows another one.
    EXPECT_NE(o.out.find("\r\nQ2 00 00 00 e4 00 00 01 c9 00 00 00 e4 00 fe 1a ba ff 81 e1 b5\r\n"), std::string::npos)
        << o.out;
}

// An FFT export's 0 Hz row is skipped and said; UTF-16, gzip and binary
// files are named as such, their bytes never echoed.
TEST_F(FitCommand, ReadsAnFftExportAndNamesFilesThatAreNotText) {
    std::string points;
    for (const double f : {0.0, 10.0, 20.0, 40.0, 80.0, 160.0, 320.0, 640.0, 1280.0, 2560.0, 5120.0})
        points += std::to_string(f) + " 75\n";
    const std::string fft = Write("fft.txt", "Freq Level\n" + points);
    const Outcome o = Run({"fit", fft, "--fs", "48000"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Measurement: measurement line 2: the 0 Hz row is skipped"), std::string::npos) << o.err;

    std::string utf16 = "\xFF\xFE";
    // A zero byte after each ASCII character makes little-endian UTF-16, matching the FF FE mark
    // in front. The braces matter: std::string(c, '\0') would give c zero bytes instead of this
    // pair.
    for (char c : points) utf16 += std::string{c, '\0'};
    const struct {
        const char* name;
        // The gzip and PNG strings give their lengths, since the gzip one holds a zero byte that
        // would otherwise end it. Positions in the reasons count from 1. In padded.txt the ten
        // rows after the 0 Hz one take 4 * 13 + 3 * 14 + 3 * 15 = 139 bytes, so the first NUL is
        // byte 140.
        std::string bytes, reason;
    } files[] = {
        {"utf16.txt", utf16, "it is UTF-16 text: save it as UTF-8"},
        {"room.txt.gz", std::string("\x1F\x8B\x08\x00secret", 10), "it is gzip-compressed: unpack it first"},
        {"padded.txt", points.substr(points.find('\n') + 1) + std::string(8, '\0'),
         "it holds a NUL byte at byte 140, as binary files do"},
        {"image.png", std::string("\x89PNG\r\n\x1a\nsecret", 14), "it is a binary file (byte 0x1a at byte 7)"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = Write(f.name, f.bytes);
        const Outcome bad = Run({"fit", path, "--fs", "48000"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "tessavo-cli: cannot read the measurement " + path + ": " + f.reason + "\n");
        EXPECT_EQ(bad.err.find("secret"), std::string::npos);
    }
}

TEST_F(FitCommand, KeepsABiquadFromAnEqFileAsItWas) {
    TDesignRequest lowPass{TBiquadType::LowPass, 48000.0, 200.0, kDefaultQ};
    const std::string kept = EqFileLine(2, DesignBiquad(lowPass).biquads.at(0).bytes);
    // Written by hand: upper-case digits and two spaces, printed as they stand.
    std::string asWritten = kept;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : asWritten) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Position 2 is just after "Q2", so the line now has two spaces before its first byte.
    asWritten.insert(2, " ");
    // The Q1 line is a plain pass-through (1.0, then zeros). It must not show up in the output, as
    // only biquad 2 is kept and biquad 1 is fitted anew.
    const std::string eq = Write("XOVER.EQ2740",
                                 "/ crossover\r\nQ1 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                 "00 00 00 00\r\n" +
                                     asWritten + "\r\n");
    TFitRequest request;
    request.measurement = ReadMeasurementFile(kRoom).measurement;
    request.fitted = {true, false};
    std::string why;
    // Parses the tidy line, not the hand-written one, so the bytes are known while the text
    // differs. Dereferencing is fine because EqFileLine has just made the line.
    request.kept[1] = *EqFileBiquadBytes(kept, 2, why);
    const TFitResult expected = FitBiquads(request);
    ASSERT_TRUE(expected.ok()) << expected.refusal;

    const Outcome o = Run({"fit", kRoom, "--fs", "48000", "--keep", "2", "--keep-eq", eq});
    EXPECT_EQ(o.status, 0) << o.err;
    // Q1 comes from the fit and Q2 is the file's own text, upper case and double space included.
    // Formatting the kept bytes again would fail here.
    EXPECT_EQ(o.out, EqFileLine(1, expected.biquads[0].biquad.bytes) + "\r\n" + asWritten + "\r\n");
    EXPECT_EQ(expected.biquads[1].biquad.bytes, request.kept[1]);
}

TEST_F(FitCommand, RefusesBadInputWithStatus2) {
    // The third frequency falls from 20 back to 15 Hz. The same file serves as a bad measurement
    // and as a bad target.
    const std::string bad = Write("bad.txt", "10 1\n20 2\n15 3\n");
    const std::string noQ2 = Write("ONE.EQ2740", "Q1 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    const std::string shortQ2 = Write("SHORT.EQ2740", "/ c\nQ2 00 80 00\n");
    // Cases cover missing and surplus arguments, malformed values, options of another command, and
    // limits that the fit itself checks. A filter boost of 3 is refused on its own because the
    // maximum boost is 0 dB unless given.
    const struct {
        std::vector<std::string> args;
        std::string err;   // the start of stderr's first line
    } cases[] = {
        {{"fit", kRoom}, "fit needs --fs"},
        {{"fit", "--fs", "48000"}, "fit takes one MEASUREMENT"},
        {{"fit", kRoom, kRoom, "--fs", "48000"}, "fit takes one MEASUREMENT"},
        {{"fit", kRoom, "--fs", "48000", "--band", "20-250"}, "bad --band '20-250': LO:HI in Hz"},
        {{"fit", kRoom, "--fs", "48000", "--band", "20:2k"}, "bad --band '2k': a decimal number"},
        {{"fit", kRoom, "--fs", "48000", "--band", "5:250"},
         "cannot fit " + kRoom + ": The band 5 to 250 Hz must lie inside the measurement (10 to 1280 Hz)."},
        {{"fit", kRoom, "--fs", "48000", "--max-boost", "30"},
         "cannot fit " + kRoom + ": The maximum boost must lie between 0 and 24 dB."},
        {{"fit", kRoom, "--fs", "48000", "--f0", "45"}, "--f0 belongs to design"},
        {{"get", "07", "--band", "20:250"}, "--band belongs to fit"},
        {{"fit", bad, "--fs", "48000"},
         "cannot read the measurement " + bad +
             ": line 3: the frequency 15 Hz does not rise above the 20 Hz before it"},
        {{"fit", kRoom, "--fs", "48000", "--target", bad}, "cannot read the target " + bad + ": line 3"},
        {{"fit", (dir / "none.txt").string(), "--fs", "48000"},
         "cannot read the measurement " + (dir / "none.txt").string() + ": No such file"},
        {{"fit", kRoom, "--fs", "48000", "--keep", "3", "--keep-eq", noQ2}, "bad --keep '3': 1 or 2"},
        {{"fit", kRoom, "--fs", "48000", "--keep", "2"}, "--keep needs --keep-eq FILE"},
        {{"fit", kRoom, "--fs", "48000", "--keep-eq", noQ2}, "--keep-eq needs --keep 1|2"},
        {{"fit", kRoom, "--fs", "48000", "--keep", "2", "--keep-eq", noQ2},
         "cannot keep biquad 2 from " + noQ2 + ": no Q2 or X24 line"},
        {{"fit", kRoom, "--fs", "48000", "--smooth", "1/200"},
         "bad --smooth '1/200': none, 1/N (N from 1 to 96) or var"},
        {{"fit", kRoom, "--fs", "48000", "--filter-boost", "3"},
         "cannot fit " + kRoom + ": The boost of one filter must lie between 0 dB and the maximum boost (0 dB)."},
        {{"get", "07", "--report"}, "--report belongs to fit"},
        {{"fit", kRoom, "--fs", "48000", "--keep", "2", "--keep-eq", shortQ2},
         "cannot keep biquad 2 from " + shortQ2 + ": line 2: a Q2 line holds 20 bytes of two hex digits"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + ' ';
        SCOPED_TRACE(line);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // rfind from position 0 can match only at the start, so the message may go on after the
        // expected text.
        EXPECT_EQ(o.err.rfind("tessavo-cli: " + c.err, 0), 0u) << o.err;
    }
    // Holds for the get cases too: their misplaced options are refused before an adapter is asked
    // for.
    EXPECT_FALSE(opened);
}

}   // namespace
