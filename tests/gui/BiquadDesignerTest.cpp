// The biquad designer through the whole application: opened from the
// channel-6 panel and the Tools menu, its design put into the grid, onto the
// chip and into an EQ file that LOAD reads back.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "AppHarness.h"
#include "DesignerFixture.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/FormatPanel.h"

namespace {

// Drives the designer window of a running application and compares what it leaves behind in four
// places: the panel's grid, the register image, the recorded chip writes and a saved EQ file. The
// fixture swaps the message and error hooks before it starts a fresh harness and puts them back
// after the harness is gone. The tests open the window with the panel's button, set its controls
// by object name, and check results as strings of space-separated hex bytes. Tests that count
// writes clear the record just before the click in question, so earlier traffic cannot pass for
// its effect.
const char* const kCellNames[20] = {
    "BQb1Edit3", "BQb1Edit2", "BQb1Edit1", "BQb1Edit0", "BQb2Edit3", "BQb2Edit2", "BQb2Edit1",
    "BQb2Edit0", "BQb3Edit3", "BQb3Edit2", "BQb3Edit1", "BQb3Edit0", "BQa1Edit3", "BQa1Edit2",
    "BQa1Edit1", "BQa1Edit0", "BQa2Edit3", "BQa2Edit2", "BQa2Edit1", "BQa2Edit0",
};
// The shipped room correction's two biquads, as their designs give them.
const std::string kRoomQ1 = "00 7f f2 69 ff 00 37 9f 00 7f d7 1b 00 ff c8 61 ff 80 36 7c";
// Belongs to register 0x24. The save test enters the same twenty bytes as an array, so the two
// must be changed together.
const std::string kRoomQ2 = "00 80 0f bd ff 00 a7 03 00 7f 49 d9 00 ff 59 13 ff 80 a6 80";
const char* const kWindow = "BiquadDesignerForm";

class BiquadDesigner : public TDesignerTest {
protected:
    void SetUp() override {
        Keep(TBiquadDesignerForm::SaveNameAsker());
        TDesignerTest::SetUp();
    }
    TAppHarness& H() { return *harness; }

    TBiquadDesignerForm& Open() {
        EXPECT_TRUE(H().Click("EQDesignsuiButton"));
        return H().Get<TBiquadDesignerForm>(kWindow);
    }
    template <typename T = QWidget>
    T& Designer(const char* name) {
        return H().Get<T>(QString::fromLatin1(name), kWindow);
    }

    // The room correction's peaking cut, typed into the window.
    void DesignRoomPeak() {
        // The sample rate is not set here. The result equals kRoomQ1 at the 48 kHz the window
        // opens with, so a test that has changed the rate gets other words.
        Designer<QComboBox>("DesignTypeCombo").setCurrentIndex(0);   // Peaking
        Designer<QDoubleSpinBox>("DesignFrequencyEdit").setValue(45);
        Designer<QDoubleSpinBox>("DesignQEdit").setValue(5);
        Designer<QDoubleSpinBox>("DesignGainEdit").setValue(-6);
    }
    // Joins the cell texts as they are shown, without parsing them. The names run one ahead of the
    // coefficients: BQb1 holds b0, BQb2 holds b1 and BQb3 holds b2, with Edit3 as the most
    // significant byte.
    std::string Grid() const {
        std::string out;
        for (const char* name : kCellNames)
            out += (out.empty() ? "" : " ") + harness->Get<QLineEdit>(name).text().toStdString();
        return out;
    }
    // The length is fixed at 20, so this suits the biquad registers 0x23 and 0x24 and no shorter
    // register.
    std::string ImageHex(std::int32_t subAddress) {
        std::string out;
        const std::uint8_t* bytes = H().Image().GetBytes(subAddress);
        for (int k = 0; k < 20; ++k) out += (k ? " " : "") + TwoHex(bytes[k]);
        return out;
    }
    // Three characters are enough: two digits, since a byte never needs more, and the terminator.
    static std::string TwoHex(std::uint8_t b) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", b);
        return text;
    }
};

TEST_F(BiquadDesigner, OpensFromThePanelAndTheToolsMenuAsOneWindowAtTheChipRate) {
    TBiquadDesignerForm& form = Open();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.windowTitle(), "BiQuad Designer");
    EXPECT_EQ(Designer<QComboBox>("DesignRateCombo").currentData().toDouble(), 48000.0);   // the strip's 48k
    EXPECT_EQ(H().Text("DesignTargetLabel"), "Designing for BQ1 (0x23)");
    // Closing must leave the window object alive, because its address is compared and its
    // visibility read again below.
    form.close();
    ASSERT_TRUE(H().Click("SelectBiquadDesigner"));
    EXPECT_EQ(&H().Get<TBiquadDesignerForm>(kWindow), &form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(H().Get<QPushButton>("EQDesignsuiButton").text(), "Design...");
}

// Every change redesigns at once; a value the design refuses says why and
// leaves nothing to place.
TEST_F(BiquadDesigner, FollowsEveryValueAndShowsRefusals) {
    TBiquadDesignerForm& form = Open();
    DesignRoomPeak();
    EXPECT_EQ(H().Text("DesignWordb0"), "00 7f f2 69");
    EXPECT_EQ(form.Request().f0, 45.0);
    EXPECT_EQ(Designer<QSlider>("DesignFrequencySlider").value() > 0, true);

    // The slider moves the box and the design.
    QSlider& slider = Designer<QSlider>("DesignFrequencySlider");
    // The top of the slider is 1 Hz below half of 48000 Hz, hence 23999. The tolerance allows for
    // the slider's steps and the box's rounding.
    slider.setValue(slider.maximum());
    EXPECT_NEAR(Designer<QDoubleSpinBox>("DesignFrequencyEdit").value(), 23999.0, 0.05);
    // So close to half the rate, the rounded a1 and a2 put a pole on z = -1.
    EXPECT_FALSE(form.Result().ok());
    EXPECT_TRUE(H().Text("DesignReportLabel").contains("a pole on the unit circle at 24000 Hz"))
        << H().Text("DesignReportLabel").toStdString();
    // Ten slider steps lower the rounded poles are off the unit circle, so the same gain and Q
    // design again without any other change.
    slider.setValue(slider.maximum() - 10);
    EXPECT_TRUE(form.Result().ok());

    // 30 dB lies outside the -24 to +24 range, so the result turns bad and the placing button goes
    // grey.
    Designer<QDoubleSpinBox>("DesignGainEdit").setValue(30);
    EXPECT_FALSE(form.Result().ok());
    EXPECT_TRUE(H().Text("DesignReportLabel").startsWith("Not designed: The gain must lie between -24 and +24 dB"));
    EXPECT_FALSE(Designer<QPushButton>("DesignToGridButton").isEnabled());

    // 20 Hz, Q 10 at 192 kHz: the fraction bits run out.
    Designer<QDoubleSpinBox>("DesignGainEdit").setValue(6);
    Designer<QDoubleSpinBox>("DesignFrequencyEdit").setValue(20);
    Designer<QDoubleSpinBox>("DesignQEdit").setValue(10);
    // At 20 Hz and 192 kHz, w0 is 0.000654 and cos w0 falls short of 1 by 2.14e-7. One step of a
    // 5.23 word is 2^-23, or 1.19e-7, so that distance is less than two steps and rounding bends
    // the response.
    Designer<QComboBox>("DesignRateCombo").setCurrentIndex(Designer<QComboBox>("DesignRateCombo").findData(192000.0));
    EXPECT_TRUE(form.Report().warns);
    EXPECT_TRUE(H().Text("DesignReportLabel").contains("Warning: more than 0.1 dB off"));
    Designer<QComboBox>("DesignRateCombo").setCurrentIndex(Designer<QComboBox>("DesignRateCombo").findData(48000.0));
    Designer<QDoubleSpinBox>("DesignFrequencyEdit").setValue(1000);
    // The gain of 6 dB and the Q of 10 still stand; the lower rate and the higher frequency clear
    // the warning.
    EXPECT_FALSE(form.Report().warns);
}

// Words the chip cannot run are refused: the window says why, and neither
// To Grid button touches the grid or the chip. Words that only bend the
// response are placed, with the true largest difference reported.
TEST_F(BiquadDesigner, RefusedDesignLeavesTheGridAndTheChipAlone) {
    TBiquadDesignerForm& form = Open();
    const std::string before = Grid();
    QComboBox& rates = Designer<QComboBox>("DesignRateCombo");
    Designer<QComboBox>("DesignTypeCombo").setCurrentIndex(3);   // Low-pass
    rates.setCurrentIndex(rates.findData(192000.0));
    Designer<QDoubleSpinBox>("DesignFrequencyEdit").setValue(10);
    EXPECT_FALSE(form.Result().ok());
    EXPECT_TRUE(
        H().Text("DesignReportLabel").startsWith("Not designed: Rounded to 5.23 words, b0, b1 and b2 are all 0"));
    EXPECT_FALSE(Designer<QPushButton>("DesignToGridButton").isEnabled());
    EXPECT_FALSE(Designer<QPushButton>("DesignToGridApplyButton").isEnabled());
    H().ClearRecord();
    form.DesignToGridClick();
    form.DesignToGridApplyClick();
    EXPECT_EQ(Grid(), before);
    EXPECT_TRUE(H().Writes().empty());
    EXPECT_TRUE(H().Text("HelpfulCommentsLabel").startsWith("Nothing designed: Rounded to 5.23 words"));

    Designer<QComboBox>("DesignTypeCombo").setCurrentIndex(0);   // Peaking
    rates.setCurrentIndex(rates.findData(48000.0));
    Designer<QDoubleSpinBox>("DesignFrequencyEdit").setValue(34.5);
    Designer<QDoubleSpinBox>("DesignQEdit").setValue(30);
    Designer<QDoubleSpinBox>("DesignGainEdit").setValue(12);
    ASSERT_TRUE(form.Result().ok());
    const QString text = H().Text("DesignReportLabel");
    EXPECT_TRUE(text.contains("quantised against exact: 0.1037 dB at 34.754 Hz")) << text.toStdString();
    EXPECT_TRUE(text.contains("Warning: more than 0.1 dB off")) << text.toStdString();
    ASSERT_TRUE(H().Click("DesignToGridButton"));
    EXPECT_NE(Grid(), before);
}

TEST_F(BiquadDesigner, ToGridFillsTheSelectedBiquadAndSendsNothing) {
    // The biquad selected in the panel is the design's target, so BQ2 is chosen before the window
    // opens.
    ASSERT_TRUE(H().Click("EQEQRadioGroupItem1"));
    Open();
    EXPECT_EQ(H().Text("DesignTargetLabel"), "Designing for BQ2 (0x24)");
    DesignRoomPeak();
    const std::string before = ImageHex(0x24);
    H().ClearRecord();
    ASSERT_TRUE(H().Click("DesignToGridButton"));
    EXPECT_EQ(Grid(), kRoomQ1);
    EXPECT_TRUE(H().Writes().empty());
    // The design is in the grid alone at this point; the image takes it when APPLY runs.
    EXPECT_EQ(ImageHex(0x24), before);
    // APPLY sends it as usual.
    ASSERT_TRUE(H().Click("EQBQApplysuiButton"));
    EXPECT_EQ(H().WriteList(), std::vector<std::string>{"24:" + kRoomQ1});
}

TEST_F(BiquadDesigner, ToGridAndApplyWritesTheRegisterOnce) {
    Open();
    DesignRoomPeak();
    H().ClearRecord();
    ASSERT_TRUE(H().Click("DesignToGridApplyButton"));
    // Comparing the complete list also catches a second write or a stray one to 0x24.
    EXPECT_EQ(H().WriteList(), std::vector<std::string>{"23:" + kRoomQ1});
    EXPECT_EQ(Grid(), kRoomQ1);

    // An LR4 crossover fills both biquads with its section: one write each.
    Designer<QComboBox>("DesignTypeCombo").setCurrentIndex(8);   // LR4 low-pass
    H().ClearRecord();
    ASSERT_TRUE(H().Click("DesignToGridApplyButton"));
    const std::vector<std::string> writes = H().WriteList();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].substr(0, 3), "23:");
    // The first three characters are the register and its colon, so the rest are the twenty data
    // bytes, which must be the same for both registers.
    EXPECT_EQ(writes[1], "24:" + writes[0].substr(3));
}

TEST_F(BiquadDesigner, SavedFileIsListedAndLoadGivesTheSameGrid) {
    Open();
    // BQ2 holds the room correction's shelf, BQ1 gets the designed peak.
    const std::uint8_t shelf[20] = {0x00, 0x80, 0x0f, 0xbd, 0xff, 0x00, 0xa7, 0x03, 0x00, 0x7f,
                                    0x49, 0xd9, 0x00, 0xff, 0x59, 0x13, 0xff, 0x80, 0xa6, 0x80};
    H().Image().SetBytes(0x24, shelf, 20);
    DesignRoomPeak();
    QString suggested;
    TBiquadDesignerForm::SaveNameAsker() = [&](QWidget*, const QString& s) {
        suggested = s;
        return H().Dir() + QStringLiteral("/mode45");
    };
    ASSERT_TRUE(H().Click("DesignSaveButton"));
    EXPECT_EQ(suggested, H().Dir() + "/DESIGN.EQ2740");
    EXPECT_EQ(H().Text("HelpfulCommentsLabel"), "Saved " + H().Dir() + "/mode45.EQ2740");

    // A place that cannot be written names the system's reason.
    TBiquadDesignerForm::SaveNameAsker() = [&](QWidget*, const QString&) {
        return H().Dir() + "/mode45.EQ2740/inside";
    };
    ASSERT_TRUE(H().Click("DesignSaveButton"));
    EXPECT_EQ(H().Text("HelpfulCommentsLabel"),
              "ERROR: Writing File '" + H().Dir() + "/mode45.EQ2740/inside.EQ2740': Not a directory");

    QFile file(H().Dir() + "/mode45.EQ2740");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(text.contains("/ BQ1: peaking, Fs 48000 Hz, f0 45 Hz, Q 5, gain -6 dB\n"));
    EXPECT_TRUE(text.contains("/ BQ2: as the register image holds it\n"));
    EXPECT_TRUE(text.contains(QString::fromStdString("Q1 " + kRoomQ1 + "\n")));
    EXPECT_TRUE(text.contains(QString::fromStdString("Q2 " + kRoomQ2 + "\n")));

    QComboBox& files = H().Get<QComboBox>("EQFileLoadComboBox");
    EXPECT_GE(files.findText("MODE45.EQ2740"), 0);
    EXPECT_EQ(files.currentText(), "MODE45.EQ2740");

    // LOAD of it puts both biquads into the image and shows BQ1 as designed.
    H().Image().SetBytes(0x24, std::array<std::uint8_t, 20>{}.data(), 20);
    H().ClearRecord();
    ASSERT_TRUE(H().Click("EQFileLoadsuiButton"));
    EXPECT_EQ(Grid(), kRoomQ1);
    EXPECT_EQ(ImageHex(0x23), kRoomQ1);
    EXPECT_EQ(ImageHex(0x24), kRoomQ2);
    EXPECT_TRUE(H().Writes().empty());
}

}   // namespace

// A failed read of 0x00 is never shown as a rate: the strip says "?" until a
// read succeeds, and the designer follows the rate shown until the user picks one.
TEST_F(BiquadDesigner, RateFollowsTheStripAndNeverAFailedRead) {
    TBiquadDesignerForm& designer = Open();
    auto& rate = Designer<QComboBox>("DesignRateCombo");
    const auto poll = [&] { H().Main().FormatPanel().FsPollTimerTimer(); };
    const auto report = [&] { return Designer<QLabel>("DesignReportLabel").text().toStdString(); };
    EXPECT_EQ(rate.currentData().toDouble(), 48000.0);

    H().Board().SetChipPowered(false);
    poll();
    EXPECT_EQ(H().Text("LabelFsUnits"), "?");
    EXPECT_EQ(H().Text("LabelMclkUnits"), "?");
    EXPECT_EQ(H().Image().GetBytes(0x00)[0] & 0xE0, 3 << 5);   // the zeros of the failed read never stored
    EXPECT_EQ(rate.currentData().toDouble(), 48000.0);
    EXPECT_NE(report().find("rate is unknown"), std::string::npos) << report();

    H().Board().SetChipPowered(true);
    H().Board().SetInputClock(96000, 256);
    poll();
    EXPECT_EQ(H().Text("LabelFsUnits"), "?");   // the bus stays in error until RESET
    ASSERT_TRUE(H().Click("RESETsuiButton"));
    EXPECT_EQ(H().Text("LabelFsUnits"), "96k");
    EXPECT_EQ(H().Text("LabelMclkUnits"), "256 * fs");
    EXPECT_EQ(rate.currentData().toDouble(), 96000.0);
    EXPECT_EQ(designer.Request().fs, 96000.0);
    EXPECT_EQ(report().find("Fs"), std::string::npos) << report();

    // Picked by the user: kept, and the report says it is not the chip's.
    rate.setCurrentIndex(rate.findData(44100.0));
    emit rate.activated(rate.currentIndex());
    H().Board().SetInputClock(48000, 256);
    poll();
    EXPECT_EQ(H().Text("LabelFsUnits"), "48k");
    EXPECT_EQ(rate.currentData().toDouble(), 44100.0);
    EXPECT_NE(report().find("Fs 44100 Hz is not the rate the chip last reported (48000 Hz)"), std::string::npos)
        << report();
}
