// Control-filling forms of the fixed-point conversions.
#pragma once
#include <cstdint>
#include <string>

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Encodes text as 3.23 into out and shows each byte, two lower-case hex
// digits, in l1..l4 (byte 1 first). Null labels are left out.
void EncodeFixed3_23ToLabels(const QString& text, std::uint8_t out[4], QLabel* l1, QLabel* l2,
                             QLabel* l3, QLabel* l4);

// Reads the four hex fields (byte 1 first) into out, decodes them into text
// and shows text in target, which may be a QLineEdit or a QLabel.
void HexFieldsToFixed3_23(std::uint8_t out[4], QString& text, QWidget* target, QLineEdit* f1,
                          QLineEdit* f2, QLineEdit* f3, QLineEdit* f4);
void HexFieldsToFixed5_23(std::uint8_t out[4], QString& text, QWidget* target, QLineEdit* f1,
                          QLineEdit* f2, QLineEdit* f3, QLineEdit* f4);
