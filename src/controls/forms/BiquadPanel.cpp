/*
 * Builds and runs the channel 6 panel, where two biquads and a gain are edited as hex bytes and
 * their response is drawn. The register image behind the host is the shared state; the grid cells
 * and gain labels are working copies, which TEQ's functions fill from the image and write back to
 * it. The grid shows one biquad at a time, so a change of selection, a cancel or a file load
 * reloads the cells from the image. A graph button plots what the cells hold, while FollowImage
 * plots the image itself. The chart and the designer form are made on first use, and the EQ files
 * are listed on the first refresh.
 */
#include "controls/forms/BiquadPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "controls/DataClocksUnit.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/ResponseChart.h"
#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"

namespace {

// Panel coordinates (984 x 384). The top-left corner under the title is
// kept free for the 0x21 D9/D8 buttons of the multiplexer controls.
const QRect kBanner(256, 32, 440, 56);
const QRect kEqFilesGroup(704, 26, 272, 62);
const QRect kGridGroup(16, 96, 200, 190);
const QRect kSelectGroup(16, 290, 200, 46);
const int kGridButtonsY = 342;
const QRect kGainGroup(224, 96, 260, 284);
const QRect kGraphArea(492, 92, 484, 288);

// The grid, row by row: label and the name stem of its cells. Cell names
// end in the byte's position in the word, 3 for bits 31:24.
struct GridRow {
    const char* label;
    const char* stem;
};
// The order of the rows is the order of the cells array and of the texts exchanged with TEQ. For
// the b rows the stems count from one and the labels from zero, so the top byte of b0 is the cell
// BQb1Edit3.
constexpr std::array<GridRow, 5> kGridRows = {{
    {"b0", "BQb1"},
    {"b1", "BQb2"},
    {"b2", "BQb3"},
    {"a1", "BQa1"},
    {"a2", "BQa2"},
}};
constexpr std::array<const char*, 4> kByteHeadings = {"31:24", "23:16", "15:8", "7:0"};

// The label is made without a parent and gets one from addWidget, so the grid must already be
// installed on its box.
QLabel* AddLabel(QGridLayout* grid, const QString& text, const char* styleClass, int row, int column,
                 int columnSpan = 1, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text);
    l->setProperty("class", styleClass);
    l->setAlignment(align);
    grid->addWidget(l, row, column, 1, columnSpan);
    return l;
}

}   // namespace

// Returned by reference, so that assigning to the result puts another reporter in place. The
// default one is modal: it returns when the user has closed the box.
std::function<void(const QString&)>& TBiquadPanel::MessageReporter() {
    static std::function<void(const QString&)> reporter = [](const QString& text) {
        // No title of its own: the window system shows the application's.
        QMessageBox::information(QApplication::activeWindow(), QString(), text);
    };
    return reporter;
}

// The object is a child of workArea and is deleted with it. graphArea must exist before
// BuildGraph, which sets its layout.
TBiquadPanel::TBiquadPanel(IPanelHost& h, QWidget* workArea, QRect panelGeometry, std::function<void()> showVolume)
    : QObject(workArea), host(h) {
    panel = kit::MakeFunctionPanel(workArea, "PanelBiquad", panelGeometry);
    kit::MakeLabel(panel, nullptr, QStringLiteral("CHANNEL 6 PROCESSING"), QRect(16, 6, 600, 24), "panelTitle");
    // Built in the order Tab should visit them.
    BuildBanner(std::move(showVolume));
    BuildGrid();
    BuildGridButtons();
    BuildGainArea();
    BuildEqFiles();
    graphArea = kit::Named(new QWidget(panel), "EQGraphArea");
    graphArea->setGeometry(kGraphArea);
    BuildGraph();
}

void TBiquadPanel::BuildGraph() {
    auto* box = new QVBoxLayout(graphArea);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    // The chart is made when the panel first shows (or a graph button needs
    // it): the plot is the costliest widget of the main window.
    box->addStretch(1);
    panel->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    QPushButton* selected = kit::MakeButton(graphArea, "EQBQGraphsuiButton", QStringLiteral("Graph BiQuad Selected"),
                                            QRect(), "panel");
    selected->setToolTip(QStringLiteral("Graph the BiQuad displayed above."));
    QPushButton* both = kit::MakeButton(graphArea, "EQGraphsuiButton", QStringLiteral("Graph Both BiQuads"), QRect(),
                                        "panel");
    both->setToolTip(QStringLiteral("Graph a composite of all BiQuads for the channel selected."));
    QPushButton* design = kit::MakeButton(graphArea, "EQDesignsuiButton", QStringLiteral("Design..."), QRect(),
                                          "panel");
    design->setToolTip(QStringLiteral("Design the selected BiQuad from its type, frequency, Q and gain."));
    for (QPushButton* b : {selected, both, design}) {
        b->setMinimumHeight(26);
        buttons->addWidget(b);
    }
    box->addLayout(buttons);
    rules::OnClick(selected, this, [this] { EQBQGraphsuiButtonClick(); });
    rules::OnClick(both, this, [this] { EQGraphsuiButtonClick(); });
    rules::OnClick(design, this, [this] { EQDesignsuiButtonClick(); });
}

// Makes the chart at the first call and returns the same one from then on. Code that must not
// bring it into being, such as FollowImage, tests the chart pointer instead.
TResponseChart& TBiquadPanel::Chart() {
    if (!chart) {
        chart = new TResponseChart(graphArea);
        chart->SetFilePrompt(host.FilePrompt());
        auto* box = static_cast<QVBoxLayout*>(graphArea->layout());
        // takeAt only unhooks the item, so it has to be deleted here. Index 0 is right because
        // BuildGraph adds the stretch before the row of buttons.
        delete box->takeAt(0);   // the stretch that kept its place
        box->insertWidget(0, chart, 1);
        connect(chart, &TResponseChart::Comment, this, [this](const QString& text) { host.SetComment(text); });
    }
    return *chart;
}

// Waits for the panel's first Show and then takes itself off. If a graph button has made the chart
// already, Chart() just returns it. The event goes on to the base class, so the panel still
// handles it.
bool TBiquadPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel && event->type() == QEvent::Show) {
        panel->removeEventFilter(this);
        Chart();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- graph

int TBiquadPanel::PrepareGraph(double& fs) {
    // This has to come before the rate is worked out, because SampleRateHz looks at the image this
    // call brings up to date.
    host.RefreshCommonDisplay();   // the sample-rate label, from one read of 0x00
    fs = TDataClocks::SampleRateHz(host.Image());
    // The axis ends at half the rate: 24000 Hz for a rate of 48000 Hz.
    Chart().SetFrequencyMaximum(fs / 2);
    return GridPointCount(fs);
}

// Works on the text of the cells, applied or not: four byte texts make a row, each row becomes one
// coefficient text, and the five of them make the biquad.
TBiquad TBiquadPanel::ReadGridBiquad() {
    std::array<std::string, TEQ::kBiquadBytes> texts;
    for (std::size_t k = 0; k < cells.size(); ++k) texts[k] = cells[k]->text().toStdString();
    const std::array<std::string, 5> coefficients = CoefficientTexts(CoefficientRowsOf(texts));
    // The scratch edit is left holding the last coefficient read (a2).
    Chart().findChild<QLineEdit*>(QStringLiteral("DummyEdit"))->setText(QString::fromStdString(coefficients[4]));
    return BiquadFromCoefficientTexts(coefficients);
}

// The levels and the frequencies are made for the same n, so they pair up point by point. The
// verdict on stability goes to the comment line, and the curve is drawn whatever it says.
void TBiquadPanel::PlotLevels(std::span<const TBiquad> biquads, int n, double fs) {
    host.SetComment(QString::fromLatin1(StabilityVerdict(AreAllStable(biquads))));
    const std::vector<double> levels = ResponseLevels(biquads, n, fs);
    Chart().ShowLevels(FrequencyGrid(n), levels);
}

void TBiquadPanel::EQBQGraphsuiButtonClick() {
    // Remembered so that FollowImage can redraw the same kind of graph when the image changes.
    graphShown = TGraphShown::Selected;
    double fs = 0;
    const int n = PrepareGraph(fs);
    const TBiquad biquad = ReadGridBiquad();
    // A span of one over the local biquad, which lives until the call returns.
    PlotLevels(std::span<const TBiquad>(&biquad, 1), n, fs);
}

// Each biquad is read as the grid shows it once its item is selected: an
// item that was already selected keeps its unapplied text, the other is
// loaded from the image. BQ1 is selected again at the end.
void TBiquadPanel::EQGraphsuiButtonClick() {
    graphShown = TGraphShown::Both;
    double fs = 0;
    const int n = PrepareGraph(fs);
    std::array<TBiquad, 2> biquads;
    for (int item = 0; item < 2; ++item) {
        rules::SetSelection(biquadSelect, item);
        biquads[static_cast<std::size_t>(item)] = ReadGridBiquad();
    }
    // The loop ends with BQ2 selected, so this is a change of selection and the cells are loaded
    // from the image once more.
    rules::SetSelection(biquadSelect, 0);
    PlotLevels(biquads, n, fs);
}

// The rate the image last read, not a new read: the image changed, not the
// clock. The comment line keeps what the action that changed it said.
void TBiquadPanel::FollowImage() {
    // The cells are reloaded first, graph or no graph; text typed but not applied is replaced.
    EQEQRadioGroupClick();
    // With no graph asked for yet there is nothing to redraw. The pointer is tested because
    // Chart() would make the chart.
    if (graphShown == TGraphShown::None || !chart) return;
    const double fs = TDataClocks::SampleRateHz(host.Image());
    const int n = GridPointCount(fs);
    chart->SetFrequencyMaximum(fs / 2);
    // Reads the image directly and not through the cells, so both biquads can be had without
    // touching the selection.
    auto fromImage = [this](int item) {
        const TEQ::BiquadTexts texts = TEQ::ShowBiquad(host.Image(), TEQ::BiquadSubAddress(item));
        return BiquadFromCoefficientTexts(CoefficientTexts(CoefficientRowsOf(texts)));
    };
    std::vector<TBiquad> biquads;
    // "Selected" means the biquad selected now, which need not be the one that was selected when
    // the graph was asked for.
    if (graphShown == TGraphShown::Selected)
        biquads.push_back(fromImage(SelectedBiquad()));
    else
        biquads = {fromImage(0), fromImage(1)};
    const std::vector<double> levels = ResponseLevels(biquads, n, fs);
    chart->ShowLevels(FrequencyGrid(n), levels);
}

void TBiquadPanel::EQDesignsuiButtonClick() {
    // Made once and owned by the window. RefreshGainArea tests the same pointer to see whether
    // there is a form to tell about the chip's rate.
    if (!designer) designer = new TBiquadDesignerForm(host, *this, panel->window());
    designer->Open();
}

// ---------------------------------------------------------------- layout

void TBiquadPanel::BuildBanner(std::function<void()> showVolume) {
    kit::MakePicture(panel, "SixChProcImage", ":/pictures/ch6proc.svg", kBanner);
    // On the picture's volume block, drawn for 440 x 56.
    QPushButton* vol6 = kit::MakeButton(panel, "Vol6suiButton", QStringLiteral("VOL"),
                                        QRect(kBanner.x() + 331, kBanner.y() + 9, 50, 20), "diagram");
    vol6->setAccessibleName(QStringLiteral("Channel 6 volume block"));
    rules::OnClick(vol6, this, std::move(showVolume));
}

void TBiquadPanel::BuildGrid() {
    auto* box = kit::Named(new QGroupBox(QStringLiteral("BiQuad Coefficient Panel"), panel), "BQCoefficientGroup");
    box->setProperty("class", "bqGroup");
    box->setGeometry(kGridGroup);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 18, 8, 8);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (std::size_t c = 0; c < kByteHeadings.size(); ++c)
        AddLabel(grid, QString::fromLatin1(kByteHeadings[c]), "bqHeading", 0, int(c) + 1, 1, Qt::AlignCenter);
    for (std::size_t r = 0; r < kGridRows.size(); ++r) {
        AddLabel(grid, QString::fromLatin1(kGridRows[r].label), "bqRowLabel", int(r) + 1, 0);
        for (std::size_t c = 0; c < kByteHeadings.size(); ++c) {
            // Until ShowBiquad first fills the cells each row reads f0 00 00 00; these texts do
            // not come from the image.
            auto* cell = new QLineEdit(c == 0 ? QStringLiteral("f0") : QStringLiteral("00"), box);
            cell->setObjectName(QStringLiteral("%1Edit%2").arg(QLatin1String(kGridRows[r].stem)).arg(3 - c));
            cell->setProperty("class", "bqCell");
            cell->setAlignment(Qt::AlignCenter);
            cell->setFixedSize(36, 22);
            cell->setAccessibleName(
                QStringLiteral("%1 bits %2").arg(QLatin1String(kGridRows[r].label), QLatin1String(kByteHeadings[c])));
            cell->setAccessibleDescription(QStringLiteral("Two hex digits of the selected biquad's coefficient"));
            grid->addWidget(cell, int(r) + 1, int(c) + 1);
            // Row by row, top byte first: row a1 is number 3 and bits 15:8 are column 2, which
            // makes cell 14. GridTexts and ShowBiquad copy by this index, so it must agree with
            // the order of TEQ::BiquadTexts.
            cells[r * 4 + c] = cell;
        }
    }
}

void TBiquadPanel::BuildGridButtons() {
    EQEQRadioGroup = kit::Named(new QGroupBox(QStringLiteral("BiQuad Select"), panel), "EQEQRadioGroup");
    EQEQRadioGroup->setProperty("class", "bqGroup");
    EQEQRadioGroup->setGeometry(kSelectGroup);
    auto* row = new QHBoxLayout(EQEQRadioGroup);
    row->setContentsMargins(8, 16, 8, 4);
    biquadSelect = new QButtonGroup(this);
    const std::array<QString, 2> items = {QStringLiteral("BQ1 (0x23)"), QStringLiteral("BQ2 (0x24)")};
    for (int i = 0; i < int(items.size()); ++i) {
        auto* rb = new QRadioButton(items[std::size_t(i)], EQEQRadioGroup);
        rb->setObjectName(QStringLiteral("EQEQRadioGroupItem%1").arg(i));
        // The button's id is the item number, 0 for BQ1 and 1 for BQ2. SelectedBiquad returns it,
        // and TEQ::BiquadSubAddress turns it into a register address.
        biquadSelect->addButton(rb, i);
        row->addWidget(rb);
    }
    // Checked before the handler below is connected, so building the panel does not load the cells
    // yet.
    biquadSelect->button(0)->setChecked(true);
    rules::OnSelectionChange(biquadSelect, this, [this](int) { EQEQRadioGroupClick(); });

    struct Button {
        const char* name;
        const char* caption;
        const char* hint;
        int x, w;
        void (TBiquadPanel::*handler)();
    };
    const std::array<Button, 3> buttons = {{
        {"EQBQApplysuiButton", "APPLY", nullptr, 16, 56, &TBiquadPanel::EQBQApplysuiButtonClick},
        {"EQBQCancelsuiButton", "CANCEL", nullptr, 76, 60, &TBiquadPanel::EQBQCancelsuiButtonClick},
        {"suiButton3", "AllPass BQ", "Apply Allpass Values to this BiQuad", 140, 80, &TBiquadPanel::suiButton3Click},
    }};
    for (const Button& b : buttons) {
        QPushButton* button = kit::MakeButton(panel, b.name, QString::fromLatin1(b.caption),
                                              QRect(b.x, kGridButtonsY, b.w, 28), "panel");
        if (b.hint) button->setToolTip(QString::fromLatin1(b.hint));
        // Copied, because the table is a local of this method and the lambda outlives it.
        const auto handler = b.handler;
        rules::OnClick(button, this, [this, handler] { (this->*handler)(); });
    }
}

void TBiquadPanel::BuildEqFiles() {
    auto* box = kit::Named(new QGroupBox(QStringLiteral("EQ FILES created in STN"), panel), "EQFilesGroup");
    box->setProperty("class", "bqGroup");
    box->setGeometry(kEqFilesGroup);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 18, 8, 6);
    EQFileLoadComboBox = kit::Named(new QComboBox(box), "EQFileLoadComboBox");
    // Given a size first: a box made editable before it has one sizes (and
    // so polishes) itself at once, long before its row lays it out.
    EQFileLoadComboBox->resize(kEqFilesGroup.width(), 24);
    EQFileLoadComboBox->setEditable(true);
    // What the user types names a file to load; it never joins the list.
    EQFileLoadComboBox->setInsertPolicy(QComboBox::NoInsert);
    EQFileLoadComboBox->setMaxVisibleItems(16);
    // The width follows the 12 characters set below and not the longest name in the list, so a
    // long file name does not make the box ask for more room.
    EQFileLoadComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EQFileLoadComboBox->setMinimumContentsLength(12);
    row->addWidget(EQFileLoadComboBox, 1);
    QPushButton* load = kit::MakeButton(box, "EQFileLoadsuiButton", QStringLiteral("LOAD"), QRect(), "panel");
    load->setFixedSize(60, 26);
    load->setToolTip(QStringLiteral("Send the Contents of this file to the device."));
    row->addWidget(load);
    rules::OnClick(load, this, [this] { EQFileLoadsuiButtonClick(); });
}

void TBiquadPanel::BuildGainArea() {
    auto* box = kit::Named(new QFrame(panel), "BQ1GainPanel");
    box->setProperty("class", "bqFrame");
    box->setGeometry(kGainGroup);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 8, 6, 8);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(9);

    // The gain edit covers the panel's default button, which only Enter
    // reaches: the shortcuts live on the button, so they act while the
    // panel is shown and not while it is hidden.
    auto* holder = new QWidget(box);
    holder->setFixedSize(100, 24);
    HiddenButton = kit::MakeButton(holder, "HiddenButton", QStringLiteral("Enter"), QRect(0, 0, 100, 24), "small");
    // Tab passes the button by, since it lies under the edit where the user could not see it
    // focused.
    HiddenButton->setFocusPolicy(Qt::NoFocus);
    BQ1gainEdit = kit::Named(new QLineEdit(QStringLiteral("1.0"), holder), "BQ1gainEdit");
    BQ1gainEdit->setAccessibleName(QStringLiteral("BQ1 gain"));
    BQ1gainEdit->setAccessibleDescription(QStringLiteral("-4.0 to 4.0; Enter computes and sends 1/G and the scale"));
    BQ1gainEdit->setProperty("class", "bqGain");
    BQ1gainEdit->setGeometry(0, 0, 100, 24);
    // The edit and the button fill the same 100 x 24 rectangle; raising the edit keeps it on top,
    // so that mouse clicks reach it.
    BQ1gainEdit->raise();
    // Qt has two codes here, Key_Return for the main keyboard and Key_Enter for the keypad, so
    // each needs its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), HiddenButton);
        connect(enter, &QShortcut::activated, HiddenButton, &QPushButton::click);
    }
    rules::OnClick(HiddenButton, this, [this] { HiddenButtonClick(); });
    grid->addWidget(holder, 0, 0, 1, 3);
    AddLabel(grid, QStringLiteral("(-4.0 <= G <= 4.0)"), "bqCaption", 0, 3, 4);

    // Two rows alike: register, caption, byte headings, value => bytes.
    struct WordRow {
        const char* reg;
        const char* caption;
        const char* lead;
        const char* valueName;
        const char* byteStem;
        QLabel** value;
        std::array<QLabel*, 4>* bytes;
    };
    const std::array<WordRow, 2> words = {{
        {"0x26", "BQ1 (1/Gain) in HEX", "1/G", "BQ1InvGainValue", "BQ1byte%1Value", &BQ1InvGainValue, &inverseBytes},
        {"0x28", "    Scale     1/ (1-1/G)", nullptr, "BQ1ScaleValue", "BQ1Scalebyte%1Value", &BQ1ScaleValue,
         &scaleBytes},
    }};
    // Each word takes three grid rows: register and caption, byte headings, values. The first
    // starts at row 1, the second at row 4, and the enable caption lands on row 7.
    int r = 1;
    for (const WordRow& w : words) {
        AddLabel(grid, QString::fromLatin1(w.reg), "bqRegister", r, 0);
        AddLabel(grid, QString::fromLatin1(w.caption), "bqCaption", r, 1, 6);
        for (std::size_t c = 0; c < kByteHeadings.size(); ++c)
            AddLabel(grid, QString::fromLatin1(kByteHeadings[c]), "bqHeading", r + 1, int(c) + 3, 1, Qt::AlignCenter);
        if (w.lead) AddLabel(grid, QString::fromLatin1(w.lead), "bqCaption", r + 2, 0);
        // Without a lead text the value starts in column 0 and spans two columns, so the arrow
        // stays in column 2 for both words.
        QLabel* value = AddLabel(grid, QStringLiteral("1.0"), "bqValue", r + 2, w.lead ? 1 : 0, w.lead ? 1 : 2,
                                 Qt::AlignRight | Qt::AlignVCenter);
        value->setObjectName(QString::fromLatin1(w.valueName));
        // 1/G of a tiny gain has hundreds of digits: the label must not widen the grid.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        *w.value = value;
        AddLabel(grid, QStringLiteral("=>"), "bqCaption", r + 2, 2, 1, Qt::AlignCenter);
        const std::array<const char*, 4> initial = {"00", "80", "00", "00"};
        for (std::size_t k = 0; k < 4; ++k) {
            QLabel* b = AddLabel(grid, QString::fromLatin1(initial[k]), "bqByte", r + 2, int(k) + 3, 1,
                                 Qt::AlignCenter);
            b->setObjectName(QString::fromLatin1(w.byteStem).arg(k + 1));
            b->setFixedWidth(26);
            (*w.bytes)[k] = b;
        }
        r += 3;
    }

    QLabel* enableCaption = AddLabel(grid, QStringLiteral("    Enable Gain Compensated BiQuad 0x0E, bit D6"),
                                     "bqCaption", r++, 0, 7);
    enableCaption->setWordWrap(true);
    auto* choice = new QButtonGroup(this);
    EnableGainButton = kit::Named(new QRadioButton(QStringLiteral("Enable Gain"), box), "EnableGainButton");
    DisableGainButton = kit::Named(new QRadioButton(QStringLiteral("Disable Gain"), box), "DisableGainButton");
    choice->addButton(EnableGainButton);
    choice->addButton(DisableGainButton);
    // Sets the look only. The enable bit is stored in the image by a click on one of the two
    // buttons.
    DisableGainButton->setChecked(true);
    grid->addWidget(EnableGainButton, r, 0, 1, 3);
    grid->addWidget(DisableGainButton, r, 3, 1, 4);
    grid->setColumnMinimumWidth(1, 78);
    grid->setRowStretch(r + 1, 1);
    rules::OnClick(EnableGainButton, this, [this] { EnableGainButtonClick(); });
    rules::OnClick(DisableGainButton, this, [this] { DisableGainButtonClick(); });
}

// ---------------------------------------------------------------- grid

int TBiquadPanel::SelectedBiquad() const { return biquadSelect->checkedId(); }

// The texts are passed on just as typed; nothing here checks that they are hex digits.
TEQ::BiquadTexts TBiquadPanel::GridTexts() const {
    TEQ::BiquadTexts texts;
    for (std::size_t k = 0; k < cells.size(); ++k) texts[k] = cells[k]->text().toStdString();
    return texts;
}

// Overwrites all the cells, including text not yet applied. Cancelling relies on exactly that.
void TBiquadPanel::ShowBiquad(std::int32_t subAddress) {
    const TEQ::BiquadTexts texts = TEQ::ShowBiquad(host.Image(), subAddress);
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k]->setText(QString::fromStdString(texts[k]));
}

// The cells' way into the register image. The sub-address is the caller's choice, so it must
// belong to the biquad the cells are showing.
void TBiquadPanel::ApplyBiquad(std::int32_t subAddress) { TEQ::ApplyBiquad(host.Image(), subAddress, GridTexts()); }

void TBiquadPanel::EQEQRadioGroupClick() { ShowBiquad(TEQ::BiquadSubAddress(SelectedBiquad())); }

void TBiquadPanel::EQBQApplysuiButtonClick() {
    // Items count from 0 and the biquads' names from 1, so item 0 is named "Apply Biquad 1".
    rules::NameAction(QStringLiteral("Apply Biquad %1").arg(SelectedBiquad() + 1));
    ApplyBiquad(TEQ::BiquadSubAddress(SelectedBiquad()));
}

// The image still holds what was there before the user typed, so showing it again is all that
// undoing takes.
void TBiquadPanel::EQBQCancelsuiButtonClick() { ShowBiquad(TEQ::BiquadSubAddress(SelectedBiquad())); }

// Unlike typing into the cells, this applies at once. CANCEL afterwards shows the image, which by
// then has the all-pass values, and not the coefficients from before.
void TBiquadPanel::suiButton3Click() {
    const TEQ::BiquadTexts texts = TEQ::AllPassTexts();
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k]->setText(QString::fromStdString(texts[k]));
    EQBQApplysuiButtonClick();
}

// ---------------------------------------------------------------- EQ files

void TBiquadPanel::FillEqFileList() {
    TEQ& eq = host.Eq();
    const bool found = eq.ScanEqFiles(host.GetAppDirectory().toStdString());
    if (!found) {
        MessageReporter()(QStringLiteral("No EQ (*.EQ2740) Files Exist"));
    } else {
        // Cleared only after a scan that found files, so one that finds none leaves the earlier
        // names in the list.
        EQFileLoadComboBox->clear();
        for (const std::string& name : eq.EqFileNames()) EQFileLoadComboBox->addItem(QString::fromStdString(name));
    }
    // Selects the first name. While the list is empty there is no item 0, and the box stays
    // without a current item.
    EQFileLoadComboBox->setCurrentIndex(0);
}

void TBiquadPanel::EQFileLoadsuiButtonClick() {
    // The biquad is the one selected when LOAD was pressed.
    const std::int32_t subAddress = TEQ::BiquadSubAddress(SelectedBiquad());
    const std::string path = TEQ::ResolveEqFile(host.GetAppDirectory().toStdString(),
                                                EQFileLoadComboBox->currentText().toStdString());
    rules::NameAction(QStringLiteral("Load EQ ") + EQFileLoadComboBox->currentText());
    // Called whatever the name was. The tests further down do not guard the load; they only choose
    // what the comment line says about it.
    TEQ::LoadEqFile(host.Image(), path);
    ShowBiquad(subAddress);
    // The file's Q lines reach the image only: say so, or the chip's old
    // filter would pass for the new one.
    const QString name = EQFileLoadComboBox->currentText();
    // Judged from the name and the path, since no result of the load is looked at here: an empty
    // name, a regular file, or anything else, such as a folder or a missing file.
    if (name.isEmpty())
        host.SetComment(QStringLiteral("No EQ file named: nothing loaded"));
    else if (IsRegularFile(path))
        host.SetComment(
            QStringLiteral("EQ file %1 loaded: its coefficients are in the register image; APPLY sends them")
                .arg(name));
    else
        host.SetComment(QStringLiteral("EQ file %1 could not be read").arg(name));
}

// ---------------------------------------------------------------- gain

TEQ::WordTexts TBiquadPanel::WordTextsOf(const std::array<QLabel*, 4>& labels) const {
    return {labels[0]->text().toStdString(), labels[1]->text().toStdString(), labels[2]->text().toStdString(),
            labels[3]->text().toStdString()};
}

// Shows a word's value and its four bytes. The byte labels also serve as storage: WriteGainWord
// reads the word back from them.
void TBiquadPanel::ShowWord(const TEQ::GainWord& word, QLabel* value, const std::array<QLabel*, 4>& bytes) {
    value->setText(QString::fromStdString(word.value));
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k]->setText(QString::fromStdString(word.bytes[k]));
}

void TBiquadPanel::ComputeInverseGain() {
    ShowWord(TEQ::InverseGain(BQ1gainEdit->text().toStdString()), BQ1InvGainValue, inverseBytes);
}

void TBiquadPanel::ComputeGainScale() {
    ShowWord(TEQ::GainScale(BQ1gainEdit->text().toStdString()), BQ1ScaleValue, scaleBytes);
}

// Sends what the labels show, so the word must have been computed first. An address other than
// kInverseGainRegister takes the scale's labels, so pass one of the two gain registers only.
void TBiquadPanel::WriteGainWord(std::int32_t subAddress) {
    const auto& labels = subAddress == TEQ::kInverseGainRegister ? inverseBytes : scaleBytes;
    TEQ::WriteGainWord(host.Image(), subAddress, WordTextsOf(labels));
    host.RefreshDisplay();
}

// Both words are computed from the edit before the first is written, and 1/G goes out ahead of the
// scale. By the formulas in the captions a gain of 2 gives 1/G = 0.5 and a scale of 1/(1 - 0.5) =
// 2.
void TBiquadPanel::HiddenButtonClick() {
    ComputeInverseGain();
    ComputeGainScale();
    WriteGainWord(TEQ::kInverseGainRegister);
    WriteGainWord(TEQ::kGainScaleRegister);
}

// The register's bytes pass through the labels and back, so what the refresh
// decodes is what the area showed for a moment.
void TBiquadPanel::RefreshGainArea() {
    // The designer exists only once "Design..." has been pressed; before that there is nobody to
    // tell.
    if (designer) designer->FollowChipRate();
    const TEQ::WordTexts shown = TEQ::ShowRegisterWord(host.Image(), TEQ::kInverseGainRegister);
    for (std::size_t k = 0; k < shown.size(); ++k) inverseBytes[k]->setText(QString::fromStdString(shown[k]));
    std::uint8_t word[4];
    // Only the returned text is used; the bytes in word are not read afterwards.
    const std::string inverse = HexFieldsToFixed(WordTextsOf(inverseBytes), word, 3);
    BQ1InvGainValue->setText(QString::fromStdString(inverse));
    // GainTextAfterRefresh may give nothing, and then the edit keeps the text it had.
    if (const auto text = TEQ::GainTextAfterRefresh(inverse)) BQ1gainEdit->setText(QString::fromStdString(*text));
    // Both words are worked out again from the edit, so in the end the labels agree with the gain
    // shown there, also when the edit kept its text. Only labels change; nothing is written to the
    // image.
    ComputeInverseGain();
    ComputeGainScale();
    // The files are listed at the first refresh and not while the panel is being built, so a
    // message that there are none does not come up in the constructor.
    if (!eqFilesListed) {
        // Set first: the box FillEqFileList may show runs the event loop.
        eqFilesListed = true;
        FillEqFileList();
    }
}

// The click stores the flag in the image at once, without APPLY. The gain words are neither
// computed nor written here; that takes Enter in the gain edit.
void TBiquadPanel::EnableGainButtonClick() { TEQ::StoreGainEnable(host.Image(), true); }

void TBiquadPanel::DisableGainButtonClick() { TEQ::StoreGainEnable(host.Image(), false); }
