// The status strip's buttons come and go: focus that was on one of them
// goes back to where it was before they came, never on to RESET.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "AppHarness.h"

TEST(StripFocus, WhenSendGoesFocusReturnsWhereItWasNotToReset) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Main().show();
    h.Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.Main()));
    ASSERT_TRUE(h.Click("VolumesuiButton"));
    auto& slider = h.Get<QSlider>("Ch2VTrackBar");
    slider.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &slider);

    h.Board().SetChipPowered(false);
    const std::uint8_t byte = 0x40;
    h.Image().SetBytes(0x08, &byte, 1);
    h.Image().SendRegister(0x08);
    h.Main().RefreshStatusStrip();
    auto& send = h.Get<QPushButton>("SendUnsentButton");
    ASSERT_FALSE(send.isHidden());
    QTest::keyClick(&slider, Qt::Key_Tab);   // on to the strip, as a keyboard user goes
    send.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &send);

    h.Board().SetChipPowered(true);
    QTest::keyClick(&send, Qt::Key_Space);   // SEND by the keyboard: it goes away
    ASSERT_TRUE(send.isHidden());
    EXPECT_NE(QApplication::focusWidget(), h.Find<QWidget>("RESETsuiButton"));
    EXPECT_EQ(QApplication::focusWidget(), &slider);
}
