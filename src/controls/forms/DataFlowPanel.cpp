/*
 * Builds a panel around a picture of the signal path, with buttons on it that hand a target to the
 * `navigate` callback, and the routing controls of registers 0x21 and 0x03. Tables drive the
 * construction: a row's index in kMux21Rows becomes its index in `mux21`, which the click handler
 * and the refresh both rely on. A click carries the checked states into the register image and
 * then sends the register. A refresh goes the other way, from the image to the buttons, and sends
 * nothing.
 */
#include "controls/forms/DataFlowPanel.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "model/ConfigDataUnit.h"

namespace {

// The picture is drawn at the size it is shown, so the diagram buttons sit on its boxes at the
// picture's own coordinates shifted by its place on the panel.
const QRect kPicture(16, 32, 952, 258);
// Turns picture coordinates into panel coordinates: the "FOR" button at (149, 140) on the picture
// lands at (165, 172) on the panel.
QRect OnPicture(int x, int y, int w, int h) { return QRect(kPicture.x() + x, kPicture.y() + y, w, h); }

struct Diagram {
    const char* name;
    const char* caption;
    QRect at;
    TDiagramTarget target;
};

// Containers of the routing controls; each radio pair is a group of its own.
enum Container { kBits, kD8D9, kD10, kD11, kD12, kDownMix, kContainers };
// A null headingName leaves the heading label without an object name; the text still appears.
struct Box {
    const char* name;
    const char* headingName;
    const char* heading;
    QRect at;   // on the data-flow panel, except kD8D9 (on the channel-6 panel)
};
// Rows stand in Container order, because BuildRoutingControls picks a row by the enum value.
// Reorder both together, or controls land in the wrong box.
const std::array<Box, kContainers> kBoxes = {{
    {"InputMux0x21_D0_D4", nullptr, "0x21  D0 to D4", QRect(16, 296, 420, 82)},
    {"InputMux0x21_D8D9", "Label14", "D9,D8", TDataFlowPanel::kD8D9Geometry},
    {"InputMux0x21_D10", nullptr, "0x21  D10", QRect(444, 296, 104, 82)},
    {"InputMux0x21_D11", nullptr, "0x21  D11", QRect(556, 296, 104, 82)},
    {"InputMux0x21_D12", nullptr, "0x21  D12", QRect(668, 296, 104, 82)},
    {"SysControl1Mux0x03_D4", nullptr, "0x03  D4", QRect(780, 296, 188, 82)},
}};

// The register 0x21 controls in ReadMux21Bits order, with their places in their containers.
// The D9,D8 buttons are too narrow for captions: labels beside them name them.
struct Mux21Row {
    const char* name;
    const char* caption;
    Container in;
    QRect at;
    // Set for the D9,D8 rows alone. A non-null name makes BuildRoutingControls leave the radio
    // button blank and put the caption in a label beside it.
    const char* labelName = nullptr;
};
// Five check boxes at a pitch of 80 fit the 420-wide box: k = 4 starts at x = 330 and ends at 408.
QRect BitAt(int k) { return QRect(10 + 80 * k, 30, 78, 24); }
// `place` counts from left to right and is not the table row: 0 gives x = 10, 1 gives 84 and 2
// gives 158.
QRect D9D8At(int place) { return QRect(10 + 74 * place, 30, 20, 22); }
// The order is that of the control indexes, not of the screen: "0, 1" comes before "0, 0", and the
// three "=0" buttons come before the three "=1" buttons. The click handler passes on the leading
// rows, up to d12=0, so moving a row changes which bit a button stores.
const std::array<Mux21Row, TMixers::kMux21Controls> kMux21Rows = {{
    {"InputMuxButton0x21_D0", "Ch1,D0", kBits, BitAt(0)},
    {"InputMuxButton0x21_D1", "Ch2,D1", kBits, BitAt(1)},
    {"InputMuxButton0x21_D2", "Ch3,D2", kBits, BitAt(2)},
    {"InputMuxButton0x21_D3", "Ch4,D3", kBits, BitAt(3)},
    {"InputMuxButton0x21_D4", "Ch5,D4", kBits, BitAt(4)},
    {"InputMuxButton0x21_D9D8_01", "0, 1", kD8D9, D9D8At(1), "Label15"},
    {"InputMuxButton0x21_D9D8_00", "0, 0", kD8D9, D9D8At(0), "Label16"},
    {"InputMuxButton0x21_D9D8_10", "1, 0", kD8D9, D9D8At(2), "Label17"},
    {"InputMuxButton0x21_D10_0", "d10=0", kD10, QRect(10, 28, 90, 22)},
    {"InputMuxButton0x21_D11_0", "d11=0", kD11, QRect(10, 28, 90, 22)},
    {"InputMuxButton0x21_D12_0", "d12=0", kD12, QRect(10, 28, 90, 22)},
    {"InputMuxButton0x21_D10_1", "d10=1", kD10, QRect(10, 54, 90, 22)},
    {"InputMuxButton0x21_D11_1", "d11=1", kD11, QRect(10, 54, 90, 22)},
    {"InputMuxButton0x21_D12_1", "d12=1", kD12, QRect(10, 54, 90, 22)},
}};

}   // namespace

// Qt's parent links make `workArea` the owner of this object and of the panel. `h` is kept as a
// reference, so the host must outlive both.
TDataFlowPanel::TDataFlowPanel(IPanelHost& h, QWidget* workArea, QRect panelGeometry, QWidget* channel6Panel,
                               std::function<void(TDiagramTarget)> nav)
    : QObject(workArea), host(h), navigate(std::move(nav)) {
    panel = kit::MakeFunctionPanel(workArea, "PanelBassManagement", panelGeometry);
    kit::MakeLabel(panel, "BassManLabel", QStringLiteral("DATA FLOW CONTROL"), QRect(16, 6, 600, 24), "panelTitle");
    // Made before the diagram buttons, because later siblings stack above earlier ones; created
    // after them, the picture would cover the buttons.
    kit::MakePicture(panel, "BassManagementImage", ":/pictures/dataflow.svg", kPicture);

    const std::array<Diagram, 9> buttons = {{
        {"FormatsuiButton", "FOR", OnPicture(149, 140, 48, 22), TDiagramTarget::Format},
        {"InputMUXsuiButton", "MUX", OnPicture(316, 138, 48, 22), TDiagramTarget::Multiplexers},
        {"Vol1suiButton", "VOL", OnPicture(450, 35, 48, 22), TDiagramTarget::Volume},
        {"Vol2suiButton", "VOL", OnPicture(450, 73, 48, 22), TDiagramTarget::Volume},
        {"Vol3suiButton", "VOL", OnPicture(450, 111, 48, 22), TDiagramTarget::Volume},
        {"Vol4suiButton", "VOL", OnPicture(450, 149, 48, 22), TDiagramTarget::Volume},
        {"Vol5suiButton", "VOL", OnPicture(450, 187, 48, 22), TDiagramTarget::Volume},
        {"ch6ProcsuiButton", "CH 6 PROCESSING", OnPicture(439, 224, 130, 24), TDiagramTarget::Channel6},
        {"OutputMUXsuiButton", "MUX", OnPicture(696, 138, 48, 22), TDiagramTarget::Multiplexers},
    }};
    // Several blocks of the picture read alike ("VOL", "MUX"): a screen
    // reader says which block and where it leads.
    const auto spoken = [](const Diagram& d) {
        const QString name = QString::fromLatin1(d.name);
        // The channel number is the fourth character of the object name: "Vol3suiButton" gives
        // "Channel 3 volume block". Renaming a button therefore changes what is spoken.
        if (name.startsWith(QLatin1String("Vol"))) return QStringLiteral("Channel %1 volume block").arg(name.mid(3, 1));
        if (name == QLatin1String("InputMUXsuiButton")) return QStringLiteral("Input multiplexer block");
        if (name == QLatin1String("OutputMUXsuiButton")) return QStringLiteral("Output multiplexer block");
        return QString::fromLatin1(d.caption) + QStringLiteral(" block");
    };
    for (const Diagram& d : buttons) {
        QPushButton* b = kit::MakeButton(panel, d.name, QString::fromLatin1(d.caption), d.at, "diagram");
        b->setAccessibleName(spoken(d));
        // Copied so that the lambda holds its own value; `d` refers into an array that is gone
        // once the constructor returns.
        const TDiagramTarget target = d.target;
        rules::OnClick(b, this, [this, target] { DiagramButtonClick(target); });
    }

    BuildRoutingControls(channel6Panel);
}

// Makes the containers first, since the controls need them as parents, then the 0x21 controls from
// their table, then the 0x03 pair.
void TDataFlowPanel::BuildRoutingControls(QWidget* channel6Panel) {
    std::array<QFrame*, kContainers> frames{};
    for (int c = 0; c < kContainers; ++c) {
        const Box& b = kBoxes[static_cast<std::size_t>(c)];
        // The frame is also what separates the radio groups: Qt makes radio buttons with the same
        // parent exclusive. In a shared frame, choosing d11=1 would clear the d10 choice.
        auto* f = kit::Named(new QFrame(c == kD8D9 ? channel6Panel : panel), b.name);
        f->setProperty("class", "routingGroup");
        f->setGeometry(b.at);
        kit::MakeLabel(f, b.headingName, QString::fromLatin1(b.heading), QRect(10, 5, b.at.width() - 20, 18),
                       "routingHeading");
        frames[static_cast<std::size_t>(c)] = f;
    }

    for (std::size_t k = 0; k < kMux21Rows.size(); ++k) {
        const Mux21Row& r = kMux21Rows[k];
        QFrame* f = frames[r.in];
        const QString caption = QString::fromLatin1(r.caption);
        QAbstractButton* b = nullptr;
        // D0 to D4 can be set in any combination, so they are check boxes; the remaining rows are
        // alternatives and become radio buttons.
        if (r.in == kBits) {
            b = kit::MakeCheckBox(f, r.name, caption, r.at);
        } else if (r.labelName) {
            b = kit::MakeRadio(f, r.name, QString(), r.at);
            b->setToolTip(QStringLiteral("D9,D8 = ") + caption);
            b->setAccessibleName(QStringLiteral("D9,D8 = ") + caption);
            // QRect::right() is x + width - 1, so for the button at x = 10 the label starts at 29
            // + 3 = 32 and ends at 78, short of the next button at 84.
            kit::MakeLabel(f, r.labelName, caption, QRect(r.at.right() + 3, r.at.y(), 46, r.at.height()),
                           "routingValue");
        } else {
            b = kit::MakeRadio(f, r.name, caption, r.at);
        }
        b->setCursor(Qt::PointingHandCursor);
        // No row is captured: the shared handler reads the states from `mux21`, so it need not
        // know which control was clicked.
        rules::OnClick(b, this, [this] { InputMuxButton0x21Click(); });
        mux21[k] = b;
    }
    // Design states: boxes clear, "0, 0", d10=0, d11=0, d12=0.
    for (auto c : {TMixers::kD9D8_00, TMixers::kD10_0, TMixers::kD11_0, TMixers::kD12_0}) mux21[c]->setChecked(true);

    // This pair stays out of kMux21Rows because it belongs to register 0x03 and has its own
    // handler.
    QFrame* f = frames[kDownMix];
    downMix = kit::MakeRadio(f, "SysControl1MuxButton0x03_D4_0", QStringLiteral("DownMix(d4=0)"),
                             QRect(10, 28, 170, 22));
    sdin4 = kit::MakeRadio(f, "SysControl1MuxButton0x03_D4_1", QStringLiteral("SDIN4(d4=1)"), QRect(10, 54, 170, 22));
    downMix->setChecked(true);
    for (QRadioButton* b : {downMix, sdin4}) {
        b->setCursor(Qt::PointingHandCursor);
        rules::OnClick(b, this, [this] { SysControl1MuxButton0x03Click(); });
    }
}

// Rebuilds the routing bits from the buttons instead of changing just the clicked one, so what the
// buttons show is what gets stored.
void TDataFlowPanel::InputMuxButton0x21Click() {
    std::array<bool, TMixers::kMux21StoreStates> checked{};
    // Stops at the size of `checked`, which is shorter than `mux21`. The "=1" buttons of d10 to
    // d12 are left out because their partners tell the same: clicking d10=1 clears d10=0, so false
    // is stored for kD10_0.
    for (std::size_t k = 0; k < checked.size(); ++k) checked[k] = mux21[k]->isChecked();
    TConfigDataUnit& image = host.Image();
    // The store must come before the send, which is given just the register number and so depends
    // on the image being up to date.
    TMixers::StoreMux21Bits(image, TMixers::kRoutingRegister, checked);
    image.SendRegister(TMixers::kRoutingRegister);
}

void TDataFlowPanel::SysControl1MuxButton0x03Click() {
    TConfigDataUnit& image = host.Image();
    // One state is enough for the pair: clicking SDIN4 clears DownMix, so false is passed.
    TMixers::StoreDownMixBit(image, TMixers::kDownMixRegister, downMix->isChecked());
    image.SendRegister(TMixers::kDownMixRegister);
}

void TDataFlowPanel::DiagramButtonClick(TDiagramTarget target) {
    // Calling an empty std::function throws, so without a callback the click does nothing.
    if (navigate) navigate(target);
}

void TDataFlowPanel::RefreshRoutingBits() {
    const TConfigDataUnit& image = host.Image();
    const auto shown = TMixers::ReadMux21Bits(image, TMixers::kRoutingRegister);
    // `shown` and `mux21` share one order, so the same index pairs a state with its button.
    for (std::size_t k = 0; k < shown.size(); ++k) rules::SetChecked(mux21[k], shown[k]);
    const auto bit4 = TMixers::ReadDownMixBit(image, TMixers::kDownMixRegister);
    // Element 0 belongs to the d4=0 button and element 1 to d4=1; swapping them would show the
    // opposite choice.
    rules::SetChecked(downMix, bit4[0]);
    rules::SetChecked(sdin4, bit4[1]);
}
