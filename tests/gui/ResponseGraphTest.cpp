// The two graph buttons of the channel-6 panel: what they read, what they
// plot and say, and that they send nothing.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLineEdit>
#include <cmath>
#include <qcustomplot.h>

#include "AppHarness.h"

namespace {

// A started harness with the grid's cells at hand, on the channel-6 panel.
struct Graph {
    explicit Graph(THarnessOptions o = {}) : h(o) {
        EXPECT_TRUE(h.Start());
        EXPECT_TRUE(h.Click("EQsuiButton"));
        h.ClearRecord();
    }
    // Five rows b0..a2 of four two-digit cells each.
    void SetRows(const std::array<const char*, 5>& rows) {
        const char* names[5] = {"b1", "b2", "b3", "a1", "a2"};   // the b rows' digits are one off
        for (int r = 0; r < 5; ++r) {
            const QString row = QString::fromLatin1(rows[r]);
            for (int c = 0; c < 4; ++c)
                h.Get<QLineEdit>(QStringLiteral("BQ%1Edit%2").arg(names[r]).arg(3 - c)).setText(row.mid(c * 2, 2));
        }
    }
    QCPGraph& Series() { return *h.Get<QCustomPlot>("EQChart").graph(0); }
    double LevelAt(double hz) { return Series().data()->findBegin(hz, false)->value; }
    TAppHarness h;
};

constexpr std::array<const char*, 5> kPassThrough = {"00800000", "00000000", "00000000", "00000000", "00000000"};
constexpr std::array<const char*, 5> kGainTwo = {"01000000", "00000000", "00000000", "00000000", "00000000"};

}   // namespace

TEST(ResponseGraph, SelectedBiquadAtTheChipsSampleRate) {
    THarnessOptions o;
    o.prepareBoard = [](TSimulatedBoard& b) { b.SetInputClock(44100, 256); };
    Graph g(o);
    g.SetRows(kPassThrough);
    ASSERT_TRUE(g.h.Click("EQBQGraphsuiButton"));
    EXPECT_EQ(g.Series().dataCount(), 22050);
    EXPECT_DOUBLE_EQ(g.h.Get<QCustomPlot>("EQChart").xAxis->range().upper, 22050);
    EXPECT_NEAR(g.LevelAt(1), 0.0, 1e-9);
    EXPECT_NEAR(g.LevelAt(22050), 0.0, 1e-9);
    EXPECT_EQ(g.h.Text("HelpfulCommentsLabel"), "Initialized OK");
    EXPECT_EQ(g.h.ReadList(), std::vector<int>{0x00});   // the sample rate, read once
    EXPECT_TRUE(g.h.WriteList().empty());

    g.SetRows({"00800000", "00000000", "00000000", "00800000", "00000000"});   // a1 = 1.0: pole at z = 1
    ASSERT_TRUE(g.h.Click("EQBQGraphsuiButton"));
    EXPECT_EQ(g.h.Text("HelpfulCommentsLabel"), "Warning: Unstable BQ Filter");
    EXPECT_EQ(g.h.Get<QLineEdit>("DummyEdit").text(), "0.00000000");   // the last coefficient read (a2)
}

// The graph reads a cell as APPLY does: "é8" is 0x08, not 0x00.
TEST(ResponseGraph, ReadsTheCellsAsApplyDoes) {
    Graph g;
    g.SetRows(kPassThrough);
    g.h.Get<QLineEdit>("BQa2Edit2").setText(QString::fromUtf8("\u00e98"));
    ASSERT_TRUE(g.h.Click("EQBQGraphsuiButton"));
    EXPECT_EQ(g.h.Get<QLineEdit>("DummyEdit").text(), "0.06250000");   // a2 = 0x00080000
}

TEST(ResponseGraph, BothBiquadsInSeries) {
    Graph g;
    // BQ2 holds gain 2 in the chip's image; BQ1 stands in the grid unapplied.
    g.SetRows(kGainTwo);
    ASSERT_TRUE(g.h.Click("EQBQApplysuiButton"));
    EXPECT_TRUE(g.h.Click("EQEQRadioGroupItem1"));
    g.SetRows(kGainTwo);
    ASSERT_TRUE(g.h.Click("EQBQApplysuiButton"));
    EXPECT_TRUE(g.h.Click("EQEQRadioGroupItem0"));
    g.SetRows(kPassThrough);   // unapplied: used for BQ1 as the grid shows it
    g.h.ClearRecord();
    ASSERT_TRUE(g.h.Click("EQGraphsuiButton"));
    EXPECT_NEAR(g.LevelAt(1000), 6.0206, 1e-4);
    EXPECT_EQ(g.h.Text("HelpfulCommentsLabel"), "Initialized OK");
    EXPECT_TRUE(g.h.WriteList().empty());
    EXPECT_EQ(g.h.ReadList(), std::vector<int>{0x00});
    // BQ1 is selected again and reloaded from the image: the unapplied text is gone.
    EXPECT_TRUE(g.h.Get<QAbstractButton>("EQEQRadioGroupItem0").isChecked());
    EXPECT_EQ(g.h.Get<QLineEdit>("BQb1Edit3").text(), "01");

    // With BQ2 selected its unapplied text is lost: the grid is reloaded for it.
    EXPECT_TRUE(g.h.Click("EQEQRadioGroupItem1"));
    g.SetRows({"7f000000", "00000000", "00000000", "00000000", "00000000"});
    ASSERT_TRUE(g.h.Click("EQGraphsuiButton"));
    EXPECT_NEAR(g.LevelAt(1000), 12.0412, 1e-4);   // both at gain 2 from the image
    EXPECT_TRUE(g.h.Get<QAbstractButton>("EQEQRadioGroupItem0").isChecked());
}

TEST(ResponseGraph, NoReadWhileTheBusIsInError) {
    Graph g;
    g.h.Board().SetChipPowered(false);
    g.h.Image().SendRegister(0x07);   // the link notices and stops using the bus
    g.h.ClearRecord();
    ASSERT_TRUE(g.h.Click("EQBQGraphsuiButton"));
    EXPECT_TRUE(g.h.ReadList().empty());
    EXPECT_GT(g.Series().dataCount(), 0);
}
