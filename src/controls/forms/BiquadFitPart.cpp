/*
 * Lets the user fit the two biquads to a measured response and hand the outcome to the designer
 * form. The controls are gathered into one request, which a worker thread gets by value; progress
 * and the result come back as queued calls, so widgets, curves and the stored result are touched
 * on the window's thread alone. The worker pointer doubles as the "running" flag, and the atomic
 * cancel flag is how the window reaches into a run. The request is kept beside the run, so that
 * curves and report describe what was fitted and not what the controls say by then.
 */
#include "controls/forms/BiquadFitPart.h"

#include <QButtonGroup>
#include <QCheckBox>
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
// Indexed like biquadCurves: element 0 is BQ1, element 1 is BQ2.
const QColor kBiquadColours[2] = {QColor(0xd0, 0x9c, 0xff), QColor(0x9c, 0xc4, 0xff)};
const QString kDefaultFileName = QStringLiteral("ROOMFIT.EQ2740");
// The bar counts in whole steps while progress arrives as a fraction: 0.25 becomes 250.
constexpr int kProgressSteps = 1000;
// The chart's frequencies: the audio range, whatever the band.
constexpr double kChartLowHz = 10.0, kChartHighHz = 20000.0;
constexpr int kChartPoints = 600;

// The smoothing combo's rows, as the command line names them.
constexpr const char* kSmoothings[] = {"none", "1/48", "1/24", "1/12", "1/6", "1/3", "1/1", "var"};
// Same order as kSmoothings. Only the combo's row number is read back, so a row added to one table
// must go into the other at the same place.
constexpr const char* kSmoothingCaptions[] = {"None",       "1/48 octave", "1/24 octave", "1/12 octave",
                                              "1/6 octave", "1/3 octave",  "1 octave",    "Variable"};

// Which biquads the combo's rows fit.
constexpr std::array<bool, 2> kFitted[] = {{true, true}, {true, false}, {false, true}};
// Each caption must describe the pair at the same row of kFitted, because Request looks the pair
// up by row number.
constexpr const char* kFittedCaptions[] = {"Both", "BQ1 only", "BQ2 only"};

// One decimal below 100 Hz and none from there on: 31.5 gives "31.5", 1250.4 gives "1250".
QString Hz(double value) { return QString::number(value, 'f', value < 100 ? 1 : 0); }

}   // namespace

// The asker is a function-local static returned by reference, so assigning to the result replaces
// it for every later call. A dialog that is cancelled yields an empty string, which OpenResponse
// takes as "no file".
std::function<QString(QWidget*, const QString&)>& TBiquadFitPart::OpenNameAsker() {
    static std::function<QString(QWidget*, const QString&)> asker = [](QWidget* parent, const QString& title) {
        return QFileDialog::getOpenFileName(
            parent, title, QString(), QStringLiteral("Measurement exports (*.txt *.csv *.frd *.dat);;All files (*)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    };
    return asker;
}

// The order matters: UpdateButtons reads widgets that BuildControls makes, and ClearCurves goes
// through all the curves and the band mark, so both run last.
TBiquadFitPart::TBiquadFitPart(IPanelHost& h, TBiquadDesignerForm& d, TResponseChart& c, QWidget* parent)
    : QGroupBox(QStringLiteral("Fit to Measurement"), parent), host(h), designer(d), chart(c) {
    setObjectName(QStringLiteral("FitGroup"));
    setAccessibleName(title());
    BuildControls();
    measuredCurve = chart.AddCurve(QStringLiteral("Measurement (its level L at 0 dB)"), kMeasuredColour);
    targetCurve = chart.AddCurve(QStringLiteral("Target"), kTargetColour, Qt::DashLine);
    predictedCurve = chart.AddCurve(QStringLiteral("Predicted with the fit's words"), kPredictedColour);
    for (std::size_t i = 0; i < 2; ++i)
        biquadCurves[i] = chart.AddCurve(QStringLiteral("Fitted BQ%1").arg(i + 1), kBiquadColours[i], Qt::DotLine);
    // The fit's band, shaded across the whole height of the chart.
    bandMark = new QCPItemRect(chart.EQChart);
    // Only the vertical coordinate becomes a ratio of the axis rectangle, 0 at its top and 1 at
    // its bottom. The horizontal one stays in plot coordinates, so the band sits at its
    // frequencies whatever range the axes show.
    bandMark->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
    bandMark->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    bandMark->setPen(QPen(QColor(0xff, 0xff, 0xff, 0x50), 1, Qt::DashLine));
    bandMark->setBrush(QColor(0xff, 0xff, 0xff, 0x14));
    // The background layer is drawn before the grid and the graphs, so the shading does not cover
    // them.
    bandMark->setLayer(QStringLiteral("background"));
    ClearCurves();
    UpdateButtons();
}

// The worker's function uses this object, so the thread must have ended before the members go.
// Setting the flag makes the next progress callback return false, and wait() then lasts until
// FitBiquads returns. Calls still queued for this object are dropped by Qt when it is destroyed.
TBiquadFitPart::~TBiquadFitPart() {
    if (worker) {
        cancel = true;
        worker->wait();
        delete worker;
    }
}

// Fills in the widget pointers that the other methods use without a null check, then wires the
// clicks from one table at the end.
void TBiquadFitPart::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    // Generic, so that the widget comes back with its own type and can go straight into its
    // member.
    const auto named = [](auto* widget, const char* name, const QString& accessible) {
        kit::Named(widget, name);
        widget->setAccessibleName(accessible);
        return widget;
    };
    const auto button = [&](const char* name, const char* caption) {
        QPushButton* b = kit::MakeButton(this, name, QString::fromLatin1(caption), QRect(), "panel");
        // The dots are left out of the spoken name: "Open Target..." becomes "Open Target".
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
    // There is nothing to choose until FitOpenTargetClick has read a target and enables this
    // button.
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
    // One line of the settings grid. The last field points at the member that receives the new
    // spin box, so the table says both how a box looks and where it is kept.
    struct Row {
        const char* caption;
        const char* name;
        double low, high, start;
        int decimals;
        QDoubleSpinBox** box;
    };
    // A row's place here is its row in the grid. The two autoBox calls below rely on that: the
    // level is row 4 and the no-boost frequency row 5.
    const Row rows[] = {
        {"Band from (Hz)", "FitBandLowEdit", 1.0, 100000.0, kFitDefaultLowHz, 1, &lowBox},
        {"Band to (Hz)", "FitBandHighEdit", 1.0, 100000.0, kFitDefaultHighHz, 1, &highBox},
        {"Maximum boost (dB)", "FitMaxBoostEdit", 0.0, kFitBoostLimitDb, 0.0, 1, &boostBox},
        {"Filter boost (dB)", "FitFilterBoostEdit", 0.0, kFitBoostLimitDb, 0.0, 1, &filterBoostBox},
        {"Level (dB)", "FitLevelEdit", -200.0, 200.0, 0.0, 2, &levelBox},
        {"No boost below (Hz)", "FitNoBoostBelowEdit", 0.0, 100000.0, 0.0, 1, &noBoostBox},
    };
    int row = 0;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.caption), this);
        label->setProperty("class", "caption");
        form->addWidget(label, row, 0);
        auto* box = named(new QDoubleSpinBox(this), r.name, QString::fromLatin1(r.caption));
        // Range and decimals go before the value, because setValue clamps and rounds to those in
        // force. A new QDoubleSpinBox ends at 99.99, so a larger start value would be cut if it
        // were set first.
        box->setRange(r.low, r.high);
        box->setDecimals(r.decimals);
        box->setValue(r.start);
        label->setBuddy(box);
        form->addWidget(box, row++, 1);
        *r.box = box;
    }
    // Level and no-boost frequency: computed by the fit unless "Auto" is
    // unticked; the fit shows what it used.
    const auto autoBox = [&](const char* name, const QString& accessible, QDoubleSpinBox* box, int gridRow) {
        auto* check = named(new QCheckBox(QStringLiteral("Auto"), this), name, accessible);
        check->setChecked(true);
        // The toggled signal is connected after setChecked has run, so the first state of the box
        // is set by hand.
        box->setEnabled(false);
        connect(check, &QCheckBox::toggled, box, [box](bool on) { box->setEnabled(!on); });
        form->addWidget(check, gridRow, 2);
        return check;
    };
    levelAuto = autoBox("FitLevelAutoCheck", QStringLiteral("Level from the measurement"), levelBox, 4);
    levelAuto->setToolTip(QStringLiteral("The mean of measurement minus target over the band above the roll-off."));
    noBoostAuto = autoBox("FitNoBoostBelowAutoCheck", QStringLiteral("No boost below the roll-off"), noBoostBox, 5);
    noBoostAuto->setToolTip(
        QStringLiteral("No boost below the measurement's roll-off; untick to give a frequency "
                       "(Off: boost anywhere)."));
    // A spin box shows this text in place of its minimum, here 0, so 0 Hz reads as "Off".
    noBoostBox->setSpecialValueText(QStringLiteral("Off"));
    filterBoostBox->setToolTip(QStringLiteral("The largest gain of one filter; at most the maximum boost."));
    // The filter boost follows the maximum boost while it equals it.
    connect(boostBox, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // Example: both stand at 6 and the user types 4 into the filter boost, which ends the
        // following. Lowering the maximum to 3 pulls the filter boost down to 3; the two are now
        // equal, so it follows again and a maximum of 8 takes it to 8. The flag is settled here
        // because setValue does not emit editingFinished.
        if (filterBoostBox->value() > value || filterBoostBox->property("follows").toBool())
            filterBoostBox->setValue(value);
        filterBoostBox->setProperty("follows", filterBoostBox->value() == value);
    });
    // Both boxes start at 0.0, so the filter boost begins by following.
    filterBoostBox->setProperty("follows", true);
    // A value typed at or above the maximum counts as following, and Request then gives no filter
    // limit of its own. The box keeps the larger number until the maximum next changes.
    connect(filterBoostBox, &QDoubleSpinBox::editingFinished, this,
            [this] { filterBoostBox->setProperty("follows", filterBoostBox->value() >= boostBox->value()); });
    // The spin boxes took rows 0 to 5.
    row = 6;
    auto* smoothCaption = new QLabel(QStringLiteral("Smoothing"), this);
    smoothCaption->setProperty("class", "caption");
    form->addWidget(smoothCaption, row, 0);
    smoothCombo = named(new QComboBox(this), "FitSmoothingCombo", QStringLiteral("Smoothing"));
    for (const char* caption : kSmoothingCaptions) smoothCombo->addItem(QString::fromLatin1(caption));
    smoothCombo->setToolTip(
        QStringLiteral("Smooths the measurement before the fit; Variable is 1/48 octave up to "
                       "100 Hz widening to 1/3 octave from 10 kHz."));
    smoothCaption->setBuddy(smoothCombo);
    form->addWidget(smoothCombo, row++, 1);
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
        // Copied out of the table, because the lambda outlives it: handlers is a local of this
        // method.
        const auto handler = a.handler;
        rules::OnClick(a.button, this, [this, handler] { (this->*handler)(); });
    }
}

// ---------------------------------------------------------------- inputs

std::optional<TMeasurement> TBiquadFitPart::OpenResponse(const QString& title, QLabel* label, std::string* note) {
    // An empty name means that the user gave up. Nothing is reported, and the caller keeps what it
    // had, just as after a refused file.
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
    // A read that is ok is taken to hold at least one point: the label below uses front() and
    // back().
    const TMeasurement& m = read.measurement;
    if (note) *note = read.note;
    label->setText(QStringLiteral("%1: %2 points, %3 to %4 Hz")
                       .arg(QFileInfo(fileName).fileName())
                       .arg(m.frequencies.size())
                       .arg(Hz(m.frequencies.front()), Hz(m.frequencies.back())));
    // FitOpenMeasurementClick reads the full path back from this tooltip as measurementName, so it
    // must stay the plain file name with its path.
    label->setToolTip(fileName);
    return m;
}

void TBiquadFitPart::FitOpenMeasurementClick() {
    std::string note;
    if (auto m = OpenResponse(QStringLiteral("Open Measurement"), measurementLabel, &note)) {
        measurement = std::move(m);
        measurementNote = std::move(note);
        measurementName = measurementLabel->toolTip();
        // The old result belongs to the measurement just replaced. Without it UpdateButtons
        // disables the buttons that place or save a fit.
        result.reset();
        ClearCurves();
        reportLabel->setText(QStringLiteral("Choose the band and press Fit."));
        UpdateButtons();
    }
}

void TBiquadFitPart::FitOpenTargetClick() {
    if (auto t = OpenResponse(QStringLiteral("Open Target"), targetLabel)) {
        // The last result and its curves stay; the new target takes part from the next fit on.
        target = std::move(t);
        targetFile->setEnabled(true);
        targetFile->setChecked(true);
    }
}

// An optional field left unset asks the fit to choose for itself. That is so for the level and the
// no-boost frequency while their "Auto" is ticked, whatever number their boxes show.
TFitRequest TBiquadFitPart::Request() const {
    TFitRequest request;
    if (measurement) request.measurement = *measurement;
    // Choosing "Flat" leaves the opened target in memory, so "File" can be chosen again without
    // reading it anew.
    if (target && targetFile->isChecked()) request.target = target;
    request.fs = designer.Request().fs;
    request.lowHz = lowBox->value();
    request.highHz = highBox->value();
    request.maxBoostDb = boostBox->value();
    // Only a smaller filter boost is a limit of its own: with a maximum of 6 and a filter boost of
    // 4 the field is 4, with 6 and 6 it stays unset.
    if (filterBoostBox->value() < request.maxBoostDb) request.filterBoostDb = filterBoostBox->value();
    if (!levelAuto->isChecked()) request.levelDb = levelBox->value();
    if (!noBoostAuto->isChecked()) request.noBoostBelowHz = noBoostBox->value();
    std::string why;
    // An index of -1, when no row is current, is read as row 0. A word the parser refused would
    // give a default TSmoothing.
    request.smoothing =
        ParseSmoothing(kSmoothings[std::max(0, smoothCombo->currentIndex())], why).value_or(TSmoothing{});
    request.fitted = kFitted[std::max(0, biquadsCombo->currentIndex())];
    // Both biquads are copied, fitted or not. The copy is made before the thread starts, so the
    // worker gets these bytes with its request and need not read the register image.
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
    // One fit at a time. The pointer stays set after "Cancel" too, until FitFinished has joined
    // the thread.
    if (worker) return;
    if (!measurement) {
        host.SetComment(QStringLiteral("Open a measurement first"));
        return;
    }
    const TFitRequest request = Request();
    if (const std::string why = CheckFitRequest(request); !why.empty()) {
        reportLabel->setProperty("warning", true);
        reportLabel->setText(QStringLiteral("Not fitted: ") + QString::fromStdString(why));
        // A style rule that depends on a property is not looked at again when the property
        // changes; polishing makes the label pick it up.
        style()->polish(reportLabel);
        return;
    }
    // Cleared before the thread starts, or a cancel left from the last run would stop this one at
    // its first progress call.
    cancel = false;
    // The target radio buttons stay live during a run, so ShowResult reads this copy and not the
    // controls to draw the target that was fitted.
    fittedRequest = request;
    progress->setValue(0);
    worker = QThread::create([this, request] {
        TFitResult fitted = FitBiquads(request, [this](double fraction) {
            // Widgets may be used on the window's thread only, so the call is queued to it. The
            // fraction is captured by value, since this callback has returned by the time it is
            // shown.
            QMetaObject::invokeMethod(
                this, [this, fraction] { ShowProgress(fraction); }, Qt::QueuedConnection);
            // This runs on the worker while FitCancelClick writes the flag on the window's thread,
            // hence the atomic. False asks FitBiquads to stop.
            return !cancel.load();
        });
        // Qt delivers calls queued by one thread to one object in order, so this one arrives after
        // the progress posted before it. The inner lambda is mutable so that the result can be
        // moved out of it.
        QMetaObject::invokeMethod(
            this, [this, fitted = std::move(fitted)]() mutable { FitFinished(std::move(fitted)); },
            Qt::QueuedConnection);
    });
    worker->start();
    // Even a very quick fit cannot overtake these lines: its calls wait until this handler returns
    // to the event loop.
    reportLabel->setProperty("warning", false);
    reportLabel->setText(QStringLiteral("Fitting..."));
    style()->polish(reportLabel);
    UpdateButtons();
}

// Only sets the flag. The buttons change when FitFinished runs, and whether the fit counts as
// cancelled is taken from its result, not from here.
void TBiquadFitPart::FitCancelClick() { cancel = true; }

void TBiquadFitPart::ShowProgress(double fraction) {
    // Without a worker the bar already holds its final value from FitFinished, and a late call
    // must not move it.
    if (worker) progress->setValue(int(std::lround(fraction * kProgressSteps)));
}

void TBiquadFitPart::FitFinished(TFitResult fitted) {
    if (worker) {
        // The worker posted this call as its last act, so the wait is short, but a QThread must
        // not be deleted while it still runs.
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    progress->setValue(fitted.ok() ? kProgressSteps : 0);
    // A cancelled or refused fit leaves the last finished result and its curves in place, so
    // UpdateButtons offers that result for placing again.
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

// Works out each state afresh from the worker, the result, the measurement and the two "Auto"
// boxes, so it has to be called after a change of the first three. The "Auto" boxes handle their
// own toggling between runs.
void TBiquadFitPart::UpdateButtons() {
    const bool running = worker != nullptr;
    const bool fitted = result.has_value() && !running;
    fitButton->setEnabled(!running && measurement.has_value());
    cancelButton->setEnabled(running);
    for (QWidget* w :
         std::initializer_list<QWidget*>{openMeasurement, openTarget, lowBox, highBox, boostBox, filterBoostBox,
                                         levelAuto, noBoostAuto, smoothCombo, biquadsCombo})
        w->setEnabled(!running);
    // These two are not in the loop above because they must stay disabled under a ticked "Auto"
    // when a run ends.
    levelBox->setEnabled(!running && !levelAuto->isChecked());
    noBoostBox->setEnabled(!running && !noBoostAuto->isChecked());
    for (QPushButton* b : {toGrid, toGridApply, save}) b->setEnabled(fitted);
}

// ---------------------------------------------------------------- showing

void TBiquadFitPart::ClearCurves() {
    for (QCPGraph* curve : {measuredCurve, targetCurve, predictedCurve, biquadCurves[0], biquadCurves[1]})
        chart.SetCurve(curve, {}, {});
    bandMark->setVisible(false);
    chart.Replot();
}

// The curves run over the whole audio range, so a shelf that moves
// everything above the band shows; levels are about the fit's level L, so a
// cut that lowers the band shows as the prediction under the target.
void TBiquadFitPart::ShowResult() {
    const TFitResult& r = *result;
    const TFitRequest& request = fittedRequest;
    const double fs = request.fs;
    std::vector<double> frequencies;
    frequencies.reserve(kChartPoints);
    // Stops just below half the sample rate. At 48000 Hz that would be 23976, so 20000 holds; at
    // 32000 Hz the curves end at 15984.
    const double top = std::min(kChartHighHz, fs / 2.0 * 0.999);
    // Equal ratios, not equal steps: k = 0 gives 10 Hz and k = 599 gives top. With top at 20000
    // Hz, neighbouring points are about 1.3 % apart.
    for (int k = 0; k < kChartPoints; ++k)
        frequencies.push_back(kChartLowHz * std::pow(top / kChartLowHz, double(k) / (kChartPoints - 1)));
    const TFitCurves curves = FitCurvesAt(request, r, frequencies);
    chart.SetCurve(measuredCurve, frequencies, curves.measured);
    chart.SetCurve(targetCurve, frequencies, curves.target);
    chart.SetCurve(predictedCurve, frequencies, curves.predicted);
    for (std::size_t i = 0; i < 2; ++i) chart.SetCurve(biquadCurves[i], frequencies, curves.biquads[i]);
    // The edges come from the grid the fit worked on, not from the band boxes. The second numbers
    // are the ratios set up in the constructor, 0 for the top and 1 for the bottom.
    bandMark->topLeft->setCoords(r.grid.frequencies.front(), 0.0);
    bandMark->bottomRight->setCoords(r.grid.frequencies.back(), 1.0);
    bandMark->setVisible(true);
    chart.Replot();

    // What the fit used, where it chose it.
    if (levelAuto->isChecked()) levelBox->setValue(r.grid.levelDb);
    // These numbers are for the user to see: while "Auto" is ticked Request ignores them, so the
    // next fit chooses again. A box without "Auto" holds the user's own figure and is left alone.
    if (noBoostAuto->isChecked()) noBoostBox->setValue(r.grid.noBoostBelowHz);

    QStringList lines;
    for (const std::string& line : FitReportLines(request, r, measurementNote)) lines << QString::fromStdString(line);
    QString text = lines.join(QLatin1Char('\n'));
    text += QStringLiteral(
        "\n\"Before\" is with the fitted biquads off; the chart shows levels about L, the "
        "band shaded.");
    text += designer.RateNote();
    reportLabel->setProperty("warning", false);
    reportLabel->setText(text);
    host.SetPassingComment(QStringLiteral("Fitted: error %1 dB, was %2 dB")
                               .arg(r.after.errorDb, 0, 'f', 2)
                               .arg(r.before.errorDb, 0, 'f', 2));
}

// ---------------------------------------------------------------- actions

std::array<std::optional<TEqFileBiquad>, 2> TBiquadFitPart::Placement() const {
    // Indexed by biquad. An entry stays empty for a biquad the fit kept, and both do when there is
    // no result.
    std::array<std::optional<TEqFileBiquad>, 2> placement;
    if (!result) return placement;
    for (std::size_t i = 0; i < 2; ++i) {
        const TFittedBiquad& b = result->biquads[i];
        if (b.role == TFittedBiquad::TRole::Kept) continue;
        // For a measurement room.txt the text starts with "fitted to room.txt: ". The name still
        // matches the result, because opening another measurement drops the result.
        placement[i] = TEqFileBiquad{
            b.biquad.bytes,
            "fitted to " + QFileInfo(measurementName).fileName().toStdString() + ": " + b.Description()};
    }
    return placement;
}

void TBiquadFitPart::FitToGridClick() {
    // The button is enabled only with a result, but the handler is public and can be called
    // without one, so it checks for itself.
    if (result) designer.PlaceToGrid(Placement(), QStringLiteral("Fit"));
}

void TBiquadFitPart::FitToGridApplyClick() {
    if (result) designer.PlaceToGridApply(Placement(), QStringLiteral("Fit"));
}

void TBiquadFitPart::FitSaveClick() {
    if (result) designer.SavePlacement(Placement(), kDefaultFileName);
}
