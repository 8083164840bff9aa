// The window on a simulated board that a script prepared (sim,state=FILE):
// it starts from the file's registers and leaves its own changes there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppHarness.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/TransportFactory.h"

namespace {

THarnessOptions OnStateFile(const std::string& state) {
    THarnessOptions options;
    options.transport = [state] {
        std::string error;
        auto board = CreateTransport("sim,state=" + state, error);
        EXPECT_EQ(error, "");
        return board;
    };
    return options;
}

}   // namespace

TEST(BoardState, WindowOpensOnAndLeavesTheStateFile) {
    QTemporaryDir tmp;
    const std::string state = tmp.filePath(QStringLiteral("board.cfg")).toStdString();
    std::ofstream(state, std::ios::binary) << "!Master Volume\r\nX07 5a \r\n";

    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Image().GetBytes(0x07)[0], 0x5a) << "start-up read the prepared board";
    EXPECT_NE(h.Find<QAction>(QStringLiteral("SimChipPowered")), nullptr) << "the Simulation menu is there";

    const std::uint8_t channel1 = 0x33;
    h.Image().SetBytes(0x08, &channel1, 1);
    h.Image().SendRegister(0x08);
    h.Stop();
    std::ifstream in(state, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("X07 5a \r\n"), std::string::npos);
    EXPECT_NE(text.find("X08 33 \r\n"), std::string::npos);
}

// The window holds the state file while it runs: a script's run meanwhile
// gets a board that is not there, naming the window's program.
TEST(BoardState, WindowHoldsTheStateFileWhileItRuns) {
    QTemporaryDir tmp;
    const std::string state = tmp.filePath(QStringLiteral("board.cfg")).toStdString();
    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    std::string error;
    auto other = TStatefulBoard::Open(state, error, std::chrono::milliseconds(50));
    ASSERT_NE(other, nullptr) << error;
    EXPECT_TRUE(other->IsBusy());
    EXPECT_NE(
        other->Problem().find(std::string(program_invocation_short_name) + " (pid " + std::to_string(::getpid()) + ")"),
        std::string::npos)
        << other->Problem();
    other.reset();
    h.Stop();
    auto after = TStatefulBoard::Open(state, error, std::chrono::milliseconds(0));
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->IsBusy()) << "let go when the window ended";
}

// A state that cannot be written back is said in the comment line, and the
// window stays open once; the second close ends it.
TEST(BoardState, UnwritableStateIsSaidAtTheClose) {
    QTemporaryDir tmp;
    const std::string folder = tmp.filePath(QStringLiteral("bench")).toStdString();
    std::filesystem::create_directory(folder);
    const std::string state = folder + "/board.cfg";
    TAppHarness h(OnStateFile(state));
    ASSERT_TRUE(h.Start());
    h.Main().show();
    const std::uint8_t volume = 0x21;
    h.Image().SetBytes(0x07, &volume, 1);
    h.Image().SendRegister(0x07);
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(h.Main().close());
    EXPECT_TRUE(h.Main().isVisible());
    EXPECT_EQ(h.Text("HelpfulCommentsLabel").toStdString(),
              "ERROR: Writing File '" + state + "': No such file or directory");
    EXPECT_TRUE(h.Main().close());
    EXPECT_FALSE(h.Main().isVisible());
}
