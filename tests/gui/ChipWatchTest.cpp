// Tools > Watch the Chip: the background check notices a chip that forgot
// the image (powered off and on at once, as a brown-out) within one pass,
// says so in the status strip, and settles it either way; it reads nothing
// while it may not.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "app/ChangeHistory.h"
#include "app/ChipWatchTimer.h"
#include "model/ChipWatch.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Runs the event loop until done() holds or ms pass; whether it held.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done || !done()) {
        if (clock.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class ChipWatch : public ::testing::Test {
protected:
    void Start(std::chrono::nanoseconds latency) {
        THarnessOptions options;
        options.latency = latency;
        options.watchChip = true;
        h = std::make_unique<TAppHarness>(options);
        ASSERT_TRUE(h->Start());
        // The whole bus for the check: a pass in well under a second at 3 ms.
        Watch().SetBusShare(1.0);
    }
    TChipWatch& Watch() { return h->App().ChipWatch().Watch(); }
    bool DifferShown() { return !h->Get<QWidget>("LabelDifferUnits").isHidden(); }
    // Moves the master volume off the chip's power-up value, then powers the
    // chip off and on through the Simulation menu with nothing between.
    void BrownOutAfterAChange() {
        h->Get<QSlider>("MasterVTrackBar").setValue(100);
        ASSERT_TRUE(RunUntil([this] { return Watch().Reads() > Watch().WatchedCount(); }, 20000));
        ASSERT_FALSE(DifferShown());   // a full pass found the chip holding the image
        // Off and on with no event between: a read while off would find the
        // chip silent, which is an I2C Error and not this case.
        auto& powered = h->Get<QAction>("SimChipPowered");
        powered.trigger();
        powered.trigger();
        ASSERT_TRUE(powered.isChecked());
        ASSERT_NE(h->Board().Register(0x07), Bytes{h->Image().GetBytes(0x07)[0]});
        const std::uint64_t before = Watch().Reads();
        ASSERT_TRUE(RunUntil([this] { return DifferShown(); }, 20000));
        EXPECT_LE(Watch().Reads() - before, Watch().WatchedCount()) << "not within one pass";
        EXPECT_EQ(h->Text("LabelStatusUnits"), "OK");
    }
    std::unique_ptr<TAppHarness> h;
};

TEST_F(ChipWatch, ABrownOutIsSaidWithinOnePassAndRestoreWritesTheImageBack) {
    Start(3ms);
    BrownOutAfterAChange();
    EXPECT_EQ(h->Text("LabelDifferUnits"), "1 register differs from the chip");   // the rest is at power-up
    EXPECT_FALSE(h->Get<QWidget>("RestoreChipButton").isHidden());
    EXPECT_TRUE(h->Get<QWidget>("LabelAdapterUnits").isHidden());
    const Bytes image07{h->Image().GetBytes(0x07)[0]};

    ASSERT_TRUE(h->Click("RestoreChipButton"));
    EXPECT_EQ(h->Board().Register(0x07), image07);
    EXPECT_EQ(h->Image().GetBytes(0x07)[0], image07[0]);   // the image is what stays
    EXPECT_EQ(h->Text("HelpfulCommentsLabel"), "Restored: the chip holds the register image again");
    EXPECT_FALSE(DifferShown());
    // The next pass finds nothing more to say.
    const std::uint64_t after = Watch().Reads();
    ASSERT_TRUE(RunUntil([&] { return Watch().Reads() > after + Watch().WatchedCount(); }, 20000));
    EXPECT_FALSE(DifferShown());
}

TEST_F(ChipWatch, TakeChipMakesTheImageTheChipsAsOneUndoStep) {
    Start(0ms);
    BrownOutAfterAChange();
    const Bytes chip07 = h->Board().Register(0x07);
    const int steps = h->App().History().Stack().count();
    ASSERT_TRUE(h->Click("TakeChipButton"));
    EXPECT_EQ(Bytes{h->Image().GetBytes(0x07)[0]}, chip07);
    EXPECT_FALSE(DifferShown());
    EXPECT_EQ(h->App().History().Stack().count(), steps + 1);
    EXPECT_NE(h->Get<QSlider>("MasterVTrackBar").value(), 100);   // the panels follow the image

    // Taking wrote nothing, so its undo is the image's alone: the chip keeps
    // what it held, and the two differ again.
    ASSERT_TRUE(h->Click("EditUndo"));
    EXPECT_EQ(h->Get<QSlider>("MasterVTrackBar").value(), 100);
    EXPECT_EQ(h->Board().Register(0x07), chip07);
    EXPECT_NE(h->Board().Register(0x07), Bytes{h->Image().GetBytes(0x07)[0]});
}

// The chip off long enough for a write to fail: SEND puts back what it
// missed, and the check then finds what the chip lost besides.
TEST_F(ChipWatch, AfterSendTheRegistersTheChipLostBesidesAreSaid) {
    Start(0ms);
    h->Get<QSlider>("MasterVTrackBar").setValue(100);   // on the chip, then lost with the power
    ASSERT_TRUE(h->Click("SimChipPowered"));            // off
    h->Get<QSlider>("Ch1VTrackBar").setValue(h->Get<QSlider>("Ch1VTrackBar").value() + 4);   // fails: not on chip
    ASSERT_TRUE(h->Click("SimChipPowered"));                                                 // on, at its reset values
    h->Main().RefreshStatusStrip();
    ASSERT_FALSE(h->Get<QWidget>("SendUnsentButton").isHidden());
    ASSERT_TRUE(h->Click("SendUnsentButton"));
    EXPECT_EQ(h->Text("HelpfulCommentsLabel"), "Sent: the registers the chip missed are on it now");
    const std::uint64_t before = Watch().Reads();
    ASSERT_TRUE(RunUntil([this] { return DifferShown(); }, 20000));
    EXPECT_LE(Watch().Reads() - before, Watch().WatchedCount());
    EXPECT_EQ(h->Text("LabelDifferUnits"), "1 register differs from the chip");   // the master volume
}

// Off, behind a modal window and over a link in error it reads nothing; it
// goes on by itself once the link is back.
TEST_F(ChipWatch, ReadsOnlyWhenSwitchedOnAndFree) {
    Start(0ms);
    auto& item = h->Get<QAction>("WatchTheChip");
    EXPECT_TRUE(item.isCheckable());
    EXPECT_TRUE(item.isChecked());
    auto readsDuring = [this](int ms) {
        const std::uint64_t before = Watch().Reads();
        RunUntil({}, ms);
        return Watch().Reads() - before;
    };
    EXPECT_GT(readsDuring(200), 0u);

    item.trigger();
    EXPECT_FALSE(item.isChecked());
    h->ClearRecord();
    EXPECT_EQ(readsDuring(200), 0u);
    EXPECT_TRUE(h->ReadList().empty());
    item.trigger();

    {
        std::uint64_t duringModal = 1;
        TAnswerNextModal<QMessageBox> answer([&](QMessageBox& box) {
            duringModal = readsDuring(200);
            box.accept();
        });
        QMessageBox box(QMessageBox::Information, "Modal", "A modal window", QMessageBox::Ok, &h->Main());
        box.exec();
        EXPECT_EQ(duringModal, 0u);
    }

    ASSERT_TRUE(h->Click("SimChipPowered"));   // off: the next read fails
    ASSERT_TRUE(RunUntil([this] { return !h->App().Link().IsBusOk(); }, 2000));
    EXPECT_EQ(h->Text("LabelStatusUnits"), "I2C Error");
    EXPECT_EQ(readsDuring(200), 0u);
    ASSERT_TRUE(h->Click("SimChipPowered"));   // on, and the link re-armed
    ASSERT_TRUE(h->Click("RESETsuiButton"));
    EXPECT_GT(readsDuring(200), 0u);
}

}   // namespace
