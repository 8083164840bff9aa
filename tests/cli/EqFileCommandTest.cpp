// tessavo-cli import-eq and export-eq: another program's filter file to EQ
// file lines and back, the chip's biquads written out, refusals with status 2.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "cli/TessavoCli.h"
#include "core/Conversions.h"
#include "dsp/BiquadFit.h"
#include "dsp/FilterFile.h"

namespace {

namespace fs = std::filesystem;

// Runs the program inside the test process through TTessavoCli::Run, with its two output streams
// captured apart, so that a test can check status, results and messages separately.
class EqFileCommand : public cli_test::TScratchTest {
protected:
    EqFileCommand() : TScratchTest("tessavo-cli-eq") {}

    using Outcome = cli_test::TOutcome;
    Outcome Run(std::vector<std::string> args) {
        // The map goes in front of whatever the test passes, so the cases below start with their
        // command or with --adapter.
        args.insert(args.begin(), {"--map", TESSAVO_DATA_DIR "/QXA2740.addr"});
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, TCliEnvironment{});
        return {status, out.str(), err.str()};
    }
};

const char* const kApo =
    "Preamp: -3 dB\nFilter 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00\nFilter 2: ON HSC Fc 4000 Hz Gain -2 dB Q 0.7\n";

// import-eq prints an EQ file with both biquads (CR LF ended) and says on
// stderr what became of each line; export-eq reads the designs back from
// its comments and writes the same filters for another program.
TEST_F(EqFileCommand, ImportsAFilterFileAndExportsItAgain) {
    const std::string apo = Write("room.txt", kApo);
    // The expected bytes come from calling the import functions directly, at the same 44100 Hz the
    // command is given below. The test therefore holds the command to the library and not to fixed
    // numbers.
    const TFilterImport expected = ImportFilters(ParseFilterFile(kApo), 44100.0);
    // An assertion that stops the test, because the lines below index biquads[0] and biquads[1].
    ASSERT_TRUE(expected.ok()) << expected.refusal;

    const Outcome o = Run({"import-eq", apo, "--fs", "44100"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(EqFileLine(1, expected.biquads[0].bytes) + "\r\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(EqFileLine(2, expected.biquads[1].bytes) + "\r\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err,
              "Equalizer APO parametric EQ, 2 filters:\n"
              "  line 2: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00 -> peaking, Fs 44100 Hz, f0 45 Hz, Q 5, gain -6 dB\n"
              "  " +
                  expected.report[1] +
                  "\n"
                  "  line 1: Preamp: -3 dB: no preamp in the biquads (set the level with the volume); left out\n");

    // Write opens the file in binary mode, so the CR LF endings reach export-eq just as import-eq
    // printed them.
    const std::string eq = Write("ROOM.EQ2740", o.out);
    for (const char* format : {"apo", "rew", "minidsp", "camilladsp"}) {
        SCOPED_TRACE(format);
        const Outcome exported = Run({"export-eq", "--format", format, "--fs", "44100", eq});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
        // The four formats differ as text, so each export is judged by importing it again. Equal
        // bytes mean that the numbers printed in each format are precise enough to give back the
        // same register contents.
        const TFilterImport back = ImportFilters(ParseFilterFile(exported.out), 44100.0);
        ASSERT_TRUE(back.ok()) << back.refusal << exported.out;
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(back.biquads[i].bytes, expected.biquads[i].bytes);
    }
}

// Without an EQ file the chip's registers are written: on a board kept in
// a state file, BQ1 as set by an earlier run and BQ2 as it powers up.
TEST_F(EqFileCommand, ExportsTheChipsBiquads) {
    // Each Run is a program run of its own; only this state file carries the board from the set
    // command to the exports after it.
    const std::string state = (dir / "board.cfg").string();
    const std::array<std::uint8_t, 20> bq1 =
        DesignBiquad({TBiquadType::Peaking, 48000, 60, 4, 1, -5}).biquads.at(0).bytes;
    std::vector<std::string> set = {"--adapter", "sim,state=" + state, "set", "23"};
    // set takes one argument per byte, so 20 values follow the 23.
    for (std::uint8_t b : bq1) set.push_back(HexText(b));
    ASSERT_EQ(Run(set).status, 0);
    const Outcome o = Run({"--adapter", "sim,state=" + state, "export-eq", "--format=minidsp", "--fs", "48000"});
    EXPECT_EQ(o.status, 0) << o.err;
    const TFilterImport back = ImportFilters(ParseFilterFile(o.out), 48000.0);
    ASSERT_TRUE(back.ok()) << back.refusal;
    // Only BQ1 is compared, since it is the one this test wrote.
    EXPECT_EQ(back.biquads[0].bytes, bq1);
    // Known only by their words, the registers cannot be written as parameters.
    const Outcome apo = Run({"--adapter", "sim,state=" + state, "export-eq", "--format", "apo", "--fs", "48000"});
    EXPECT_EQ(apo.status, 2);
    // Nothing on stdout even though the board could be read, so a redirected export holds no
    // partial filter list.
    EXPECT_EQ(apo.out, "");
    EXPECT_NE(apo.err.find("BQ1 is known only by its words"), std::string::npos) << apo.err;
}

TEST_F(EqFileCommand, RefusesBadInputWithStatus2) {
    const std::string apo = Write("room.txt", kApo);
    const std::string bad = Write("bad.txt", "Filter 1: ON PK Fc 45 Hz Gain -6 dB\n");
    // The length is given because the literal holds a NUL: without it the string would end after
    // three bytes. The 4 leading bytes and the 6 of "secret" make 10.
    const std::string gz = Write("room.txt.gz", std::string("\x1F\x8B\x08\x00secret", 10));
    // Two bytes where a Q1 line needs 20, for the export-eq case that reads this file.
    const std::string eq = Write("BAD.EQ2740", "Q1 00 80\n");
    const struct {
        std::vector<std::string> args;
        // Written without the "tessavo-cli: " prefix, which the loop adds.
        std::string err;   // the start of stderr's first line
    } cases[] = {
        {{"import-eq", apo}, "import-eq needs --fs"},
        {{"import-eq", "--fs", "48000"}, "import-eq takes one FILE"},
        {{"import-eq", apo, "--fs", "fast"}, "bad --fs 'fast': a decimal number"},
        {{"import-eq", apo, "--fs", "48000", "--format", "apo"}, "--format belongs to export, export-eq and render"},
        {{"import-eq", apo, "--fs", "48000", "--band", "20:250"}, "--band does not belong to import-eq"},
        {{"import-eq", bad, "--fs", "48000"}, "cannot import " + bad + ": line 1: PK needs Q"},
        {{"import-eq", gz, "--fs", "48000"}, "cannot import " + gz + ": it is gzip-compressed: unpack it first"},
        {{"export-eq", "--fs", "48000"}, "export-eq needs --format apo|rew|minidsp|camilladsp"},
        {{"export-eq", "--format", "wav", "--fs", "48000"}, "bad --format 'wav': apo, rew, minidsp or camilladsp"},
        {{"export-eq", "--format", "apo"}, "export-eq needs --fs"},
        {{"export-eq", "--format", "apo", "--fs", "48000", eq},
         "cannot read the EQ file " + eq + ": line 1: a Q1 line holds 20 bytes of two hex digits"},
        {{"get", "23", "--format", "apo"}, "--format belongs to export, export-eq and render"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + ' ';
        SCOPED_TRACE(line);
        // No case names an adapter: each is to be refused for its arguments or its input file.
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // rfind with position 0 can match only at the start, so this tests a prefix, and text
        // after it is free to differ.
        EXPECT_EQ(o.err.rfind("tessavo-cli: " + c.err, 0), 0u) << o.err;
        // The word stands in the gzip case's file, so this shows that the refusal does not echo
        // the file's contents.
        EXPECT_EQ(o.err.find("secret"), std::string::npos);
    }
}

}   // namespace
