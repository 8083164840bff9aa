// The multiplexer panel: every input and output button against the board's record, the
// headings, and what the display refresh shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QRadioButton>
#include <cstdio>
#include <functional>

#include "AppHarness.h"

namespace {

const std::pair<const char*, const char*> kSources[] = {
    {"SDIN1_Ch1", "SDIN1-L"}, {"SDIN1_Ch2", "SDIN1-R"}, {"SDIN2_Ch1", "SDIN2-L"}, {"SDIN2_Ch2", "SDIN2-R"},
    {"SDIN3_Ch1", "SDIN3-L"}, {"SDIN3_Ch2", "SDIN3-R"}, {"ZERO", "ZERO"},
};

QString InputButton(int channel, int source) {
    return QStringLiteral("InputMuxButton0x20Ch%1_%2").arg(channel).arg(kSources[source].first);
}
QString OutputButton(int output, int channel) {
    return QStringLiteral("OutputMuxButton0x25PWM%1_Ch%2").arg(output).arg(channel + 1);
}

std::string WriteOf(int sub, std::uint32_t word) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x %02x %02x %02x", sub, word >> 24, (word >> 16) & 0xFF,
                  (word >> 8) & 0xFF, word & 0xFF);
    return text;
}

// Channel or output n's field, as the chip's data sheet lays it out: n = 1 in bits 23..20.
std::uint32_t WithField(std::uint32_t word, int n, unsigned value) {
    const int shift = 4 * (6 - n);
    return (word & ~(0xFu << shift)) | (value << shift);
}

// Which of a channel's or output's buttons are checked, as their indices.
std::vector<int> Checked(TAppHarness& h, const std::function<QString(int)>& name, int count) {
    std::vector<int> on;
    for (int k = 0; k < count; ++k)
        if (h.Get<QAbstractButton>(name(k), "MainForm").isChecked()) on.push_back(k);
    return on;
}

struct FamilyCase {
    const char* what;
    int reg;
    std::uint32_t powerUp;
    int choices;
    std::function<QString(int, int)> button;
    std::function<QString(int)> caption;
};

}   // namespace

// Clicks every button of a family, each channel's in value order, so the first click of an
// input channel lands on its checked button; the top byte never changes.
TEST(MixerPanel, EveryButtonStoresAndSendsItsField) {
    const FamilyCase cases[] = {
        {"input", 0x20, 0xA5012345, 7, InputButton, [](int v) { return QString(kSources[v].second); }},
        {"output", 0x25, 0x5A324510, 6, OutputButton, [](int c) { return QStringLiteral("Ch%1").arg(c + 1); }},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.what);
        THarnessOptions o;
        const std::uint32_t w = c.powerUp;
        o.powerUp = {{std::uint8_t(c.reg),
                      {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)}}};
        TAppHarness h(o);
        ASSERT_TRUE(h.Start());
        h.ClearRecord();
        std::uint32_t word = c.powerUp;
        std::vector<std::string> expected;
        for (int n = 1; n <= 6; ++n)
            for (int v = 0; v < c.choices; ++v) {
                const QString name = c.button(n, v);
                SCOPED_TRACE(name.toStdString());
                auto& b = h.Get<QRadioButton>(name, "MainForm");
                EXPECT_EQ(b.text(), c.caption(v));
                ASSERT_TRUE(h.Click(name));
                EXPECT_EQ(Checked(
                              h, [&](int k) { return c.button(n, k); }, c.choices),
                          std::vector<int>{v});
                word = WithField(word, n, unsigned(v));
                expected.push_back(WriteOf(c.reg, word));
            }
        EXPECT_EQ(h.WriteList(), expected);
        EXPECT_TRUE(h.ReadList().empty());
        const std::uint8_t* image = h.Image().GetBytes(c.reg);
        EXPECT_EQ(h.Board().Register(std::uint8_t(c.reg)), std::vector<std::uint8_t>(image, image + 4));
    }
}

TEST(MixerPanel, AlreadyCheckedButtonSendsTheUnchangedValue) {
    TAppHarness h;   // the chip starts with 0x20 at 00 01 23 45
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    ASSERT_TRUE(h.Get<QAbstractButton>("InputMuxButton0x20Ch3_SDIN2_Ch1", "MainForm").isChecked());
    ASSERT_TRUE(h.Click("InputMuxButton0x20Ch3_SDIN2_Ch1"));
    ASSERT_TRUE(h.Click("InputMuxButton0x20Ch3_ZERO"));
    EXPECT_EQ(h.WriteList(), (std::vector<std::string>{"20:00 01 23 45", "20:00 01 63 45"}));
}

TEST(MixerPanel, GroupsPanelsAndHeadings) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Get<QGroupBox>("MixerInputGroupBox", "MainForm").title(), "INPUT MUX (0x20)");
    EXPECT_EQ(h.Get<QGroupBox>("MixerOutputGroupBox", "MainForm").title(), "OUTPUT PWM MUX (0x25)");
    struct Heading {
        const char* label;
        const char* caption;
        const char* panel;
    };
    const Heading headings[] = {
        {"Label1", "CH1 (LF)", "InputMux0x20Ch1"}, {"Label2", "CH2 (RF)", "InputMux0x20Ch2"},
        {"Label3", "CH3 (LS)", "InputMux0x20Ch3"}, {"Label5", "CH4 (RS)", "InputMux0x20Ch4"},
        {"Label4", "CH5 (C)", "InputMux0x20Ch5"},  {"Label6", "CH6 (Sub)", "InputMux0x20Ch6"},
        {"Label7", "PWM 1", "OutputMux0x25Ch1"},   {"Label10", "PWM 2", "OutputMux0x25Ch2"},
        {"Label8", "PWM 3", "OutputMux0x25Ch3"},   {"Label11", "PWM 4", "OutputMux0x25Ch4"},
        {"Label9", "PWM 5", "OutputMux0x25Ch5"},   {"Label12", "PWM 6", "OutputMux0x25Ch6"},
    };
    for (const Heading& x : headings) {
        auto& label = h.Get<QLabel>(x.label, "MainForm");
        EXPECT_EQ(label.text(), x.caption) << x.label;
        EXPECT_EQ(label.parentWidget()->objectName(), x.panel) << x.label;
        EXPECT_EQ(label.parentWidget()->parentWidget()->parentWidget()->objectName(), "PanelMixer");
    }
    // Every panel's buttons are its own: the family's names all sit in the right panel.
    for (int n = 1; n <= 6; ++n) {
        for (int v = 0; v < 7; ++v)
            EXPECT_EQ(h.Get<QWidget>(InputButton(n, v), "MainForm").parentWidget()->objectName(),
                      QStringLiteral("InputMux0x20Ch%1").arg(n));
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(h.Get<QWidget>(OutputButton(n, c), "MainForm").parentWidget()->objectName(),
                      QStringLiteral("OutputMux0x25Ch%1").arg(n));
    }
}

// A field without a button of its own shows its fallback; the register keeps its value until
// a button of that very field is clicked.
TEST(MixerPanel, RefreshShowsFallbacksWithoutChangingTheRegister) {
    THarnessOptions o;
    o.powerUp = {{0x20, {0x00, 0x01, 0x29, 0x45}}, {0x25, {0x00, 0x32, 0x75, 0x10}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    ASSERT_TRUE(h.Click("MixersuiButton"));
    EXPECT_TRUE(h.WriteList().empty());
    const std::vector<int> inputs = {0, 1, 2, 3, 4, 5}, outputs = {3, 2, 4, 5, 1, 0};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(Checked(
                      h, [n](int v) { return InputButton(n, v); }, 7),
                  std::vector<int>{inputs[n - 1]})
            << n;
        EXPECT_EQ(Checked(
                      h, [n](int c) { return OutputButton(n, c); }, 6),
                  std::vector<int>{outputs[n - 1]})
            << n;
    }
    EXPECT_EQ(h.Image().GetWord(0x20, 4), 0x00012945u);
    EXPECT_EQ(h.Image().GetWord(0x25, 4), 0x00327510u);

    ASSERT_TRUE(h.Click(InputButton(1, 1)));
    ASSERT_TRUE(h.Click(OutputButton(1, 0)));
    ASSERT_TRUE(h.Click(OutputButton(3, 4)));   // the fallback itself: now the field holds 4
    EXPECT_EQ(h.WriteList(), (std::vector<std::string>{"20:00 11 29 45", "25:00 02 75 10", "25:00 02 45 10"}));
}

// Set while the panel is hidden, then shown: the refresh only reads register 0x00 and sends
// nothing, and a second refresh changes nothing either.
TEST(MixerPanel, HiddenPanelFollowsTheChipAndShowingItSendsNothing) {
    THarnessOptions o;
    o.powerUp = {{0x20, {0x00, 0x66, 0x66, 0x66}}, {0x25, {0x00, 0x55, 0x55, 0x55}}};
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Get<QWidget>("PanelMixer", "MainForm").isHidden());
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(h.Get<QAbstractButton>(InputButton(n, 6), "MainForm").isChecked()) << n;
        EXPECT_TRUE(h.Get<QAbstractButton>(OutputButton(n, 5), "MainForm").isChecked()) << n;
    }
    h.ClearRecord();
    ASSERT_TRUE(h.Click("MixersuiButton"));
    EXPECT_TRUE(h.WriteList().empty());
    EXPECT_EQ(h.ReadList(), (std::vector<int>{0x00, 0x00}));   // the panel switch's and the refresh's
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(Checked(
                      h, [n](int v) { return InputButton(n, v); }, 7),
                  std::vector<int>{6})
            << n;
        EXPECT_EQ(Checked(
                      h, [n](int c) { return OutputButton(n, c); }, 6),
                  std::vector<int>{5})
            << n;
    }
}
