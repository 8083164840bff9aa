/*
 * Runs the command-line program inside the test process and checks its exit status, both output
 * streams and the traffic it causes on a simulated board. The fixture hands each run a factory for
 * the adapter: the plain sim option yields a proxy onto the fixture's own board, so registers and
 * the transaction log carry over between runs of one test, while other options go to the real
 * factory. Tests of state files open the board from a file instead, and those about parallel runs
 * or possible hangs fork children and wait for them with a deadline. Expected design output is
 * computed by the same core functions the program uses, so those tests cover parsing and printing,
 * not the filter mathematics. The last test needs no board and compares the help text with the man
 * page.
 */
#include "cli/TessavoCli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/CliTestSupport.h"
#include "dsp/BiquadDesign.h"
#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/TransportFactory.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using BoardProxy = cli_test::TBoardProxy;
using Outcome = cli_test::TOutcome;

// GoogleTest builds a new fixture for each test, so registers, failure switches and logged
// transfers never leak from one test into the next. Within a test they do persist, and a test that
// checks exact transfers has to account for its own earlier runs.
class CliTest : public cli_test::TScratchTest {
protected:
    CliTest() : TScratchTest("tessavo-cli") {}

    // Runs with the shipped map, on the test's board unless the arguments
    // choose an adapter of their own.
    Outcome Run(std::vector<std::string> args) {
        // Goes in front of the test's arguments, so a case can still give a --map of its own: the
        // bad-input cases do, and expect the later one to be used.
        args.insert(args.begin(), {"--map", TESSAVO_DATA_DIR "/QXA2740.addr"});
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, Environment());
        return {status, out.str(), err.str()};
    }
    TCliEnvironment Environment() {
        TCliEnvironment env;
        // Runs without --adapter land on the fixture's board too, so the tests depend on sim being
        // the default. The exact comparison matters: "sim,state=..." is not "sim" and goes to the
        // real factory. The lambda holds the fixture's pointer, so the environment must not
        // outlive the test.
        env.makeTransport = [this](const std::string& option, std::string& error) -> std::unique_ptr<ITransport> {
            if (option == "sim") return std::make_unique<BoardProxy>(board);
            return CreateTransport(option, error);
        };
        return env;
    }

    // The bus transfers since the last call, as "w0f ff ff ff ff" / "r07".
    std::vector<std::string> Transfers() {
        std::vector<std::string> out;
        for (const TBusTransaction& t : board.Transactions()) {
            // The log also holds other kinds, such as reset pulses; they are left out here, so a
            // test that cares about them must search the log itself.
            if (t.kind != TBusTransaction::Kind::Write && t.kind != TBusTransaction::Kind::Read) continue;
            char head[8];
            std::snprintf(head, sizeof head, "%c%02x", t.kind == TBusTransaction::Kind::Write ? 'w' : 'r',
                          t.subAddress);
            std::string line = head;
            if (t.kind == TBusTransaction::Kind::Write)
                for (std::uint8_t b : t.bytes) {
                    // Four characters are exactly enough: a space, two digits and the terminating
                    // NUL.
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", b);
                    line += hex;
                }
            out.push_back(line);
        }
        // Emptying the log is what makes the next call start from here. Calling this and dropping
        // the result discards the traffic of earlier steps.
        board.ClearTransactions();
        return out;
    }

    // Runs get a proxy to this object rather than the object itself, so it survives the end of a
    // run and can be inspected or broken from outside.
    TSimulatedBoard board;
};

// Input may have one or two digits, either case, with or without 0x; output is two lower-case
// digits without a prefix, so "3A" comes back as "3a" and "2" as "02".
TEST_F(CliTest, GetAndSetSpeakTwoDigitHex) {
    EXPECT_EQ(Run({"set", "0x07", "3A"}).status, 0);
    Outcome got = Run({"get", "7"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "3a\n");
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(Run({"set", "26", "0x01", "2", "ab", "FF"}).out.empty());
    EXPECT_EQ(Run({"get", "0x26"}).out, "01 02 ab ff\n");
    // Four runs give four transfers: set does not read the register back, and a four-byte register
    // travels in one transfer rather than byte by byte.
    EXPECT_EQ(Transfers(), (std::vector<std::string>{"w07 3a", "r07", "w26 01 02 ab ff", "r26"}));
}

// Load is File > Load: 0x0F all ones, the X lines in file order, Q lines
// held back, 0x0F all zeros last, even over a value the file gives it.
TEST_F(CliTest, LoadSendsTheFileBetweenTheLoadControlWrites) {
    const std::string cfg = Write(
        "a.cfg", "!Channel 1\r\nX08 40 \r\nQ1 " + std::string(59, '0') + "1\r\nX0f 01 02 03 04 \r\nX07 12 \r\n");
    const Outcome o = Run({"load", cfg});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    // Comparing the whole list catches an extra, missing or reordered transfer. The Q1 line stands
    // between X08 and X0f in the file and leaves no trace here, and the file's own 0x0F value goes
    // out in its place before the closing zeros.
    EXPECT_EQ(Transfers(),
              (std::vector<std::string>{"w0f ff ff ff ff", "w08 40", "w0f 01 02 03 04", "w07 12", "w0f 00 00 00 00"}));
}

TEST_F(CliTest, VerifyPrintsOnlyTheRegistersThatDiffer) {
    const std::string cfg = Write("v.cfg", "!Master Volume\r\nX07 12 \r\nX08 40 \r\nX26 00 80 00 00 \r\n");
    // Loading first makes chip and file agree, so the silent verify that follows is a true match
    // and not a comparison that found nothing to do.
    ASSERT_EQ(Run({"load", cfg}).status, 0);
    Outcome same = Run({"verify", cfg});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out + same.err, "");

    // Changed behind the program's back: only that register is named.
    board.SetRegister(0x26, {0x00, 0x7f, 0x00, 0x01});
    Outcome differs = Run({"verify", cfg});
    // Status 1 is kept for a difference, so a script can tell it from bad input (2) and from a
    // failed adapter or chip (3).
    EXPECT_EQ(differs.status, 1);
    // The decoded line reads the four bytes as a 5.23 word, that is, divided by 2^23. 00 80 00 00
    // is 8388608 and gives 1.0; 00 7f 00 01 is 8323073 and gives 0.99218762.
    EXPECT_EQ(differs.out,
              "0x26 Channel 6 Biquad 1 Inverse Gain: file 00 80 00 00 chip 00 7f 00 01\n"
              "    inverse_gain: file 1.00000000 chip 0.99218762\n");
    EXPECT_EQ(differs.err, "");
}

// A full dump and a range follow different rules about which registers appear, so both are
// checked, along with the line endings and the reads that a single address causes.
TEST_F(CliTest, DumpIsTheSaveAsText) {
    board.SetRegister(0x07, {0x5c});
    const Outcome all = Run({"dump"});
    ASSERT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("!Master Volume\r\nX07 5c \r\n"), std::string::npos) << all.out;
    // Save As leaves out the registers it never saves; a range keeps them.
    EXPECT_EQ(all.out.find("\r\nX00 "), std::string::npos);
    EXPECT_EQ(all.out.find("\r\nX27 "), std::string::npos);
    // What the panels write is kept: the second biquad, routing, gain compensation.
    for (const char* kept : {"\r\nX24 ", "\r\nX25 ", "\r\nX26 ", "\r\nX28 "})
        EXPECT_NE(all.out.find(kept), std::string::npos) << kept;
    // The first LF must directly follow the first CR of a CRLF pair, so a bare LF ending the first
    // line would fail here.
    EXPECT_EQ(all.out.find('\n'), all.out.find("\r\n") + 1);

    Outcome range = Run({"dump", "0", "2"});
    EXPECT_EQ(range.status, 0);
    // Counts one X per register line for 0x00 to 0x02. This relies on the titles in that range
    // having no capital X.
    EXPECT_EQ(std::count(range.out.begin(), range.out.end(), 'X'), 3) << range.out;
    EXPECT_EQ(range.out.rfind("!Clock Control Register\r\nX00 ", 0), 0u) << range.out;
    // A first above the last is the first alone.
    EXPECT_EQ(Run({"dump", "24", "10"}).out.find("X24 "), Run({"dump", "24", "10"}).out.find('X'));
    // Drops the reads of the dumps above, so that the list below holds just the one register asked
    // for.
    Transfers();
    Run({"dump", "fe"});
    EXPECT_EQ(Transfers(), (std::vector<std::string>{"rfe"}));
}

// The state file carries the board from one run to the next, and is a
// configuration file the program itself can load and verify against.
TEST_F(CliTest, StateFileCarriesTheBoardAcrossRuns) {
    // This option is not the plain "sim", so each run opens the file anew and the fixture's board
    // takes no part. Whatever one run passes to the next must have gone through the file.
    const std::string adapter = "sim,state=" + File("board.cfg");
    ASSERT_EQ(Run({"--adapter", adapter, "set", "08", "44"}).status, 0);
    EXPECT_NE(Read("board.cfg").find("X08 44 \r\n"), std::string::npos);
    EXPECT_EQ(Run({"--adapter", adapter, "get", "08"}).out, "44\n");
    // The board matches the file it was written to, register for register.
    const Outcome self = Run({"--adapter", adapter, "verify", File("board.cfg")});
    // Here one file serves both as the board's storage and as the configuration to compare with,
    // so what is written must read back to the same values.
    EXPECT_EQ(self.status, 0) << self.out;
    const std::string cfg = Write("mine.cfg", "X09 21 \r\nX0a 22 \r\n");
    EXPECT_EQ(Run({"--adapter", adapter, "load", cfg}).status, 0);
    EXPECT_EQ(Run({"--adapter=" + adapter, "verify", cfg}).status, 0);
    // One dump shows the 44 from the first run next to the 21 from the load: loading a file that
    // names other registers leaves 0x08 as it was.
    EXPECT_NE(Run({"--adapter", adapter, "dump", "8", "a"}).out.find("X08 44 \r\n!Channel 2 Volume\r\nX09 21 "),
              std::string::npos);

    // Its reset line is not wired: reset only reads the board back.
    EXPECT_EQ(Run({"--adapter", adapter, "reset"}).status, 0);
    // The value loaded earlier is still there, so the reset changed no register in the file.
    EXPECT_EQ(Run({"--adapter", adapter, "get", "09"}).out, "21\n");
}

TEST_F(CliTest, ResetPulsesThenReadsEveryRegister) {
    board.SetRegister(0x07, {0x01});
    ASSERT_EQ(Run({"reset"}).status, 0);
    // A newly built board supplies the expected power-up value, so the test need not repeat it as
    // a number.
    EXPECT_EQ(board.Register(0x07), TSimulatedBoard().Register(0x07));
    // Bound once, so that the iterators below come from one container. Another run or a cleared
    // log would invalidate them.
    const auto& log = board.Transactions();
    const auto pulse = std::find_if(log.begin(), log.end(),
                                    [](const auto& t) { return t.kind == TBusTransaction::Kind::ResetPulse; });
    ASSERT_NE(pulse, log.end());
    // Counting starts at the pulse, so reads made before it cannot make up the number.
    EXPECT_EQ(std::count_if(pulse, log.end(), [](const auto& t) { return t.kind == TBusTransaction::Kind::Read; }),
              255);
}

// Failures of the adapter or the chip: status 3, the register and the
// reason on stderr, and stdout holds only what was completed.
TEST_F(CliTest, AdapterAndChipFailures) {
    // The switches fail at different depths, and the message shows which. With the chip off the
    // adapter still answers, so the error names the register; with the adapter unplugged or its
    // calls failing, the error names the adapter and no register.
    struct Case {
        const char* name;
        std::function<void(TSimulatedBoard&)> breakIt;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"chip off, get",
         [](auto& b) { b.SetChipPowered(false); },
         {"get", "07"},
         "tessavo-cli: register 0x07: not acknowledged (Simulated QXA2740 board)\n"},
        {"chip off, set",
         [](auto& b) { b.SetChipPowered(false); },
         {"set", "07", "00"},
         "tessavo-cli: register 0x07: not acknowledged (Simulated QXA2740 board)\n"},
        {"chip off, dump",
         [](auto& b) { b.SetChipPowered(false); },
         {"dump"},
         "tessavo-cli: register 0x00: not acknowledged (Simulated QXA2740 board)\n"},
        {"unplugged",
         [](auto& b) { b.SetAdapterPlugged(false); },
         {"get", "07"},
         "tessavo-cli: Simulated QXA2740 board: not connected\n"},
        {"calls fail",
         [](auto& b) { b.SetCallsFail(true); },
         {"get", "07"},
         "tessavo-cli: Simulated QXA2740 board: Input/output error\n"},
        {"reset pulse fails",
         [](auto& b) { b.SetResetPulseFails(true); },
         {"reset"},
         "tessavo-cli: reset pulse: Input/output error (Simulated QXA2740 board)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board clears the failure switch of the previous case. Without this, "unplugged"
        // would still have its chip off as well.
        board = TSimulatedBoard();
        c.breakIt(board);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_F(CliTest, VerifyStopsAtAFailedReadKeepingWhatItFound) {
    const std::string cfg = Write("v.cfg", "X07 12 \r\nX08 40 \r\n");
    // Differs from the 12 in the file, so there is a finding to print before the failure.
    board.SetRegister(0x07, {0x00});
    // The first read passes, the chip is gone before the second.
    board.onTransaction = [&](const TBusTransaction& t) {
        // Cutting the power from within the callback places the failure between two reads of the
        // same run, which cannot be arranged from outside. The expected output shows that the read
        // of 0x07 still delivers its value.
        if (t.kind == TBusTransaction::Kind::Read && t.subAddress == 0x07) board.SetChipPowered(false);
    };
    const Outcome o = Run({"verify", cfg});
    // The failed read decides the status: 3, not the 1 that the difference already found would
    // give.
    EXPECT_EQ(o.status, 3);
    // The volumes fit half-dB steps down from 24 dB: 0x00 is 24, and 0x12 is 18 steps, so 24 - 9 =
    // 15.
    EXPECT_EQ(o.out, "0x07 Master Volume: file 12 chip 00\n    volume: file 15 dB chip 24 dB\n");
    EXPECT_EQ(o.err, "tessavo-cli: register 0x08: not acknowledged (Simulated QXA2740 board)\n");
}

// Bad input: status 2, a reason on stderr, nothing on stdout, and the
// adapter never touched.
TEST_F(CliTest, BadInputIsAUsageError) {
    // A directory with a configuration file's name exists but cannot be read as a file, which is a
    // different path from a missing one.
    fs::create_directory(File("dir.cfg"));
    const std::string missing = File("missing.cfg");
    const std::string mapless = File("empty.addr");
    // An empty map is readable, so the run gets past loading it and fails at the register lookup
    // instead.
    Write("empty.addr", "");
    // What the window's lenient readers take but a script must not: bytes
    // that are no text, and files that would send or compare nothing.
    const std::string binary = Write("binary.cfg", std::string("X07 30 \r\n\0\x7f\x45LF\0\0X08 ", 16));
    const std::string qOnly = Write("q.EQ2740",
                                    "Q1 " + std::string(40, '0') + "\r\nQ2 " + std::string(40, '0') + "\r\n");
    const std::string empty = Write("empty.cfg", "");
    // The X line is well formed, but 0x1B is not in the map, so the file counts as having nothing
    // to compare.
    const std::string unmapped = Write("unmapped.cfg", "!Not a register\r\nX1b 00 \r\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;   // the first line of stderr
    } cases[] = {
        {{}, "no command"},
        {{"peek", "07"}, "unknown command 'peek'"},
        {{"--verbose", "get", "07"}, "unknown option '--verbose'"},
        {{"get"}, "get takes one REG"},
        {{"get", "07", "08"}, "get takes one REG"},
        {{"get", "1g"}, "bad REG '1g': two hex digits at most, with or without 0x"},
        {{"get", "0x"}, "bad REG '0x': two hex digits at most, with or without 0x"},
        {{"get", "100"}, "bad REG '100': two hex digits at most, with or without 0x"},
        {{"get", "-1"}, "unknown option '-1'"},
        {{"get", "1B"}, "register 0x1B is not in the register map"},
        {{"set", "07"}, "register 0x07 takes 1 byte, not 0"},
        {{"set", "0f", "1", "2", "3"}, "register 0x0F takes 4 bytes, not 3"},
        {{"set", "07", "1", "2"}, "register 0x07 takes 1 byte, not 2"},
        {{"set", "07", "0x100"}, "bad BYTE '0x100': two hex digits at most, with or without 0x"},
        {{"dump", "0", "1", "2"}, "dump takes at most FIRST and LAST"},
        {{"dump", "zz"}, "bad FIRST 'zz': two hex digits at most, with or without 0x"},
        {{"reset", "now"}, "reset takes no arguments"},
        {{"load"}, "load takes one FILE"},
        {{"load", missing}, "cannot read the configuration file "},
        {{"verify", File("dir.cfg")}, "cannot read the configuration file "},
        {{"--map", missing, "get", "07"}, "cannot read the register map "},
        {{"--map", mapless, "get", "07"}, "register 0x07 is not in the register map"},
        {{"load", binary}, "cannot read the configuration file " + binary + ": it holds NUL bytes, as binary files do"},
        {{"verify", binary}, "cannot read the configuration file " + binary + ": it holds NUL bytes"},
        {{"--map", binary, "get", "07"}, "cannot read the register map " + binary + ": it holds NUL bytes"},
        {{"load", qOnly}, qOnly + " holds no register line for a register of the map: nothing to load"},
        {{"load", empty}, empty + " holds no register line for a register of the map: nothing to load"},
        {{"verify", qOnly}, qOnly + " holds no register line for a register of the map: nothing to compare"},
        {{"verify", empty}, empty + " holds no register line for a register of the map: nothing to compare"},
        {{"verify", unmapped}, unmapped + " holds no register line for a register of the map: nothing to compare"},
        {{"--adapter", "usb", "get", "07"}, "unknown adapter 'usb'"},
        {{"--adapter", "sim,state=" + File("dir.cfg"), "get", "07"}, "cannot read the board state "},
        {{"get", "07", "--adapter"}, "--adapter needs a value"},
        {{"--adapter=", "get", "07"}, "--adapter needs a value"},
        {{"get", "07", "--gain", "3"}, "--gain belongs to design"},
        {{"design", "peaking", "--f0", "1000"}, "design needs --fs"},
        {{"design", "--fs", "48000", "--f0", "1000"}, "design takes one TYPE"},
        {{"design", "shelf", "--fs", "48000", "--f0", "1000"}, "unknown biquad type 'shelf'"},
        {{"design", "peaking", "--fs", "48k", "--f0", "1000"}, "bad --fs '48k': a decimal number"},
        {{"design", "peaking", "--fs", "48000", "--f0=1000,5"}, "bad --f0 '1000,5': a decimal number"},
        {{"design", "peaking", "--fs", "48000", "--f0", ""}, "bad --f0 '': a decimal number"},
        {{"design", "peaking", "--fs", "48000", "--f0", "1000", "--biquad", "3"}, "bad --biquad '3': 1 or 2"},
        {{"design", "lr4-lowpass", "--fs", "48000", "--f0", "80", "--biquad", "2"},
         "lr4-lowpass fills both biquads: --biquad does not apply"},
        {{"design", "notch", "--fs", "48000", "--f0", "24000"}, "cannot design notch, Fs 48000 Hz, f0 24000 Hz"},
        {{"design", "peaking", "--fs", "48000", "--f0", "1000", "--gain", "30"}, "cannot design peaking"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + ' ';
        SCOPED_TRACE(line);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Tests for a prefix, since rfind from position 0 can match nowhere else. That is why some
        // expected texts stop early, for example before a path or before further lines.
        EXPECT_EQ(o.err.rfind("tessavo-cli: " + c.err, 0), 0u) << o.err;
        // The log is not cleared between cases, so a case that touches the board makes the later
        // ones fail too. Look at the first failure.
        EXPECT_TRUE(board.Transactions().empty());
    }
    EXPECT_TRUE(fs::is_directory(File("dir.cfg"))) << "a refused state file is left alone";
}

// Parallel runs on one state file take turns: each sets a register of its
// own, and every value survives.
TEST_F(CliTest, ParallelRunsOnOneStateFileLoseNoWrite) {
    const std::string adapter = "sim,state=" + File("board.cfg");
    std::vector<std::pair<std::uint8_t, Bytes>> wanted;
    // Takes the first 32 writable registers apart from 0x00. Each value is 0x40 plus the number
    // already chosen, so the bytes run from 0x40 to 0x5f and no two registers expect the same one;
    // a four-byte register repeats its byte.
    for (const TChipRegister& r : Qxa2740Registers())
        if (!r.readOnly && r.subAddress != 0x00 && r.byteCount > 0 && wanted.size() < 32)
            wanted.emplace_back(r.subAddress, Bytes(r.byteCount, static_cast<std::uint8_t>(0x40 + wanted.size())));
    ASSERT_EQ(wanted.size(), 32u);
    std::vector<pid_t> children;
    for (const auto& [sub, bytes] : wanted) {
        const auto hex = [](std::uint8_t b) {
            char text[3];
            std::snprintf(text, sizeof text, "%02x", b);
            return std::string(text);
        };
        std::vector<std::string> args = {"--adapter", adapter, "set", hex(sub)};
        for (std::uint8_t b : bytes) args.push_back(hex(b));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it runs neither the fixture's destructor nor exit
        // handlers, which belong to the parent. The exit status is all it reports.
        if (child == 0) _exit(Run(args).status);
        // Children are collected and not waited for here, so that they overlap and compete for the
        // file.
        children.push_back(child);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (const pid_t child : children) {
        // Should waitpid fail, -1 stays in place, and on Linux that does not count as a normal
        // exit, so the check below fails instead of passing by accident.
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            // One deadline covers all the children. After it the loop keeps going until the killed
            // child has been reaped, so none is left behind, and the signal shows up as a failed
            // status.
            if (std::chrono::steady_clock::now() > deadline) ::kill(child, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    std::string error;
    // Opened only after every child has ended, so no run still holds the file and its contents are
    // final.
    const auto saved = TStatefulBoard::Open(File("board.cfg"), error);
    ASSERT_NE(saved, nullptr) << error;
    for (const auto& [sub, bytes] : wanted) EXPECT_EQ(saved->Register(sub), bytes) << "register " << int(sub);
}

// A state file another program holds (Tessavo's window, here this test)
// fails the run as a busy adapter, naming the holder, and so does a lock
// that cannot be taken; a state that cannot be written back fails it with
// the system's reason.
TEST_F(CliTest, StateFileHeldOrUnwritableExits3) {
    std::string error;
    // This object holds the state file until the test ends, which is what makes the run below find
    // it busy.
    const auto window = TStatefulBoard::Open(File("board.cfg"), error);
    ASSERT_NE(window, nullptr) << error;
    window->SetRegister(0x07, {0x11});
    TCliEnvironment env;
    // Ignores the option and opens the same file with a 50 ms limit. The short limit keeps the
    // test quick, and it appears in the expected message.
    env.makeTransport = [&](const std::string&, std::string& why) {
        return TStatefulBoard::Open(File("board.cfg"), why, std::chrono::milliseconds(50));
    };
    std::ostringstream out, err;
    EXPECT_EQ(TTessavoCli::Run({"--map", TESSAVO_DATA_DIR "/QXA2740.addr", "set", "07", "22"}, out, err, env), 3);
    // The holder is this very process, so the message must carry the test program's own name and
    // pid.
    EXPECT_EQ(err.str(), "tessavo-cli: Simulated QXA2740 board: the board state " + File("board.cfg") +
                             " is in use by " + program_invocation_short_name + " (pid " + std::to_string(::getpid()) +
                             ") (waited 50 ms)\n");
    EXPECT_EQ(window->Register(0x07), Bytes{0x11});

    // Read-only: read, never replaced, as an editor refuses it.
    const std::string readOnly = File("read-only.cfg");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before its permissions are taken away.
    std::ofstream(readOnly, std::ios::binary) << "X07 01 \r\n";
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    Outcome o = Run({"--adapter", "sim,state=" + readOnly, "set", "07", "30"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "tessavo-cli: cannot write the board state " + readOnly + ": Permission denied\n");
    std::ifstream kept(readOnly, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "X07 01 \r\n");

    // No lock can be made where the folder is missing: the run fails closed
    // before it touches the board, naming the lock file.
    const std::string gone = File("gone/board.cfg");
    // The gone folder is never created, so the lock file beside the state file cannot be made
    // either.
    o = Run({"--adapter", "sim,state=" + gone, "set", "07", "30"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "tessavo-cli: Simulated QXA2740 board: cannot lock the board state " + gone + ": " + gone +
                         ".lock: No such file or directory\n");
}

// An option the type does not read is ignored, as the designer window
// ignores its disabled fields, and said on stderr.
TEST_F(CliTest, DesignWarnsOfIgnoredOptions) {
    const std::vector<std::string> common = {"--fs", "48000", "--f0", "1000"};
    // Warnings follow a fixed order, not that of the command line: the lowpass case gives --gain
    // before --slope, yet --slope is reported first. The peaking case uses both of its options and
    // expects no text at all.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"design", "lowpass", "--gain", "6", "--slope", "2"},
         "tessavo-cli: lowpass does not use --slope: ignored\ntessavo-cli: lowpass does not use --gain: ignored\n"},
        {{"design", "lowshelf", "--q", "2", "--gain", "3"}, "tessavo-cli: lowshelf does not use --q: ignored\n"},
        {{"design", "lr4-lowpass", "--q", "1"}, "tessavo-cli: lr4-lowpass does not use --q: ignored\n"},
        {{"design", "peaking", "--q", "2", "--gain", "3"}, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // Appended to the case itself, hence the non-const loop variable. The shared options come
        // last, so args[1] is still the type.
        c.args.insert(c.args.end(), common.begin(), common.end());
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out.rfind("Q1 ", 0), 0u);
    }
}

// Standard output that cannot take the text (a full disk) fails the run
// with the reason; a pipe gets every byte.
TEST_F(CliTest, FailedWriteToStandardOutputIsNamed) {
    // RunToDescriptor is called directly here, without the fixture's Run, so the map has to be
    // given by hand.
    const std::vector<std::string> dump = {"--map", TESSAVO_DATA_DIR "/QXA2740.addr", "dump"};
    // Opening /dev/full succeeds and every write to it fails with ENOSPC, so the error arises at
    // the output and not earlier.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::ostringstream err;
    EXPECT_EQ(TTessavoCli::RunToDescriptor(dump, full, err, Environment()), 4);
    EXPECT_EQ(err.str(), "tessavo-cli: cannot write standard output: No space left on device\n");
    err.str("");
    EXPECT_EQ(TTessavoCli::RunToDescriptor({"peek"}, full, err, Environment()), 2) << "nothing written: its own status";
    ::close(full);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Nothing reads the pipe until this call returns, so the whole dump must fit into the pipe's
    // buffer; otherwise the call would block.
    EXPECT_EQ(TTessavoCli::RunToDescriptor(dump, pipeEnds[1], err, Environment()), 0);
    ::close(pipeEnds[1]);
    std::string piped;
    char chunk[4096];
    // The loop ends when read returns 0, which happens only once the write end is closed. Closing
    // it above is therefore needed, or the test would wait forever.
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        piped.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    EXPECT_EQ(piped, Run({"dump"}).out);
}

// A FIFO with no writer must be refused, not waited on. Run in a child so a
// hang fails the test within its bound instead of stopping the suite.
TEST_F(CliTest, FifoIsRefusedWithoutWaiting) {
    const std::string fifo = File("pipe.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Covers each way a path reaches the program: configuration file for load and verify, register
    // map, and board state.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"load", fifo},
                                                 {"verify", fifo},
                                                 {"--map", fifo, "get", "07"},
                                                 {"--adapter", "sim,state=" + fifo, "get", "07"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(Run(args).status);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            // The killed child is reaped before FAIL, because FAIL returns from the test and
            // nothing would collect it afterwards.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                FAIL() << "still waiting on the FIFO after 10 s";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(WIFEXITED(status));
        // A FIFO is bad input, so even as a state file it gives 2, unlike a state file that is
        // merely busy, which gives 3.
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

TEST_F(CliTest, DefaultMapIsTheCurrentDirectorysThenTheInstalledOne) {
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    // Built by hand because the search for a default map happens only without --map, which the
    // fixture's Run always adds.
    TCliEnvironment env;
    env.installedMap = TESSAVO_DATA_DIR "/QXA2740.addr";
    env.makeTransport = [this](const std::string&, std::string&) { return std::make_unique<BoardProxy>(board); };
    std::ostringstream out, err;
    EXPECT_EQ(TTessavoCli::Run({"get", "07"}, out, err, env), 0) << err.str();
    // A map here wins: this one has no register 0x07.
    Write("QXA2740.addr", "#0 08 1 !Only\n");
    // The local map replaces the installed one and is not merged with it: 0x07 is now unknown
    // although the installed map has it, and 0x08 works.
    EXPECT_EQ(TTessavoCli::Run({"get", "07"}, out, err, env), 2);
    EXPECT_EQ(TTessavoCli::Run({"get", "08"}, out, err, env), 0);
    fs::current_path(before);
}

// design prints what the designer window's core makes of the request, as
// EQ file lines, and never opens the adapter.
TEST_F(CliTest, DesignPrintsTheCoresEqFileLines) {
    const auto line = [](int biquad, const TDesignedBiquad& b) { return EqFileLine(biquad, b.bytes) + "\r\n"; };
    // The fields are type, Fs, f0, Q, slope and gain, and must match the arguments below. Peaking
    // does not use the slope, so it keeps its default.
    TDesignRequest peaking{TBiquadType::Peaking, 44100.0, 250.0, 2.5, kDefaultSlope, -4.5};
    const TDesignResult p = DesignBiquad(peaking);
    ASSERT_TRUE(p.ok());
    // Mixes an upper-case type with both ways of giving a value, and names a device as adapter.
    // The run can succeed without that device, since design does not open it.
    const std::vector<std::string> args = {"design", "PEAKING", "--fs", "44100",     "--f0=250",    "--q",
                                           "2.5",    "--gain",  "-4.5", "--adapter", "/dev/i2c-987"};
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, line(1, p.biquads[0]));
    std::vector<std::string> second = args;
    second.insert(second.end(), {"--biquad", "2"});
    // The second biquad gets the same coefficient bytes; just the number in the line changes.
    EXPECT_EQ(Run(second).out, line(2, p.biquads[0]));

    TDesignRequest lr4{TBiquadType::LR4HighPass, 96000.0, 2000.0};
    const TDesignResult l = DesignBiquad(lr4);
    ASSERT_EQ(l.biquads.size(), 2u);
    o = Run({"design", "lr4-highpass", "--fs", "96000", "--f0", "2000"});
    // A fourth-order filter needs both biquads, so two lines come out, in the order the core
    // returns them.
    EXPECT_EQ(o.out, line(1, l.biquads[0]) + line(2, l.biquads[1]));
    EXPECT_TRUE(board.Transactions().empty());

    // A comma locale changes nothing: "." is the point, "," is refused.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        // setlocale returns null where this locale is not installed, and the check is then
        // skipped. The locale is process-wide, so it is set back to "C" for later tests.
        EXPECT_EQ(Run(args).out, line(1, p.biquads[0]));
        std::setlocale(LC_ALL, "C");
    }
}

// What 23 fraction bits break is refused with the core's reason; what they
// only bend is printed, with the warning on stderr.
TEST_F(CliTest, DesignRefusesBrokenWordsAndWarnsAboutBentOnes) {
    // The lowpass case shows how words break. At 10 Hz and 192 kHz, w0 is about 0.000327, so b1 is
    // near w0^2 / 2 = 5.4e-8 and b0 and b2 are half that. Half a step of 2^-23 is 6.0e-8, so all
    // three round to 0.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{"design", "bandpass", "--fs", "192000", "--f0", "10", "--q", "30"},
         "bandpass, Fs 192000 Hz, f0 10 Hz, Q 30: Rounded to 5.23 words, a1 and a2 put a pole on the unit "
         "circle at 0 Hz: the chip's filter would not be stable."},
        {{"design", "lowpass", "--fs", "192000", "--f0", "10"},
         "lowpass, Fs 192000 Hz, f0 10 Hz, Q 0.7071: Rounded to 5.23 words, b0, b1 and b2 are all 0: the "
         "chip would pass nothing."},
        {{"design", "highshelf", "--fs", "48000", "--f0", "1000", "--gain", "12", "--slope", "5.028606744945791"},
         "highshelf, Fs 48000 Hz, f0 1000 Hz, S 5.028606744945791, gain 12 dB: Rounded to 5.23 words, a1 and a2 "
         "put a pole on the unit circle at 1410.5 Hz: the chip's filter would not be stable."},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.args[1]);
        const Outcome o = Run(row.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind(std::string("tessavo-cli: cannot design ") + row.reason, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find("--help"), std::string::npos) << "a well-formed command";
    }

    // A low frequency with a high Q puts the poles very near the unit circle, where a rounding
    // step shifts the response noticeably but here still leaves a usable filter.
    const TDesignResult peak = DesignBiquad({TBiquadType::Peaking, 48000, 34.5, 30, kDefaultSlope, 12});
    ASSERT_TRUE(peak.ok());
    Outcome o = Run({"design", "peaking", "--fs", "48000", "--f0", "34.5", "--q", "30", "--gain", "12"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, EqFileLine(1, peak.biquads[0].bytes) + "\r\n");
    EXPECT_EQ(o.err,
              "tessavo-cli: warning: peaking, Fs 48000 Hz, f0 34.5 Hz, Q 30, gain 12 dB: quantised to "
              "5.23 words, the response is 0.104 dB off the exact one at 34.754 Hz (more than 0.1 dB)\n");
    // The counterpart: an ordinary request stays within the 0.1 dB limit and must not warn.
    o = Run({"design", "peaking", "--fs", "48000", "--f0", "1000", "--q", "1.4", "--gain", "6"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(board.Transactions().empty());
}

// The man page lists the same options and exit statuses as --help.
TEST(CliHelp, ManPageAgreesWithHelp) {
    std::ifstream in(TESSAVO_MAN_PAGE);
    ASSERT_TRUE(in) << TESSAVO_MAN_PAGE;
    std::string man{std::istreambuf_iterator<char>(in), {}};
    // roff escapes: "\-" is a minus.
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    const std::string help = TTessavoCli::HelpText();
    const auto options = [](const std::string& text) {
        std::set<std::string> found;
        // Matches two dashes, a lower-case letter, then letters or dashes. The man page's escaped
        // dashes have to be turned back first, or none of its options would match. Results go into
        // a set, so how often an option is mentioned does not matter.
        const std::regex option(R"(--[a-z][a-z-]*)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
            found.insert(it->str());
        return found;
    };
    // Equality works both ways: an option added to or dropped from just one of the two texts
    // fails.
    EXPECT_EQ(options(man), options(help));
    for (const char* form : {"sim,state=", "sim,latency=", ",reset=gpiochip"}) {
        EXPECT_NE(man.find(form), std::string::npos) << form;
        EXPECT_NE(help.find(form), std::string::npos) << form;
    }
    // Each text marks a command in its own manner, a .B macro in the man page and a two-space
    // indent in the help, so a mere mention in running text does not count.
    for (const char* command :
         {"dump", "load", "verify", "get", "set", "reset", "design", "fit", "export", "import-eq", "export-eq"}) {
        EXPECT_NE(man.find(std::string(".B ") + command), std::string::npos) << command;
        EXPECT_NE(help.find(std::string("  ") + command), std::string::npos) << command;
    }
    const std::string statuses = help.substr(help.find("Exit status:"));
    std::istringstream lines(statuses);
    std::string line;
    // Skips the heading line; the entries run from the next line to the first blank one.
    std::getline(lines, line);
    int count = 0;
    while (std::getline(lines, line) && !line.empty()) {
        // Relies on the help's layout: two spaces, a one-digit code, two more characters, then the
        // words from column 5. The man page must have the same words on the line after the code,
        // so a rewording has to be made in both.
        const std::string code = line.substr(2, 1), words = line.substr(5);
        EXPECT_NE(man.find(".B " + code + "\n" + words), std::string::npos) << line;
        ++count;
    }
    // Guards against a loop that found nothing to compare, and makes a new status show up here;
    // the five are 0 to 4.
    EXPECT_EQ(count, 5);
}

}   // namespace
