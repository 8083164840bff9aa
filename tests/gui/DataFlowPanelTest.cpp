// The data-flow panel: the routing bits of register 0x21 (with the D9,D8
// buttons on the channel-6 panel) and bit 4 of register 0x03.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "AppHarness.h"

namespace {

// In the order the refresh sets them.
const char* const kRouting[] = {
    "InputMuxButton0x21_D0",      "InputMuxButton0x21_D1",      "InputMuxButton0x21_D2",
    "InputMuxButton0x21_D3",      "InputMuxButton0x21_D4",      "InputMuxButton0x21_D9D8_01",
    "InputMuxButton0x21_D9D8_00", "InputMuxButton0x21_D9D8_10", "InputMuxButton0x21_D10_0",
    "InputMuxButton0x21_D11_0",   "InputMuxButton0x21_D12_0",   "InputMuxButton0x21_D10_1",
    "InputMuxButton0x21_D11_1",   "InputMuxButton0x21_D12_1",
};

std::string Shown(TAppHarness& h) {
    std::string s;
    for (const char* name : kRouting) s += h.Get<QAbstractButton>(name, "MainForm").isChecked() ? '1' : '0';
    return s;
}

}   // namespace

// Every 0x21 control in turn, from AB 00 E2 1F: boxes toggle, radios store their pair's bit,
// an already-checked radio sends the unchanged value, and bytes 1, 2 and bits 5..7 stay.
TEST(DataFlowPanel, EveryRoutingControlStoresAndSends) {
    THarnessOptions o;
    o.powerUp = {{0x21, {0xAB, 0x00, 0xE2, 0x1F}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(Shown(h), "11111001111000");
    h.ClearRecord();
    for (const char* name : kRouting) ASSERT_TRUE(h.Click(name)) << name;
    EXPECT_EQ(h.WriteList(),
              (std::vector<std::string>{"21:ab 00 e2 1e", "21:ab 00 e2 1c", "21:ab 00 e2 18", "21:ab 00 e2 10",
                                        "21:ab 00 e2 00", "21:ab 00 e1 00", "21:ab 00 e0 00", "21:ab 00 e2 00",
                                        "21:ab 00 e2 00", "21:ab 00 e2 00", "21:ab 00 e2 00", "21:ab 00 e6 00",
                                        "21:ab 00 ee 00", "21:ab 00 fe 00"}));
    EXPECT_TRUE(h.ReadList().empty());
    EXPECT_EQ(Shown(h), "00000001000111");
}

TEST(DataFlowPanel, D11ClickOnTheChipsValue) {
    THarnessOptions o;
    o.powerUp = {{0x21, {0xAB, 0x00, 0xE2, 0x1F}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    ASSERT_TRUE(h.Click("InputMuxButton0x21_D11_1"));
    ASSERT_TRUE(h.Click("BassMansuiButton"));   // the refresh shows what was stored
    EXPECT_EQ(h.WriteList(), std::vector<std::string>{"21:ab 00 ea 1f"});
    EXPECT_EQ(Shown(h), "11111001101010");
}

// The D9,D8 buttons store all eleven states: D0..D4 and d10..d12 as the data-flow panel shows
// them, not as the image holds them after a change that was not refreshed.
TEST(DataFlowPanel, D9D8ClickWritesTheDataFlowControlsToo) {
    TAppHarness h;   // the chip starts with 0x21 at zero
    ASSERT_TRUE(h.Start());
    auto& box = h.Get<QWidget>("InputMux0x21_D8D9", "MainForm");
    EXPECT_EQ(box.parentWidget()->objectName(), "PanelBiquad");
    EXPECT_EQ(box.geometry(), QRect(16, 32, 232, 60));
    const std::pair<const char*, const char*> labels[] = {
        {"Label14", "D9,D8"}, {"Label16", "0, 0"}, {"Label15", "0, 1"}, {"Label17", "1, 0"}};
    for (const auto& [name, text] : labels) {
        auto& l = h.Get<QLabel>(name, "MainForm");
        EXPECT_EQ(l.text(), text);
        EXPECT_EQ(l.parentWidget(), &box);
    }

    const std::uint8_t unseen[] = {0x00, 0x00, 0x1C, 0x1F};
    h.Image().SetBytes(0x21, unseen, 4);
    h.ClearRecord();
    ASSERT_TRUE(h.Click("EQsuiButton"));   // the refresh shows the image...
    h.Image().SetBytes(0x21, std::array<std::uint8_t, 4>{0xF0, 0x0F, 0xE0, 0x00}.data(), 4);   // ...not this
    ASSERT_TRUE(h.Click("InputMuxButton0x21_D9D8_01"));
    EXPECT_EQ(h.WriteList(), std::vector<std::string>{"21:f0 0f fd 1f"});
}

TEST(DataFlowPanel, D9D8At11ShowsOneZeroAndIsStoredAsIt) {
    THarnessOptions o;
    o.powerUp = {{0x21, {0x00, 0x00, 0x03, 0x00}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(Shown(h), "00000001111000");
    EXPECT_EQ(h.Image().GetWord(0x21, 4), 0x00000300u);   // shown, not stored
    h.ClearRecord();
    ASSERT_TRUE(h.Click("InputMuxButton0x21_D2"));
    EXPECT_EQ(h.WriteList(), std::vector<std::string>{"21:00 00 02 04"});
}

TEST(DataFlowPanel, DownMixBit) {
    THarnessOptions o;
    o.powerUp = {{0x03, {0xB0}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    auto& downMix = h.Get<QRadioButton>("SysControl1MuxButton0x03_D4_0", "MainForm");
    auto& sdin4 = h.Get<QRadioButton>("SysControl1MuxButton0x03_D4_1", "MainForm");
    EXPECT_EQ(downMix.text(), "DownMix(d4=0)");
    EXPECT_EQ(sdin4.text(), "SDIN4(d4=1)");
    EXPECT_TRUE(sdin4.isChecked());
    h.ClearRecord();
    for (const char* name :
         {"SysControl1MuxButton0x03_D4_0", "SysControl1MuxButton0x03_D4_0", "SysControl1MuxButton0x03_D4_1"})
        ASSERT_TRUE(h.Click(name));
    EXPECT_EQ(h.WriteList(), (std::vector<std::string>{"03:a0", "03:a0", "03:b0"}));
}

// The routing controls' captions, and every control of the two panels readable inside its
// container and the container inside its 984 x 384 panel.
TEST(DataFlowPanel, ControlsFitTheirPanels) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    const char* const captions[] = {"Ch1,D0", "Ch2,D1", "Ch3,D2", "Ch4,D3", "Ch5,D4", "",      "",
                                    "",       "d10=0",  "d11=0",  "d12=0",  "d10=1",  "d11=1", "d12=1"};
    for (std::size_t k = 0; k < std::size(kRouting); ++k)
        EXPECT_EQ(h.Get<QAbstractButton>(kRouting[k], "MainForm").text(), captions[k]) << kRouting[k];

    const std::pair<const char*, const char*> panels[] = {{"PanelMixer", "MixersuiButton"},
                                                          {"PanelBassManagement", "BassMansuiButton"}};
    h.Main().show();   // layouts place their widgets only in a shown window
    for (const auto& [panelName, navigation] : panels) {
        ASSERT_TRUE(h.Click(navigation));
        TAppHarness::Pump();   // lays the panel out
        auto& panel = h.Get<QWidget>(panelName, "MainForm");
        EXPECT_EQ(panel.size(), QSize(984, 384));
        for (QAbstractButton* b : panel.findChildren<QAbstractButton*>()) {
            SCOPED_TRACE(b->objectName().toStdString());
            if (qobject_cast<QPushButton*>(b))
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8);
            else
                EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->height(), b->fontMetrics().height());
            EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry()));
            EXPECT_TRUE(panel.rect().contains(QRect(b->mapTo(&panel, QPoint(0, 0)), b->size())));
        }
    }
}
