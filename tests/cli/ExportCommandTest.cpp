// tessavo-cli export, proven by replay: each format's writes, carried out on
// a simulated board fresh from reset, must leave the registers the tuned
// board holds. The JSON and the C table are replayed one write at a time
// through tessavo-cli set, the configuration file through load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CliTestSupport.h"
#include "cli/TessavoCli.h"
#include "link/transports/TransportFactory.h"

namespace {

namespace fs = std::filesystem;

using Outcome = cli_test::TOutcome;

class ExportCommand : public cli_test::TScratchTest {
protected:
    ExportCommand() : TScratchTest("tessavo-export") {}

    // On the board kept in the state file `board`.
    Outcome Run(const std::string& board, std::vector<std::string> args) {
        args.insert(args.begin(), {"--map", TESSAVO_DATA_DIR "/QXA2740.addr", "--adapter", "sim,state=" + File(board)});
        TCliEnvironment env;
        env.makeTransport = [](const std::string& option, std::string& error) {
            return CreateTransport(option, error);
        };
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, env);
        return {status, out.str(), err.str()};
    }

    // A board tuned away from its reset values: volumes, a four-byte word, a
    // biquad's 20 bytes, the output routing.
    void Tune() {
        const std::string cfg = Write("tuning.cfg",
                                      "X07 2a \r\nX08 40 \r\nX0c 33 \r\nX0e 10 00 00 44 \r\n"
                                      "X26 00 80 01 02 \r\nX29 01 02 03 04 05 06 07 08 09 0a 0b 0c "
                                      "0d 0e 0f 10 11 12 13 14 \r\nX25 01 02 03 04 \r\n");
        ASSERT_EQ(Run("tuned.cfg", {"load", cfg}).status, 0);
        tunedDump = Run("tuned.cfg", {"dump"}).out;
        ASSERT_NE(tunedDump, Run("fresh.cfg", {"dump"}).out);   // the tuning shows
        fs::remove(File("fresh.cfg"));
        Write("tuned-dump.cfg", tunedDump);
    }

    // The replayed board holds what the tuned one does: verify finds no
    // difference, and the whole dump is the same text.
    void ExpectReproduced(const std::string& board) {
        const Outcome v = Run(board, {"verify", File("tuned-dump.cfg")});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        EXPECT_EQ(Run(board, {"dump"}).out, tunedDump);
    }

    // One write as tessavo-cli set carries it out.
    void Set(const std::string& board, const std::string& sub, const std::vector<std::string>& bytes) {
        std::vector<std::string> args{"set", sub};
        args.insert(args.end(), bytes.begin(), bytes.end());
        const Outcome o = Run(board, args);
        ASSERT_EQ(o.status, 0) << sub << ": " << o.err;
    }

    std::string tunedDump;
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST_F(ExportCommand, JsonReplayedOnAResetBoardReproducesTheImage) {
    Tune();
    const Outcome o = Run("tuned.cfg",
                          {"export", "--format", "json", "--reset", "--delay-ms", "10", "-o", File("seq.json")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    const auto doc = nlohmann::json::parse(Read("seq.json"));
    EXPECT_EQ(doc.at("address"), "0x1b");
    const auto& entries = doc.at("entries");
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].at("kind"), "reset");
    EXPECT_EQ(entries[1].at("kind"), "delay");
    EXPECT_EQ(entries[1].at("ms"), 10);
    EXPECT_EQ(entries[2].at("sub_address"), "0x0f");
    EXPECT_EQ(entries[2].at("bytes"), "ff ff ff ff");
    EXPECT_EQ(entries.back().at("bytes"), "00 00 00 00");
    int loadWrites = 0;
    for (const auto& e : entries) {
        if (e.at("kind") == "reset") {
            ASSERT_EQ(Run("replayed.cfg", {"reset"}).status, 0);
        }
        if (e.at("kind") != "write") continue;
        loadWrites += e.at("sub_address") == "0x0f";
        Set("replayed.cfg", e.at("sub_address"), Words(e.at("bytes")));
    }
    EXPECT_EQ(loadWrites, 2);
    ExpectReproduced("replayed.cfg");
}

TEST_F(ExportCommand, CfgLoadedOnAResetBoardReproducesTheImage) {
    Tune();
    const Outcome o = Run("tuned.cfg", {"export", "--format", "cfg"});
    ASSERT_EQ(o.status, 0) << o.err;
    Write("seq.cfg", o.out);
    ASSERT_EQ(Run("replayed.cfg", {"load", File("seq.cfg")}).status, 0);
    ExpectReproduced("replayed.cfg");
}

// The header as firmware takes it: compiled as strict C99 with the system's
// compiler, its qxa2740_apply walked over a callback that prints each call.
TEST_F(ExportCommand, CTableWalkedByItsOwnFunctionReproducesTheImage) {
    if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler (cc)";
    Tune();
    ASSERT_EQ(Run("tuned.cfg", {"export", "--format=c", "--reset", "--delay-ms=70000", "-o", File("qxa2740_config.h")})
                  .status,
              0);
    Write("main.c", R"(#include <stdio.h>
#include "qxa2740_config.h"
static int record(uint8_t addr7, const uint8_t *buf, size_t len)
{
    size_t i;
    printf("write %02x", addr7);
    for (i = 0; i < len; ++i) printf(" %02x", buf[i]);
    printf("\n");
    return 0;
}
static void wait_ms(uint32_t ms) { printf("delay %lu\n", (unsigned long)ms); }
static void pulse(void) { printf("reset\n"); }
int main(void)
{
    /* The fields come from the chip description: channel 3's soft mute is bit 2 of 0x06. */
    if (QXA2740_REG_SOFT_MUTE_REGISTER_CH3_MUTE_MASK != 0x04u || QXA2740_REG_SOFT_MUTE_REGISTER_CH3_MUTE_SHIFT != 2u)
        return 2;
    return qxa2740_apply(record, wait_ms, pulse) == 0 ? 0 : 1;
}
)");
    const std::string build = "cc -std=c99 -Wall -Wextra -pedantic -Werror -o " + File("walk") + " " + File("main.c") +
                              " 2>" + File("cc.err") + " && " + File("walk") + " >" + File("walk.out");
    ASSERT_EQ(std::system(build.c_str()), 0) << Read("cc.err");
    std::istringstream calls(Read("walk.out"));
    std::vector<std::string> head;
    for (std::string line; std::getline(calls, line);) {
        const std::vector<std::string> w = Words(line);
        if (w[0] != "write") {
            head.push_back(line);
            continue;
        }
        ASSERT_EQ(w[1], "1b");
        Set("replayed.cfg", w[2], {w.begin() + 3, w.end()});
    }
    // 70 s does not fit one 16-bit delay record: two, summing to it.
    EXPECT_EQ(head, (std::vector<std::string>{"reset", "delay 65535", "delay 4465"}));
    ExpectReproduced("replayed.cfg");
}

TEST_F(ExportCommand, FromAFileUsesNoAdapterAndKeepsTheFileOrder) {
    const std::string cfg = Write("a.cfg", "X26 00 80 01 02 \r\nX07 12 \r\n");
    const Outcome o = Run("no-such-dir/board.cfg", {"export", "--format", "i2ctransfer", "--from", cfg});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("i2ctransfer -y \"$BUS\" w5@0x1b 0x0f 0xff 0xff 0xff 0xff\n"
                         "i2ctransfer -y \"$BUS\" w5@0x1b 0x26 0x00 0x80 0x01 0x02\n"
                         "i2ctransfer -y \"$BUS\" w2@0x1b 0x07 0x12\n"
                         "i2ctransfer -y \"$BUS\" w5@0x1b 0x0f 0x00 0x00 0x00 0x00\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("from the configuration file " + cfg), std::string::npos);
    // The system's POSIX shell reads it (the test machine runs it with i2c-tools).
    Write("seq.sh",
          Run("board.cfg", {"export", "--format", "i2ctransfer", "--from", cfg, "--reset", "--delay-ms", "5"}).out);
    EXPECT_EQ(std::system(("sh -n " + File("seq.sh")).c_str()), 0);
}

// Refused before anything is written: an OUT that exists keeps its text.
TEST_F(ExportCommand, RefusalsWriteNothing) {
    Write("empty.cfg", "! no register here\r\n");
    Write("binary.cfg", std::string("X07 12\0\r\n", 9));
    const std::string out = File("out.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {{"export", "--format", "yaml"}, 2, "unknown export format 'yaml'"},
        {{"export"}, 2, "export needs --format"},
        {{"export", "--format", "c", "--from", File("missing.cfg")}, 2, "cannot read the configuration file"},
        {{"export", "--format", "c", "--from", File("empty.cfg")}, 2, "nothing to export"},
        {{"export", "--format", "c", "--from", File("binary.cfg")}, 2, "cannot read the configuration file"},
        {{"export", "--format", "c", "--delay-ms", "1.5"}, 2, "bad --delay-ms '1.5'"},
        {{"export", "--format", "c", "extra"}, 2, "export takes no arguments"},
        {{"get", "07", "--format", "c"}, 2, "belongs to export"},
        {{"export", "--format"}, 2, "--format needs a value"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"-o", out});
        SCOPED_TRACE(c.message);
        Write("out.txt", "old\n");
        const Outcome o = Run("board.cfg", args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Read("out.txt"), "old\n");
    }
    const Outcome o = Run("board.cfg", {"export", "--format", "json", "-o", File("no-dir/out.json")});
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("cannot write " + File("no-dir/out.json")), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(File("no-dir")));
}

}   // namespace
