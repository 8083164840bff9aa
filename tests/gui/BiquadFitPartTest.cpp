// The designer's "Fit to Measurement" part through the whole application:
// a measurement opened, fitted on the worker thread while the window stays
// live, and the fitted registers (only those) sent by "To Grid and Apply".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <qcustomplot.h>

#include <qcustomplot.h>

#include "AppHarness.h"
#include "DesignerFixture.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/BiquadFitPart.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/ResponseChart.h"
#include "dsp/BiquadFit.h"

namespace {

// Runs the fitting part of the designer window from a measurement file to the chip writes. The
// fixture answers the open-file question with this path, starts the application and opens the
// designer, so each test begins with the window up and no measurement loaded. A fit starts on a
// click and ends later through the event loop, which is why tests wait on Running() before they
// read a result. The written registers are compared with the bytes of the fit result.
const QString kRoom = QStringLiteral(TESSAVO_DATA_DIR "/../docs/guide/room-mode-45hz.txt");
const char* const kWindow = "BiquadDesignerForm";

// The separating space goes in front of each byte but the first, so the buffer holds a space, two
// digits and the terminator.
std::string Hex(const std::array<std::uint8_t, 20>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%s%02x", out.empty() ? "" : " ", b);
        out += text;
    }
    return out;
}

class BiquadFitPart : public TDesignerTest {
protected:
    void SetUp() override {
        Keep(TBiquadFitPart::OpenNameAsker());
        TBiquadFitPart::OpenNameAsker() = [](QWidget*, const QString&) { return kRoom; };
        TDesignerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(harness->Click("EQDesignsuiButton"));
    }
    template <typename T = QWidget>
    T& Fit(const char* name) {
        return harness->Get<T>(QString::fromLatin1(name), kWindow);
    }
    TBiquadFitPart& Part() { return Fit<TBiquadFitPart>("FitGroup"); }
    // Presses Fit and lets the event loop run until the worker is done.
    void RunFit() {
        ASSERT_TRUE(harness->Click("FitButton"));
        EXPECT_TRUE(Part().Running());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Part().Running(); }, 120000));
    }
};

TEST_F(BiquadFitPart, FitsAndToGridAndApplySendsExactlyTheFittedRegisters) {
    EXPECT_FALSE(Fit<QPushButton>("FitButton").isEnabled());
    ASSERT_TRUE(harness->Click("FitOpenMeasurementButton"));
    EXPECT_EQ(harness->Text("FitMeasurementLabel"), "room-mode-45hz.txt: 169 points, 10.0 to 1280 Hz");
    EXPECT_FALSE(Fit<QPushButton>("FitToGridApplyButton").isEnabled());
    RunFit();

    const auto& result = Part().Result();
    ASSERT_TRUE(result && result->ok());
    // The same fit as the core makes of the same request.
    const TFitResult expected = FitBiquads(Part().Request());
    ASSERT_TRUE(expected.ok());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(result->biquads[i].biquad.bytes, expected.biquads[i].biquad.bytes);
    const QString report = harness->Text("FitReportLabel");
    std::string lines;
    for (const std::string& line : FitReportLines(Part().Request(), expected)) lines += line + '\n';
    EXPECT_TRUE(report.startsWith(QString::fromStdString(lines))) << report.toStdString();
    EXPECT_TRUE(report.contains("Largest deviation before 8.49 dB at 44.9 Hz")) << report.toStdString();
    // The level the fit used is shown where it can be set.
    EXPECT_NEAR(Fit<QDoubleSpinBox>("FitLevelEdit").value(), expected.grid.levelDb, 0.005);
    // The curves cover the audio range, not only the band.
    auto* chart = harness->Find<TResponseChart>("ResponseChart", kWindow);
    ASSERT_NE(chart, nullptr);
    QCustomPlot* plot = chart->EQChart;
    bool predictedPastTheBand = false;
    for (int g = 0; g < plot->graphCount(); ++g)
        if (plot->graph(g)->name().startsWith("Predicted") && !plot->graph(g)->data()->isEmpty())
            predictedPastTheBand = (plot->graph(g)->data()->constEnd() - 1)->key > 1000.0;
    EXPECT_TRUE(predictedPastTheBand);
    EXPECT_EQ(Fit<QProgressBar>("FitProgressBar").value(), Fit<QProgressBar>("FitProgressBar").maximum());

    // A graph of both biquads drawn before is drawn again from what was sent.
    ASSERT_TRUE(harness->Click("EQGraphsuiButton"));
    auto levelAt45 = [this] {
        return harness->Get<QCustomPlot>("EQChart", "MainForm").graph(0)->data()->findBegin(45, false)->value;
    };
    const double before = levelAt45();
    harness->ClearRecord();
    ASSERT_TRUE(harness->Click("FitToGridApplyButton"));
    EXPECT_EQ(harness->WriteList(), (std::vector<std::string>{"23:" + Hex(expected.biquads[0].biquad.bytes),
                                                              "24:" + Hex(expected.biquads[1].biquad.bytes)}));
    EXPECT_FALSE(before < -3.0);   // the power-up biquads pass nothing: a gap
    EXPECT_LT(levelAt45(), -3.0) << "the graph still shows the biquads before the fit";

    // BQ2 kept: only BQ1 is fitted and written; BQ2's register stays.
    const TDesignResult lowPass = DesignBiquad({TBiquadType::LowPass, 48000.0, 200.0, kDefaultQ});
    harness->Image().SetBytes(0x24, lowPass.biquads.at(0).bytes.data(), 20);
    Fit<QComboBox>("FitBiquadsCombo").setCurrentIndex(1);   // BQ1 only
    RunFit();
    ASSERT_TRUE(Part().Result() && Part().Result()->ok());
    EXPECT_EQ(Part().Result()->biquads[1].role, TFittedBiquad::TRole::Kept);
    harness->ClearRecord();
    ASSERT_TRUE(harness->Click("FitToGridApplyButton"));
    EXPECT_EQ(harness->WriteList(), std::vector<std::string>{"23:" + Hex(Part().Result()->biquads[0].biquad.bytes)});
}

// What the part hands to the fit: each biquad's own register from the image
// as the one kept, which of them are fitted, the band and the maximum boost
// as the boxes hold them.
TEST_F(BiquadFitPart, TheRequestCarriesTheKeptBiquadsAndTheBoxes) {
    const TDesignResult low = DesignBiquad({TBiquadType::LowPass, 48000.0, 200.0, kDefaultQ});
    const TDesignResult high = DesignBiquad({TBiquadType::HighPass, 48000.0, 30.0, kDefaultQ});
    harness->Image().SetBytes(0x23, low.biquads.at(0).bytes.data(), 20);
    harness->Image().SetBytes(0x24, high.biquads.at(0).bytes.data(), 20);
    Fit<QDoubleSpinBox>("FitMaxBoostEdit").setValue(4.5);
    Fit<QDoubleSpinBox>("FitBandLowEdit").setValue(31.5);
    Fit<QDoubleSpinBox>("FitBandHighEdit").setValue(180.0);
    const struct {
        int combo;
        std::array<bool, 2> fitted;
    } rows[] = {{0, {true, true}}, {1, {true, false}}, {2, {false, true}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.combo);
        Fit<QComboBox>("FitBiquadsCombo").setCurrentIndex(row.combo);
        const TFitRequest request = Part().Request();
        EXPECT_EQ(request.fitted, row.fitted);
        EXPECT_EQ(request.kept[0], low.biquads.at(0).bytes);
        EXPECT_EQ(request.kept[1], high.biquads.at(0).bytes);
        EXPECT_DOUBLE_EQ(request.maxBoostDb, 4.5);
        EXPECT_DOUBLE_EQ(request.lowHz, 31.5);
        EXPECT_DOUBLE_EQ(request.highHz, 180.0);
    }
}

TEST_F(BiquadFitPart, RefusalsAndCancelLeaveTheWindowUsable) {
    ASSERT_TRUE(harness->Click("FitOpenMeasurementButton"));
    Fit<QDoubleSpinBox>("FitBandLowEdit").setValue(5);
    ASSERT_TRUE(harness->Click("FitButton"));
    EXPECT_FALSE(Part().Running());
    EXPECT_TRUE(harness->Text("FitReportLabel").startsWith("Not fitted: The band 5 to 250 Hz must lie inside"));

    Fit<QDoubleSpinBox>("FitBandLowEdit").setValue(20);
    ASSERT_TRUE(harness->Click("FitButton"));
    EXPECT_TRUE(Fit<QPushButton>("FitCancelButton").isEnabled());
    EXPECT_FALSE(Fit<QPushButton>("FitButton").isEnabled());
    ASSERT_TRUE(harness->Click("FitCancelButton"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Part().Running(); }, 120000));
    EXPECT_EQ(harness->Text("FitReportLabel"), "Fit cancelled.");
    EXPECT_FALSE(Part().Result().has_value());
    EXPECT_TRUE(Fit<QPushButton>("FitButton").isEnabled());

    // A file the reader refuses keeps the measurement that was open.
    TBiquadFitPart::OpenNameAsker() = [](QWidget*, const QString&) { return QStringLiteral("/nonexistent/room.txt"); };
    ASSERT_TRUE(harness->Click("FitOpenMeasurementButton"));
    EXPECT_TRUE(harness->Text("FitMeasurementLabel").startsWith("room-mode-45hz.txt"));
    // The reason stands in the designer's own report, not only behind it.
    const QString report = harness->Text("FitReportLabel");
    EXPECT_TRUE(report.startsWith("Could not read ") && report.contains("/nonexistent/room.txt"))
        << report.toStdString();
}

// The level, the boost limits and the smoothing reach the request as the
// command line's options do.
TEST_F(BiquadFitPart, OptionsReachTheRequest) {
    TFitRequest request = Part().Request();
    EXPECT_FALSE(request.levelDb || request.filterBoostDb || request.noBoostBelowHz);
    EXPECT_EQ(request.smoothing.kind, TSmoothing::TKind::None);

    Fit<QDoubleSpinBox>("FitMaxBoostEdit").setValue(6);
    EXPECT_EQ(Fit<QDoubleSpinBox>("FitFilterBoostEdit").value(), 6.0);   // follows the maximum
    EXPECT_FALSE(Part().Request().filterBoostDb);
    Fit<QDoubleSpinBox>("FitFilterBoostEdit").setValue(3);
    Fit<QCheckBox>("FitLevelAutoCheck").setChecked(false);
    EXPECT_TRUE(Fit<QDoubleSpinBox>("FitLevelEdit").isEnabled());
    Fit<QDoubleSpinBox>("FitLevelEdit").setValue(72.5);
    Fit<QCheckBox>("FitNoBoostBelowAutoCheck").setChecked(false);
    Fit<QDoubleSpinBox>("FitNoBoostBelowEdit").setValue(0);
    EXPECT_EQ(Fit<QDoubleSpinBox>("FitNoBoostBelowEdit").text(), "Off");
    Fit<QComboBox>("FitSmoothingCombo").setCurrentText("Variable");
    request = Part().Request();
    EXPECT_EQ(request.maxBoostDb, 6.0);
    EXPECT_EQ(request.filterBoostDb, 3.0);
    EXPECT_EQ(request.levelDb, 72.5);
    EXPECT_EQ(request.noBoostBelowHz, 0.0);
    EXPECT_EQ(request.smoothing.kind, TSmoothing::TKind::Variable);
}

// Every control of the part can be found by tests and by a screen reader.
TEST_F(BiquadFitPart, EveryControlIsNamed) {
    for (QWidget* w : Part().findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) && w->objectName().isEmpty()) continue;   // captions
        if (w->objectName().startsWith("qt_")) continue;                       // Qt's own insides
        if (w->parentWidget() != &Part()) continue;
        EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

}   // namespace
