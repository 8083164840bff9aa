// One update of the biquad designer at 192 kHz, as a step of the frequency
// slider makes it: the design, the exact and the quantised response on the
// chart's log-spaced grid and the quantisation report (its largest
// difference refined between grid points), then the same with the window's
// chart replotted and painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRect>
#include <QWidget>

#include <qcustomplot.h>

#include "controls/EQUnit.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/ResponseChart.h"
#include "dsp/BiquadDesign.h"
#include "model/ConfigDataUnit.h"

namespace {

constexpr double kFs = 192000.0;

// The steps a slow drag makes: neighbouring frequencies, each one a new design.
double StepFrequency(int step) { return 20.0 + 0.5 * (step % 200); }

void BM_DesignerUpdate_Core(benchmark::State& state) {
    // Two points per pixel of a 1000-pixel-wide plot, as the window has it.
    const std::vector<double> frequencies = LogFrequencyGrid(kFs, 2000);
    int step = 0;
    for (auto _ : state) {
        const TDesignResult result = DesignBiquad({TBiquadType::Peaking, kFs, StepFrequency(step++), 10, 1, 6});
        const TBiquad exact[] = {result.biquads[0].ExactBiquad()};
        const TBiquad quantised[] = {result.biquads[0].QuantisedBiquad()};
        const std::vector<double> exactLevels = ResponseLevelsAt(exact, kFs, frequencies);
        const std::vector<double> quantisedLevels = ResponseLevelsAt(quantised, kFs, frequencies);
        benchmark::DoNotOptimize(ReportQuantisation(result.biquads, kFs, frequencies, exactLevels, quantisedLevels));
    }
}
BENCHMARK(BM_DesignerUpdate_Core)->Unit(benchmark::kMillisecond);

// Just enough of the main window for the panel and the designer.
class TBenchHost : public IPanelHost {
public:
    TBenchHost() { image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"); }
    TConfigDataUnit& Image() override { return image; }
    void RefreshDisplay() override {}
    void SetComment(const QString&) override {}
    void RefreshCommonDisplay() override {}
    bool IsBusOk() const override { return false; }
    TEQ& Eq() const override { return eq; }
    QString GetAppDirectory() const override { return QStringLiteral(TESSAVO_DATA_DIR); }

private:
    TConfigDataUnit image;
    mutable TEQ eq;
};

// The window as the user has it: shown, the chart painted at every replot.
void BM_DesignerUpdate_PaintedWindow(benchmark::State& state) {
    TBenchHost host;
    QWidget workArea;
    TBiquadPanel panel(host, &workArea, QRect(0, 0, 984, 384), [] {});
    TBiquadDesignerForm form(host, panel, nullptr);
    form.Open();
    auto* chart = form.findChild<TResponseChart*>();
    chart->EQChart->setPlottingHint(QCP::phImmediateRefresh, true);
    auto* rates = form.findChild<QComboBox*>(QStringLiteral("DesignRateCombo"));
    rates->setCurrentIndex(rates->findData(kFs));
    auto* q = form.findChild<QDoubleSpinBox*>(QStringLiteral("DesignQEdit"));
    q->setValue(10);
    auto* frequency = form.findChild<QDoubleSpinBox*>(QStringLiteral("DesignFrequencyEdit"));
    QApplication::processEvents();
    int step = 0;
    for (auto _ : state) frequency->setValue(StepFrequency(step++));   // redesigns and replots
}
BENCHMARK(BM_DesignerUpdate_PaintedWindow)->Unit(benchmark::kMillisecond);

}   // namespace
