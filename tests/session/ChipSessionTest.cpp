/*
 * Drives a TChipSession over simulated boards and checks what its caller sees: register values,
 * failure messages and the errno with them. The fixture loads the register map, hands the session
 * a board, connects, and then keeps a raw pointer to the board, so a test can set a fault on the
 * board and watch it come out of the session. The file tests build their own session instead,
 * since they are about map paths, adapter strings and the state file. LoadMap, Open, Connect and
 * Close return a failure that tests false on success, hence the many ASSERT_FALSE calls.
 */
#include "session/ChipSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "model/ConfigDataUnit.h"

namespace {

constexpr std::uint8_t kMasterVolume = 0x07;

class ChipSessionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use board without
    // checking it for null.
    void SetUp() override {
        ASSERT_FALSE(session.LoadMap(std::string(TESSAVO_DATA_DIR) + "/QXA2740.addr"));
        session.Attach(std::make_unique<TSimulatedBoard>(), 1, true);
        ASSERT_FALSE(session.Connect());
        board = session.Board();
        ASSERT_NE(board, nullptr);
    }
    TChipSession session;
    // Not owned: the session got the board as a unique_ptr, so this pointer must not be deleted or
    // outlive session.
    TSimulatedBoard* board = nullptr;
};

// What a script's error says and the errno it carries, for each way a read
// can fail; the next Connect() clears the failure, so the read after it works.
TEST_F(ChipSessionTest, AFailedReadNamesTheRegisterAndItsErrnoAndConnectClearsIt) {
    struct Case {
        const char* name;
        // Called with true to cause the fault and false to lift it; the first row inverts the flag
        // because its setter takes "powered".
        std::function<void(TSimulatedBoard&, bool)> fault;
        const char* message;
        int errorNumber;
    };
    const Case cases[] = {
        {"chip off", [](TSimulatedBoard& b, bool on) { b.SetChipPowered(!on); }, "register 0x07: not acknowledged (",
         EREMOTEIO},
        // A call result that is no errno stands for EIO.
        {"calls fail", [](TSimulatedBoard& b, bool on) { b.SetCallsFail(on); }, "register 0x07: ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault(*board, true);
        // The returned value is ignored, as the failure is fetched separately through
        // BusFailure().
        session.ReadRegister(kMasterVolume);
        const auto failure = session.BusFailure();
        ASSERT_TRUE(failure);
        // rfind(text, 0) == 0 is a prefix test, so the rest of the message may vary.
        EXPECT_EQ(failure->message.rfind(c.message, 0), 0u) << failure->message;
        EXPECT_EQ(failure->errorNumber, c.errorNumber ? c.errorNumber : EIO);
        // The fault must be lifted first, because Connect() itself has to succeed here.
        c.fault(*board, false);
        EXPECT_FALSE(session.Connect());
        EXPECT_EQ(session.ReadRegister(kMasterVolume), board->Register(kMasterVolume));
        EXPECT_FALSE(session.BusFailure());
    }
}

TEST_F(ChipSessionTest, AnUnpluggedAdapterIsNoDevice) {
    board->SetAdapterPlugged(false);
    const auto failure = session.Connect();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorNumber, ENODEV);
    EXPECT_NE(failure->message.find("not connected"), std::string::npos);
}

TEST_F(ChipSessionTest, RegistersAreTheMapsInOrderAndFoundByNameInAnyCase) {
    const auto rows = session.Registers();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().subAddress, 0x00);
    // Case is ignored but the whole name must match: "Master" alone finds nothing.
    EXPECT_EQ(session.FindRegister("MASTER volume"), kMasterVolume);
    EXPECT_EQ(session.FindRegister("Master"), std::nullopt);
}

TEST(ChipSessionFiles, MapAndStateFileFailuresCarryTheFilesErrno) {
    const auto dir = std::filesystem::temp_directory_path();
    TChipSession session;
    const auto missing = session.LoadMap((dir / "no-such-map.addr").string());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorNumber, ENOENT);
    TSessionFailure failure;
    // A directory stands in for the state file, with and without the latency option. MakeAdapter
    // tests false on failure, the reverse of LoadMap, and fills in the out-parameter.
    for (const std::string& adapter : {"sim,state=" + dir.string(), "sim,latency=1,state=" + dir.string()}) {
        EXPECT_FALSE(TChipSession::MakeAdapter(adapter, failure));
        EXPECT_EQ(failure.errorNumber, EISDIR) << adapter;
    }
    EXPECT_FALSE(TChipSession::MakeAdapter("usb", failure));
    // failure still held EISDIR from the loop, so 0 also shows that it was overwritten.
    EXPECT_EQ(failure.errorNumber, 0);   // a malformed string, not a file
}

TEST(ChipSessionFiles, CloseWritesTheStateFileBack) {
    const auto state = std::filesystem::temp_directory_path() / "chip-session-state.cfg";
    // A file left by an earlier run could already hold the expected line.
    std::filesystem::remove(state);
    TChipSession session;
    ASSERT_FALSE(session.LoadMap(std::string(TESSAVO_DATA_DIR) + "/QXA2740.addr"));
    ASSERT_FALSE(session.Open("sim,state=" + state.string()));
    ASSERT_FALSE(session.Connect());
    session.WriteRegister(kMasterVolume, {0x2A});
    EXPECT_FALSE(session.Close());
    std::ifstream in(state);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("X07 2a"), std::string::npos);
    std::filesystem::remove(state);

    // A state file that cannot be written: Close says why, once.
    const auto goneFolder = std::filesystem::temp_directory_path() /
                            ("chip-session-gone-" + std::to_string(::getpid()));
    std::filesystem::create_directory(goneFolder);
    const std::string gone = (goneFolder / "board.cfg").string();
    ASSERT_FALSE(session.Open("sim,state=" + gone));
    ASSERT_FALSE(session.Connect());
    // The folder has to exist until Open and Connect have succeeded; removing it now makes the
    // write in Close the step that fails.
    std::filesystem::remove_all(goneFolder);
    session.WriteRegister(kMasterVolume, {0x2B});
    const auto failure = session.Close();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "cannot write the board state " + gone + ": No such file or directory");
    EXPECT_FALSE(session.Close());
}

// load and verify refuse these files before the chip is touched.
TEST_F(ChipSessionTest, RegisterLinesRefuseBinaryFilesAndFilesWithNothingToSend) {
    const struct {
        // A std::string because one row holds a NUL: its 9 characters are "X07 30", CR, LF and the
        // NUL.
        std::string text;
        bool verifying;
        const char* message;   // empty: accepted
    } rows[] = {
        {"X07 30\r\n", false, ""},
        {std::string("X07 30\r\n\0", 9), false, "cannot read the configuration file f.cfg: it holds NUL bytes"},
        {"", false, "f.cfg holds no register line for a register of the map: nothing to load"},
        {"!comment only\r\nX1B 00\r\n", true,
         "f.cfg holds no register line for a register of the map: nothing to compare"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        TRegisterLines lines;
        const auto refused = session.RegisterLines("f.cfg", row.text, row.verifying, lines);
        if (*row.message == '\0') {
            EXPECT_FALSE(refused);
            EXPECT_EQ(lines, (TRegisterLines{{kMasterVolume, {0x30}}}));
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message.rfind(row.message, 0), 0u) << refused->message;
        EXPECT_EQ(refused->errorNumber, 0);
    }
}

}   // namespace
