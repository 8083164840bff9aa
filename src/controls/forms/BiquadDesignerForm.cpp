/*
 * Designs biquad filters from a type, a rate and a few values, and shows the exact and the
 * quantised response before anything reaches the chip. Edits end in DesignChanged, which computes
 * the result, the curves and the report; an opened filter file goes through ShowImport instead,
 * which fills the imported placement. The grid and EQ file buttons get either one from
 * DesignPlacement, then write it to the panel's grid, the register image, the chip or a file. A
 * later design change drops the import. A refit runs on a worker thread and returns its result as
 * a queued call.
 */
#include "controls/forms/BiquadDesignerForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "controls/DataClocksUnit.h"
#include "controls/EQUnit.h"
#include "controls/forms/BiquadFitPart.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/ResponseChart.h"
#include "controls/forms/UpDown.h"
#include "core/Conversions.h"
#include "core/forms/FileDialogs.h"
#include "dsp/FilterFile.h"
#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"

namespace {

constexpr int kSliderSteps = 1000;
constexpr double kSliderLowHz = 10.0;
constexpr double kStartFrequencyHz = 1000.0;
constexpr double kStartGainDb = -6.0;
// A gain axis for filters of at most 24 dB either way, with room below
// for stop bands and notches.
constexpr int kChartTopDb = 30, kChartBottomDb = -60;
// Points of the curves: two per pixel of the plot's width, within these.
constexpr int kChartMinimumWidth = 512;
constexpr int kChartMaximumPoints = 8192;
constexpr const char* kCoefficientNames[5] = {"b0", "b1", "b2", "a1", "a2"};
constexpr const char* kBiquadNames[2] = {"BQ1 (0x23)", "BQ2 (0x24)"};
const QString kDefaultFileName = QStringLiteral("DESIGN.EQ2740");

const QColor kExactColour(0x6f, 0xe3, 0xff);
const QColor kOtherColour(0xff, 0xd7, 0x5e);
const QColor kSeriesColour(0x7d, 0xff, 0x7d);

// One value box row of the form: caption, objectName, range, decimals, step.
struct ValueRow {
    const char* caption;
    const char* name;
    double low, high;
    int decimals;
    double step, start;
    QDoubleSpinBox* TBiquadDesignerForm::*box;
};

std::span<const std::uint8_t, 20> RegisterBytes(const TConfigDataUnit& image, int index) {
    return std::span<const std::uint8_t, 20>(image.GetBytes(TEQ::BiquadSubAddress(index)), 20);
}

}   // namespace

// Returns the stored function by reference, so assigning to it replaces the dialog for every
// designer form in the process. SavePlacement takes an empty string as a cancelled choice.
std::function<QString(QWidget*, const QString&)>& TBiquadDesignerForm::SaveNameAsker() {
    static std::function<QString(QWidget*, const QString&)> asker = [](QWidget* parent, const QString& suggested) {
        return AskSaveFileName(parent, QStringLiteral("SaveEqFileDialog"), QStringLiteral("Save EQ File"),
                               QStringLiteral("EQ files (*.EQ2740 *.eq2740)"), QStringLiteral("EQ2740"), suggested);
    };
    return asker;
}

std::function<QString(QWidget*, const QString&)>& TBiquadDesignerForm::OpenFilterNameAsker() {
    static std::function<QString(QWidget*, const QString&)> asker = [](QWidget* parent, const QString& directory) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Filter File"), directory,
                                            QStringLiteral("Filter files (*.txt *.yml *.yaml *.csv);;All files (*)"),
                                            nullptr, QFileDialog::DontUseNativeDialog);
    };
    return asker;
}

namespace {

constexpr TFilterFormat kFilterFormats[] = {TFilterFormat::Apo, TFilterFormat::Rew, TFilterFormat::MiniDsp,
                                            TFilterFormat::CamillaDsp};

// SaveFilterNameAsker compares the dialog's chosen filter with this text to find the format again,
// so both uses must build it here. The length is passed because a string_view need not end in a
// null.
QString FormatFilter(TFilterFormat format) {
    const std::string_view caption = FilterFormatCaption(format);
    return QString::fromLatin1(caption.data(), qsizetype(caption.size())) +
           (format == TFilterFormat::CamillaDsp ? QStringLiteral(" (*.yml *.yaml)") : QStringLiteral(" (*.txt)"));
}

}   // namespace

std::function<std::pair<QString, TFilterFormat>(QWidget*, const QString&)>& TBiquadDesignerForm::SaveFilterNameAsker() {
    static std::function<std::pair<QString, TFilterFormat>(QWidget*, const QString&)> asker =
        [](QWidget* parent, const QString& suggested) {
            QStringList filters;
            for (TFilterFormat f : kFilterFormats) filters << FormatFilter(f);
            QString chosenFilter;
            const QString name = QFileDialog::getSaveFileName(
                parent, QStringLiteral("Save Filter File"), suggested, filters.join(QStringLiteral(";;")),
                &chosenFilter, QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
            // Stays Apo when the returned filter text matches none of the entries. The dialog's
            // own overwrite question is turned off; SaveWithPrompt gets the prompt later and
            // reports a refusal through its declined flag.
            TFilterFormat format = TFilterFormat::Apo;
            for (TFilterFormat f : kFilterFormats)
                if (chosenFilter == FormatFilter(f)) format = f;
            return std::pair<QString, TFilterFormat>(name, format);
        };
    return asker;
}

// Builds from left to right: controls, chart, fit part. The chart must exist before the fit part,
// which takes a reference to it. BuildControls connects the signals only after the start values
// are set, so no handler runs before there is a chart to draw on.
TBiquadDesignerForm::TBiquadDesignerForm(IPanelHost& h, TBiquadPanel& p, QWidget* parent)
    : QWidget(parent, Qt::Window), host(h), panel(p) {
    setObjectName(QStringLiteral("BiquadDesignerForm"));
    setWindowTitle(QStringLiteral("BiQuad Designer"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    BuildControls();
    BuildChart();
    fitPart = new TBiquadFitPart(host, *this, *chart, this);
    layout->addWidget(fitPart, 0);
    connect(panel.BiquadSelect(), &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) ShowTarget();
    });
    // Sets which value boxes are enabled and makes the first design, so it needs the widgets and
    // curves above to exist.
    TypeChanged();
    resize(1360, 600);
}

void TBiquadDesignerForm::BuildControls() {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    static_cast<QHBoxLayout*>(layout())->addLayout(column, 0);

    targetLabel = kit::Named(new QLabel(this), "DesignTargetLabel");
    targetLabel->setProperty("class", "heading");
    column->addWidget(targetLabel);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    column->addLayout(form);
    auto caption = [this, form](const QString& text, int row) {
        auto* label = new QLabel(text, this);
        label->setProperty("class", "caption");
        form->addWidget(label, row, 0);
    };

    caption(QStringLiteral("Type"), 0);
    typeCombo = kit::Named(new QComboBox(this), "DesignTypeCombo");
    for (TBiquadType type : kBiquadTypes)
        typeCombo->addItem(QString::fromLatin1(BiquadTypeCaption(type).data(), int(BiquadTypeCaption(type).size())),
                           static_cast<int>(type));
    form->addWidget(typeCombo, 0, 1, 1, 2);

    caption(QStringLiteral("Fs"), 1);
    rateCombo = kit::Named(new QComboBox(this), "DesignRateCombo");
    for (double hz : TDataClocks::SampleRatesHz()) rateCombo->addItem(QStringLiteral("%1 Hz").arg(hz), hz);
    rateCombo->setCurrentIndex(rateCombo->findData(48000.0));
    form->addWidget(rateCombo, 1, 1, 1, 2);

    caption(QStringLiteral("f0 (Hz)"), 2);
    frequencySlider = kit::Named(new QSlider(Qt::Horizontal, this), "DesignFrequencySlider");
    frequencySlider->setRange(0, kSliderSteps);
    frequencySlider->setMinimumWidth(150);
    form->addWidget(frequencySlider, 2, 1);

    // The boxes take values a design refuses (f0 above half the rate, Q 0,
    // gains beyond 24 dB), so the report can say why instead of the box
    // clamping silently.
    const ValueRow rows[] = {
        {"", "DesignFrequencyEdit", 0.0, 200000.0, 1, 1.0, kStartFrequencyHz, &TBiquadDesignerForm::frequencyBox},
        {"Q", "DesignQEdit", 0.0, 100.0, 4, 0.1, kDefaultQ, &TBiquadDesignerForm::qBox},
        {"Slope S", "DesignSlopeEdit", 0.0, 10.0, 3, 0.1, kDefaultSlope, &TBiquadDesignerForm::slopeBox},
        {"Gain (dB)", "DesignGainEdit", -40.0, 40.0, 2, 0.5, kStartGainDb, &TBiquadDesignerForm::gainBox},
    };
    // Starts on the slider's row: the frequency box shares it in column 2 and has an empty caption
    // because f0 already has one. Q, slope and gain follow on rows 3 to 5.
    int row = 2;
    for (const ValueRow& r : rows) {
        auto* box = kit::Named(new QDoubleSpinBox(this), r.name);
        // Range and decimals come before the value, because a new spin box allows 0 to 99.99 with
        // two decimals and would clamp the 1000 Hz start to 99.99.
        box->setRange(r.low, r.high);
        box->setDecimals(r.decimals);
        box->setSingleStep(r.step);
        box->setValue(r.start);
        box->setMinimumWidth(96);
        this->*r.box = box;
        if (*r.caption) caption(QString::fromLatin1(r.caption), row);
        form->addWidget(box, row, 2);
        ++row;
    }
    frequencySlider->setValue(SliderPosition(kStartFrequencyHz));

    showOther = kit::Named(new QCheckBox(QStringLiteral("Show the other biquad"), this), "DesignShowOtherCheck");
    showSeries = kit::Named(new QCheckBox(QStringLiteral("Show both in series"), this), "DesignShowSeriesCheck");
    column->addWidget(showOther);
    column->addWidget(showSeries);

    auto* words = new QGridLayout;
    words->setHorizontalSpacing(10);
    words->setVerticalSpacing(2);
    const char* headings[] = {"", "exact", "5.23 word"};
    for (int c = 0; c < 3; ++c) {
        auto* label = new QLabel(QString::fromLatin1(headings[c]), this);
        label->setProperty("class", "bqHeading");
        words->addWidget(label, 0, c);
    }
    for (std::size_t k = 0; k < 5; ++k) {
        auto* name = new QLabel(QString::fromLatin1(kCoefficientNames[k]), this);
        name->setProperty("class", "bqRowLabel");
        words->addWidget(name, int(k) + 1, 0);
        exactLabels[k] = new QLabel(this);
        exactLabels[k]->setObjectName(QStringLiteral("DesignExact%1").arg(QLatin1String(kCoefficientNames[k])));
        exactLabels[k]->setProperty("class", "bqValue");
        exactLabels[k]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        words->addWidget(exactLabels[k], int(k) + 1, 1);
        wordLabels[k] = new QLabel(this);
        wordLabels[k]->setObjectName(QStringLiteral("DesignWord%1").arg(QLatin1String(kCoefficientNames[k])));
        wordLabels[k]->setProperty("class", "bqByte");
        words->addWidget(wordLabels[k], int(k) + 1, 2);
    }
    column->addLayout(words);

    // The captions sit in a grid beside the controls; a screen reader needs
    // the names on the controls themselves.
    for (auto [control, name] : {std::pair<QWidget*, const char*>{typeCombo, "Filter type"},
                                 {rateCombo, "Sample rate Fs"},
                                 {frequencySlider, "f0 (Hz) slider"},
                                 {frequencyBox, "f0 (Hz)"},
                                 {qBox, "Q"},
                                 {slopeBox, "Slope S"},
                                 {gainBox, "Gain (dB)"}})
        control->setAccessibleName(QString::fromLatin1(name));

    reportLabel = kit::Named(new QLabel(this), "DesignReportLabel");
    reportLabel->setProperty("class", "designReport");
    reportLabel->setWordWrap(true);
    reportLabel->setMinimumHeight(92);
    reportLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reportLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long report (a filter file's) wraps within the column instead of
    // widening it at the chart's cost.
    reportLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(reportLabel);
    column->addStretch(1);

    struct Action {
        const char* name;
        const char* caption;
        void (TBiquadDesignerForm::*handler)();
        QPushButton** button;
    };
    const Action actions[] = {
        {"DesignToGridButton", "To Grid", &TBiquadDesignerForm::DesignToGridClick, &toGrid},
        {"DesignToGridApplyButton", "To Grid and Apply", &TBiquadDesignerForm::DesignToGridApplyClick, &toGridApply},
        {"DesignSaveButton", "Save EQ File...", &TBiquadDesignerForm::DesignSaveClick, &save},
    };
    auto* buttons = new QHBoxLayout;
    for (const Action& a : actions) {
        QPushButton* button = kit::MakeButton(this, a.name, QString::fromLatin1(a.caption), QRect(), "panel");
        button->setMinimumHeight(28);
        buttons->addWidget(button);
        *a.button = button;
        // Copied into a local because a refers to an array on the stack that is gone by the time
        // of a click; the lambda keeps its own copy.
        const auto handler = a.handler;
        rules::OnClick(button, this, [this, handler] { (this->*handler)(); });
    }
    column->addLayout(buttons);
    auto* files = new QHBoxLayout;
    const Action fileActions[] = {
        {"DesignOpenFilterFileButton", "Open Filter File...", &TBiquadDesignerForm::DesignOpenFilterFileClick,
         &openFilterFile},
        {"DesignSaveFilterFileButton", "Save Filter File...", &TBiquadDesignerForm::DesignSaveFilterFileClick,
         &saveFilterFile},
    };
    for (const Action& a : fileActions) {
        QPushButton* button = kit::MakeButton(this, a.name, QString::fromLatin1(a.caption), QRect(), "panel");
        button->setMinimumHeight(28);
        button->setAccessibleName(QString::fromLatin1(a.caption).remove(QStringLiteral("...")));
        files->addWidget(button);
        *a.button = button;
        const auto handler = a.handler;
        rules::OnClick(button, this, [this, handler] { (this->*handler)(); });
    }
    column->addLayout(files);
    openFilterFile->setToolTip(
        QStringLiteral("Read another EQ program's filter list (parametric EQ text, room-EQ filter settings, biquad "
                       "coefficients, CamillaDSP YAML) and design it at this rate."));
    saveFilterFile->setToolTip(QStringLiteral("Write both biquads of the register image for another EQ program."));
    toGrid->setToolTip(QStringLiteral("Fill the selected biquad's cells; APPLY sends them."));
    toGridApply->setToolTip(QStringLiteral("Fill the selected biquad's cells and send its register."));

    // Every change of a value redraws at once.
    const auto guarded = [this](auto handler) {
        return [this, handler](auto&&...) { rules::Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(typeCombo, &QComboBox::currentIndexChanged, this, guarded(&TBiquadDesignerForm::TypeChanged));
    connect(rateCombo, &QComboBox::currentIndexChanged, this, guarded(&TBiquadDesignerForm::RateChanged));
    // activated comes only from a user's choice, while currentIndexChanged also fires when
    // FollowChipRate sets the rate. After a manual choice the form therefore stops following the
    // chip, and nothing here clears the flag.
    connect(rateCombo, &QComboBox::activated, this, [this] { rateChosen = true; });
    connect(frequencySlider, &QSlider::valueChanged, this,
            [this](int position) { rules::Guarded([this, position] { FrequencySliderMoved(position); }); });
    connect(frequencyBox, &QDoubleSpinBox::valueChanged, this, guarded(&TBiquadDesignerForm::FrequencyBoxChanged));
    for (QDoubleSpinBox* box : {qBox, slopeBox, gainBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, guarded(&TBiquadDesignerForm::DesignChanged));
    for (QCheckBox* check : {showOther, showSeries}) rules::OnClick(check, this, [this] { DesignChanged(); });
}

void TBiquadDesignerForm::BuildChart() {
    chart = new TResponseChart(this);
    chart->setMinimumSize(560, 380);
    chart->SetFilePrompt(host.FilePrompt());
    chart->Series1->setName(QStringLiteral("Quantised (as the chip computes)"));
    exactCurve = chart->AddCurve(QStringLiteral("Exact"), kExactColour, Qt::DashLine);
    otherCurve = chart->AddCurve(QStringLiteral("Other biquad (register image)"), kOtherColour);
    seriesCurve = chart->AddCurve(QStringLiteral("Both in series"), kSeriesColour);
    chart->EQChart->yAxis->setRange(kChartBottomDb, kChartTopDb);
    chart->MaxScaleUpDown->SetPosition(kChartTopDb);
    chart->MinScaleUpDown->SetPosition(kChartBottomDb);
    static_cast<QHBoxLayout*>(layout())->addWidget(chart, 1);
}

// ---------------------------------------------------------------- values

void TBiquadDesignerForm::Open() {
    // A hidden form redraws before it appears, because the image and the chip's rate may have
    // changed meanwhile. FollowChipRate returns true when it has already redesigned, which saves a
    // second run. A form already visible is only raised and keeps an import.
    if (!isVisible() && !FollowChipRate()) DesignChanged();
    show();
    raise();
    activateWindow();
}

// Adopts the chip's rate until the user has picked one, and returns true when that or a changed
// rate note led to a redesign.
bool TBiquadDesignerForm::FollowChipRate() {
    // The image is read as it stands: the strip's refresh has just read 0x00.
    TConfigDataUnit& image = host.Image();
    if (!rateChosen && TDataClocks::IsRateKnown(image)) {
        const int rate = rateCombo->findData(TDataClocks::SampleRateHz(image));
        // findData gives -1 for a rate the list lacks, and that keeps the present choice. An
        // unchanged index is skipped because setCurrentIndex would then emit no signal and so not
        // redesign.
        if (rate >= 0 && rate != rateCombo->currentIndex()) {
            rateCombo->setCurrentIndex(rate);   // redesigns
            return true;
        }
    }
    // A visible form redesigns only when the note's text would change, so repeated refreshes with
    // the same chip rate leave the curves and an import alone.
    if (!isVisible() || RateNote() == shownRateNote) return false;
    DesignChanged();
    return true;
}

// Gives an empty string when the chip's rate is known and equals the design's. Both other texts
// begin with a line break, so callers append them directly to a report.
QString TBiquadDesignerForm::RateNote() {
    TConfigDataUnit& image = host.Image();
    if (!TDataClocks::IsRateKnown(image))
        return QStringLiteral("\nFs: the chip's rate is unknown (its last read failed); designed for %1 Hz.")
            .arg(SampleRate());
    const double chip = TDataClocks::SampleRateHz(image);
    if (chip != SampleRate())
        return QStringLiteral("\nFs %1 Hz is not the rate the chip last reported (%2 Hz).").arg(SampleRate()).arg(chip);
    return {};
}

TDesignRequest TBiquadDesignerForm::Request() const {
    TDesignRequest request;
    request.type = static_cast<TBiquadType>(typeCombo->currentData().toInt());
    request.fs = SampleRate();
    request.f0 = frequencyBox->value();
    request.q = qBox->value();
    request.slope = slopeBox->value();
    request.gainDb = gainBox->value();
    return request;
}

double TBiquadDesignerForm::SampleRate() const { return rateCombo->currentData().toDouble(); }

// Maps every answer but 1 to 0, in step with TEQ::BiquadSubAddress, so the result can index
// kBiquadNames and a placement.
int TBiquadDesignerForm::SelectedBiquad() const { return panel.SelectedBiquad() == 1 ? 1 : 0; }

// Spreads the positions evenly in ratio from 10 Hz to 1 Hz below half the rate. At 48 kHz position
// 0 gives 10 Hz, 500 gives about 490 Hz and 1000 gives 23999 Hz.
double TBiquadDesignerForm::SliderFrequency(int position) const {
    const double high = SampleRate() / 2.0 - 1.0;
    return kSliderLowHz * std::pow(high / kSliderLowHz, double(position) / kSliderSteps);
}

int TBiquadDesignerForm::SliderPosition(double hz) const {
    const double high = SampleRate() / 2.0 - 1.0;
    if (!(hz > kSliderLowHz)) return 0;
    // The inverse of SliderFrequency: 1000 Hz at 48 kHz is log(100) / log(2399.9) = 0.5917, so
    // position 592. Frequencies past the top are clamped to 1000.
    const double position = std::log(hz / kSliderLowHz) / std::log(high / kSliderLowHz) * kSliderSteps;
    return static_cast<int>(std::lround(std::clamp(position, 0.0, double(kSliderSteps))));
}

void TBiquadDesignerForm::TypeChanged() {
    const TBiquadType type = static_cast<TBiquadType>(typeCombo->currentData().toInt());
    // One shape value is compared with both kinds, so Q and slope are never enabled together. A
    // disabled box keeps its value for when a type needs it again.
    qBox->setEnabled(ShapeValueOf(type) == TShapeValue::Q);
    slopeBox->setEnabled(ShapeValueOf(type) == TShapeValue::Slope);
    gainBox->setEnabled(UsesGain(type));
    DesignChanged();
}

// The slider and the box follow each other; only the box's value designs,
// so a slider step that rounds to the same box value redraws nothing.
void TBiquadDesignerForm::FrequencySliderMoved(int position) {
    // While the flag is set, a signal caused by the other control's update returns here, so the
    // two do not chase each other and one move gives one design.
    if (syncingFrequency) return;
    syncingFrequency = true;
    frequencyBox->setValue(SliderFrequency(position));
    syncingFrequency = false;
    DesignChanged();
}

void TBiquadDesignerForm::FrequencyBoxChanged() {
    if (syncingFrequency) return;
    syncingFrequency = true;
    // The slider is coarser than the box: 1000 Hz at 48 kHz sets position 592, which stands for
    // about 1002.5 Hz. Without the flag that value would come back and overwrite what was typed.
    frequencySlider->setValue(SliderPosition(frequencyBox->value()));
    syncingFrequency = false;
    DesignChanged();
}

void TBiquadDesignerForm::RateChanged() {
    // The slider's scale ends near half the rate, so the same frequency needs a new position: 1000
    // Hz moves from 592 at 48 kHz to 543 at 96 kHz. The box is the reference and keeps its value.
    syncingFrequency = true;
    frequencySlider->setValue(SliderPosition(frequencyBox->value()));
    syncingFrequency = false;
    DesignChanged();
}

// ---------------------------------------------------------------- update

void TBiquadDesignerForm::DesignChanged() {
    // A new design replaces an import, so DesignPlacement must not find the old one. This holds
    // for every way in, the rate and the two check boxes included.
    imported.reset();
    const TDesignRequest request = Request();
    result = DesignBiquad(request);
    report = {};
    ShowTarget();
    // Save Filter File is left out here: it writes the register image's biquads and works without
    // a finished design.
    for (QPushButton* b : {toGrid, toGridApply, save}) b->setEnabled(result.ok());
    // A type that uses both biquads leaves no other one to compare with, so the two check boxes
    // are disabled; they stay as checked and are masked by both further down.
    const bool both = FillsBothBiquads(request.type);
    showOther->setEnabled(!both);
    showSeries->setEnabled(!both);

    if (!result.ok()) {
        for (std::size_t k = 0; k < 5; ++k) {
            exactLabels[k]->clear();
            wordLabels[k]->clear();
        }
        reportLabel->setProperty("warning", true);
        shownRateNote = RateNote();
        reportLabel->setText(QStringLiteral("Not designed: ") + QString::fromStdString(result.refusal) + shownRateNote);
        for (QCPGraph* curve : {chart->Series1, exactCurve, otherCurve, seriesCurve}) chart->SetCurve(curve, {}, {});
        chart->Replot();
        // Qt does not apply a style sheet again when a dynamic property changes, so the label is
        // polished to take up the new warning value.
        style()->polish(reportLabel);
        return;
    }

    // A curve needs about two points per pixel, not every hertz; the
    // report refines its largest differences between them.
    const int width = std::max(chart->EQChart->axisRect()->width(), kChartMinimumWidth);
    // The minimum covers a plot that is not laid out yet. A 700-pixel plot gets 1400 points, a
    // width below 512 gets 1024 and one above 4096 stops at 8192.
    const int n = std::min(2 * width, kChartMaximumPoints);
    // Reuses the grid while the count and the upper end are unchanged. The size test comes first,
    // so back() is not called on an empty vector: n is at least 1024.
    if (frequencies.size() != std::size_t(n) || frequencies.back() != request.fs / 2)
        frequencies = LogFrequencyGrid(request.fs, n);
    std::vector<TBiquad> exact, quantised;
    for (const TDesignedBiquad& b : result.biquads) {
        exact.push_back(b.ExactBiquad());
        quantised.push_back(b.QuantisedBiquad());
    }
    const std::vector<double> exactLevels = ResponseLevelsAt(exact, request.fs, frequencies);
    const std::vector<double> quantisedLevels = ResponseLevelsAt(quantised, request.fs, frequencies);
    report = ReportQuantisation(result.biquads, request.fs, frequencies, exactLevels, quantisedLevels);

    chart->SetFrequencyMaximum(request.fs / 2);
    chart->SetCurve(chart->Series1, frequencies, quantisedLevels);
    chart->SetCurve(exactCurve, frequencies, exactLevels);
    const bool other = showOther->isChecked() && !both;
    const bool series = showSeries->isChecked() && !both;
    const TBiquad otherBiquad = BiquadFromRegisterBytes(RegisterBytes(host.Image(), 1 - SelectedBiquad()));
    chart->SetCurve(otherCurve, frequencies,
                    other ? ResponseLevelsAt(std::span<const TBiquad>(&otherBiquad, 1), request.fs, frequencies)
                          : std::vector<double>{});
    // In register order, as the chip runs them: BQ1, then BQ2.
    std::vector<TBiquad> chain = {quantised[0], otherBiquad};
    // The chain starts with the design, which is right while BQ1 is selected; with BQ2 selected
    // the image's BQ1 has to come first.
    if (SelectedBiquad() == 1) std::swap(chain[0], chain[1]);
    chart->SetCurve(seriesCurve, frequencies,
                    series ? ResponseLevelsAt(chain, request.fs, frequencies) : std::vector<double>{});
    chart->Replot();
    ShowResult();
}

void TBiquadDesignerForm::ShowResult() {
    // The labels show the words of the first section only, while the report text covers both
    // sections of a design that has two.
    const TDesignedBiquad& b = result.biquads[0];
    for (std::size_t k = 0; k < 5; ++k) {
        exactLabels[k]->setText(QString::number(b.exact[k], 'f', 10));
        const auto word = std::span<const std::uint8_t>(b.bytes).subspan(4 * k, 4);
        wordLabels[k]->setText(QString::fromStdString(HexText(word)));
    }
    QString text = QStringLiteral("Pole radius %1, angle %2\u00b0 (%3 Hz): %4\n")
                       .arg(report.poleRadius, 0, 'f', 7)
                       .arg(report.poleAngleDegrees, 0, 'f', 4)
                       .arg(report.poleFrequencyHz, 0, 'f', 1)
                       .arg(report.stable ? QStringLiteral("stable") : QStringLiteral("UNSTABLE"));
    text += QStringLiteral("Largest difference, quantised against exact: %1 dB").arg(report.maxDeviationDb, 0, 'f', 4);
    if (report.worstFrequencyHz > 0) text += QStringLiteral(" at %1 Hz").arg(report.worstFrequencyHz, 0, 'g', 5);
    if (result.biquads.size() == 2) text += QStringLiteral(" (both sections)");
    if (report.warns)
        text += QStringLiteral(
                    "\nWarning: more than %1 dB off. 23 fraction bits are too coarse for this "
                    "filter at this rate; a higher f0, a lower Q or a lower rate helps.")
                    .arg(kQuantisationWarnDb);
    if (!report.silence.empty()) text += QStringLiteral("\n") + QString::fromStdString(report.silence);
    if (!report.stable) text += QStringLiteral("\nWarning: Unstable BQ Filter");
    // Kept for FollowChipRate, which compares it with a fresh note to see whether the shown text
    // is out of date. The note itself does not set the warning property.
    shownRateNote = RateNote();
    text += shownRateNote;
    reportLabel->setProperty("warning", report.warns || !report.stable);
    reportLabel->setText(text);
    style()->polish(reportLabel);
}

void TBiquadDesignerForm::ShowTarget() {
    targetLabel->setText(QStringLiteral("Designing for %1").arg(QLatin1String(kBiquadNames[SelectedBiquad()])));
}

// ---------------------------------------------------------------- actions

std::optional<TBiquadDesignerForm::TPlacement> TBiquadDesignerForm::DesignPlacement() {
    // An import wins over the form's own design, whose result stays stored behind it.
    // DesignChanged resets the import, which makes the result count again.
    if (imported) return imported;
    if (!result.ok()) {
        host.SetComment(QStringLiteral("Nothing designed: ") + QString::fromStdString(result.refusal));
        return std::nullopt;
    }
    const int index = SelectedBiquad();
    // The description goes with the bytes so that FileBiquad can name them in a saved file and the
    // filter export can parse the design back out of it.
    const TEqFileBiquad described{result.biquads[0].bytes, DescribeDesign(Request())};
    // A placement is indexed by biquad, not by section: the first section goes to the selected
    // one. With BQ2 selected, a two-section design puts biquads[0] at index 1 and biquads[1] at
    // index 0.
    TPlacement placement;
    placement[std::size_t(index)] = described;
    if (result.biquads.size() == 2)
        placement[std::size_t(1 - index)] = TEqFileBiquad{result.biquads[1].bytes, described.description};
    return placement;
}

void TBiquadDesignerForm::Place(const TPlacement& placement) {
    const int selected = SelectedBiquad();
    for (int index = 0; index < 2; ++index) {
        const auto& biquad = placement[std::size_t(index)];
        if (!biquad) continue;
        // The selected biquad goes into the panel's cells as text and waits for APPLY; the other
        // one's bytes go straight into the register image, where they stay unsent.
        if (index == selected) {
            const auto& cells = panel.Cells();
            for (std::size_t k = 0; k < cells.size(); ++k)
                cells[k]->setText(QString::fromStdString(TwoHexDigits(biquad->bytes[k])));
        } else {
            host.Image().SetBytes(TEQ::BiquadSubAddress(index), biquad->bytes.data(), TEQ::kBiquadBytes);
        }
        placed[std::size_t(index)] = biquad;
    }
}

void TBiquadDesignerForm::PlaceToGrid(const TPlacement& placement, const QString& what) {
    Place(placement);
    host.SetComment(QStringLiteral("%1 in the grid of %2: APPLY sends it")
                        .arg(what, QLatin1String(kBiquadNames[SelectedBiquad()])));
}

void TBiquadDesignerForm::PlaceToGridApply(const TPlacement& placement, const QString& what) {
    // Place has to run first, since the loop sends what it left: the cells for the selected
    // biquad, the image's bytes for the other. Going by index handles 0x23 before 0x24 when both
    // are placed.
    Place(placement);
    rules::NameAction(what + QStringLiteral(" To Grid and Apply"));
    const int selected = SelectedBiquad();
    for (int index = 0; index < 2; ++index) {
        if (!placement[std::size_t(index)]) continue;
        if (index == selected)
            panel.ApplyBiquad(TEQ::BiquadSubAddress(index));
        else
            host.Image().SendRegister(TEQ::BiquadSubAddress(index));
    }
    panel.FollowImage();   // the grid and a drawn graph show what was sent
    const bool both = placement[0] && placement[1];
    host.SetComment(QStringLiteral("%1 sent to %2")
                        .arg(what, QLatin1String(both ? "both biquads" : kBiquadNames[placement[0] ? 0 : 1])));
}

void TBiquadDesignerForm::DesignToGridClick() {
    if (const auto placement = DesignPlacement()) PlaceToGrid(*placement, QStringLiteral("Design"));
}

void TBiquadDesignerForm::DesignToGridApplyClick() {
    if (const auto placement = DesignPlacement()) PlaceToGridApply(*placement, QStringLiteral("Design"));
}

TEqFileBiquad TBiquadDesignerForm::FileBiquad(int index) const {
    TEqFileBiquad file;
    const auto bytes = RegisterBytes(host.Image(), index);
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin());
    // The description is used only while the image still holds the very bytes it was written for.
    // After another store to the register, or while a different design waits unapplied in the
    // grid, the neutral text stands instead.
    const auto& mine = placed[std::size_t(index)];
    file.description = mine && mine->bytes == file.bytes ? mine->description : "as the register image holds it";
    return file;
}

void TBiquadDesignerForm::DesignSaveClick() {
    if (const auto placement = DesignPlacement()) SavePlacement(*placement, kDefaultFileName);
}

void TBiquadDesignerForm::SavePlacement(const TPlacement& placement, const QString& defaultFileName) {
    const QString directory = host.GetAppDirectory();
    QString fileName = SaveNameAsker()(this, QDir(directory).filePath(defaultFileName));
    if (fileName.isEmpty()) return;
    // The panel lists only names with the EQ file extension.
    if (!fileName.endsWith(QStringLiteral(".EQ2740"), Qt::CaseInsensitive)) fileName += QStringLiteral(".EQ2740");

    // Starts from the image and lets the placement override it, so a single-biquad design saved
    // for BQ1 carries the BQ2 that the image holds at that moment.
    std::array<TEqFileBiquad, 2> biquads = {FileBiquad(0), FileBiquad(1)};
    for (std::size_t index = 0; index < 2; ++index)
        if (placement[index]) biquads[index] = *placement[index];

    const std::string name = QFile::encodeName(fileName).toStdString();
    bool declined = false;
    const std::string failure = SaveWithPrompt(
        host.FilePrompt(), name, [&](std::ostream& out) { out << EqFileText(biquads[0], biquads[1]); }, &declined);
    // A declined prompt ends quietly. Otherwise the outcome is shown, and a failure stops before
    // the list is refreshed and the selection moved.
    if (declined) return;
    host.SetComment(QString::fromLocal8Bit(SaveOutcomeText(name, failure)));
    if (!failure.empty()) return;
    panel.FillEqFileList();
    // Saved beside the others: LOAD takes it without another choice.
    if (QFileInfo(fileName).absoluteDir() == QDir(directory)) {
        if (auto* files = panel.Panel()->findChild<QComboBox*>(QStringLiteral("EQFileLoadComboBox"))) {
            // The list holds upper-cased names and findText compares with case by default, so
            // design.eq2740 must be looked up as DESIGN.EQ2740. A name missing from the list,
            // which ends at 200 files, leaves the selection alone.
            const int listed = files->findText(QFileInfo(fileName).fileName().toUpper());
            if (listed >= 0) files->setCurrentIndex(listed);
        }
    }
}

// ---------------------------------------------------------------- filter files

TBiquadDesignerForm::~TBiquadDesignerForm() {
    // The worker uses this form for its queued call, so the form must outlive it: wait blocks
    // until the fit is finished, and only then is the QThread deleted. Qt discards a call still
    // queued when the form goes.
    if (importWorker) {
        importWorker->wait();
        delete importWorker;
    }
}

void TBiquadDesignerForm::DesignOpenFilterFileClick() {
    if (importWorker) return;
    const QString fileName = OpenFilterNameAsker()(this, host.GetAppDirectory());
    if (fileName.isEmpty()) return;
    // Read once, so that the import and its curves use one rate even if the combo box changes
    // during a refit.
    const double fs = SampleRate();
    const TFilterFileRead read = ReadFilterFile(QFile::encodeName(fileName).toStdString());
    const QString name = QFileInfo(fileName).fileName();
    std::size_t sections = 0;
    // Counts sections, not filters: a design that fills both biquads counts 2, anything else 1.
    // One of each makes 3, which exceeds the two biquads and goes to the worker. A failed read
    // takes the direct way, where ShowImport can report the refusal.
    for (const TFileFilter& f : read.filters) sections += f.design && FillsBothBiquads(f.design->type) ? 2 : 1;
    if (!read.ok() || sections <= 2) {
        ShowImport(ImportFilters(read, fs), name, fs);
        return;
    }
    // A refit is a whole fit: tens of milliseconds, too long for the
    // window's event loop. The result comes back as a queued call.
    openFilterFile->setEnabled(false);
    host.SetComment(QStringLiteral("Refitting %1 onto both biquads...").arg(name));
    // Captures copies, because the locals are gone before the fit ends. Only ImportFilters runs on
    // the worker; widgets are touched in the queued call, on the form's thread, as Qt requires.
    importWorker = QThread::create([this, read, name, fs] {
        TFilterImport import = ImportFilters(read, fs);
        QMetaObject::invokeMethod(
            this,
            [this, import = std::move(import), name, fs] {
                // The call can arrive while the worker is still finishing, and a QThread must not
                // be deleted while it runs, so wait comes first. Clearing the pointer lets the
                // next file be opened.
                importWorker->wait();
                delete importWorker;
                importWorker = nullptr;
                openFilterFile->setEnabled(true);
                ShowImport(import, name, fs);
            },
            Qt::QueuedConnection);
    });
    importWorker->start();
}

void TBiquadDesignerForm::ShowImport(const TFilterImport& import, const QString& name, double fs) {
    // A refused import changes only the comment line; the current design, its curves and the three
    // placing buttons stay as they were.
    if (!import.ok()) {
        host.SetComment(QStringLiteral("Could not import ") + name + QStringLiteral(": ") +
                        QString::fromStdString(import.refusal));
        return;
    }
    // The selection plays no part here: the import's first biquad is for BQ1 and its second for
    // BQ2. The file's name goes into both descriptions and from there into saved EQ files.
    TPlacement placement;
    for (std::size_t i = 0; i < 2; ++i)
        placement[i] = TEqFileBiquad{import.biquads[i].bytes, name.toStdString() + " " + import.descriptions[i]};

    // Both biquads in series as the chip will run them, and exactly.
    std::vector<TBiquad> exact, quantised;
    for (const TDesignedBiquad& b : import.biquads) {
        exact.push_back(b.ExactBiquad());
        quantised.push_back(b.QuantisedBiquad());
    }
    const int n = std::min(2 * std::max(chart->EQChart->axisRect()->width(), kChartMinimumWidth), kChartMaximumPoints);
    frequencies = LogFrequencyGrid(fs, n);
    chart->SetFrequencyMaximum(fs / 2);
    chart->SetCurve(chart->Series1, frequencies, ResponseLevelsAt(quantised, fs, frequencies));
    chart->SetCurve(exactCurve, frequencies, ResponseLevelsAt(exact, fs, frequencies));
    for (QCPGraph* curve : {otherCurve, seriesCurve}) chart->SetCurve(curve, {}, {});
    chart->Replot();

    const std::string_view format = FilterFormatCaption(import.read.format);
    QString text = QStringLiteral("%1 (%2), %3 filters at %4 Hz:")
                       .arg(name, QString::fromLatin1(format.data(), qsizetype(format.size())))
                       .arg(import.read.filters.size())
                       .arg(fs, 0, 'f', 0);
    for (const std::string& line : import.report) text += QStringLiteral("\n") + QString::fromStdString(line);
    text += QStringLiteral(
        "\nTo Grid, To Grid and Apply and Save EQ File place both biquads; changing the design "
        "drops them.");
    for (std::size_t k = 0; k < 5; ++k) {
        exactLabels[k]->clear();
        wordLabels[k]->clear();
    }
    reportLabel->setProperty("warning", false);
    reportLabel->setText(text + RateNote());
    style()->polish(reportLabel);
    // An earlier refused design may have disabled these, and the import can be placed without it.
    for (QPushButton* b : {toGrid, toGridApply, save}) b->setEnabled(true);
    // From here on DesignPlacement returns the import. Nothing above changes a value control, so
    // DesignChanged does not run and drop it.
    imported = placement;
    host.SetComment(QStringLiteral("Imported ") + name +
                    (import.refit
                         ? QStringLiteral(": refit onto both biquads, error %1 dB").arg(import.refitErrorDb, 0, 'f', 2)
                         : QString()));
}

void TBiquadDesignerForm::DesignSaveFilterFileClick() {
    const auto [chosen, format] = SaveFilterNameAsker()(
        this, QDir(host.GetAppDirectory()).filePath(QStringLiteral("BIQUADS.txt")));
    if (chosen.isEmpty()) return;
    const double fs = SampleRate();
    std::vector<TExportSection> sections;
    for (int index = 0; index < 2; ++index) {
        // Exports what the register image holds, not the design on screen: a design that is only
        // in the grid must be applied first to appear here.
        const TEqFileBiquad biquad = FileBiquad(index);
        // The raw bytes go along with whatever ParseDescribedDesign makes of the description, so a
        // section with the neutral text still has its coefficients.
        TExportSection section{biquad.bytes, ParseDescribedDesign(biquad.description)};
        sections.push_back(section);
    }
    const TFilterExport written = ExportFilters(sections, format, fs);
    const std::string name = QFile::encodeName(chosen).toStdString();
    if (!written.ok()) {
        host.SetComment(QStringLiteral("Not saved: ") + QString::fromStdString(written.refusal));
        return;
    }
    bool declined = false;
    const std::string failure = SaveWithPrompt(
        host.FilePrompt(), name, [&](std::ostream& out) { out << written.text; }, &declined);
    if (!declined) host.SetComment(QString::fromLocal8Bit(SaveOutcomeText(name, failure)));
}
