// The window on a simulated board that a script prepared (sim,state=FILE):
// it starts from the file's registers and leaves its own changes there.
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "AppHarness.h"
#include "link/transports/TransportFactory.h"

TEST(BoardState, WindowOpensOnAndLeavesTheStateFile) {
    QTemporaryDir tmp;
    const std::string state = tmp.filePath(QStringLiteral("board.cfg")).toStdString();
    std::ofstream(state, std::ios::binary) << "!Master Volume\r\nX07 5a \r\n";

    THarnessOptions options;
    options.transport = [state] {
        std::string error;
        auto board = CreateTransport("sim,state=" + state, error);
        EXPECT_EQ(error, "");
        return board;
    };
    TAppHarness h(std::move(options));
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
