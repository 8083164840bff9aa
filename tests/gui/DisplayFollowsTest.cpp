// Every display follows the register image: the channel-6 grid and a drawn
// graph after the image changed under them, lines about a state that is
// gone, controls whose register the console changed, a rate kept over a
// link in error.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <qcustomplot.h>

#include "AnswerNextModal.h"
#include "AppHarness.h"

namespace {

class DisplayFollows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.Start()); }
    // Five rows b0..a2 of four two-digit cells each, BQ1 selected.
    void SetRows(const std::array<const char*, 5>& rows) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) Cell(r, c).setText(QString::fromLatin1(rows[std::size_t(r)]).mid(c * 2, 2));
    }
    QLineEdit& Cell(int row, int column) {
        const char* names[5] = {"b1", "b2", "b3", "a1", "a2"};
        return h.Get<QLineEdit>(QStringLiteral("BQ%1Edit%2").arg(QLatin1String(names[row])).arg(3 - column));
    }
    // The grid as text, b0's first cell first, and the image's BQ1 the same way.
    QString Grid() {
        QString text;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) text += Cell(r, c).text().toLower();
        return text;
    }
    QString ImageBq1() {
        QString text;
        const std::uint8_t* bytes = h.Image().GetBytes(0x23);
        for (int i = 0; i < 20; ++i) text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
        return text;
    }
    double LevelAt(double hz) { return h.Get<QCustomPlot>("EQChart").graph(0)->data()->findBegin(hz, false)->value; }
    TAppHarness h;
};

constexpr std::array<const char*, 5> kGainTwo = {"01000000", "00000000", "00000000", "00000000", "00000000"};
constexpr std::array<const char*, 5> kPassThrough = {"00800000", "00000000", "00000000", "00000000", "00000000"};

// The grid and an already drawn graph show the image after each action that
// changes it without the grid.
TEST_F(DisplayFollows, GridAndDrawnGraphAfterResetReinitUndoAndLoad) {
    struct Row {
        const char* action;
        const char* control;
        double levelAfter;   // at 1 kHz, dB
    };
    // clang-format off
    const Row rows[] = {
        {"RESET: the chip's power-up biquad",                 "RESETsuiButton",  0.0},
        {"REINIT: the image's biquad, not the grid's text",   "REINITsuiButton", 6.02},
        {"undo: back to before the apply",                    "EditUndo",        0.0},
        {"Load: the file's biquad",                           "ConfigFileL",     6.02},
    };
    // clang-format on
    ASSERT_TRUE(h.Click("EQsuiButton"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        SetRows(kPassThrough);
        ASSERT_TRUE(h.Click("EQBQApplysuiButton"));
        SetRows(kGainTwo);
        ASSERT_TRUE(h.Click("EQBQApplysuiButton"));   // gain 2 in image and chip
        ASSERT_TRUE(h.Click("EQBQGraphsuiButton"));
        ASSERT_NEAR(LevelAt(1000), 6.02, 0.01);
        if (std::string(row.control) == "REINITsuiButton") SetRows(kPassThrough);   // typed, not applied
        if (std::string(row.control) == "ConfigFileL") {
            // A file holding gain 2 over a pass-through image.
            SetRows(kPassThrough);
            ASSERT_TRUE(h.Click("EQBQApplysuiButton"));
            SetRows(kGainTwo);
            ASSERT_TRUE(h.Click("EQBQApplysuiButton"));
            h.Image().SaveConfigFileNoPrompt((h.Dir() + "/gain2.cfg").toStdString());
            SetRows(kPassThrough);
            ASSERT_TRUE(h.Click("EQBQApplysuiButton"));
            ASSERT_TRUE(h.Click("EQBQGraphsuiButton"));
            ASSERT_NEAR(LevelAt(1000), 0.0, 0.01);
        }
        TAnswerNextModal<QFileDialog> answer([this](QFileDialog& d) {
            if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
            d.selectFile(h.Dir() + "/gain2.cfg");
            static_cast<QDialog&>(d).accept();
        });
        ASSERT_TRUE(h.Click(row.control));
        EXPECT_EQ(Grid(), ImageBq1());
        EXPECT_NEAR(LevelAt(1000), row.levelAfter, 0.01);
    }
}

// "Sent: ..." does not outlive the state it describes.
TEST_F(DisplayFollows, ASentLineGoesWithALaterErrorResetOrUndo) {
    const QString sent = "Sent: the registers the chip missed are on it now";
    auto sendAfterAMiss = [this] {
        h.Board().SetChipPowered(false);
        h.Get<QSlider>("Ch1VTrackBar").setValue(h.Get<QSlider>("Ch1VTrackBar").value() + 3);
        h.Board().SetChipPowered(true);
        h.Main().RefreshStatusStrip();
        ASSERT_TRUE(h.Click("SendUnsentButton"));
    };
    struct Row {
        const char* what;
        std::function<void()> then;
    };
    const Row rows[] = {
        {"a later error",
         [this] {
             h.Board().SetChipPowered(false);
             h.Image().SendRegister(0x09);
             h.Board().SetChipPowered(true);
         }},
        {"RESET", [this] { ASSERT_TRUE(h.Click("RESETsuiButton")); }},
        {"undo", [this] { ASSERT_TRUE(h.Click("EditUndo")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (h.Text("LabelStatusUnits") != "OK") {
            ASSERT_TRUE(h.Click("RESETsuiButton"));
        }
        sendAfterAMiss();
        ASSERT_EQ(h.Text("HelpfulCommentsLabel"), sent);
        row.then();
        EXPECT_NE(h.Text("HelpfulCommentsLabel"), sent);
    }
}

// A console write leaves the panels as they were (a refresh may send) but
// marks the controls of its register until the next refresh.
TEST_F(DisplayFollows, AConsoleWriteMarksItsRegistersControlsUntilTheNextRefresh) {
    auto& master = h.Get<QSlider>("MasterVTrackBar");
    auto& other = h.Get<QSlider>("Ch1VTrackBar");
    const int before = master.value();
    h.Get<QLineEdit>("RegAddrEdit", "CommandLineForm").setText("07");
    h.Get<QRadioButton>("WriteRadioButton", "CommandLineForm").setChecked(true);
    h.Get<QLineEdit>("WriteDataWord0Byte1", "CommandLineForm").setText("20");
    ASSERT_TRUE(h.Click("GOBitBtn"));
    EXPECT_EQ(h.Image().GetBytes(0x07)[0], 0x20);
    EXPECT_EQ(master.value(), before);
    EXPECT_TRUE(master.property("stale").toBool());
    EXPECT_TRUE(master.toolTip().startsWith("Register 0x07 was changed from the console"))
        << master.toolTip().toStdString();
    EXPECT_FALSE(other.property("stale").toBool());

    ASSERT_TRUE(h.Click("VolumesuiButton"));   // a refresh
    EXPECT_NE(master.value(), before);
    EXPECT_FALSE(master.property("stale").toBool());
    EXPECT_TRUE(master.toolTip().isEmpty() || !master.toolTip().startsWith("Register 0x07"));
}

// The multiplexer columns are frames named after their register: a console
// write to 0x20 marks them, and nothing of another register.
TEST_F(DisplayFollows, AConsoleWriteMarksTheMultiplexerColumnsOfItsRegister) {
    h.Get<QLineEdit>("RegAddrEdit", "CommandLineForm").setText("20");
    h.Get<QRadioButton>("WriteRadioButton", "CommandLineForm").setChecked(true);
    h.Get<QLineEdit>("WriteDataWord0Byte1", "CommandLineForm").setText("01");
    ASSERT_TRUE(h.Click("GOBitBtn"));
    EXPECT_TRUE(h.Get<QWidget>("InputMux0x20Ch1").property("stale").toBool());
    EXPECT_FALSE(h.Get<QSlider>("MasterVTrackBar").property("stale").toBool());
}

// Fs and Mclk keep the last rate read while the link is in error, drawn as
// stale; "?" (a read that failed) is not marked.
TEST_F(DisplayFollows, ARateKeptOverALinkInErrorIsMarkedStale) {
    auto& fs = h.Get<QLabel>("LabelFsUnits");
    EXPECT_FALSE(fs.property("stale").toBool());
    h.Board().SetChipPowered(false);
    h.Image().SendRegister(0x09);   // the link in error; no read of the rate
    h.Main().RefreshStatusStrip();
    EXPECT_EQ(fs.text(), "48k");
    EXPECT_TRUE(fs.property("stale").toBool());
    EXPECT_TRUE(fs.toolTip().startsWith("The last rate read")) << fs.toolTip().toStdString();
    EXPECT_TRUE(h.Get<QLabel>("LabelMclkUnits").property("stale").toBool());

    ASSERT_TRUE(h.Click("RESETsuiButton"));   // chip still off: the read of 0x00 fails
    EXPECT_EQ(fs.text(), "?");
    EXPECT_FALSE(fs.property("stale").toBool());
    h.Board().SetChipPowered(true);
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_EQ(fs.text(), "48k");
    EXPECT_FALSE(fs.property("stale").toBool());
}

}   // namespace
