/*
 * Checks the conversions between decimal text, four big-endian bytes and the widgets that show
 * them. One direction encodes a number into a buffer and four labels; the other reads four hex
 * fields into a buffer, a string and an optional target widget.
 */
#include "console/forms/ConversionsUi.h"

#include <array>
#include <cstdint>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(ConversionsUi, EncodeFillsBufferAndFourLabels) {
    QLabel l1, l2, l3, l4;
    std::array<std::uint8_t, 4> out{};
    EncodeFixed3_23ToLabels(QStringLiteral("-0.1"), out.data(), &l1, &l2, &l3, &l4);
    // -0.1 * 2^23 is -838860.8; the fraction is dropped towards zero and -838860 is FFF33334 in
    // two's complement.
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xFF, 0xF3, 0x33, 0x34}));
    EXPECT_EQ(l1.text(), "ff");
    EXPECT_EQ(l2.text(), "f3");
    EXPECT_EQ(l3.text(), "33");
    EXPECT_EQ(l4.text(), "34");
    // A null label is skipped while the others are still filled.
    EncodeFixed3_23ToLabels(QStringLiteral("0.1"), out.data(), &l1, nullptr, &l3, &l4);
    EXPECT_EQ(l1.text(), "00");
    EXPECT_EQ(l4.text(), "cc");
}

TEST(ConversionsUi, HexFieldsReachLineEditAndLabelTargets) {
    QLineEdit f1("0"), f2("80"), f3("00"), f4("00");
    QLineEdit edit;
    QLabel label;
    std::array<std::uint8_t, 4> out{};
    QString text;
    HexFieldsToFixed3_23(out.data(), text, &edit, &f1, &f2, &f3, &f4);
    EXPECT_EQ(text, "1.00000000");
    EXPECT_EQ(edit.text(), "1.00000000");
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x00, 0x80, 0x00, 0x00}));

    f1.setText("07");
    f2.setText("ff");
    f3.setText("FF");
    f4.setText("ff");
    // 07FFFFFF is 134217727, and divided by 2^23 that is 15.99999988; the expected text is the
    // value rounded to single precision.
    HexFieldsToFixed5_23(out.data(), text, &label, &f1, &f2, &f3, &f4);
    EXPECT_EQ(label.text(), "16.00000000");
    // With 3.23 only the low 26 bits count. They are all ones here, so the value is -1 / 2^23.
    HexFieldsToFixed3_23(out.data(), text, &label, &f1, &f2, &f3, &f4);
    EXPECT_EQ(label.text(), "-0.00000012");

    // Another kind of target is left alone; the text is still produced.
    QPushButton button("keep");
    HexFieldsToFixed3_23(out.data(), text, &button, &f1, &f2, &f3, &f4);
    EXPECT_EQ(button.text(), "keep");
    EXPECT_EQ(text, "-0.00000012");
}

TEST(ConversionsUi, NonAsciiCharactersTakeOnePositionAndCountAsZero) {
    // "é5" must not read its second UTF-8 byte in place of the 5.
    QLineEdit f1("00"), f2(QString::fromUtf8("\xC3\xA9" "5")), f3("00"), f4("00");
    std::array<std::uint8_t, 4> out{};
    QString text;
    // A null target is allowed; buffer and text are still filled.
    HexFieldsToFixed3_23(out.data(), text, nullptr, &f1, &f2, &f3, &f4);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x00, 0x05, 0x00, 0x00}));
}

}  // namespace
