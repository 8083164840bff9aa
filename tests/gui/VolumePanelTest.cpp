// The volume strips and the master display on the simulated board: what each
// control shows and exactly what reaches the chip.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QSlider>
#include <QToolButton>
#include <functional>

#include "AppHarness.h"
#include "controls/forms/UpDown.h"

namespace {

using Writes = std::vector<std::string>;

// A harness started on a chip whose registers power up as given; the record
// is cleared after start-up.
struct Volumes {
    explicit Volumes(std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> powerUp = {{0x07, {0x30}}}) {
        THarnessOptions o;
        o.powerUp = std::move(powerUp);
        h = std::make_unique<TAppHarness>(o);
        EXPECT_TRUE(h->Start());
        h->ClearRecord();
    }
    QSlider& Bar(const char* name) { return h->Get<QSlider>(name); }
    TUpDown& UpDown(const char* name) { return h->Get<TUpDown>(name); }
    void Arrow(const char* upDown, bool up) {
        TUpDown& u = UpDown(upDown);
        (up ? u.UpButton() : u.DownButton())->click();
        TAppHarness::Pump();
    }
    std::unique_ptr<TAppHarness> h;
};

}   // namespace

TEST(VolumePanel, TrackBarTextsAndWrites) {
    Volumes v;
    const std::pair<int, const char*> cases[] = {{0, "24"},       {47, "0.5"},   {48, "0"},    {49, "-0.5"},
                                                 {253, "-102.5"}, {254, "-103"}, {300, "-103"}};
    int last = 48;
    for (auto [position, text] : cases) {
        SCOPED_TRACE(position);
        v.h->ClearRecord();
        v.Bar("Ch1VTrackBar").setValue(position);
        EXPECT_EQ(v.h->Text("Ch1VdBLabel"), text);
        const int code = std::min(position, 254);
        EXPECT_EQ(v.UpDown("Ch1UpDownVolume").Position(), code);
        char expected[8];
        std::snprintf(expected, sizeof expected, "08:%02x", code);
        EXPECT_EQ(v.h->WriteList(), code == last ? Writes{} : Writes{expected});
        last = code;
    }
    // The master also drives the bottom display and its up-down.
    v.h->ClearRecord();
    v.Bar("MasterVTrackBar").setValue(61);
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "-6.5");
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "-6.5");
    EXPECT_EQ(v.UpDown("MainMasterUpDown").Position(), 61);
    EXPECT_EQ(v.h->WriteList(), (Writes{"07:3d"}));
}

TEST(VolumePanel, ZeroButtonsAndStripArrows) {
    Volumes v;
    ASSERT_TRUE(v.h->Click("Ch2VZerosuiButton"));   // already at 48: sent once
    EXPECT_EQ(v.h->WriteList(), (Writes{"09:30"}));
    v.Bar("Ch2VTrackBar").setValue(100);
    v.h->ClearRecord();
    ASSERT_TRUE(v.h->Click("Ch2VZerosuiButton"));   // moved, then sent again by the zero handler
    EXPECT_EQ(v.h->WriteList(), (Writes{"09:30", "09:30"}));
    EXPECT_EQ(v.h->Text("Ch2VdBLabel"), "0");

    v.Bar("Ch3VTrackBar").setValue(0);
    v.h->ClearRecord();
    v.Arrow("Ch3UpDownVolume", true);   // already the loudest: nothing runs
    EXPECT_EQ(v.h->WriteList(), Writes{});
    v.Arrow("Ch3UpDownVolume", false);
    EXPECT_EQ(v.h->WriteList(), (Writes{"0a:01"}));
    EXPECT_EQ(v.Bar("Ch3VTrackBar").value(), 1);

    v.h->ClearRecord();
    v.Arrow("MasterUpDownVolume", true);   // 48 -> 47 through the track bar
    EXPECT_EQ(v.h->WriteList(), (Writes{"07:2f"}));
    EXPECT_EQ(v.UpDown("MainMasterUpDown").Position(), 47);
}

TEST(VolumePanel, MasterMuteBoxSetsTheSixChannelBitsOneByOne) {
    Volumes v({{0x07, {0x30}}, {0x06, {0xC0}}});
    ASSERT_TRUE(v.h->Click("MasterVMuteCheckBox"));
    EXPECT_EQ(v.h->WriteList(), (Writes{"06:c1", "06:c3", "06:c7", "06:cf", "06:df", "06:ff"}));
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "MUTE");
    EXPECT_EQ(v.h->Text("Ch4VdBLabel"), "MUTE");
    EXPECT_TRUE(v.h->Get<QCheckBox>("Ch6VMuteCheckBox").isChecked());
    v.h->ClearRecord();
    ASSERT_TRUE(v.h->Click("MasterVMuteCheckBox"));   // the master's own volume is sent back first
    EXPECT_EQ(v.h->WriteList(), (Writes{"07:30", "06:fe", "06:fc", "06:f8", "06:f0", "06:e0", "06:c0"}));

    v.Bar("Ch5VTrackBar").setValue(60);
    ASSERT_TRUE(v.h->Click("Ch5VMuteCheckBox"));
    EXPECT_EQ(v.h->Text("Ch5VdBLabel"), "MUTE");
    ASSERT_TRUE(v.h->Click("Ch5VMuteCheckBox"));
    EXPECT_EQ(v.h->Text("Ch5VdBLabel"), "-6");
}

TEST(VolumePanel, RefreshSetsMuteBoxesWithoutTransfers) {
    struct Case {
        std::uint8_t bits;
        std::array<bool, 7> boxes;
    };
    const Case cases[] = {{0x3F, {true, true, true, true, true, true, true}},
                          {0x1F, {false, true, true, true, true, true, false}},
                          {0x21, {false, true, false, false, false, false, true}}};
    const char* names[7] = {"MasterVMuteCheckBox", "Ch1VMuteCheckBox", "Ch2VMuteCheckBox", "Ch3VMuteCheckBox",
                            "Ch4VMuteCheckBox",    "Ch5VMuteCheckBox", "Ch6VMuteCheckBox"};
    Volumes v;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits));
        v.h->Image().SetBytes(0x06, &c.bits, 1);
        v.h->ClearRecord();
        v.h->Main().RefreshDisplay();
        EXPECT_EQ(v.h->WriteList(), Writes{});
        for (int i = 0; i < 7; ++i) EXPECT_EQ(v.h->Get<QCheckBox>(names[i]).isChecked(), c.boxes[i]) << names[i];
    }
}

TEST(VolumePanel, DisplayUpDownStepsSixDbAndClimbsPastTheEnd) {
    {
        Volumes v;   // master at 48, display up-down still at its design 73
        v.Arrow("MainMasterUpDown", true);
        EXPECT_EQ(v.Bar("MasterVTrackBar").value(), 61);
        EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "-6.5");
        EXPECT_EQ(v.h->WriteList(), (Writes{"07:3d"}));
    }
    {
        Volumes v;
        v.Arrow("MainMasterUpDown", false);
        EXPECT_EQ(v.Bar("MasterVTrackBar").value(), 85);
        EXPECT_EQ(v.h->Text("MasterVdBLabel"), "-18.5");
    }
    {
        Volumes v({{0x07, {0xFE}}});   // master already at 254
        TUpDown& display = v.UpDown("MainMasterUpDown");
        EXPECT_EQ(display.Position(), 254);
        for (int expected : {266, 278, 290}) {
            v.Arrow("MainMasterUpDown", false);
            EXPECT_EQ(display.Position(), expected);
        }
        while (display.Position() < 581) v.Arrow("MainMasterUpDown", false);
        v.Arrow("MainMasterUpDown", false);   // at the end: nothing runs
        EXPECT_EQ(display.Position(), 581);
        EXPECT_EQ(v.h->WriteList(), Writes{});
        while (display.Position() >= 254) v.Arrow("MainMasterUpDown", true);
        EXPECT_EQ(v.Bar("MasterVTrackBar").value(), display.Position());
        EXPECT_EQ(v.h->WriteList().size(), 1u);
    }
}

TEST(VolumePanel, StartupRefreshSendsOnlyWhatMoved) {
    THarnessOptions o;
    o.powerUp = {{0x07, {0x60}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.WriteList(), (std::vector<std::string>{"07:60"}));
    EXPECT_EQ(h.Text("LabelVolumeUnits"), "-24");
    h.ClearRecord();
    h.Main().RefreshDisplay();
    h.Main().RefreshDisplay();
    EXPECT_EQ(h.WriteList(), std::vector<std::string>{});
}

// A stored mute code stays in the chip: the refresh shows "MUTE" on a bar at
// 254 instead of sending 254 back.
TEST(VolumePanel, StoredMuteCodeIsShownNotOverwritten) {
    Volumes v({{0x07, {0xFF}}, {0x0A, {0xFF}}});
    // Start-up already moved both bars to 254 without a write.
    EXPECT_EQ(v.Bar("MasterVTrackBar").value(), 254);
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "MUTE");
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "MUTE");
    EXPECT_EQ(v.h->Text("Ch3VdBLabel"), "MUTE");
    EXPECT_EQ(v.UpDown("Ch3UpDownVolume").Position(), 254);

    ASSERT_TRUE(v.h->Click("Ch2VMutesuiButton"));   // channels send after the refresh
    EXPECT_EQ(v.h->WriteList(), (Writes{"09:ff"}));
    EXPECT_EQ(v.h->Text("Ch2VdBLabel"), "MUTE");
    EXPECT_EQ(v.Bar("Ch2VTrackBar").value(), 254);

    v.Bar("MasterVTrackBar").setValue(10);
    v.h->ClearRecord();
    ASSERT_TRUE(v.h->Click("MasterVMutesuiButton"));   // the master sends before it
    EXPECT_EQ(v.h->WriteList(), (Writes{"07:ff"}));
    EXPECT_EQ(v.h->Board().Register(0x07), std::vector<std::uint8_t>{0xFF});

    // The master bar already at 254: no handler runs, and the display still
    // says what the register holds, from the mute button and from a load alike.
    v.Bar("MasterVTrackBar").setValue(253);
    v.Bar("MasterVTrackBar").setValue(254);
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "-103");
    ASSERT_TRUE(v.h->Click("MasterVMutesuiButton"));
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "MUTE");
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "MUTE");
    v.Bar("MasterVTrackBar").setValue(253);
    v.Bar("MasterVTrackBar").setValue(254);
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "-103");
    const std::uint8_t mute = 0xFF;
    v.h->Image().SetBytes(0x07, &mute);
    v.h->Main().RefreshDisplay();
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "MUTE");
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "MUTE");

    // Back to 254 under the bar still at 254: "MUTE" goes, except where a
    // channel's mute box is ticked.
    const std::uint8_t lowest = 0xFE;
    ASSERT_TRUE(v.h->Click("Ch3VMuteCheckBox"));
    EXPECT_EQ(v.h->Text("Ch3VdBLabel"), "MUTE");
    for (std::int32_t reg : {0x07, 0x09, 0x0A}) v.h->Image().SetBytes(reg, &lowest);
    v.h->Main().RefreshDisplay();
    EXPECT_EQ(v.h->Text("LabelVolumeUnits"), "-103");
    EXPECT_EQ(v.h->Text("MasterVdBLabel"), "-103");
    EXPECT_EQ(v.h->Text("Ch2VdBLabel"), "-103");
    EXPECT_EQ(v.h->Text("Ch3VdBLabel"), "MUTE");
}

// The style sheet makes the style skip tick marks; the bars draw their own,
// one every 20 positions and one at the end: 14 rows on each side.
TEST(VolumePanel, TrackBarsDrawATickMarkEveryTwentyPositions) {
    Volumes v;
    QSlider& bar = v.Bar("Ch1VTrackBar");
    EXPECT_EQ(bar.tickInterval(), 20);
    const QImage image = bar.grab().toImage();
    const QColor tick(0x80, 0x90, 0xd0);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool marked = false;
        for (int x = 0; x < image.width(); ++x) marked = marked || QColor(image.pixel(x, y)) == tick;
        rows += marked;
    }
    EXPECT_EQ(rows, 14);
}

// A muted strip keeps "MUTE" while its level moves under it (bar, zero
// button, arrows, a refresh from a loaded file), and the chip stays muted.
TEST(VolumePanel, MuteLabelStaysWhileTheLevelMoves) {
    Volumes v;
    ASSERT_TRUE(v.h->Click("Ch3VMuteCheckBox"));
    const std::vector<std::pair<const char*, std::function<void()>>> moves = {
        {"bar", [&] { v.Bar("Ch3VTrackBar").setValue(80); }},
        {"zero button", [&] { v.h->Click("Ch3VZerosuiButton"); }},
        {"arrow", [&] { v.Arrow("Ch3UpDownVolume", false); }},
        {"refresh",
         [&] {
             const std::uint8_t code = 0x50;
             v.h->Image().SetBytes(0x0A, &code, 1);
             v.h->Main().RefreshDisplay();
         }},
    };
    for (const auto& [what, move] : moves) {
        SCOPED_TRACE(what);
        move();
        EXPECT_EQ(v.h->Text("Ch3VdBLabel"), "MUTE");
        EXPECT_EQ(v.h->Board().Register(0x06)[0] & 0x04, 0x04);
    }
    ASSERT_TRUE(v.h->Click("Ch3VMuteCheckBox"));
    EXPECT_EQ(v.h->Text("Ch3VdBLabel"), "-16");
}
