// The window lets go of a board state file (sim,state=FILE) at DISCONNECT USB
// and takes it again at CONNECT USB and RESET, so a script may use the board
// between, and a window started while a script held the file gets the board
// once the script ends.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppHarness.h"
#include "app/Tessavo.h"
#include "link/sim/StatefulBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

THarnessOptions OnStateFile(const std::string& state) {
    THarnessOptions options;
    options.transport = [state] {
        std::string error;
        auto board = TStatefulBoard::Open(state, error, std::chrono::milliseconds(20));
        EXPECT_EQ(error, "");
        return board;
    };
    return options;
}

std::string Text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TStatefulBoard& BoardOf(TAppHarness& h) { return dynamic_cast<TStatefulBoard&>(*h.App().Board()); }

// What a script run does on the file: master volume 0x21.
void ScriptSetsMasterVolume(const std::string& state) {
    std::string error, why;
    auto script = TStatefulBoard::Open(state, error, std::chrono::milliseconds(0));
    ASSERT_NE(script, nullptr) << error;
    ASSERT_FALSE(script->IsBusy()) << script->Problem();
    script->SetRegister(0x07, {0x21});
    ASSERT_TRUE(script->Close(why)) << why;
}

}   // namespace

TEST(BoardStateLock, DisconnectWritesBackAndLetsGoConnectTakesTheFileAndTheScriptsBoard) {
    QTemporaryDir tmp;
    const std::string state = tmp.filePath(QStringLiteral("board.cfg")).toStdString();
    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    const std::uint8_t channel1 = 0x33;
    h.Image().SetBytes(0x08, &channel1, 1);
    h.Image().SendRegister(0x08);

    ASSERT_TRUE(h.Click("DisconnectUSBsuiButton"));
    EXPECT_FALSE(BoardOf(h).HoldsStateFile());
    EXPECT_NE(Text(state).find("X08 33 \r\n"), std::string::npos) << "written back before letting go";
    EXPECT_EQ(h.Text("UsbStateLabel"), "Disconnected: free for other programs until CONNECT USB");
    ScriptSetsMasterVolume(state);
    std::string why;
    EXPECT_TRUE(BoardOf(h).SaveState(why));   // the window's close meanwhile keeps the script's file
    EXPECT_NE(Text(state).find("X07 21 \r\n"), std::string::npos);

    ASSERT_TRUE(h.Click("ConnectUSBsuiButton"));
    EXPECT_TRUE(BoardOf(h).HoldsStateFile());
    EXPECT_EQ(BoardOf(h).Register(0x07), Bytes{0x21}) << "the board is what the script left";
    std::string error;
    EXPECT_TRUE(TStatefulBoard::Open(state, error, std::chrono::milliseconds(0))->IsBusy());
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_EQ(h.Image().GetBytes(0x07)[0], 0x21);
}

TEST(BoardStateLock, AWindowStartedWhileAScriptHeldTheFileGetsTheBoardAtReset) {
    QTemporaryDir tmp;
    const std::string state = tmp.filePath(QStringLiteral("board.cfg")).toStdString();
    std::string error, why;
    auto script = TStatefulBoard::Open(state, error);
    ASSERT_NE(script, nullptr) << error;
    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    EXPECT_TRUE(BoardOf(h).IsBusy());
    ASSERT_TRUE(h.Click("RESETsuiButton"));   // still held: the board stays away
    EXPECT_TRUE(BoardOf(h).IsBusy());
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");

    script->SetRegister(0x07, {0x21});
    ASSERT_TRUE(script->Close(why)) << why;
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_FALSE(BoardOf(h).IsBusy());
    EXPECT_TRUE(BoardOf(h).HoldsStateFile());
    EXPECT_EQ(h.Image().GetBytes(0x07)[0], 0x21);
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
}

// A state that cannot be written back is not given up: the window says the
// file stays held, and why.
TEST(BoardStateLock, AStateThatCannotBeWrittenBackStaysHeldAndTheWindowSaysSo) {
    QTemporaryDir tmp;
    const std::filesystem::path dir = tmp.filePath(QStringLiteral("bench")).toStdString();
    std::filesystem::create_directory(dir);
    const std::string state = (dir / "board.cfg").string();
    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    const std::uint8_t channel1 = 0x33;
    h.Image().SetBytes(0x08, &channel1, 1);
    h.Image().SendRegister(0x08);
    std::filesystem::remove_all(dir);   // nowhere to write the state to

    ASSERT_TRUE(h.Click("DisconnectUSBsuiButton"));
    EXPECT_TRUE(BoardOf(h).HoldsStateFile());
    const QString said = h.Text("UsbStateLabel");
    EXPECT_TRUE(said.startsWith("Disconnected, but the board state")) << said.toStdString();
    EXPECT_TRUE(said.contains("stays held")) << said.toStdString();
    std::filesystem::create_directory(dir);   // so that the close can write it
}
