/*
 * Moves fixed-point values between Qt controls and register bytes, leaving the arithmetic to
 * core/Conversions.h. Encoding runs text to bytes to labels; decoding gathers four hex fields into
 * strings, converts them, then writes the result to the caller's text and to the target control.
 * No state is kept between calls.
 */
#include "console/forms/ConversionsUi.h"

#include <array>
#include <string>

#include <QLabel>
#include <QLineEdit>

#include "core/Conversions.h"

namespace {

// A null field reads as empty text, so the converter still gets four entries in order.
std::string FieldText(const QLineEdit* field) { return field ? field->text().toStdString() : std::string(); }

// qobject_cast yields null for a null target or another widget class, so such a target is left
// alone while the caller's text is still filled.
void ShowText(QWidget* target, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target)) label->setText(text);
}

void FillFromHexFields(std::uint8_t out[4], QString& text, QWidget* target, int integerBits,
                       const std::array<QLineEdit*, 4>& fields) {
    const std::array<std::string, 4> texts = {FieldText(fields[0]), FieldText(fields[1]),
                                              FieldText(fields[2]), FieldText(fields[3])};
    text = QString::fromStdString(::HexFieldsToFixed(texts, out, integerBits));
    ShowText(target, text);
}

}  // namespace

void EncodeFixed3_23ToLabels(const QString& text, std::uint8_t out[4], QLabel* l1, QLabel* l2,
                             QLabel* l3, QLabel* l4) {
    const auto texts = EncodeFixed3_23ToTexts(text.toStdString(), out);
    const std::array<QLabel*, 4> labels = {l1, l2, l3, l4};
    for (std::size_t k = 0; k < labels.size(); ++k)
        if (labels[k]) labels[k]->setText(QString::fromStdString(texts[k]));
}

void HexFieldsToFixed3_23(std::uint8_t out[4], QString& text, QWidget* target, QLineEdit* f1,
                          QLineEdit* f2, QLineEdit* f3, QLineEdit* f4) {
    FillFromHexFields(out, text, target, 3, {f1, f2, f3, f4});
}

void HexFieldsToFixed5_23(std::uint8_t out[4], QString& text, QWidget* target, QLineEdit* f1,
                          QLineEdit* f2, QLineEdit* f3, QLineEdit* f4) {
    FillFromHexFields(out, text, target, 5, {f1, f2, f3, f4});
}
