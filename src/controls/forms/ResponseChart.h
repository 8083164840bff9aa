// The magnitude-response chart of the channel-6 biquads: the chart itself,
// the arrows that move its gain axis, a frequency and level read-out under
// the mouse, and PNG and CSV export from its context menu.
#pragma once
#include <span>
#include <string>

#include <QColor>
#include <QWidget>

class IFileExistsPrompt;
class QAction;
class QCPGraph;
class QCPGraphData;
class QCPItemTracer;
class QCustomPlot;
class QLabel;
class QLineEdit;
class TUpDown;

class TResponseChart : public QWidget {
    Q_OBJECT
public:
    explicit TResponseChart(QWidget* parent = nullptr);

    // The curve replaces whatever the chart showed. Frequencies must ascend;
    // a NaN level is a gap in the curve. Pairs beyond the shorter span are
    // left out. Neither axis moves.
    void ShowLevels(std::span<const double> frequencies, std::span<const double> levels);
    // The frequency axis ends here from the next replot on (half the sample
    // rate); anything not above 1 Hz is ignored.
    void SetFrequencyMaximum(double hz);

    // More curves in the same axes, for windows that compare responses; each
    // shows under its name in the legend, which appears with the first one.
    QCPGraph* AddCurve(const QString& name, const QColor& colour, Qt::PenStyle style = Qt::SolidLine);
    // Replaces a curve's points (Series1's too) without redrawing; Replot
    // then draws every change at once. Empty spans hide the curve.
    void SetCurve(QCPGraph* curve, std::span<const double> frequencies, std::span<const double> levels);
    void Replot();

    // The arrows' handlers: the gain axis limit takes the arrow's position,
    // and nothing but the axis is redrawn.
    void MaxScaleUpDownClick();
    void MinScaleUpDownClick();

    // The chart as it is shown, as a PNG picture; the series as CSV rows
    // (WriteResponseCsv). Both go through the safe file writer and return
    // the system's reason when the file could not be written (the old file
    // then stays as it was); empty when it was saved.
    std::string SavePng(const QString& fileName, bool* declined = nullptr);
    std::string SaveCsv(const QString& fileName, bool* declined = nullptr) const;
    // Asks before a save replaces a file; null (the default): replace.
    void SetFilePrompt(IFileExistsPrompt* filePrompt) { prompt = filePrompt; }

    // The read-out for the mouse at pixel x of the chart; empty outside the
    // plot area.
    QString ReadoutAt(double pixelX) const;
    QSize sizeHint() const override { return {560, 260}; }

    QCustomPlot* EQChart;
    QCPGraph* Series1;
    TUpDown* MaxScaleUpDown;
    TUpDown* MinScaleUpDown;
    QLabel* ReadoutLabel;
    // Scratch edit for the coefficient conversions; never shown.
    QLineEdit* DummyEdit;
    QAction* SavePngAction;
    QAction* SaveCsvAction;

signals:
    // The outcome of an export, for the window's comment line.
    void Comment(const QString& text);

private:
    void BuildChart();
    void ShowContextMenu(const QPoint& position);
    void AskAndSave(bool png);
    // The point of the curve nearest on screen to pixel x; null outside the
    // plot area or with no curve.
    const QCPGraphData* NearestPoint(double pixelX) const;
    void TrackMouse(double pixelX);
    void HideTracker();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QCPItemTracer* tracer;
    IFileExistsPrompt* prompt = nullptr;
};
