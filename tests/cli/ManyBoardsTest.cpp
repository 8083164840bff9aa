// tessavo-cli adapters and batch over a made-up machine: two identical
// boards on USB (and the stub), each board a simulated one behind the
// adapter the option leads to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/BatchCommand.h"
#include "cli/CliTestSupport.h"
#include "cli/TessavoCli.h"
#include "link/FakeAdapterDirectory.h"
#include "link/sim/SimulatedBoard.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/transports/TransportFactory.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

using BoardProxy = cli_test::TBoardProxy;

// The made-up kernel for the runs of a batch, which call it from a thread
// each: one call at a time, as the real kernel keeps its own order.
class LockedKernel final : public IKernelInterface {
public:
    // Shares the fake kernel with the fixture instead of owning it alone, so what a test changes
    // there shows up in later calls through this wrapper.
    explicit LockedKernel(std::shared_ptr<FakeKernel> kernel) : kernel(std::move(kernel)) {}
    int Open(const std::string& path, int flags) override {
        return Locked([&] { return kernel->Open(path, flags); });
    }
    int Close(int fd) override {
        return Locked([&] { return kernel->Close(fd); });
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        return Locked([&] { return kernel->Ioctl(fd, request, arg); });
    }
    int Stat(const std::string& path, TNodeIdentity& id) override {
        return Locked([&] { return kernel->Stat(path, id); });
    }
    int Fstat(int fd, TNodeIdentity& id) override {
        return Locked([&] { return kernel->Fstat(fd, id); });
    }
    int ReadText(const std::string& path, std::string& text) override {
        return Locked([&] { return kernel->ReadText(path, text); });
    }
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        return Locked([&] { return kernel->ListDirectory(path, names); });
    }
    int ReadLink(const std::string& path, std::string& target) override {
        return Locked([&] { return kernel->ReadLink(path, target); });
    }

private:
    // Runs one forwarded call with the mutex held until its result is ready. The mutex is not
    // recursive, so a call must not come back in through this object. Tests that use the
    // FakeKernel directly bypass the lock and should do so only while no batch is running.
    template <typename F>
    int Locked(F call) {
        std::lock_guard<std::mutex> hold(lock);
        return call();
    }
    std::shared_ptr<FakeKernel> kernel;
    std::mutex lock;
};

// A run's status and output, with a reader for commands that print one JSON object per line. A
// line that is not JSON makes the parse throw, which fails the test, so Records suits only JSON
// output.
struct Outcome : cli_test::TOutcome {
    std::vector<Json> Records() const {
        std::vector<Json> records;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
        return records;
    }
};

// Fixture with one FakeKernel under two views: the adapter directory that lists and selects, and
// the locked kernel that transports open. Run joins them to the simulated boards, which live as
// long as the fixture, so a test can prepare a board, run commands and then look at its registers.
class ManyBoardsTest : public cli_test::TScratchTest {
protected:
    ManyBoardsTest() : TScratchTest("tessavo-boards") {
        kernel = std::make_shared<FakeKernel>();
        lockedKernel = std::make_shared<LockedKernel>(kernel);
        machine = std::make_shared<FakeAdapterDirectory>(kernel);
        // Plug returns the new bus number, which becomes the key of the board. The stub already
        // holds bus 0, so the twins are 1 and 2.
        for (const auto& [port, serial] : {std::pair{"1-1", "A1"}, std::pair{"2-1", "B2"}})
            boards[machine->Plug(port, serial)] = std::make_unique<TSimulatedBoard>();
        config = File("production.cfg");
        // Binary mode keeps the CR LF as written, and the temporary stream is closed before any
        // run reads or hashes the file.
        std::ofstream(config, std::ios::binary) << "!Master Volume\r\nX07 2a \r\n!Channel 1 Volume\r\nX08 44 \r\n";
    }
    // Throws for a bus without a simulated board, such as the stub or an adapter that a test plugs
    // in later.
    TSimulatedBoard& Board(unsigned bus) { return *boards.at(bus); }

    // One whole command on the made-up machine. The factory below turns an adapter option into a
    // bus number, and a bus with a board gets a proxy to it. The others go on to the fake kernel,
    // or to the real factory if the option is no Linux I2C form.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--map", TESSAVO_DATA_DIR "/QXA2740.addr"});
        TCliEnvironment env;
        env.adapters = machine;
        // The option found in the machine as tessavo-cli's run finds it.
        env.makeTransport = [this](const std::string& option, std::string& error) -> std::unique_ptr<ITransport> {
            const auto setup = ParseLinuxI2cSetup(option);
            std::optional<unsigned> bus;
            if (setup && setup->selector) {
                TAdapterInfo found;
                std::vector<TAdapterInfo> candidates;
                // Zero means exactly one adapter fits. With none or several, bus stays empty and
                // the transport below reports the problem in its own words.
                if (SelectAdapter(machine->adapters, *setup->selector, found, candidates) == 0) bus = found.number;
            } else if (setup && !setup->devicePath.empty()) {
                // "/dev/i2c-" is nine characters long, so "/dev/i2c-2" leaves "2". A path of
                // another shape would make substr or stoul throw.
                bus = static_cast<unsigned>(std::stoul(setup->devicePath.substr(9)));
            }
            // The proxy refers to the fixture's board and does not own it, so registers and
            // recorded transactions outlast the transport.
            if (bus && boards.count(*bus)) return std::make_unique<BoardProxy>(*boards.at(*bus));
            // Anything else is the made-up kernel's (the stub, an adapter
            // with no board, a form that finds none or several).
            if (setup && setup->selector)
                return TLinuxI2cTransport::Selected(*setup->selector, machine, nullptr, lockedKernel);
            if (setup && !setup->devicePath.empty())
                return std::make_unique<TLinuxI2cTransport>(setup->devicePath, nullptr, lockedKernel);
            return CreateTransport(option, error);
        };
        std::ostringstream out, err;
        const int status = TTessavoCli::Run(args, out, err, env);
        // The inner braces fill the base class, which aggregate initialization treats as the first
        // member.
        return {{status, out.str(), err.str()}};
    }

    std::shared_ptr<FakeKernel> kernel;
    std::shared_ptr<LockedKernel> lockedKernel;
    std::shared_ptr<FakeAdapterDirectory> machine;
    // Keyed by bus number, as in /dev/i2c-N.
    std::map<unsigned, std::unique_ptr<TSimulatedBoard>> boards;
    std::string config;
};

TEST_F(ManyBoardsTest, AdaptersListsEveryBusWithItsUsbIdentity) {
    // Has no effect on the plain listing, which asks no chip. It shows only once --probe is given.
    Board(2).SetChipPowered(false);
    Outcome o = Run({"adapters"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Tab-separated columns: node, name, driver, USB port and serial number, with "-" where the
    // adapter has none. --probe adds a sixth.
    EXPECT_EQ(o.out,
              "/dev/i2c-0\tSMBus stub driver\t-\t-\t-\n"
              "/dev/i2c-1\tMCP2221 usb-i2c bridge\tmcp2221\t1-1\tA1\n"
              "/dev/i2c-2\tMCP2221 usb-i2c bridge\tmcp2221\t2-1\tB2\n");
    EXPECT_TRUE(Board(1).Transactions().empty()) << "listing touches no adapter";

    // Takes the chip off the stub bus too, so only board 1 is left to answer.
    kernel->At(0).chips.clear();
    o = Run({"adapters", "--probe"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "/dev/i2c-0\tSMBus stub driver\t-\t-\t-\tno chip\n"
              "/dev/i2c-1\tMCP2221 usb-i2c bridge\tmcp2221\t1-1\tA1\tchip\n"
              "/dev/i2c-2\tMCP2221 usb-i2c bridge\tmcp2221\t2-1\tB2\tno chip\n");

    // A failed probe differs from a missing chip: chip is then null and probe_error gives the
    // reason, while board 2, which is merely silent, gets a plain false.
    Board(1).SetCallsFail(true);
    kernel->RemoveAdapter(0);   // gone between the listing and the probe
    o = Run({"adapters", "--json", "--probe"});
    const auto records = o.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], Json::parse(R"({"bus":"/dev/i2c-0","name":"SMBus stub driver","driver":null,"usb":null,
                                          "serial":null,"chip":null,"probe_error":"not connected"})"));
    EXPECT_EQ(records[1]["chip"], nullptr);
    EXPECT_FALSE(records[1]["probe_error"].get<std::string>().empty());
    // The whole object is compared, so a probe_error key on this successful probe would fail the
    // test.
    EXPECT_EQ(records[2], Json::parse(R"({"bus":"/dev/i2c-2","name":"MCP2221 usb-i2c bridge","driver":"mcp2221",
                                          "usb":"2-1","serial":"B2","chip":false})"));

    o = Run({"adapters", "--all"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "tessavo-cli: adapters takes --probe and --json, not '--all'\nTry 'tessavo-cli --help'.\n");
}

// Two identical boards programmed and checked in one go, each record naming
// its board, the file and the outcome.
TEST_F(ManyBoardsTest, LoadThenVerifyOverTwoTwins) {
    // Names one twin by port and the other by serial number, in both spellings of the option.
    Outcome o = Run({"batch", "--adapter", "usb=1-1", "--adapter=serial=B2", "load", config});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::ifstream in(config, std::ios::binary);
    // Hashes the file's bytes here, read in binary, to compare with the hash in the records.
    const std::string sha = cli::Sha256Hex({std::istreambuf_iterator<char>(in), {}});
    std::map<std::string, Json> byAdapter;
    // Records are looked up by the adapter text from the command line, so the order in which the
    // boards finish does not matter. Two records under one name would collapse into one, which the
    // size check catches.
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    ASSERT_EQ(byAdapter.size(), 2u);
    const Json& first = byAdapter["usb=1-1"];
    EXPECT_EQ(first["bus"], "/dev/i2c-1");
    EXPECT_EQ(first["usb"], "1-1");
    EXPECT_EQ(first["serial"], "A1");
    EXPECT_EQ(first["command"], "load");
    EXPECT_EQ(first["arguments"], Json::array({config}));
    EXPECT_EQ(first["file"], config);
    EXPECT_EQ(first["file_sha256"], sha);
    EXPECT_EQ(first["result"], "ok");
    EXPECT_EQ(first["exit"], 0);
    EXPECT_EQ(first["error"], nullptr);
    // The duration varies from run to run, so only its type is checked.
    EXPECT_TRUE(first["ms"].is_number_integer());
    EXPECT_EQ(byAdapter["serial=B2"]["bus"], "/dev/i2c-2");
    for (unsigned bus : {1u, 2u}) {
        // Reads the simulated registers directly: the records say ok, and this shows that the
        // bytes arrived on both boards.
        EXPECT_EQ(Board(bus).Register(0x07), Bytes{0x2A}) << bus;
        EXPECT_EQ(Board(bus).Register(0x08), Bytes{0x44}) << bus;
    }

    // Changes one board without the command knowing, 44 to 45, so that verify has exactly one
    // difference to find.
    Board(2).SetRegister(0x08, {0x45});
    o = Run({"batch", "--adapter", "usb=1-1", "--adapter", "usb=2-1", "verify", config});
    // The batch ends with 1 if any board fails. Each board's own status is in the exit of its
    // record.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tessavo-cli: batch: 1 of 2 boards failed: usb=2-1\n");
    // Without this, a record missing from the second run would be hidden by the one left from the
    // load.
    byAdapter.clear();
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    EXPECT_EQ(byAdapter["usb=1-1"]["result"], "ok");
    EXPECT_EQ(byAdapter["usb=1-1"]["differences"], Json::array());
    EXPECT_EQ(byAdapter["usb=2-1"]["result"], "differs");
    EXPECT_EQ(byAdapter["usb=2-1"]["exit"], 1);
    EXPECT_EQ(byAdapter["usb=2-1"]["differences"],
              Json::parse(R"([{"register":"0x08","name":"Channel 1 Volume","file":"44","chip":"45"}])"));
    // Verify's findings go into differences, so they are not repeated as printed text.
    EXPECT_FALSE(byAdapter["usb=2-1"].contains("output"));

    // What another command prints is in its record, with its hash.
    o = Run({"batch", "--all-usb", "get", "08"});
    EXPECT_EQ(o.status, 0) << o.err;
    byAdapter.clear();
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    ASSERT_EQ(byAdapter.size(), 2u) << "the twins by their serial numbers";
    EXPECT_EQ(byAdapter["serial=A1"]["output"], "44\n");
    EXPECT_EQ(byAdapter["serial=B2"]["output"], "45\n");
    // The hash covers the printed text with its final newline.
    EXPECT_EQ(byAdapter["serial=B2"]["output_sha256"], cli::Sha256Hex("45\n"));
    EXPECT_EQ(byAdapter["serial=B2"]["file"], nullptr);
}

// A board unplugged in the middle of its load fails alone; the log keeps a
// record of every run per board.
TEST_F(ManyBoardsTest, UnpluggedBoardFailsAloneAndTheLogKeepsEveryRun) {
    // Counts board 2's transactions only. The second one pulls the adapter, so the load has begun
    // but cannot finish.
    int transfers = 0;
    Board(2).onTransaction = [&](const TBusTransaction&) {
        if (++transfers == 2) Board(2).SetAdapterPlugged(false);
    };
    const std::string logs = File("logs/line 3");   // made, spaces and all
    Outcome o = Run({"batch", "--all-usb", "--log", logs, "load", config});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tessavo-cli: batch: 1 of 2 boards failed: serial=B2\n");
    std::map<std::string, Json> byAdapter;
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    EXPECT_EQ(byAdapter["serial=A1"]["result"], "ok");
    const Json& unplugged = byAdapter["serial=B2"];
    EXPECT_EQ(unplugged["result"], "failed");
    // 3 is what a single run returns for a lost adapter. The batch as a whole still returns 1.
    EXPECT_EQ(unplugged["exit"], 3);
    EXPECT_NE(unplugged["error"].get<std::string>().find("not connected"), std::string::npos) << unplugged["error"];

    // The callback refers to the local counter, while the board outlives this function. Clear it
    // before the counter goes out of scope.
    Board(2).onTransaction = nullptr;
    Board(2).SetAdapterPlugged(true);
    // Uses the same log folder again, so this run must add to the files and not replace them.
    o = Run({"batch", "--all-usb", "--log", logs, "load", config});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char* serial : {"A1", "B2"}) {
        std::ifstream in(fs::path(logs) / (std::string(serial) + ".jsonl"));
        std::vector<Json> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        // One line per run: for B2 the failed load and then the good one, for A1 two good ones.
        ASSERT_EQ(lines.size(), 2u) << serial;
        EXPECT_EQ(lines[0]["serial"], serial);
        EXPECT_EQ(lines[1]["result"], "ok");
    }
    // Exactly two entries: one file per board and nothing else left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 2);
}

TEST_F(ManyBoardsTest, RefusedBeforeAnyBoardRuns) {
    // The cases cover the batch's own options, the command it is to run, and the adapters. The
    // last one can be found only by looking both names up, as a port and a serial number that lead
    // to the same bus look unrelated as text.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"batch", "load", "x.cfg"}, "batch needs --adapter, once per board, or --all-usb"},
        {{"batch", "--adapter", "usb=1-1"}, "batch needs a command to run on every board"},
        {{"batch", "--adapter"}, "--adapter needs a value"},
        {{"batch", "--all-usb", "--log"}, "--log needs a folder"},
        {{"batch", "--adapter", "usb=1-1", "--jobs", "2", "dump"}, "unknown batch option '--jobs'"},
        {{"batch", "--all-usb", "design", "peaking"}, "design talks to no chip: batch runs the commands that do"},
        {{"batch", "--all-usb", "batch", "dump"}, "batch talks to no chip: batch runs the commands that do"},
        {{"batch", "--all-usb", "dump", "--adapter", "sim"},
         "a batch's adapters go before its command: batch --adapter A --adapter B dump ..."},
        {{"batch", "--adapter", "usb=1-1", "--adapter", "serial=A1", "dump"},
         "usb=1-1 and serial=A1 are the same adapter (/dev/i2c-1): one run per board"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.back());
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // The whole of stderr is compared, so each refusal is one message followed by the help
        // hint.
        EXPECT_EQ(o.err, "tessavo-cli: " + message + "\nTry 'tessavo-cli --help'.\n");
    }
    EXPECT_TRUE(Board(1).Transactions().empty());
    for (const char* command : {"batch", "adapters"}) {
        const Outcome help = Run({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, TTessavoCli::HelpText());
    }

    // Takes bus numbers. The stub on bus 0 stays, but it is not on USB, so --all-usb finds
    // nothing.
    machine->Unplug(1);
    machine->Unplug(2);
    const Outcome none = Run({"batch", "--all-usb", "dump"});
    // The command line is right and the hardware is missing, hence 3 and not the 2 of the refusals
    // above.
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "tessavo-cli: batch --all-usb: no I2C adapter is on USB\n");
}

// A board whose run refuses (here: a file that is not there) and one that
// is nowhere each get their record; an adapter given before "batch" is a
// board too.
TEST_F(ManyBoardsTest, EveryBoardGetsARecordWhateverItsOutcome) {
    // Two boards, one of them named before the word batch. Both runs stop at the missing file, and
    // no adapter with serial ZZ exists.
    Outcome o = Run({"--adapter", "usb=1-1", "batch", "--adapter", "serial=ZZ", "load", File("missing.cfg")});
    EXPECT_EQ(o.status, 1);
    std::map<std::string, Json> byAdapter;
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    ASSERT_EQ(byAdapter.size(), 2u);
    EXPECT_EQ(byAdapter["usb=1-1"]["result"], "refused");
    // There are no bytes to hash, but the key is still present, as null.
    EXPECT_EQ(byAdapter["usb=1-1"]["file_sha256"], nullptr);
    EXPECT_EQ(byAdapter["usb=1-1"]["error"],
              "cannot read the configuration file " + File("missing.cfg") + ": No such file or directory");
    EXPECT_EQ(byAdapter["serial=ZZ"]["bus"], nullptr);
    EXPECT_EQ(byAdapter["serial=ZZ"]["result"], "refused") << "the file is refused before the adapter is asked";

    // Dump reads no file, so this time the run gets as far as the adapter. The same missing
    // adapter now gives failed and 3 where the load gave refused.
    o = Run({"batch", "--adapter", "serial=ZZ", "dump"});
    const auto records = o.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[0]["exit"], 3);
    EXPECT_NE(records[0]["error"].get<std::string>().find("serial=ZZ: not connected"), std::string::npos)
        << records[0]["error"];
}

// --all-usb names each adapter by what finds it alone: its serial number,
// else (none reported, or a clone's) its port; the log files follow.
TEST_F(ManyBoardsTest, AllUsbNamesEachAdapterByWhatIsUnique) {
    // An empty serial number stands for an adapter that reports none. None of the three added here
    // has a simulated board, so their runs read the fake kernel, through the lock, next to the
    // twins' runs.
    machine->Plug("1-5", "", "i2c-tiny-usb at bus 001 device 009", "i2c-tiny-usb");   // 3
    machine->Plug("1-6", "0000");                                                     // 4
    machine->Plug("1-7", "0000");                                                     // 5
    const std::string logs = File("logs");
    const Outcome o = Run({"batch", "--all-usb", "--log", logs, "get", "07"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, Json> byAdapter;
    for (const Json& r : o.Records()) byAdapter[r["adapter"]] = r;
    std::vector<std::string> names, files;
    for (const auto& [name, record] : byAdapter) names.push_back(name);
    // The map is sorted by key, so these names need no sorting. The two adapters that share 0000
    // fall back to their ports, since that serial number finds neither of them alone.
    EXPECT_EQ(names, (std::vector<std::string>{"serial=A1", "serial=B2", "usb=1-5", "usb=1-6", "usb=1-7"}));
    EXPECT_EQ(byAdapter["usb=1-5"]["serial"], nullptr);
    EXPECT_EQ(byAdapter["usb=1-5"]["bus"], "/dev/i2c-3");
    EXPECT_EQ(byAdapter["usb=1-5"]["output"], "00\n") << "the made-up kernel's node, zeros";
    for (const auto& entry : fs::directory_iterator(logs)) files.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(files.begin(), files.end());
    // A board named by its serial number logs under the number alone. One named by port gets
    // "usb-" in front.
    EXPECT_EQ(files,
              (std::vector<std::string>{"A1.jsonl", "B2.jsonl", "usb-1-5.jsonl", "usb-1-6.jsonl", "usb-1-7.jsonl"}));
}

// One run on a form that fits several adapters or none: exit 3, the
// message naming the form and the adapters it could have meant.
TEST_F(ManyBoardsTest, AFormThatFitsSeveralOrNoneNamesTheCandidates) {
    // These become buses 3 and 4 and share a serial number, so only the port tells them apart.
    machine->Plug("1-3", "0000");
    machine->Plug("1-4", "0000");
    Outcome o = Run({"--adapter", "serial=0000", "get", "07"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "tessavo-cli: Linux I2C adapter serial=0000: Adapter serial=0000 fits more than one adapter: "
              "/dev/i2c-3 (MCP2221 usb-i2c bridge, usb=1-3, serial=0000), "
              "/dev/i2c-4 (MCP2221 usb-i2c bridge, usb=1-4, serial=0000); name one by usb=PATH\n");
    // The way out that the message above suggests: the port fits one adapter only.
    o = Run({"--adapter", "usb=1-4", "get", "07"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "00\n") << "the clone at 1-4, a node of the made-up kernel";

    // One character away from A1, yet it must not match. The message lists every USB adapter as a
    // candidate and leaves out the stub.
    o = Run({"--adapter", "serial=A2", "get", "07"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err,
              "tessavo-cli: Linux I2C adapter serial=A2: not connected (No adapter has serial=A2; on USB: "
              "/dev/i2c-1 (MCP2221 usb-i2c bridge, usb=1-1, serial=A1), "
              "/dev/i2c-2 (MCP2221 usb-i2c bridge, usb=2-1, serial=B2), "
              "/dev/i2c-3 (MCP2221 usb-i2c bridge, usb=1-3, serial=0000), "
              "/dev/i2c-4 (MCP2221 usb-i2c bridge, usb=1-4, serial=0000))\n");
    o = Run({"--adapter", "usb=1.3", "get", "07"});
    // The port path is malformed, so this counts as a usage error (2), not as an adapter that was
    // not found (3).
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("tessavo-cli: bad USB port path '1.3'", 0), 0u) << o.err;
}

TEST(BatchRecord, Sha256IsTheStandardOne) {
    // The well-known SHA-256 example for "abc". The other tests compare records with this same
    // function, so only a fixed value can show that the function itself is right.
    EXPECT_EQ(cli::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}   // namespace
