#include "controls/forms/VolumePanel.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "controls/VolumeUnit.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelHost.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/UpDown.h"
#include "model/ConfigDataUnit.h"

namespace {

// Names of one strip's controls; the master's differ from the channels' in
// a few places ("LabelMasterVMax" against "LabelOut1VMax").
struct StripNames {
    QString prefix, heading, maxLabel, minLabel, caption;
};

StripNames NamesOf(int strip) {
    if (strip == 0)
        return {QStringLiteral("Master"), QStringLiteral("MasterVLabel"), QStringLiteral("LabelMasterVMax"),
                QStringLiteral("LabelMasterVMin"), QStringLiteral("MASTER")};
    const QString n = QString::number(strip);
    return {QStringLiteral("Ch") + n, QStringLiteral("Ch%1VLabel").arg(n), QStringLiteral("LabelOut%1VMax").arg(n),
            QStringLiteral("LabelOut%1VMin").arg(n), QStringLiteral("PWM ") + n};
}

// "Master" or "Channel 3", as undo steps name the strips.
QString StripTitle(int strip) {
    return strip == 0 ? QStringLiteral("Master") : QStringLiteral("Channel %1").arg(strip);
}

// The pitch leaves 12 pixels between strips: strip 0 starts at x = 16, strip 1 at 152 and strip 6
// at 832.
constexpr int kStripWidth = 124, kStripPitch = 136;
const QColor kTickColour(0x80, 0x90, 0xd0);

// A volume track bar that draws its tick marks itself: the style sheet that
// shapes the groove and handle makes the style skip them. A mark every
// tickInterval() positions on both sides, and one at the last position.
class TVolumeTrackBar : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        // The handle's centre travels only the height less one handle, so marks are placed over
        // that span and shifted by half a handle. A mark then lines up with the handle's centre at
        // the same value.
        const int span = height() - handle.height();
        QPainter painter(this);
        painter.setPen(kTickColour);
        auto mark = [&](int value) {
            const int y = handle.height() / 2 +
                          QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown);
            // Beside the handle, so that it never hides one.
            painter.drawLine(handle.left() - 5, y, handle.left() - 1, y);
            painter.drawLine(handle.right() + 1, y, handle.right() + 5, y);
        };
        // The max with 1 keeps the loop moving when the tick interval is 0. The maximum is left to
        // the call after the loop: with 0 to 254 and an interval of 20, the loop marks 0 to 240
        // and the last call marks 254.
        for (int value = minimum(); value < maximum(); value += std::max(1, tickInterval())) mark(value);
        mark(maximum());
        // The base class opens its own painter on this widget, and two may not be active at once,
        // so this one has to end first. The groove and handle are then painted over the marks.
        painter.end();
        QSlider::paintEvent(event);
    }
};

}   // namespace

TVolumePanel::TVolumePanel(IPanelHost& h, QWidget* workArea, QRect panelGeometry, QWidget* display)
    : QObject(workArea), host(h) {
    panel = kit::MakeFunctionPanel(workArea, "PanelVolume", panelGeometry);
    kit::MakeLabel(panel, "LabelVolumeControl", QStringLiteral("VOLUME CONTROL"), QRect(16, 6, 400, 24), "panelTitle");
    for (int s = 0; s < 7; ++s) BuildStrip(s);

    LabelVolumeUnits = kit::MakeLabel(display, "LabelVolumeUnits", QStringLiteral("00.0 dB"), QRect(96, 14, 170, 40),
                                      "volume");
    LabelVolumeUnits->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MainMasterUpDown = kit::Named(new TUpDown(display), "MainMasterUpDown");
    MainMasterUpDown->setGeometry(276, 8, 28, 56);
    MainMasterUpDown->SetRange(0, 581);
    MainMasterUpDown->SetPosition(73);
    MainMasterUpDown->SetIncrement(-12);   // the up arrow is 6 dB louder
    MainMasterUpDown->setToolTip(QStringLiteral("Master volume, 6 dB a step"));
    MainMasterUpDown->SetAccessibleName(QStringLiteral("Master volume 6 dB"));
    rules::OnUpDownClick(MainMasterUpDown, this, [this] { MainMasterUpDownClick(); });
}

void TVolumePanel::BuildStrip(int s) {
    const StripNames n = NamesOf(s);
    const QByteArray prefix = n.prefix.toLatin1();
    auto name = [&](const char* suffix) { return QByteArray(prefix + suffix); };
    Strip& strip = strips[s];

    strip.frame = kit::Named(new QFrame(panel), s == 0 ? "VolMasterPanel" : nullptr);
    if (s > 0) strip.frame->setObjectName(QStringLiteral("VolCh%1Panel").arg(s));
    strip.frame->setProperty("class", s == 0 ? "masterStrip" : "strip");
    strip.frame->setGeometry(16 + s * kStripPitch, 36, kStripWidth, 346);
    QWidget* f = strip.frame;

    kit::MakeLabel(f, n.heading.toLatin1(), n.caption, QRect(4, 4, 116, 20), "caption")->setAlignment(Qt::AlignCenter);
    strip.dBLabel = kit::MakeLabel(f, name("VdBLabel"), QStringLiteral("0.0 dB"), QRect(4, 26, 116, 26), "dbValue");
    strip.dBLabel->setAlignment(Qt::AlignCenter);
    kit::MakeLabel(f, n.maxLabel.toLatin1(), QStringLiteral("24"), QRect(4, 56, 32, 16), "scale")
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kit::MakeLabel(f, n.minLabel.toLatin1(), QStringLiteral("-103"), QRect(4, 258, 32, 16), "scale")
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Vertical, code 0 (loudest) at the top; the Up key makes it louder.
    strip.trackBar = kit::Named(new TVolumeTrackBar(Qt::Vertical, f), name("VTrackBar"));
    strip.trackBar->setGeometry(40, 56, 36, 218);
    strip.trackBar->setRange(0, TVolume::MaxVolumeCode());
    strip.trackBar->setInvertedAppearance(true);
    strip.trackBar->setInvertedControls(true);
    strip.trackBar->setPageStep(12);
    strip.trackBar->setSingleStep(1);
    strip.trackBar->setTickInterval(20);
    strip.trackBar->setTickPosition(QSlider::TicksBothSides);
    strip.trackBar->setValue(TVolume::kZeroDbCode);   // design position, before the handler is connected
    // The 0 dB band (codes 46 to 50) beside the groove.
    QStyleOptionSlider opt;
    opt.initFrom(strip.trackBar);
    opt.orientation = Qt::Vertical;
    opt.minimum = 0;
    opt.maximum = TVolume::MaxVolumeCode();
    opt.upsideDown = false;
    const int handle = strip.trackBar->style()->pixelMetric(QStyle::PM_SliderLength, &opt, strip.trackBar);
    const int span = strip.trackBar->height() - handle;
    auto yOf = [&](int code) {
        return 56 + handle / 2 + QStyle::sliderPositionFromValue(0, TVolume::MaxVolumeCode(), code, span);
    };
    auto* band = new QFrame(f);
    band->setProperty("class", "zeroBand");
    band->setGeometry(78, yOf(46), 4, std::max(3, yOf(50) - yOf(46)));
    kit::MakeLabel(f, nullptr, QStringLiteral("0"), QRect(22, yOf(48) - 8, 14, 16), "scale")
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    strip.upDown = kit::Named(new TUpDown(f), name("UpDownVolume"));
    strip.upDown->setGeometry(88, 138, 24, 52);
    strip.upDown->SetRange(0, TVolume::MaxVolumeCode());
    strip.upDown->SetPosition(TVolume::kZeroDbCode);
    strip.upDown->SetIncrement(-1);   // the up arrow is 0.5 dB louder

    strip.zeroButton = kit::MakeButton(f, name("VZerosuiButton"), QString(), QRect(30, 280, 64, 24), "zero");
    strip.zeroButton->setIcon(QIcon(QStringLiteral(":/pictures/zerodb.svg")));
    strip.zeroButton->setIconSize(QSize(48, 16));
    strip.zeroButton->setToolTip(QStringLiteral("Back to 0 dB"));

    // The mute button lies beneath the check box, which covers it.
    strip.muteButton = kit::MakeButton(f, name("VMutesuiButton"), QStringLiteral("mute"), QRect(30, 312, 64, 24),
                                       "small");
    strip.muteBox = kit::MakeCheckBox(f, name("VMuteCheckBox"), QStringLiteral("mute"), QRect(30, 312, 64, 24));
    strip.muteBox->setAutoFillBackground(true);
    strip.muteBox->raise();

    // What a screen reader says: "Channel 3 volume", "Channel 3 mute".
    const QString who = s == 0 ? QStringLiteral("Master") : QStringLiteral("Channel %1").arg(s);
    strip.trackBar->setAccessibleName(who + QStringLiteral(" volume"));
    strip.trackBar->setAccessibleDescription(QStringLiteral("0.5 dB a step, from +24 dB at the top to -103 dB"));
    strip.upDown->SetAccessibleName(who + QStringLiteral(" volume"));
    strip.zeroButton->setAccessibleName(who + QStringLiteral(" volume to 0 dB"));
    strip.muteBox->setAccessibleName(who + QStringLiteral(" mute"));
    strip.muteBox->setAccessibleDescription(s == 0 ? QStringLiteral("Soft mute of all six channels")
                                                   : QStringLiteral("Soft mute bit of the channel"));
    strip.muteButton->setAccessibleName(who + QStringLiteral(" volume to the mute code"));
    strip.dBLabel->setAccessibleName(who + QStringLiteral(" level"));

    rules::OnPositionChange(strip.trackBar, this, [this, s](int p) { VolumeTrackBarChange(s, p); });
    rules::OnClick(strip.zeroButton, this, [this, s] { VolumeZeroClick(s); });
    rules::OnUpDownClick(strip.upDown, this, [this, s] { VolumeUpDownClick(s); });
    rules::OnClick(strip.muteBox, this, [this, s] { MuteCheckBoxClick(s); });
    rules::OnClick(strip.muteButton, this, [this, s] { MuteButtonClick(s); });
}

void TVolumePanel::ShowVolume(int code, QLabel* label) {
    label->setText(QString::fromStdString(TVolume::VolumeText(code)));
}

// A strip whose mute box is ticked reads "MUTE" whatever its bar says: the
// bar may move (dragged, stepped, refreshed) while the channel stays muted.
void TVolumePanel::ShowStripLevel(int s, int code) {
    Strip& strip = strips[s];
    if (strip.muteBox->isChecked())
        strip.dBLabel->setText(QStringLiteral("MUTE"));
    else
        ShowVolume(code, strip.dBLabel);
}

void TVolumePanel::ShowInitialVolume() { LabelVolumeUnits->setText(QStringLiteral("00.0 dB")); }

void TVolumePanel::VolumeTrackBarChange(int s, int p) {
    Strip& strip = strips[s];
    const int shown = showingStoredMute ? TVolume::MuteCode() : p;
    ShowStripLevel(s, shown);
    strip.upDown->SetPosition(p);
    if (s == 0) {
        ShowVolume(shown, LabelVolumeUnits);
        MainMasterUpDown->SetPosition(strip.upDown->Position());
    }
    if (showingStoredMute) return;
    rules::NameAction(
        QStringLiteral("%1 Volume %2 dB").arg(StripTitle(s), QString::fromStdString(TVolume::VolumeText(p))));
    TConfigDataUnit& image = host.Image();
    TVolume::StoreVolumeCode(image, TVolume::RegisterOf(s), p);
    image.SendRegister(TVolume::RegisterOf(s));
}

void TVolumePanel::VolumeZeroClick(int s) {
    Strip& strip = strips[s];
    rules::SetPosition(strip.trackBar, TVolume::kZeroDbCode);
    if (s == 0) strip.upDown->SetPosition(strip.trackBar->value());
    ShowStripLevel(s, strip.trackBar->value());
    TConfigDataUnit& image = host.Image();
    TVolume::StoreVolumeCode(image, TVolume::RegisterOf(s), TVolume::kZeroDbCode);
    image.SendRegister(TVolume::RegisterOf(s));
}

// Sends nothing itself: the register reaches the chip through the track
// bar's change handler.
void TVolumePanel::VolumeUpDownClick(int s) {
    Strip& strip = strips[s];
    rules::SetPosition(strip.trackBar, strip.upDown->Position());
    if (s == 0) MainMasterUpDown->SetPosition(strip.upDown->Position());
    ShowStripLevel(s, strip.trackBar->value());
    TVolume::StoreVolumeCode(host.Image(), TVolume::RegisterOf(s), strip.trackBar->value());
}

// The display up-down follows the master only through the track bar's
// handler, so at 254 it keeps climbing on its own, up to 581.
void TVolumePanel::MainMasterUpDownClick() {
    Strip& master = strips[0];
    const int d = MainMasterUpDown->Position();
    master.upDown->SetPosition(d);
    rules::SetPosition(master.trackBar, TVolume::ClampVolumeCode(d));
    ShowStripLevel(0, master.trackBar->value());
    ShowVolume(master.trackBar->value(), LabelVolumeUnits);
    TVolume::StoreVolumeCode(host.Image(), TVolume::kMasterRegister, master.trackBar->value());
    host.RefreshDisplay();
}

void TVolumePanel::ApplyChannelMute(int channel) {
    Strip& strip = strips[channel];
    const bool muted = strip.muteBox->isChecked();
    rules::NameAction(
        QStringLiteral("%1 %2").arg(muted ? QStringLiteral("Mute") : QStringLiteral("Unmute"), StripTitle(channel)));
    if (muted)
        strip.dBLabel->setText(QStringLiteral("MUTE"));
    else
        ShowVolume(strip.trackBar->value(), strip.dBLabel);
    TConfigDataUnit& image = host.Image();
    TVolume::StoreChannelMute(image, channel, muted);
    image.SendRegister(TVolume::kMuteRegister);
}

// The master box has no bit of its own: it sets or clears the six channel
// bits one by one, so 0x06 is sent six times.
void TVolumePanel::MuteCheckBoxClick(int s) {
    if (s != 0) {
        ApplyChannelMute(s);
        return;
    }
    // Unmuting restores the master's text by running the track bar's handler directly, which also
    // stores and sends the master volume.
    const bool muted = strips[0].muteBox->isChecked();
    rules::NameAction(muted ? QStringLiteral("Mute All Channels") : QStringLiteral("Unmute All Channels"));
    if (muted)
        strips[0].dBLabel->setText(QStringLiteral("MUTE"));
    else
        VolumeTrackBarChange(0, strips[0].trackBar->value());
    // The boxes are set first because each channel's handler reads its own box to decide between
    // muting and unmuting.
    for (int c = 1; c <= 6; ++c) rules::SetChecked(strips[c].muteBox, muted);
    for (int c = 1; c <= 6; ++c) MuteCheckBoxClick(c);
}

// The master sends before the refresh, the channels after it.
void TVolumePanel::MuteButtonClick(int s) {
    rules::NameAction(StripTitle(s) + QStringLiteral(" Volume Mute"));
    ShowVolume(TVolume::MuteCode(), strips[s].dBLabel);
    TConfigDataUnit& image = host.Image();
    TVolume::StoreVolumeCode(image, TVolume::RegisterOf(s), TVolume::MuteCode());
    if (s == 0) image.SendRegister(TVolume::kMasterRegister);
    host.RefreshDisplay();
    if (s != 0) image.SendRegister(TVolume::RegisterOf(s));
}

void TVolumePanel::RefreshTrackBars() {
    const TConfigDataUnit& image = host.Image();
    for (int s = 0; s < 7; ++s) {
        const std::int32_t reg = TVolume::RegisterOf(s);
        const int shown = TVolume::ShownVolumeCode(image, reg);
        // A stored 255 stays in the register: the handler only shows it.
        showingStoredMute = shown == TVolume::MuteCode();
        const int before = strips[s].trackBar->value();
        rules::SetPosition(strips[s].trackBar, TVolume::ReadVolumeCode(image, reg));
        showingStoredMute = false;
        // A bar already at 254 runs no handler, yet the register's 255 shows;
        // and a 255 that became 254 under it no longer reads "MUTE" (unless
        // the channel's mute box says so).
        if (shown == TVolume::MuteCode()) {
            ShowVolume(shown, strips[s].dBLabel);
            if (s == 0) ShowVolume(shown, LabelVolumeUnits);
        } else if (strips[s].trackBar->value() == before) {
            const QString mute = QStringLiteral("MUTE");
            if (!strips[s].muteBox->isChecked() && strips[s].dBLabel->text() == mute)
                ShowVolume(shown, strips[s].dBLabel);
            if (s == 0 && LabelVolumeUnits->text() == mute) ShowVolume(shown, LabelVolumeUnits);
        }
    }
}

void TVolumePanel::RefreshMuteChecks() {
    const auto states = TVolume::MuteStates(host.Image());
    // Setting the boxes runs no click handler, so a refresh does not write the mute register back,
    // and the dB labels keep their text.
    for (int s = 0; s < 7; ++s) rules::SetChecked(strips[s].muteBox, states[s]);
}
