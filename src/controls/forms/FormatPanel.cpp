#include "controls/forms/FormatPanel.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "core/LongOperation.h"
#include "model/ConfigDataUnit.h"

namespace {
// The first poll comes soon after detection is switched on, the rest at a
// pace that leaves the bus to the user.
constexpr int kFirstPollMs = 1000;
constexpr int kPollMs = 5000;

QString Text(const std::string& s) { return QString::fromStdString(s); }
}   // namespace

TFormatPanel::TFormatPanel(IPanelHost& h, QWidget* workArea, QRect panelGeometry, const TDisplayStrip& s)
    : QObject(workArea), host(h), strip(s) {
    panel = kit::MakeFunctionPanel(workArea, "PanelClockControl", panelGeometry);

    SerialFormatRadioGroup = kit::Named(new QGroupBox(QStringLiteral("SERIAL FORMAT (Address 0x04)"), panel),
                                        "SerialFormatRadioGroup");
    SerialFormatRadioGroup->setGeometry((panelGeometry.width() - 440) / 2, 16, 440, 352);
    auto* column = new QVBoxLayout(SerialFormatRadioGroup);
    column->setContentsMargins(24, 22, 16, 12);
    serialFormatButtons = new QButtonGroup(this);
    for (int i = 0; i < TDataClocks::kFormatCount; ++i) {
        auto* item = new QRadioButton(Text(TDataClocks::FormatItemText(i)), SerialFormatRadioGroup);
        item->setObjectName(QStringLiteral("SerialFormatItem%1").arg(i));
        serialFormatButtons->addButton(item, i);
        column->addWidget(item);
    }
    // The design selection, set before the handler is connected.
    serialFormatButtons->button(TDataClocks::kDesignFormatIndex)->setChecked(true);
    rules::OnSelectionChange(serialFormatButtons, this, [this](int i) { SerialFormatRadioGroupClick(i); });

    FsPollTimer = kit::Named(new QTimer(this), "FsPollTimer");
    FsPollTimer->setInterval(kFirstPollMs);
    connect(FsPollTimer, &QTimer::timeout, this, [this] { rules::Guarded([this] { FsPollTimerTimer(); }); });

    if (strip.toggleFs) rules::OnClick(strip.toggleFs, this, [this] { ToggleFsHiddenButtonClick(); });
}

void TFormatPanel::ShowInitialFormat() {
    const int index = serialFormatButtons->checkedId();
    strip.formatType->setText(Text(TDataClocks::FormatTypeText(index)));
    strip.formatBits->setText(Text(TDataClocks::WordLengthText(index)));
}

QString TFormatPanel::SampleRateText() { return Text(TDataClocks::SampleRateText(host.Image(), host.IsBusOk())); }

void TFormatPanel::RefreshSampleRate() { strip.fsUnits->setText(SampleRateText()); }

void TFormatPanel::RefreshMclkRatio() { strip.mclkUnits->setText(Text(TDataClocks::MclkRatioText(host.Image()))); }

void TFormatPanel::RefreshSerialFormat() {
    rules::SetSelection(serialFormatButtons, TDataClocks::SerialFormatIndex(host.Image()));
}

void TFormatPanel::SerialFormatRadioGroupClick(int index) {
    strip.formatType->setText(Text(TDataClocks::FormatTypeText(index)));
    strip.formatBits->setText(Text(TDataClocks::WordLengthText(index)));
    TConfigDataUnit& image = host.Image();
    TDataClocks::StoreSerialFormat(image, index);
    image.SendRegister(TDataClocks::kFormatRegister);
}

void TFormatPanel::FsPollTimerTimer() {
    FsPollTimer->setInterval(kPollMs);
    // A long operation owns the link until it ends; the next tick polls.
    if (longop::Running()) return;
    RefreshSampleRate();
    RefreshMclkRatio();
    host.RefreshCommonDisplay();
    host.RefreshDisplay();
}

void TFormatPanel::AutomaticFsDetectionClick() {
    automaticFsDetection = !automaticFsDetection;
    strip.autoDetectStatus->setText(automaticFsDetection ? QStringLiteral("ON") : QStringLiteral("OFF"));
    SetPollRunning(automaticFsDetection);
}

void TFormatPanel::PauseFsPolling() { SetPollRunning(false); }

void TFormatPanel::ResumeFsPolling() { SetPollRunning(automaticFsDetection); }

// A running timer keeps its countdown: starting it again would put the next
// poll off.
void TFormatPanel::SetPollRunning(bool running) {
    if (running == FsPollTimer->isActive()) return;
    if (running)
        FsPollTimer->start();
    else
        FsPollTimer->stop();
}

// Stores the next test pair only: the texts follow at the next refresh or
// poll, and while the bus is ok the chip's own value replaces it there.
void TFormatPanel::ToggleFsHiddenButtonClick() {
    const auto [rate, ratio] = fsToggle.Next();
    TDataClocks::SetClockIndexes(host.Image(), rate, ratio);
}
