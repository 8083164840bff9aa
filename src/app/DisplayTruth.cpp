// What the main window shows beside a display the Parts keep as it is, so
// that it never passes for the chip's state: lines about a state that is
// gone are taken away, controls whose register the console changed under
// them are marked until the next refresh, and a rate kept over a link in
// error is drawn as the last one read.
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "core/Conversions.h"
#include "link/I2cunit.h"
#include "model/ConfigDataUnit.h"

namespace {

const char* const kStale = "stale";

void SetStale(QWidget* widget, bool stale) {
    if (widget->property(kStale).toBool() == stale) return;
    widget->setProperty(kStale, stale);
    widget->style()->unpolish(widget);   // re-read the style sheet's [stale] rules
    widget->style()->polish(widget);
    widget->update();
}

QString Hex2(int subAddress) {
    return QString::fromStdString(HexText(static_cast<std::uint8_t>(subAddress), HexCase::Upper, "0x"));
}

}   // namespace

void TMainForm::SetPassingComment(const QString& text) {
    SetComment(text);
    passingComment = text;
}

void TMainForm::ForgetPassingComment() {
    if (!passingComment.isEmpty() && HelpfulCommentsLabel->text() == passingComment) SetComment(QString());
    passingComment.clear();
}

// The controls that show a register, as the display refresh sets them.
std::vector<QWidget*> TMainForm::ControlsOf(int subAddress) const {
    std::vector<QWidget*> controls;
    auto add = [&](const QString& name) {
        if (auto* w = findChild<QWidget*>(name)) controls.push_back(w);
    };
    if (subAddress == 0x06) {
        add(QStringLiteral("MasterVMuteCheckBox"));
        for (int c = 1; c <= 6; ++c) add(QStringLiteral("Ch%1VMuteCheckBox").arg(c));
    } else if (subAddress == 0x07) {
        add(QStringLiteral("MasterVTrackBar"));
    } else if (subAddress >= 0x08 && subAddress <= 0x0D) {
        add(QStringLiteral("Ch%1VTrackBar").arg(subAddress - 0x07));
    } else if (subAddress == 0x04) {
        add(QStringLiteral("SerialFormatRadioGroup"));
    } else {
        // The multiplexer and routing groups (frames) carry their register in
        // their names.
        const QRegularExpression group(QStringLiteral("^(InputMux|OutputMux|SysControl1Mux)%1").arg(Hex2(subAddress)));
        for (QWidget* box : findChildren<QWidget*>(group)) controls.push_back(box);
    }
    return controls;
}

void TMainForm::NoteImageBeforeConsole() {
    if (consoleDepth++ > 0) return;
    imageBeforeConsole.assign(256, {});
    for (int s = 0; s <= 0xFF; ++s) {
        const std::uint8_t* bytes = configData->GetBytes(s);
        const std::uint32_t n = configData->GetByteCountOf(s);
        if (bytes && n > 0) imageBeforeConsole[std::size_t(s)].assign(bytes, bytes + n);
    }
}

void TMainForm::MarkChangedUnderneath() {
    if (consoleDepth == 0 || --consoleDepth > 0 || imageBeforeConsole.size() != 256) return;
    for (int s = 0; s <= 0xFF; ++s) {
        const std::uint8_t* bytes = configData->GetBytes(s);
        const std::uint32_t n = configData->GetByteCountOf(s);
        std::vector<std::uint8_t> now;
        if (bytes && n > 0) now.assign(bytes, bytes + n);
        if (now == imageBeforeConsole[std::size_t(s)]) continue;
        for (QWidget* w : ControlsOf(s)) {
            if (!w->property(kStale).toBool()) staleToolTips[w] = w->toolTip();
            SetStale(w, true);
            w->setToolTip(QStringLiteral("Register %1 was changed from the console: the panels show it at the "
                                         "next refresh (a panel button).")
                              .arg(Hex2(s)));
            staleControls.emplace_back(w);
        }
    }
    imageBeforeConsole.clear();
}

void TMainForm::ClearStaleMarks() {
    for (const QPointer<QWidget>& w : staleControls) {
        if (!w) continue;
        SetStale(w, false);
        w->setToolTip(staleToolTips.value(w.data()));
    }
    staleControls.clear();
    staleToolTips.clear();
}

// Fs and Mclk keep the last rate read while the link is in error (no read
// is tried then); "?" is a read that failed and needs no mark.
void TMainForm::ShowRateStaleness() {
    const TI2CLink& link = app.Link();
    const bool inError = !(link.IsUsbConnected() && link.IsBusOk());
    for (QLabel* label : {LabelFsUnits, LabelMclkUnits}) {
        const bool stale = inError && label->text() != QLatin1String("?");
        SetStale(label, stale);
        label->setToolTip(stale ? QStringLiteral("The last rate read: the link is in error, so the chip is not "
                                                 "read until RESET (or the adapter comes back).")
                                : QString());
    }
}
