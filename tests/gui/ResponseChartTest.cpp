/*
 * Drives the response chart widget through its public members: the curve it shows, the two gain
 * limits, the CSV and PNG export and the mouse readout. The fixture computes the levels of one
 * simple filter on a frequency grid, hands both to the chart and keeps them as members, so a test
 * can turn a level into a gap and show them again. Expected numbers follow from that filter and
 * from the grid's 1 Hz steps, in which index i holds i + 1 Hz. Saved files go to a temporary
 * folder that lives for one test.
 */
#include "controls/forms/ResponseChart.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "controls/forms/UpDown.h"
#include "dsp/BiquadResponse.h"

namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ResponseChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs side by side out of each other's folder, and removing the
        // folder first clears what an aborted run left.
        dir = fs::temp_directory_path() / ("tessavo-chart-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        chart.resize(560, 260);
    }
    void TearDown() override { fs::remove_all(dir); }

    // b0 = b1 = 0.5: 0 dB at 1 Hz falling to a zero at Nyquist.
    void ShowAverager(double fs) {
        // The average of two neighbouring samples has the magnitude cos(pi * f / fs), so at fs/4
        // it is cos(45 degrees) = 0.7071, or -3.01 dB. Inside this method fs is the sample rate
        // and hides the namespace alias.
        const TBiquad averager{0.5, 0.5, 0.0, 0.0, 0.0};
        const int n = GridPointCount(fs);
        frequencies = FrequencyGrid(n);
        levels = ResponseLevels(std::span(&averager, 1), n, fs);
        chart.SetFrequencyMaximum(fs / 2);
        chart.ShowLevels(frequencies, levels);
    }

    QCPRange XRange() const { return chart.EQChart->xAxis->range(); }
    QCPRange YRange() const { return chart.EQChart->yAxis->range(); }

    fs::path dir;
    TResponseChart chart;
    std::vector<double> frequencies, levels;
};

TEST_F(ResponseChartTest, Design) {
    QCustomPlot* plot = chart.findChild<QCustomPlot*>("EQChart");
    ASSERT_EQ(plot, chart.EQChart);
    auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Magnitude Response for BiQuads");
    EXPECT_FALSE(plot->legend->visible());

    EXPECT_EQ(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(plot->xAxis->label(), "Frequency (Hz)");
    EXPECT_FALSE(plot->xAxis->subTicks());
    EXPECT_TRUE(plot->xAxis->tickLabels());
    // The range before any curve is shown. A logarithmic axis cannot start at 0, so it starts at 1
    // Hz.
    EXPECT_EQ(XRange(), QCPRange(1, 24000));
    EXPECT_EQ(plot->yAxis->label(), "Gain (dB)");
    EXPECT_EQ(YRange(), QCPRange(-122, 20));

    ASSERT_EQ(plot->graphCount(), 1);
    QCPGraph* series = plot->findChild<QCPGraph*>("Series1");
    ASSERT_EQ(series, chart.Series1);
    EXPECT_EQ(series->name(), "Series1");
    EXPECT_EQ(series->pen().color(), QColor(Qt::red));
    EXPECT_EQ(series->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_EQ(series->lineStyle(), QCPGraph::lsLine);

    const struct {
        const char* upDown;
        const char* label;
        const char* caption;
        int min, max, position;
    } scales[] = {
        {"MaxScaleUpDown", "MaxScaleLabel", "Max Y", 0, 100, 20},
        {"MinScaleUpDown", "MinScaleLabel", "Min Y", -130, -1, -120},
    };
    for (const auto& s : scales) {
        SCOPED_TRACE(s.upDown);
        auto* upDown = chart.findChild<TUpDown*>(s.upDown);
        ASSERT_NE(upDown, nullptr);
        EXPECT_EQ(upDown->Min(), s.min);
        EXPECT_EQ(upDown->Max(), s.max);
        EXPECT_EQ(upDown->Position(), s.position);
        auto* label = chart.findChild<QLabel*>(s.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), s.caption);
    }
    auto* dummy = chart.findChild<QLineEdit*>("DummyEdit");
    ASSERT_NE(dummy, nullptr);
    EXPECT_TRUE(dummy->isHidden());
    EXPECT_EQ(chart.SavePngAction->text(), "Save as PNG…");
    EXPECT_EQ(chart.SaveCsvAction->text(), "Save as CSV…");
}

TEST_F(ResponseChartTest, ShowsTheCurveWithoutMovingTheGainAxis) {
    ShowAverager(44100);
    ASSERT_EQ(chart.Series1->dataCount(), 22050);
    EXPECT_EQ(XRange(), QCPRange(1, 22050));
    EXPECT_EQ(YRange(), QCPRange(-122, 20));
    EXPECT_EQ(chart.Series1->data()->at(0)->key, 1.0);
    EXPECT_EQ(chart.Series1->data()->at(22049)->key, 22050.0);
    EXPECT_NEAR(chart.Series1->data()->at(11024)->value, -3.0103, 1e-3);   // fs/4

    // A second graph replaces the first; a maximum not above 1 Hz is ignored.
    ShowAverager(48000);
    EXPECT_EQ(chart.Series1->dataCount(), 24000);
    chart.SetFrequencyMaximum(0);
    EXPECT_EQ(XRange(), QCPRange(1, 24000));
}

TEST_F(ResponseChartTest, LevelsThatAreNotNumbersAreGapsNotFailures) {
    const TBiquad zero;   // the initial grid: no finite level anywhere
    const std::vector<double> grid = FrequencyGrid(24000);
    const std::vector<double> none = ResponseLevels(std::span(&zero, 1), 24000, 48000);
    chart.ShowLevels(grid, none);
    ASSERT_EQ(chart.Series1->dataCount(), 24000);
    // QCustomPlot breaks a line at NaN values, so missing levels reach the series as NaN and the
    // chart still has to render.
    EXPECT_TRUE(std::isnan(chart.Series1->data()->at(100)->value));
    EXPECT_FALSE(chart.EQChart->toPixmap(560, 230).isNull());

    // Gaps inside a curve, and spans of different lengths.
    const std::vector<double> keys = {1, 10, 100, 1000, 10000};
    // Six values for five keys: the surplus 99 is dropped and five points remain.
    const std::vector<double> values = {0, kNaN, -20, kNaN, -40, 99};
    chart.ShowLevels(keys, values);
    EXPECT_EQ(chart.Series1->dataCount(), 5);
    EXPECT_FALSE(chart.EQChart->toPixmap(560, 230).isNull());
}

TEST_F(ResponseChartTest, ArrowsMoveOnlyTheirGainLimit) {
    ShowAverager(48000);
    const double firstLevel = chart.Series1->data()->at(0)->value;

    chart.MaxScaleUpDown->UpButton()->click();
    EXPECT_EQ(YRange(), QCPRange(-122, 21));
    // The axis starts at -122 while Min Y stands at -120. The first press takes the position to
    // -121 and the axis follows the position, so the limit moves up by one here; the next press
    // brings it back to -122.
    chart.MinScaleUpDown->DownButton()->click();
    EXPECT_EQ(YRange(), QCPRange(-121, 21));
    chart.MinScaleUpDown->DownButton()->click();
    chart.MaxScaleUpDown->DownButton()->click();
    chart.MaxScaleUpDown->DownButton()->click();
    EXPECT_EQ(YRange(), QCPRange(-122, 19));

    // Past the end of its range an arrow leaves the limit at the range end.
    for (int i = 0; i < 90; ++i) chart.MaxScaleUpDown->UpButton()->click();
    // One press is one dB: from 19 the upper limit reaches 100 after 81 of its 90 presses, and
    // from -122 the lower reaches -130 after 8 of these 20.
    for (int i = 0; i < 20; ++i) chart.MinScaleUpDown->DownButton()->click();
    EXPECT_EQ(YRange(), QCPRange(-130, 100));

    EXPECT_EQ(XRange(), QCPRange(1, 24000));
    EXPECT_EQ(chart.Series1->dataCount(), 24000);
    EXPECT_EQ(chart.Series1->data()->at(0)->value, firstLevel);
}

// getline removes only the line feed, so a carriage return would stay in the text and fail the
// exact comparisons. A file that cannot be opened gives an empty list.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ResponseChartTest, CsvRowsAreTheSeries) {
    ShowAverager(32000);   // ends in a zero at Nyquist
    // A gap in the last point, 16000 Hz, makes the last row end after its comma.
    levels.back() = kNaN;
    chart.ShowLevels(frequencies, levels);
    const fs::path file = dir / "response.csv";
    // The save methods return the error text, which is empty on success.
    ASSERT_EQ(chart.SaveCsv(QString::fromStdString(file.string())), "");

    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 1 + frequencies.size());
    EXPECT_EQ(lines[0], "frequency_hz,level_db");
    EXPECT_EQ(lines.back(), "16000,");
    int index = 0;
    for (const QCPGraphData& point : *chart.Series1->data()) {
        const std::string& row = lines[++index];
        const auto comma = row.find(',');
        ASSERT_NE(comma, std::string::npos) << row;
        // Exact equality: the file must hold enough digits for each double to come back unchanged.
        ASSERT_EQ(std::stod(row.substr(0, comma)), point.key) << row;
        if (std::isnan(point.value)) {
            ASSERT_EQ(comma + 1, row.size()) << row;
        } else {
            ASSERT_EQ(std::stod(row.substr(comma + 1)), point.value) << row;
        }
    }
}

TEST_F(ResponseChartTest, PngIsTheChartAndFailuresKeepTheOldFile) {
    ShowAverager(48000);
    const fs::path png = dir / "response.png";
    ASSERT_EQ(chart.SavePng(QString::fromStdString(png.string())), "");
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(png.string()), "PNG"));
    // The picture has the size of the plot, not of the whole chart widget.
    EXPECT_EQ(picture.size(), chart.EQChart->size());

    const fs::path missing = dir / "no such folder" / "response.csv";
    EXPECT_EQ(chart.SaveCsv(QString::fromStdString(missing.string())), "No such file or directory");
    EXPECT_EQ(chart.SavePng(QString::fromStdString(missing.string())), "No such file or directory");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(ResponseChartTest, ReadoutFollowsTheMouse) {
    ShowAverager(48000);
    chart.show();
    // Pixel positions depend on the axis rectangle, which is laid out during a replot, so the
    // chart is shown and replotted before any are taken.
    chart.EQChart->replot();
    QCPAxis* x = chart.EQChart->xAxis;
    const double at12k = x->coordToPixel(12000);
    EXPECT_EQ(chart.ReadoutAt(at12k), "12000 Hz   -3.01 dB");
    EXPECT_EQ(chart.ReadoutAt(chart.EQChart->axisRect()->left() - 5), "");

    // The event is sent straight to the plot, so its first position is in the plot's own
    // coordinates.
    QMouseEvent move(QEvent::MouseMove, QPointF(x->coordToPixel(1000), chart.EQChart->height() / 2),
                     chart.EQChart->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart.EQChart, &move);
    // At 1000 Hz the level is 20 * log10(cos(pi / 48)), about -0.02 dB. Only the start of the text
    // is compared, which leaves the decimals open.
    EXPECT_TRUE(chart.ReadoutLabel->text().startsWith("1000 Hz   -0.")) << chart.ReadoutLabel->text().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart.EQChart, &leave);
    EXPECT_EQ(chart.ReadoutLabel->text(), "");

    // A gap reads as no level.
    levels[11999] = kNaN;
    // Index 11999 is 12000 Hz, the frequency at at12k, so the readout there must name the gap and
    // not print a number.
    chart.ShowLevels(frequencies, levels);
    EXPECT_EQ(chart.ReadoutAt(at12k), "12000 Hz   no level");
}

}   // namespace
