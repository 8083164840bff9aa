/*
 * Plots levels in dB against a logarithmic frequency axis, reads out the curve point nearest the
 * mouse, and exports the chart as PNG or its main series as CSV. Points enter through SetCurve,
 * which stores them without drawing; ShowLevels adds the Replot, and callers of SetCurve, AddCurve
 * or SetFrequencyMaximum must call it themselves. The read-out, the tracker and the CSV work from
 * Series1 alone, while other curves are only drawn. The constructor connects each handler after
 * the widgets it uses exist. ReadoutLabel serves both the mouse read-out and the outcome of an
 * export, so the next mouse move replaces that outcome.
 */
#include "controls/forms/ResponseChart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAction>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/UpDown.h"
#include "core/forms/FileDialogs.h"
#include "dsp/BiquadResponse.h"
#include "model/SafeFileWriter.h"

namespace {

const QColor kChartBackground(0x08, 0x08, 0x3a);
const QColor kPlotBackground(0x02, 0x02, 0x22);
const QColor kAxisText(0xe4, 0xe4, 0xf4);
const QColor kAxisLine(0x9a, 0x9a, 0xc8);
const QColor kGridLine(0x2a, 0x2a, 0x66);
const QColor kZeroLine(0x55, 0x55, 0x99);
const QColor kCurve(0xff, 0x00, 0x00);
const QColor kTracker(0xff, 0xff, 0xff);

// The axis limits the chart opens with. The arrows are not consulted for them: a gain limit takes
// an arrow's position only when that arrow is clicked.
constexpr double kDesignFrequencyMax = 24000.0;
constexpr double kDesignGainMin = -122.0;
constexpr double kDesignGainMax = 20.0;
// The two arrow ranges must not meet. The top limit is at least 0 and the bottom at most -1, so
// the gain axis spans at least 1 dB and cannot turn upside down.
constexpr int kMaxScaleMin = 0, kMaxScaleMax = 100, kMaxScalePosition = 20;
constexpr int kMinScaleMin = -130, kMinScaleMax = -1, kMinScalePosition = -120;

// Frequencies in Hz with "k" for thousands, as the axis labels show them.
QString FrequencyText(double hz) {
    // Six significant digits without trailing zeros: 12500 gives "12.5k", 20000 gives "20k" and
    // 500 stays "500".
    if (hz >= 1000.0) return QString::number(hz / 1000.0, 'g', 6) + QLatin1Char('k');
    return QString::number(hz, 'g', 6);
}

// Ticks at 1, 2 and 5 of every decade: a decade-only log axis leaves four
// labels across the audio band, too few to read a curve against.
class TFrequencyTicker : public QCPAxisTickerLog {
protected:
    // Works out whole decades around the range and leaves the trimming to the base ticker, which
    // drops ticks outside the axis. For 1 to 24000 Hz the decades run from 0 to 5, so the list
    // goes from 1 to 500000 and the last label kept is 20k. The suggested tick step is ignored.
    QVector<double> createTickVector(double, const QCPRange& range) override {
        QVector<double> ticks;
        // A logarithm needs a positive lower end. Written as negations, the tests also turn away
        // NaN limits, which would give no usable decade numbers.
        if (!(range.lower > 0.0) || !(range.upper > range.lower)) return ticks;
        const int first = static_cast<int>(std::floor(std::log10(range.lower)));
        const int last = static_cast<int>(std::ceil(std::log10(range.upper)));
        for (int decade = first; decade <= last; ++decade)
            for (double mantissa : {1.0, 2.0, 5.0}) ticks.append(mantissa * std::pow(10.0, decade));
        return ticks;
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return FrequencyText(tick); }
};

// The zero line is solid among dotted grid lines, so 0 dB stands out on the gain axis while it
// lies inside the range. The logarithmic frequency axis never reaches zero and shows none.
void StyleAxis(QCPAxis* axis, const QFont& labelFont, const QFont& tickFont) {
    axis->setBasePen(QPen(kAxisLine));
    axis->setTickPen(QPen(kAxisLine));
    axis->setSubTickPen(QPen(kAxisLine));
    axis->setLabelColor(kAxisText);
    axis->setTickLabelColor(kAxisText);
    axis->setLabelFont(labelFont);
    axis->setTickLabelFont(tickFont);
    axis->setLabelPadding(2);
    axis->grid()->setPen(QPen(kGridLine, 1, Qt::DotLine));
    axis->grid()->setZeroLinePen(QPen(kZeroLine, 1));
}

// The path in the platform's 8-bit file name encoding. AskAndSave turns the outcome text back with
// fromLocal8Bit, so the two conversions belong together.
std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}   // namespace

TResponseChart::TResponseChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ResponseChart"));
    // A plain child widget paints its palette's Window colour only with this set; without it the
    // strip around the arrows would show the parent's background.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(kit::kRgbNavy));
    colours.setColor(QPalette::WindowText, kAxisText);
    setPalette(colours);

    BuildChart();

    // The scratch edit sits behind the chart, out of sight.
    DummyEdit = new QLineEdit(this);
    DummyEdit->setObjectName(QStringLiteral("DummyEdit"));
    DummyEdit->hide();

    MaxScaleUpDown = new TUpDown(this);
    MaxScaleUpDown->setObjectName(QStringLiteral("MaxScaleUpDown"));
    MaxScaleUpDown->SetRange(kMaxScaleMin, kMaxScaleMax);
    MaxScaleUpDown->SetPosition(kMaxScalePosition);
    MinScaleUpDown = new TUpDown(this);
    MinScaleUpDown->setObjectName(QStringLiteral("MinScaleUpDown"));
    // The range has to come before the position: a new TUpDown runs from 0 to 100, and -120 lies
    // outside that.
    MinScaleUpDown->SetRange(kMinScaleMin, kMinScaleMax);
    MinScaleUpDown->SetPosition(kMinScalePosition);
    rules::OnUpDownClick(MaxScaleUpDown, this, [this] { MaxScaleUpDownClick(); });
    rules::OnUpDownClick(MinScaleUpDown, this, [this] { MinScaleUpDownClick(); });

    ReadoutLabel = new QLabel(this);
    ReadoutLabel->setObjectName(QStringLiteral("ReadoutLabel"));
    ReadoutLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The main window's style sheet colours labels by class.
    ReadoutLabel->setProperty("class", "comment");

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 0, 6, 2);
    controls->setSpacing(4);
    // The table copies the arrow pointers, so both TUpDown objects must exist by now.
    const struct {
        const char* caption;
        const char* name;
        TUpDown* upDown;
    } scales[] = {
        {"Max Y", "MaxScaleLabel", MaxScaleUpDown},
        {"Min Y", "MinScaleLabel", MinScaleUpDown},
    };
    for (const auto& scale : scales) {
        auto* label = new QLabel(QString::fromLatin1(scale.caption), this);
        label->setObjectName(QString::fromLatin1(scale.name));
        label->setProperty("class", "caption");
        scale.upDown->SetAccessibleName(QStringLiteral("Graph %1 dB").arg(QString::fromLatin1(scale.caption)));
        scale.upDown->setFixedSize(18, 24);
        controls->addWidget(label);
        controls->addWidget(scale.upDown);
        controls->addSpacing(10);
    }
    // The stretch takes the spare width, which keeps the arrows at the left and the read-out at
    // the right edge.
    controls->addStretch(1);
    controls->addWidget(ReadoutLabel);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(EQChart, 1);
    box->addLayout(controls);

    SavePngAction = new QAction(QStringLiteral("Save as PNG…"), this);
    SaveCsvAction = new QAction(QStringLiteral("Save as CSV…"), this);
    rules::OnTriggered(SavePngAction, this, [this] { AskAndSave(true); });
    rules::OnTriggered(SaveCsvAction, this, [this] { AskAndSave(false); });
    EQChart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EQChart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { rules::Guarded([&] { ShowContextMenu(at); }); });

    // The read-out follows a bare pointer, so moves must arrive with no button pressed.
    EQChart->setMouseTracking(true);
    // Installed after ReadoutLabel and the tracer are made, because the filter touches both.
    EQChart->installEventFilter(this);
    connect(EQChart, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { rules::Guarded([&] { TrackMouse(event->position().x()); }); });

    resize(560, 260);
}

void TResponseChart::BuildChart() {
    EQChart = new QCustomPlot(this);
    EQChart->setObjectName(QStringLiteral("EQChart"));
    // Axis numbers read the same whatever the user's locale.
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    EQChart->setLocale(numbers);
    EQChart->setBackground(QBrush(kChartBackground));
    EQChart->axisRect()->setBackground(QBrush(kPlotBackground));
    EQChart->legend->setVisible(false);

    QFont titleFont = font();
    titleFont.setPointSizeF(10);
    titleFont.setBold(true);
    QFont labelFont = font();
    labelFont.setPointSizeF(9);
    QFont tickFont = font();
    tickFont.setPointSizeF(8);

    // The new row pushes the plot area down to row 1 and leaves cell (0, 0) free for the title.
    EQChart->plotLayout()->insertRow(0);
    auto* title = new QCPTextElement(EQChart, QStringLiteral("Magnitude Response for BiQuads"), titleFont);
    title->setObjectName(QStringLiteral("EQChartTitle"));
    title->setTextColor(kAxisText);
    title->setMargins(QMargins(0, 4, 0, 0));
    EQChart->plotLayout()->addElement(0, 0, title);

    QCPAxis* x = EQChart->xAxis;
    // The scale type is set before the range, and the range starts at 1 because a logarithmic axis
    // cannot include 0.
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setTicker(QSharedPointer<QCPAxisTicker>(new TFrequencyTicker));
    x->setSubTicks(false);
    x->setLabel(QStringLiteral("Frequency (Hz)"));
    x->setRange(1.0, kDesignFrequencyMax);
    QCPAxis* y = EQChart->yAxis;
    y->setLabel(QStringLiteral("Gain (dB)"));
    y->setRange(kDesignGainMin, kDesignGainMax);
    StyleAxis(x, labelFont, tickFont);
    StyleAxis(y, labelFont, tickFont);

    Series1 = EQChart->addGraph();
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setName(QStringLiteral("Series1"));
    Series1->setPen(QPen(kCurve, 1.6));
    Series1->setLineStyle(QCPGraph::lsLine);
    Series1->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));

    // The tracker moves on a layer of its own, so following the mouse never
    // redraws the curve.
    QCPLayer* overlay = EQChart->layer(QStringLiteral("overlay"));
    overlay->setMode(QCPLayer::lmBuffered);
    tracer = new QCPItemTracer(EQChart);
    tracer->setLayer(overlay);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(7);
    tracer->setPen(QPen(kTracker, 1.2));
    tracer->setVisible(false);
}

void TResponseChart::ShowLevels(std::span<const double> frequencies, std::span<const double> levels) {
    SetCurve(Series1, frequencies, levels);
    Replot();
}

// The plot owns the returned curve; callers keep the pointer only to hand it to SetCurve. Nothing
// is drawn until the next Replot.
QCPGraph* TResponseChart::AddCurve(const QString& name, const QColor& colour, Qt::PenStyle style) {
    QCPGraph* curve = EQChart->addGraph();
    curve->setName(name);
    curve->setPen(QPen(colour, 1.4, style));
    curve->setLineStyle(QCPGraph::lsLine);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    QCPLegend* legend = EQChart->legend;
    // The legend is styled once, when the first extra curve arrives. Until then it stays hidden,
    // as Series1 alone needs no key.
    if (!legend->visible()) {
        legend->setVisible(true);
        legend->setBrush(QBrush(kPlotBackground));
        legend->setBorderPen(QPen(kGridLine));
        legend->setTextColor(kAxisText);
        QFont small = font();
        small.setPointSizeF(8);
        legend->setFont(small);
        legend->setRowSpacing(0);
        // Element 0 of the inset layout is the legend, which QCustomPlot places there itself, by
        // default in the top right corner.
        EQChart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignLeft);
    }
    return curve;
}

void TResponseChart::SetCurve(QCPGraph* curve, std::span<const double> frequencies, std::span<const double> levels) {
    // Five frequencies with four levels give four points; if either span is empty, the count is 0
    // and the curve is hidden below.
    const std::size_t count = std::min(frequencies.size(), levels.size());
    const auto end = static_cast<std::ptrdiff_t>(count);
    QVector<double> keys(frequencies.begin(), frequencies.begin() + end);
    QVector<double> values(levels.begin(), levels.begin() + end);
    // The last argument says that the keys already ascend, so QCustomPlot does not sort them.
    // NearestPoint searches by halving and depends on that order.
    curve->setData(keys, values, true);
    curve->setVisible(count > 0);
    // Adding a curve that the legend already lists changes nothing, so repeated updates do not
    // produce double entries.
    if (count > 0)
        curve->addToLegend();
    else
        curve->removeFromLegend();
    // The tracker may mark a point that is now gone. It is hidden here and comes back with the
    // next mouse move over the curve.
    if (curve == Series1) tracer->setVisible(false);
}

void TResponseChart::Replot() { EQChart->replot(); }

void TResponseChart::SetFrequencyMaximum(double hz) {
    // The axis starts at 1 Hz, so a higher end keeps the range from being empty or reversed. NaN
    // fails the comparison too and leaves the axis alone.
    if (hz > 1.0) EQChart->xAxis->setRangeUpper(hz);
}

void TResponseChart::MaxScaleUpDownClick() {
    EQChart->yAxis->setRangeUpper(MaxScaleUpDown->Position());
    EQChart->replot();
}

void TResponseChart::MinScaleUpDownClick() {
    EQChart->yAxis->setRangeLower(MinScaleUpDown->Position());
    EQChart->replot();
}

// Encodes the picture in memory first, so a drawing or encoding failure returns before any file is
// touched. In that case declined is left as the caller set it, which is why it should start out
// false.
std::string TResponseChart::SavePng(const QString& fileName, bool* declined) {
    // The picture takes in every visible layer, so a tracker left on would end up in it.
    HideTracker();
    const QPixmap picture = EQChart->toPixmap(EQChart->width(), EQChart->height());
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return "the picture could not be drawn";
    return SaveWithPrompt(
        prompt, LocalPath(fileName), [&png](std::ostream& out) { out.write(png.constData(), png.size()); }, declined);
}

// Writes all points of Series1, including those beyond the current axis limits; curves made by
// AddCurve are not exported.
std::string TResponseChart::SaveCsv(const QString& fileName, bool* declined) const {
    std::vector<double> frequencies, levels;
    frequencies.reserve(Series1->data()->size());
    levels.reserve(Series1->data()->size());
    for (const QCPGraphData& point : *Series1->data()) {
        frequencies.push_back(point.key);
        levels.push_back(point.value);
    }
    return SaveWithPrompt(
        prompt, LocalPath(fileName), [&](std::ostream& out) { WriteResponseCsv(out, frequencies, levels); }, declined);
}

// Finds the first point at or above the mouse's frequency, then compares it with the one before.
// The pointer leads into the curve's own data, so it must not be kept across a SetCurve on
// Series1.
const QCPGraphData* TResponseChart::NearestPoint(double pixelX) const {
    const QCPAxisRect* plotArea = EQChart->axisRect();
    const QSharedPointer<QCPGraphDataContainer> data = Series1->data();
    if (pixelX < plotArea->left() || pixelX > plotArea->right() || data->isEmpty()) return nullptr;
    const QCPAxis* x = EQChart->xAxis;
    auto nearest = data->findBegin(x->pixelToCoord(pixelX), false);
    // Right of the last point the search returns the end, which must not be read. The step back is
    // valid because empty data has already returned.
    if (nearest == data->constEnd()) --nearest;
    if (nearest != data->constBegin()) {
        const auto below = nearest - 1;
        // Distances are taken in pixels because the axis is logarithmic. Between points at 100 and
        // 200 Hz, a mouse at 145 Hz picks 200: it is closer on screen, though 100 is closer in Hz.
        // A tie goes to the lower point.
        if (std::abs(x->coordToPixel(below->key) - pixelX) <= std::abs(x->coordToPixel(nearest->key) - pixelX))
            nearest = below;
    }
    return &*nearest;
}

// Shows the frequency of the nearest point, not of the mouse, so the numbers belong to real data.
// A point at 1000 Hz with -3.014 dB reads "1000 Hz   -3.01 dB"; a level of -0.003 reads "0.00"
// without a minus sign.
QString TResponseChart::ReadoutAt(double pixelX) const {
    const QCPAxisRect* plotArea = EQChart->axisRect();
    // NearestPoint returns null both outside the plot area and without data. Testing the area
    // first leaves only the second meaning for the null below.
    if (pixelX < plotArea->left() || pixelX > plotArea->right()) return {};
    const QCPGraphData* point = NearestPoint(pixelX);
    if (point == nullptr)
        return FrequencyText(std::round(EQChart->xAxis->pixelToCoord(pixelX))) + QStringLiteral(" Hz");
    const QString frequency = QString::number(point->key, 'g', 10) + QStringLiteral(" Hz   ");
    if (std::isnan(point->value)) return frequency + QStringLiteral("no level");
    // Adding 0.0 turns a level rounded to -0 into 0.
    const double hundredths = std::round(point->value * 100.0) / 100.0 + 0.0;
    return frequency + QString::number(hundredths, 'f', 2) + QStringLiteral(" dB");
}

// Over a NaN level the text still gives the frequency, but the tracker is hidden, since a gap has
// no height to place it at.
void TResponseChart::TrackMouse(double pixelX) {
    ReadoutLabel->setText(ReadoutAt(pixelX));
    const QCPGraphData* point = NearestPoint(pixelX);
    const bool onCurve = point != nullptr && !std::isnan(point->value);
    if (onCurve) tracer->position->setCoords(point->key, point->value);
    // The layer is redrawn while the tracker shows, and once more to erase it. Moves with no
    // tracker before or after cost no drawing.
    if (onCurve || tracer->visible()) {
        tracer->setVisible(onCurve);
        tracer->layer()->replot();
    }
}

void TResponseChart::HideTracker() {
    if (!tracer->visible()) return;
    tracer->setVisible(false);
    tracer->layer()->replot();
}

bool TResponseChart::eventFilter(QObject* watched, QEvent* event) {
    // No more mouse moves arrive once the pointer has left, so the last read-out and tracker would
    // otherwise stay. The event is passed on, and the chart still handles it itself.
    if (watched == EQChart && event->type() == QEvent::Leave) {
        ReadoutLabel->clear();
        HideTracker();
    }
    return QWidget::eventFilter(watched, event);
}

// The menu lives only for this call, while its actions belong to the chart and are reused each
// time. The position comes in EQChart's coordinates, so EQChart has to do the mapping.
void TResponseChart::ShowContextMenu(const QPoint& position) {
    HideTracker();
    QMenu menu(this);
    menu.addAction(SavePngAction);
    menu.addAction(SaveCsvAction);
    menu.exec(EQChart->mapToGlobal(position));
}

void TResponseChart::AskAndSave(bool png) {
    const QString fileName = png ? AskSaveFileName(this, QStringLiteral("SavePngDialog"), QStringLiteral("Save as PNG"),
                                                   QStringLiteral("PNG pictures (*.png)"), QStringLiteral("png"),
                                                   QStringLiteral("Response.png"))
                                 : AskSaveFileName(this, QStringLiteral("SaveCsvDialog"), QStringLiteral("Save as CSV"),
                                                   QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"),
                                                   QStringLiteral("Response.csv"));
    // An empty name or a declined replacement ends quietly: the label keeps its text and no
    // Comment is emitted.
    if (fileName.isEmpty()) return;
    bool declined = false;
    const std::string failure = png ? SavePng(fileName, &declined) : SaveCsv(fileName, &declined);
    if (declined) return;
    // An empty failure string means the file was saved, so success and failure share this one path
    // to the label and the signal.
    const QString text = QString::fromLocal8Bit(SaveOutcomeText(LocalPath(fileName), failure));
    ReadoutLabel->setText(text);
    emit Comment(text);
}
