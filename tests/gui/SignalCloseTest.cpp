// A termination signal ends the window as EXIT does: the board state
// written back once, after the long operation under way.
#include <QFileDialog>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "app/MainUnit.h"
#include "app/SignalClose.h"
#include "app/Tessavo.h"
#include "link/sim/StatefulBoard.h"
#include "session/TerminationSignals.h"

namespace {

struct SignalClose : ::testing::Test {
    SignalClose() {
        termination::ResetForTests();
        state = std::filesystem::temp_directory_path() / ("tessavo-signal-" + std::to_string(::getpid()) + ".cfg");
        std::filesystem::remove(state);
    }
    ~SignalClose() override {
        termination::ResetForTests();
        std::filesystem::remove(state);
    }
    void Start(std::chrono::milliseconds latency = std::chrono::milliseconds(0)) {
        THarnessOptions o;
        o.transport = [this, latency] {
            std::string error;
            auto board = TStatefulBoard::Open(state.string(), error);
            board->SetLatency(latency);
            this->board = board.get();
            return board;
        };
        h = std::make_unique<TAppHarness>(o);
        ASSERT_TRUE(h->Start());
        h->App().Show();
        close = std::make_unique<TSignalClose>(h->App());
    }
    // Pumps until the main window has closed (at most 5 s).
    bool PumpUntilClosed() {
        for (int i = 0; i < 500 && h->Main().isVisible(); ++i) {
            TAppHarness::Pump();
            QTest::qWait(10);
        }
        return !h->Main().isVisible();
    }
    std::string State() const {
        std::ifstream in(state, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static ino_t Inode(const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::filesystem::path state;
    std::unique_ptr<TAppHarness> h;
    std::unique_ptr<TSignalClose> close;
    TStatefulBoard* board = nullptr;
};

}   // namespace

TEST_F(SignalClose, ATerminationSignalWritesTheStateBackOnce) {
    Start();
    h->Get<QSlider>("MasterVTrackBar").setValue(123);
    ::raise(SIGTERM);
    ASSERT_TRUE(PumpUntilClosed());
    EXPECT_NE(State().find("X07 7b"), std::string::npos) << State();
    const ino_t written = Inode(state);
    close.reset();
    h->Stop();
    EXPECT_EQ(Inode(state), written) << "written once, at the close";
    EXPECT_FALSE(std::filesystem::exists(state.string() + ".lock"));
}

// A Load on a slow adapter runs to its end before the window closes, so the
// state written back is the one it left.
TEST_F(SignalClose, ALongOperationEndsFirst) {
    Start(std::chrono::milliseconds(20));
    {
        std::ofstream file((h->Dir() + "/SLOW.cfg").toStdString(), std::ios::binary);
        // Over 200 ms of transfers, so the Working window pumps the events.
        for (int sub = 0x08; sub <= 0x0D; ++sub) file << "X0" << std::hex << sub << " 42 \r\n";
        for (int sub = 0xB2; sub <= 0xC2; ++sub) {
            file << "X" << std::hex << sub;
            for (int b = 0; b < 19; ++b) file << " 00";
            file << " 01 \r\n";
        }
    }
    // The signal comes with the Load's third register.
    // Shared: the board calls a copy of its callback.
    board->onTransaction = [raised = std::make_shared<bool>(false)](const TBusTransaction& t) {
        if (*raised || t.kind != TBusTransaction::Kind::Write || t.subAddress != 0x0A) return;
        *raised = true;
        ::raise(SIGHUP);
    };
    {
        TAnswerNextModal<QFileDialog> answer([this](QFileDialog& d) {
            d.selectFile(h->Dir() + "/SLOW.cfg");
            QMetaObject::invokeMethod(&d, "accept");
        });
        ASSERT_TRUE(h->Click("ConfigFileL"));
    }
    EXPECT_NE(termination::Received(), 0);
    ASSERT_TRUE(PumpUntilClosed());
    // Written at the close, which came after the Load's last register.
    EXPECT_NE(State().find("Xc2 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"), std::string::npos)
        << State();
}
