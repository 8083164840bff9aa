/*
 * Builds two groups of radio-button columns, six inputs for register 0x20 and six outputs for
 * 0x25, and keeps them in step with the register image. The constructor files a button under [n -
 * 1][value] and gives its click lambda the same n and value, so handlers and refresh speak of the
 * same field. A click stores one field in the image and then sends the register; a refresh reads
 * the fields back into the buttons. A column is built in a fixed order: MakeColumn, AddRadio for
 * its buttons, then EndColumn.
 */
#include "controls/forms/MixerPanel.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "model/ConfigDataUnit.h"

namespace {

// namePart ends the object name, as in "InputMuxButton0x20Ch3_SDIN2_Ch1"; caption is the visible
// text and also goes into the accessible name.
struct Source {
    const char* namePart;
    const char* caption;
};
// The row number is the source value given to StoreInputMux: SDIN2-L is 2 and ZERO is 6.
// Reordering the rows would make the buttons store other sources.
constexpr std::array<Source, TMixers::kInputSources> kSources = {{
    {"SDIN1_Ch1", "SDIN1-L"},
    {"SDIN1_Ch2", "SDIN1-R"},
    {"SDIN2_Ch1", "SDIN2-L"},
    {"SDIN2_Ch2", "SDIN2-R"},
    {"SDIN3_Ch1", "SDIN3-L"},
    {"SDIN3_Ch2", "SDIN3-R"},
    {"ZERO", "ZERO"},
}};

// Heading labels of the channel and output panels; their numbers do not follow the panels'.
struct Heading {
    const char* label;
    const char* caption;
};
// Position picks the channel, not the label number: n = 4 takes row 3, which is Label5 with "CH4
// (RS)".
constexpr std::array<Heading, 6> kInputHeadings = {{
    {"Label1", "CH1 (LF)"},
    {"Label2", "CH2 (RF)"},
    {"Label3", "CH3 (LS)"},
    {"Label5", "CH4 (RS)"},
    {"Label4", "CH5 (C)"},
    {"Label6", "CH6 (Sub)"},
}};
constexpr std::array<Heading, 6> kOutputHeadings = {{
    {"Label7", "PWM 1"},
    {"Label10", "PWM 2"},
    {"Label8", "PWM 3"},
    {"Label11", "PWM 4"},
    {"Label9", "PWM 5"},
    {"Label12", "PWM 6"},
}};

const QRect kInputGroup(16, 36, 556, 340);
const QRect kOutputGroup(584, 36, 384, 340);

// The layout created here is the one MakeColumn later fetches through group->layout(), so columns
// line up from left to right in the order they are made.
QGroupBox* MakeGroup(QWidget* panel, const char* name, const QString& title, QRect geometry) {
    auto* g = kit::Named(new QGroupBox(title, panel), name);
    g->setProperty("class", "muxGroup");
    g->setGeometry(geometry);
    auto* row = new QHBoxLayout(g);
    row->setContentsMargins(8, 14, 8, 8);
    row->setSpacing(6);
    return g;
}

// One channel or output: a frame of its own, so its radio buttons form one group.
QFrame* MakeColumn(QGroupBox* group, const QString& name, const Heading& heading) {
    auto* f = new QFrame(group);
    f->setObjectName(name);
    f->setProperty("class", "muxChannel");
    group->layout()->addWidget(f);
    auto* column = new QVBoxLayout(f);
    column->setContentsMargins(6, 4, 2, 4);
    column->setSpacing(0);
    // The empty rectangle is a placeholder: the column layout sets the label's real geometry.
    QLabel* l = kit::MakeLabel(f, heading.label, QString::fromLatin1(heading.caption), QRect(), "muxHeading");
    l->setAlignment(Qt::AlignCenter);
    // A fixed height keeps the heading at its size hint, leaving the spare height to the gaps
    // between the buttons.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(l);
    return f;
}

// `column` must come from MakeColumn: the cast to QVBoxLayout is unchecked and relies on the
// layout installed there.
QRadioButton* AddRadio(QFrame* column, const QString& name, const QString& caption) {
    auto* r = new QRadioButton(caption, column);
    r->setObjectName(name);
    r->setCursor(Qt::PointingHandCursor);
    // Equal gaps above every button and below the last (EndColumn) spread them over the column.
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    layout->addStretch(1);
    layout->addWidget(r);
    return r;
}

// Call it once, after the last button. Seven source buttons then share eight equal gaps, and a
// second call would double the bottom one.
void EndColumn(QFrame* column) { static_cast<QVBoxLayout*>(column->layout())->addStretch(1); }

}   // namespace

TMixerPanel::TMixerPanel(IPanelHost& h, QWidget* workArea, QRect panelGeometry) : QObject(workArea), host(h) {
    panel = kit::MakeFunctionPanel(workArea, "PanelMixer", panelGeometry);
    kit::MakeLabel(panel, nullptr, QStringLiteral("INPUT AND OUTPUT MULTIPLEXERS"), QRect(16, 6, 600, 24),
                   "panelTitle");
    QGroupBox* inputs = MakeGroup(panel, "MixerInputGroupBox", QStringLiteral("INPUT MUX (0x20)"), kInputGroup);
    QGroupBox* outputs = MakeGroup(panel, "MixerOutputGroupBox", QStringLiteral("OUTPUT PWM MUX (0x25)"), kOutputGroup);

    for (int n = 1; n <= 6; ++n) {
        // n stays 1-based for the object names and the TMixers calls, while the arrays count from
        // 0.
        const auto i = static_cast<std::size_t>(n - 1);
        QFrame* in = MakeColumn(inputs, QStringLiteral("InputMux0x20Ch%1").arg(n), kInputHeadings[i]);
        for (int v = 0; v < TMixers::kInputSources; ++v) {
            const Source& s = kSources[static_cast<std::size_t>(v)];
            QRadioButton* r = AddRadio(in, QStringLiteral("InputMuxButton0x20Ch%1_%2").arg(n).arg(s.namePart),
                                       QString::fromLatin1(s.caption));
            // True for one source per channel, so a column starts with a single checked button.
            r->setChecked(v == TMixers::InputFallback(n));   // the design choice
            r->setAccessibleName(QStringLiteral("Channel %1 from %2").arg(n).arg(QString::fromLatin1(s.caption)));
            // n and v are captured by value because the loop variables are gone by the time of a
            // click.
            rules::OnClick(r, this, [this, n, v] { InputMuxButton0x20Click(n, v); });
            inputButtons[i][static_cast<std::size_t>(v)] = r;
        }
        EndColumn(in);

        QFrame* out = MakeColumn(outputs, QStringLiteral("OutputMux0x25Ch%1").arg(n), kOutputHeadings[i]);
        for (int c = 0; c < TMixers::kOutputChoices; ++c) {
            // c counts from 0 but is shown from 1: n = 2, c = 3 makes
            // "OutputMuxButton0x25PWM2_Ch4" with the caption "Ch4", and its click passes 3.
            QRadioButton* r = AddRadio(out, QStringLiteral("OutputMuxButton0x25PWM%1_Ch%2").arg(n).arg(c + 1),
                                       QStringLiteral("Ch%1").arg(c + 1));
            r->setChecked(c == TMixers::OutputFallback(n));
            r->setAccessibleName(QStringLiteral("Output PWM%1 from channel %2").arg(n).arg(c + 1));
            rules::OnClick(r, this, [this, n, c] { OutputMuxButton0x25Click(n, c); });
            outputButtons[i][static_cast<std::size_t>(c)] = r;
        }
        EndColumn(out);
    }
}

// `channel` runs from 1 to 6, while `source` is a row of kSources counted from 0. The image is
// changed first because SendRegister is told just the register number.
void TMixerPanel::InputMuxButton0x20Click(int channel, int source) {
    TConfigDataUnit& image = host.Image();
    TMixers::StoreInputMux(image, channel, source);
    image.SendRegister(TMixers::kInputMuxRegister);
}

// `output` is 1-based and `channel` 0-based, so "Ch4" under PWM 2 arrives as (2, 3).
void TMixerPanel::OutputMuxButton0x25Click(int output, int channel) {
    TConfigDataUnit& image = host.Image();
    TMixers::StoreOutputMux(image, output, channel);
    image.SendRegister(TMixers::kOutputMuxRegister);
}

// Works from the image alone and asks for no send. The flags come back in button order, so v and c
// index the arrays just as the constructor filled them.
void TMixerPanel::RefreshMultiplexers() {
    const TConfigDataUnit& image = host.Image();
    for (int n = 1; n <= 6; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const auto in = TMixers::ReadInputMuxChoice(image, TMixers::kInputMuxRegister, n);
        for (std::size_t v = 0; v < in.size(); ++v) rules::SetChecked(inputButtons[i][v], in[v]);
        const auto out = TMixers::ReadOutputMuxChoice(image, TMixers::kOutputMuxRegister, n);
        for (std::size_t c = 0; c < out.size(); ++c) rules::SetChecked(outputButtons[i][c], out[c]);
    }
}
