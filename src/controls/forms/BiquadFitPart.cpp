#include "controls/forms/BiquadFitPart.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>
#include <numeric>

#include "controls/EQUnit.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/ResponseChart.h"
#include "model/ConfigDataUnit.h"

namespace {

const QColor kMeasuredColour(0xff, 0x8a, 0x65);
const QColor kTargetColour(0xc0, 0xc0, 0xc0);
const QColor kPredictedColour(0xff, 0xff, 0xff);
const QColor kBiquadColours[2] = {QColor(0xd0, 0x9c, 0xff), QColor(0x9c, 0xc4, 0xff)};
const QString kDefaultFileName = QStringLiteral("ROOMFIT.EQ2740");
constexpr int kProgressSteps = 1000;

// Which biquads the combo's rows fit.
constexpr std::array<bool, 2> kFitted[] = {{true, true}, {true, false}, {false, true}};
constexpr const char* kFittedCaptions[] = {"Both", "BQ1 only", "BQ2 only"};

QString Hz(double value) { return QString::number(value, 'f', value < 100 ? 1 : 0); }

QString Describe(const TFittedBiquad& b) {
    switch (b.role) {
        case TFittedBiquad::TRole::Off: return QStringLiteral("off (pass-through)");
        case TFittedBiquad::TRole::Kept: return QStringLiteral("kept as the register image holds it");
        case TFittedBiquad::TRole::Designed: break;
    }
    const TDesignRequest& d = b.design;
    const QString shape = d.type == TBiquadType::Peaking ? QStringLiteral("Q %1").arg(d.q, 0, 'f', 2)
                                                         : QStringLiteral("S %1").arg(d.slope, 0, 'f', 2);
    return QStringLiteral("%1, f0 %2 Hz, %3, gain %4 dB")
        .arg(QString::fromLatin1(BiquadTypeCaption(d.type).data(), int(BiquadTypeCaption(d.type).size())), Hz(d.f0),
             shape)
        .arg(d.gainDb, 0, 'f', 2);
}

}   // namespace

std::function<QString(QWidget*, const QString&)>& TBiquadFitPart::OpenNameAsker() {
    static std::function<QString(QWidget*, const QString&)> asker = [](QWidget* parent, const QString& title) {
        return QFileDialog::getOpenFileName(
            parent, title, QString(), QStringLiteral("Measurement exports (*.txt *.csv *.frd *.dat);;All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    };
    return asker;
}

TBiquadFitPart::TBiquadFitPart(IPanelHost& h, TBiquadDesignerForm& d, TResponseChart& c, QWidget* parent)
    : QGroupBox(QStringLiteral("Fit to Measurement"), parent), host(h), designer(d), chart(c) {
    setObjectName(QStringLiteral("FitGroup"));
    setAccessibleName(title());
    BuildControls();
    measuredCurve = chart.AddCurve(QStringLiteral("Measurement (band mean at 0 dB)"), kMeasuredColour);
    targetCurve = chart.AddCurve(QStringLiteral("Target (at the measurement's level)"), kTargetColour, Qt::DashLine);
    predictedCurve = chart.AddCurve(QStringLiteral("Predicted with the fit's words (mean at 0 dB)"), kPredictedColour);
    for (std::size_t i = 0; i < 2; ++i)
        biquadCurves[i] = chart.AddCurve(QStringLiteral("Fitted BQ%1").arg(i + 1), kBiquadColours[i], Qt::DotLine);
    ClearCurves();
    UpdateButtons();
}

TBiquadFitPart::~TBiquadFitPart() {
    if (worker) {
        cancel = true;
        worker->wait();
        delete worker;
    }
}

void TBiquadFitPart::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    const auto named = [](auto* widget, const char* name, const QString& accessible) {
        kit::Named(widget, name);
        widget->setAccessibleName(accessible);
        return widget;
    };
    const auto button = [&](const char* name, const char* caption) {
        QPushButton* b = kit::MakeButton(this, name, QString::fromLatin1(caption), QRect(), "panel");
        b->setAccessibleName(QString::fromLatin1(caption).remove(QStringLiteral("...")));
        b->setMinimumHeight(26);
        return b;
    };

    openMeasurement = button("FitOpenMeasurementButton", "Open Measurement...");
    column->addWidget(openMeasurement);
    measurementLabel = named(new QLabel(QStringLiteral("No measurement"), this), "FitMeasurementLabel",
                             QStringLiteral("Measurement file"));
    measurementLabel->setWordWrap(true);
    column->addWidget(measurementLabel);

    auto* targetRow = new QHBoxLayout;
    targetFlat = named(new QRadioButton(QStringLiteral("Flat"), this), "FitTargetFlatRadio",
                       QStringLiteral("Flat target"));
    targetFile = named(new QRadioButton(QStringLiteral("File"), this), "FitTargetFileRadio",
                       QStringLiteral("Target from file"));
    targetFlat->setChecked(true);
    targetFile->setEnabled(false);
    auto* targetGroup = new QButtonGroup(this);
    targetGroup->addButton(targetFlat);
    targetGroup->addButton(targetFile);
    openTarget = button("FitOpenTargetButton", "Open Target...");
    auto* targetCaption = new QLabel(QStringLiteral("Target"), this);
    targetCaption->setProperty("class", "caption");
    targetRow->addWidget(targetCaption);
    targetRow->addWidget(targetFlat);
    targetRow->addWidget(targetFile);
    targetRow->addWidget(openTarget, 1);
    column->addLayout(targetRow);
    targetLabel = named(new QLabel(this), "FitTargetLabel", QStringLiteral("Target file"));
    targetLabel->setWordWrap(true);
    column->addWidget(targetLabel);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    struct Row {
        const char* caption;
        const char* name;
        double low, high, start;
        int decimals;
        QDoubleSpinBox** box;
    };
    const Row rows[] = {
        {"Band from (Hz)", "FitBandLowEdit", 1.0, 100000.0, kFitDefaultLowHz, 1, &lowBox},
        {"Band to (Hz)", "FitBandHighEdit", 1.0, 100000.0, kFitDefaultHighHz, 1, &highBox},
        {"Maximum boost (dB)", "FitMaxBoostEdit", 0.0, kFitBoostLimitDb, 0.0, 1, &boostBox},
    };
    int row = 0;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.caption), this);
        label->setProperty("class", "caption");
        form->addWidget(label, row, 0);
        auto* box = named(new QDoubleSpinBox(this), r.name, QString::fromLatin1(r.caption));
        box->setRange(r.low, r.high);
        box->setDecimals(r.decimals);
        box->setValue(r.start);
        label->setBuddy(box);
        form->addWidget(box, row++, 1);
        *r.box = box;
    }
    auto* fitCaption = new QLabel(QStringLiteral("Fit"), this);
    fitCaption->setProperty("class", "caption");
    form->addWidget(fitCaption, row, 0);
    biquadsCombo = named(new QComboBox(this), "FitBiquadsCombo", QStringLiteral("Biquads to fit"));
    for (const char* caption : kFittedCaptions) biquadsCombo->addItem(QString::fromLatin1(caption));
    biquadsCombo->setToolTip(
        QStringLiteral("A biquad not fitted is kept as the register image holds it "
                       "and counts in the fit."));
    fitCaption->setBuddy(biquadsCombo);
    form->addWidget(biquadsCombo, row, 1);
    column->addLayout(form);

    auto* run = new QHBoxLayout;
    fitButton = button("FitButton", "Fit");
    cancelButton = button("FitCancelButton", "Cancel");
    run->addWidget(fitButton);
    run->addWidget(cancelButton);
    column->addLayout(run);
    progress = named(new QProgressBar(this), "FitProgressBar", QStringLiteral("Fit progress"));
    progress->setRange(0, kProgressSteps);
    progress->setTextVisible(false);
    progress->setMaximumHeight(8);
    column->addWidget(progress);

    reportLabel = named(new QLabel(this), "FitReportLabel", QStringLiteral("Fit report"));
    reportLabel->setProperty("class", "designReport");
    reportLabel->setWordWrap(true);
    reportLabel->setMinimumWidth(280);
    reportLabel->setMinimumHeight(150);
    reportLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reportLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(reportLabel, 1);

    auto* actions = new QHBoxLayout;
    toGrid = button("FitToGridButton", "To Grid");
    toGridApply = button("FitToGridApplyButton", "To Grid and Apply");
    save = button("FitSaveButton", "Save EQ File...");
    for (QPushButton* b : {toGrid, toGridApply, save}) {
        // The design's buttons beside them carry the same captions.
        b->setAccessibleName(QStringLiteral("Fit ") + b->accessibleName());
        actions->addWidget(b);
    }
    column->addLayout(actions);
    toGrid->setToolTip(QStringLiteral("Fill the fitted biquads' registers in the image; APPLY sends them."));
    toGridApply->setToolTip(QStringLiteral("Fill the fitted biquads' registers and send each once."));

    struct Action {
        QPushButton* button;
        void (TBiquadFitPart::*handler)();
    };
    const Action handlers[] = {
        {openMeasurement, &TBiquadFitPart::FitOpenMeasurementClick},
        {openTarget, &TBiquadFitPart::FitOpenTargetClick},
        {fitButton, &TBiquadFitPart::FitClick},
        {cancelButton, &TBiquadFitPart::FitCancelClick},
        {toGrid, &TBiquadFitPart::FitToGridClick},
        {toGridApply, &TBiquadFitPart::FitToGridApplyClick},
        {save, &TBiquadFitPart::FitSaveClick},
    };
    for (const Action& a : handlers) {
        const auto handler = a.handler;
        rules::OnClick(a.button, this, [this, handler] { (this->*handler)(); });
    }
}

// ---------------------------------------------------------------- inputs

std::optional<TMeasurement> TBiquadFitPart::OpenResponse(const QString& title, QLabel* label) {
    const QString fileName = OpenNameAsker()(this, title);
    if (fileName.isEmpty()) return std::nullopt;
    const TMeasurementRead read = ReadMeasurementFile(QFile::encodeName(fileName).toStdString());
    if (!read.ok()) {
        // Said where the user is looking, and on the main window's line as before.
        const QString why = QStringLiteral("Could not read ") + QString::fromLocal8Bit(read.error.c_str());
        reportLabel->setProperty("warning", true);
        reportLabel->setText(why);
        host.SetComment(why);
        return std::nullopt;
    }
    const TMeasurement& m = read.measurement;
    label->setText(QStringLiteral("%1: %2 points, %3 to %4 Hz")
                       .arg(QFileInfo(fileName).fileName())
                       .arg(m.frequencies.size())
                       .arg(Hz(m.frequencies.front()), Hz(m.frequencies.back())));
    label->setToolTip(fileName);
    return m;
}

void TBiquadFitPart::FitOpenMeasurementClick() {
    if (auto m = OpenResponse(QStringLiteral("Open Measurement"), measurementLabel)) {
        measurement = std::move(m);
        measurementName = measurementLabel->toolTip();
        result.reset();
        ClearCurves();
        reportLabel->setText(QStringLiteral("Choose the band and press Fit."));
        UpdateButtons();
    }
}

void TBiquadFitPart::FitOpenTargetClick() {
    if (auto t = OpenResponse(QStringLiteral("Open Target"), targetLabel)) {
        target = std::move(t);
        targetFile->setEnabled(true);
        targetFile->setChecked(true);
    }
}

TFitRequest TBiquadFitPart::Request() const {
    TFitRequest request;
    if (measurement) request.measurement = *measurement;
    if (target && targetFile->isChecked()) request.target = target;
    request.fs = designer.Request().fs;
    request.lowHz = lowBox->value();
    request.highHz = highBox->value();
    request.maxBoostDb = boostBox->value();
    request.fitted = kFitted[std::max(0, biquadsCombo->currentIndex())];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t* bytes = host.Image().GetBytes(TEQ::BiquadSubAddress(int(i)));
        std::copy(bytes, bytes + TEQ::kBiquadBytes, request.kept[i].begin());
    }
    return request;
}

// ---------------------------------------------------------------- the fit

// The fit runs on a thread of its own with a copy of the request; progress
// and the result come back as queued calls, so the window never waits.
void TBiquadFitPart::FitClick() {
    if (worker) return;
    if (!measurement) {
        host.SetComment(QStringLiteral("Open a measurement first"));
        return;
    }
    const TFitRequest request = Request();
    if (const std::string why = CheckFitRequest(request); !why.empty()) {
        reportLabel->setProperty("warning", true);
        reportLabel->setText(QStringLiteral("Not fitted: ") + QString::fromStdString(why));
        style()->polish(reportLabel);
        return;
    }
    cancel = false;
    progress->setValue(0);
    worker = QThread::create([this, request] {
        TFitResult fitted = FitBiquads(request, [this](double fraction) {
            QMetaObject::invokeMethod(
                this, [this, fraction] { ShowProgress(fraction); }, Qt::QueuedConnection);
            return !cancel.load();
        });
        QMetaObject::invokeMethod(
            this, [this, fitted = std::move(fitted)]() mutable { FitFinished(std::move(fitted)); },
            Qt::QueuedConnection);
    });
    worker->start();
    reportLabel->setProperty("warning", false);
    reportLabel->setText(QStringLiteral("Fitting..."));
    style()->polish(reportLabel);
    UpdateButtons();
}

void TBiquadFitPart::FitCancelClick() { cancel = true; }

void TBiquadFitPart::ShowProgress(double fraction) {
    if (worker) progress->setValue(int(std::lround(fraction * kProgressSteps)));
}

void TBiquadFitPart::FitFinished(TFitResult fitted) {
    if (worker) {
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    progress->setValue(fitted.ok() ? kProgressSteps : 0);
    if (fitted.cancelled) {
        reportLabel->setText(QStringLiteral("Fit cancelled."));
        host.SetComment(QStringLiteral("Fit cancelled"));
    } else if (!fitted.ok()) {
        reportLabel->setProperty("warning", true);
        reportLabel->setText(QStringLiteral("Not fitted: ") + QString::fromStdString(fitted.refusal));
    } else {
        result = std::move(fitted);
        ShowResult();
    }
    style()->polish(reportLabel);
    UpdateButtons();
}

void TBiquadFitPart::UpdateButtons() {
    const bool running = worker != nullptr;
    const bool fitted = result.has_value() && !running;
    fitButton->setEnabled(!running && measurement.has_value());
    cancelButton->setEnabled(running);
    for (QWidget* w :
         std::initializer_list<QWidget*>{openMeasurement, openTarget, lowBox, highBox, boostBox, biquadsCombo})
        w->setEnabled(!running);
    for (QPushButton* b : {toGrid, toGridApply, save}) b->setEnabled(fitted);
}

// ---------------------------------------------------------------- showing

void TBiquadFitPart::ClearCurves() {
    for (QCPGraph* curve : {measuredCurve, targetCurve, predictedCurve, biquadCurves[0], biquadCurves[1]})
        chart.SetCurve(curve, {}, {});
    chart.Replot();
}

// Levels in dB are shown about the measurement's mean over the band: the
// chart's gain axis is the biquads', and the level does not count in a fit.
void TBiquadFitPart::ShowResult() {
    const TFitResult& r = *result;
    const TFitGrid& g = r.grid;
    const std::size_t n = g.frequencies.size();
    const auto mean = [n](const std::vector<double>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / double(n);
    };
    std::vector<double> measured(n), aligned(n), predicted(n);
    for (std::size_t k = 0; k < n; ++k) predicted[k] = g.measured[k] + r.eqAfter[k];
    const double measuredMean = mean(g.measured), targetMean = mean(g.target), predictedMean = mean(predicted);
    for (std::size_t k = 0; k < n; ++k) {
        measured[k] = g.measured[k] - measuredMean;
        aligned[k] = g.target[k] - targetMean;
        predicted[k] -= predictedMean;
    }
    chart.SetCurve(measuredCurve, g.frequencies, measured);
    chart.SetCurve(targetCurve, g.frequencies, aligned);
    chart.SetCurve(predictedCurve, g.frequencies, predicted);
    const double fs = designer.Request().fs;
    for (std::size_t i = 0; i < 2; ++i) {
        const TBiquad q = QuantisedBiquadOf(r.biquads[i].biquad.bytes);
        chart.SetCurve(biquadCurves[i], g.frequencies,
                       ResponseLevelsAt(std::span<const TBiquad>(&q, 1), fs, g.frequencies));
    }
    chart.Replot();

    QString text;
    for (std::size_t i = 0; i < 2; ++i) text += QStringLiteral("BQ%1: %2\n").arg(i + 1).arg(Describe(r.biquads[i]));
    text += QStringLiteral("Error (RMS about the mean) before %1 dB, after %2 dB\n")
                .arg(r.before.errorDb, 0, 'f', 2)
                .arg(r.after.errorDb, 0, 'f', 2);
    text += QStringLiteral("Largest deviation before %1 dB at %2 Hz, after %3 dB at %4 Hz\n")
                .arg(r.before.worstDb, 0, 'f', 2)
                .arg(Hz(r.before.worstHz))
                .arg(r.after.worstDb, 0, 'f', 2)
                .arg(Hz(r.after.worstHz));
    text += QStringLiteral(
                "Over %1 points, 1/48 octave apart, %2 to %3 Hz; \"before\" is with the fitted "
                "biquads off. The error is the RMS of measurement + EQ - target, its mean removed.")
                .arg(n)
                .arg(Hz(g.frequencies.front()), Hz(g.frequencies.back()));
    text += designer.RateNote();
    reportLabel->setProperty("warning", false);
    reportLabel->setText(text);
    host.SetPassingComment(QStringLiteral("Fitted: error %1 dB, was %2 dB")
                               .arg(r.after.errorDb, 0, 'f', 2)
                               .arg(r.before.errorDb, 0, 'f', 2));
}

// ---------------------------------------------------------------- actions

std::array<std::optional<TEqFileBiquad>, 2> TBiquadFitPart::Placement() const {
    std::array<std::optional<TEqFileBiquad>, 2> placement;
    if (!result) return placement;
    for (std::size_t i = 0; i < 2; ++i) {
        const TFittedBiquad& b = result->biquads[i];
        if (b.role == TFittedBiquad::TRole::Kept) continue;
        placement[i] = TEqFileBiquad{
            b.biquad.bytes,
            "fitted to " + QFileInfo(measurementName).fileName().toStdString() + ": " + b.Description()};
    }
    return placement;
}

void TBiquadFitPart::FitToGridClick() {
    if (result) designer.PlaceToGrid(Placement(), QStringLiteral("Fit"));
}

void TBiquadFitPart::FitToGridApplyClick() {
    if (result) designer.PlaceToGridApply(Placement(), QStringLiteral("Fit"));
}

void TBiquadFitPart::FitSaveClick() {
    if (result) designer.SavePlacement(Placement(), kDefaultFileName);
}
