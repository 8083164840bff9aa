// The format panel, the display strip's clock values, the sample-rate poll
// and the "Toggle Fs" button, on the simulated board's transaction record.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>

#include "AppHarness.h"
#include "controls/DataClocksUnit.h"
#include "controls/forms/FormatPanel.h"
#include "link/I2cunit.h"

namespace {

using Writes = std::vector<std::string>;
using Reads = std::vector<int>;

QAbstractButton& Item(TAppHarness& h, int index) {
    return h.Get<QAbstractButton>(QStringLiteral("SerialFormatItem%1").arg(index));
}

// Puts the link into its error state with a write the chip does not answer.
void BreakTheBus(TAppHarness& h) {
    // The failed send must come while the chip is off, and the link keeps its error after the
    // power returns, so callers get a broken bus on a chip that could answer. The error dialog is
    // hidden and the record cleared, so later checks see only what follows. A failed ASSERT here
    // leaves this helper only; the calling test runs on.
    h.Board().SetChipPowered(false);
    h.Image().SendRegister(0x07);
    ASSERT_FALSE(h.App().Link().IsBusOk());
    h.Get<QWidget>("ACK_ErrorDialogForm").hide();
    h.Board().SetChipPowered(true);
    h.ClearRecord();
}

}   // namespace

TEST(FormatPanel, HoldsOnlyTheRadioGroupWithItsNineItems) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    auto& panel = h.Get<QWidget>("PanelClockControl");
    auto& group = h.Get<QGroupBox>("SerialFormatRadioGroup");
    EXPECT_EQ(group.title(), "SERIAL FORMAT (Address 0x04)");
    // Direct children only: the radio buttons sit inside the group and would otherwise be in the
    // list too.
    EXPECT_EQ(panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>{&group});
    const auto items = group.findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Item(h, i).text(), QString::fromStdString(TDataClocks::FormatItemText(i)));
    EXPECT_EQ(Item(h, 7).text(), "Left Justified 20 bits  (data=0x07)");
    EXPECT_TRUE(Item(h, 5).isChecked());   // the chip's reset value is the design item
}

TEST(FormatPanel, ChoosingAFormatSendsItOnceAndAgainNothing) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("DataClockControlsuiButton"));
    // Start-up and the panel switch make their own transfers; clearing here leaves the click's
    // write as the whole record.
    h.ClearRecord();
    ASSERT_TRUE(h.Click("SerialFormatItem7"));
    EXPECT_EQ(h.Text("LabelFormatType"), "LJ");
    EXPECT_EQ(h.Text("LabelFormatBits"), "20");
    EXPECT_EQ(h.WriteList(), Writes{"04:07"});
    EXPECT_TRUE(h.ReadList().empty());
    EXPECT_EQ(h.Board().Register(0x04), std::vector<std::uint8_t>{0x07});

    h.ClearRecord();
    ASSERT_TRUE(h.Click("SerialFormatItem7"));
    EXPECT_TRUE(Item(h, 7).isChecked());
    EXPECT_TRUE(h.WriteList().empty());
    // A refresh finds what it sent: the selection stays and nothing is sent.
    h.Main().RefreshDisplay();
    EXPECT_TRUE(h.WriteList().empty());
}

TEST(FormatPanel, RefreshSelectsTheItemOfRegister04) {
    {
        SCOPED_TRACE("start-up with 0x03 on the chip");
        THarnessOptions o;
        o.powerUp = {{0x04, {0x03}}};
        TAppHarness h(o);
        ASSERT_TRUE(h.Start());
        EXPECT_TRUE(Item(h, 3).isChecked());
        EXPECT_EQ(h.Text("LabelFormatType"), "I2S");
        EXPECT_EQ(h.Text("LabelFormatBits"), "16");
        // The record is not cleared first, so this one entry is every write since the start:
        // register 0x04 with 0x03.
        EXPECT_EQ(h.WriteList(), Writes{"04:03"});
    }
    // One refresh: value is placed in the image while selectedBefore is the checked item; writes
    // and imageAfter are what the refresh must send and leave behind.
    struct Case {
        std::uint8_t value;
        int selectedBefore;
        Writes writes;
        std::uint8_t imageAfter;
    };
    // Values above 8 have no item and fall back to item 5. With 0x09 and item 5 already checked
    // the selection does not change, so nothing is sent and the image keeps 0x09. With item 3
    // checked the selection moves to 5, which sends 04:05 and overwrites the image. 0x02 has an
    // item, so moving from 5 sends 04:02.
    const Case cases[] = {
        {0x09, 5, {}, 0x09},        {0xFF, 5, {}, 0xFF},        {0x09, 3, {"04:05"}, 0x05},
        {0xFF, 8, {"04:05"}, 0x05}, {0x02, 5, {"04:02"}, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.value) << " with item " << c.selectedBefore);
        TAppHarness h;
        ASSERT_TRUE(h.Start());
        // Item 5 is checked after start-up, so only other starting items need a click. The image
        // is set after it, because the click stores the item's own value, and the record is
        // cleared last to drop the click's write.
        if (c.selectedBefore != 5) h.Click(QStringLiteral("SerialFormatItem%1").arg(c.selectedBefore));
        h.Image().SetBytes(0x04, &c.value, 1);
        h.ClearRecord();
        h.Main().RefreshDisplay();
        EXPECT_TRUE(Item(h, TDataClocks::SerialFormatIndex(h.Image())).isChecked());
        EXPECT_EQ(h.WriteList(), c.writes);
        EXPECT_EQ(h.Image().GetBytes(0x04)[0], c.imageAfter);
        const int shown = c.value <= 8 ? c.value : 5;
        EXPECT_EQ(h.Text("LabelFormatType").toStdString(), TDataClocks::FormatTypeText(shown));
        EXPECT_EQ(h.Text("LabelFormatBits").toStdString(), TDataClocks::WordLengthText(shown));
    }
}

TEST(FormatPanel, PanelSwitchShowsTheChipsClockAndReadsIt) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Text("LabelFsUnits"), "48k");   // start-up refresh
    EXPECT_EQ(h.Text("LabelMclkUnits"), "256 * fs");
    // The new clock is set on the board only; the labels hold the start-up values until the panel
    // switch reads register 0x00.
    h.Board().SetInputClock(44100, 512);
    h.ClearRecord();
    ASSERT_TRUE(h.Click("DataClockControlsuiButton"));
    EXPECT_EQ(h.Text("LabelFsUnits"), "44.1k");
    EXPECT_EQ(h.Text("LabelMclkUnits"), "512 * fs");
    EXPECT_EQ(h.ReadList(), (Reads{0x00, 0x00}));   // common display, then the refresh
    EXPECT_TRUE(h.WriteList().empty());
    EXPECT_EQ(h.Main().FormatPanel().SampleRateText(), "44.1k");
}

TEST(FormatPanel, PollTickReadsRegister00ThreeTimesAndNothingElse) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Board().SetInputClock(96000, 128);
    h.ClearRecord();
    h.Main().FormatPanel().FsPollTimerTimer();
    EXPECT_EQ(h.Record().size(), 3u);
    EXPECT_EQ(h.ReadList(), (Reads{0x00, 0x00, 0x00}));
    EXPECT_EQ(h.Text("LabelFsUnits"), "96k");
    EXPECT_EQ(h.Text("LabelMclkUnits"), "128 * fs");

    // The chip stops answering: the first read fails, later ones are not made.
    h.Board().SetChipPowered(false);
    h.ClearRecord();
    h.Main().FormatPanel().FsPollTimerTimer();
    EXPECT_EQ(h.ReadList(), Reads{0x00});
    EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
    h.ClearRecord();
    // The failed read left the link in its error state, so this tick makes no transfer at all.
    h.Main().FormatPanel().FsPollTimerTimer();
    EXPECT_TRUE(h.Record().empty());
}

TEST(FormatPanel, AutomaticDetectionRunsThePollAt1000ThenEvery5000) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    auto& timer = h.Get<QTimer>("FsPollTimer");
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    EXPECT_EQ(h.Text("AutoDetectStatusLabel"), "OFF");

    ASSERT_TRUE(h.Click("AutomaticFsDetection"));
    EXPECT_EQ(h.Text("AutoDetectStatusLabel"), "ON");
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    // The real first tick, through the timer.
    h.ClearRecord();
    // A change of interval is the sign that the first tick ran. The 5000 ms limit ends the wait if
    // it never comes, and the check below then fails instead of the test hanging.
    QElapsedTimer waited;
    waited.start();
    while (timer.interval() == 1000 && waited.elapsed() < 5000) TAppHarness::Pump();
    EXPECT_EQ(timer.interval(), 5000);
    EXPECT_EQ(h.ReadList(), (Reads{0x00, 0x00, 0x00}));

    // Off and on again keeps 5000; on and off twice ends stopped and "OFF".
    for (const char* label : {"OFF", "ON", "OFF", "ON", "OFF"}) {
        ASSERT_TRUE(h.Click("AutomaticFsDetection"));
        EXPECT_EQ(h.Text("AutoDetectStatusLabel"), label);
        EXPECT_EQ(timer.isActive(), QString(label) == "ON");
        EXPECT_EQ(timer.interval(), 5000);
    }
}

TEST(FormatPanel, PauseAndResumeFollowTheDetectionSwitch) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    auto& timer = h.Get<QTimer>("FsPollTimer");
    h.Main().ResumeFsPolling();
    EXPECT_FALSE(timer.isActive());   // detection off: resuming leaves it stopped
    ASSERT_TRUE(h.Click("AutomaticFsDetection"));
    h.Main().PauseFsPolling();
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(h.Main().FormatPanel().IsAutomaticFsDetection());
    // The current directory is moved away so that the check after resuming can show it was set
    // back to the program's directory.
    QDir::setCurrent(QDir::tempPath());
    h.Main().ResumeFsPolling();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(QDir::currentPath(), h.Dir());
    EXPECT_EQ(h.Text("AutoDetectStatusLabel"), "ON");
}

TEST(FormatPanel, ToggleFsShowsItsPairsOnlyWhileTheBusIsInError) {
    {
        // The block destroys this harness before the next one is built, so the second walk starts
        // after three clicks of the first.
        TAppHarness h;
        ASSERT_TRUE(h.Start());
        BreakTheBus(h);
        // Each click steps to the next pair, so three clicks end on the third, which the panel
        // switch then displays without a read, as the bus is in error.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.Click("ToggleFsHiddenButton"));
        EXPECT_EQ(h.Text("LabelFsUnits"), "48k");   // nothing shown until the next refresh
        EXPECT_TRUE(h.Record().empty());
        ASSERT_TRUE(h.Click("VolumesuiButton"));
        EXPECT_EQ(h.Text("LabelFsUnits"), "44.1k");   // the third pair, (2,2)
        EXPECT_EQ(h.Text("LabelMclkUnits"), "192 * fs");
        EXPECT_TRUE(h.ReadList().empty());
    }
    // A second program in the same process starts its own walk, at (0,0);
    // with the bus ok the chip's value replaces the stored pair.
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("ToggleFsHiddenButton"));
    // The low two bits are masked off; the pair (0,0) leaves the upper six at zero.
    EXPECT_EQ(h.Image().GetBytes(0x00)[0] & 0xFC, 0x00);
    ASSERT_TRUE(h.Click("VolumesuiButton"));
    EXPECT_EQ(h.Text("LabelFsUnits"), "48k");
    EXPECT_EQ(h.Text("LabelMclkUnits"), "256 * fs");
}
