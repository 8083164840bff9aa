// The Simulation menu drives the board a person evaluates without hardware.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "AppHarness.h"
#include "link/I2cunit.h"

TEST(SimulationMenu, ClocksPowerAndBusMonitor) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SimRate44100"));
    ASSERT_TRUE(h.Click("SimRatio512"));
    EXPECT_EQ(h.Board().InputSampleRate(), 44100);
    EXPECT_EQ(h.Board().InputMclkRatio(), 512);
    h.Image().ReadRegisterRange(0x00, 0x00);
    EXPECT_EQ(h.Image().GetBytes(0x00)[0] & 0xFC, 0x40 | 0x14);   // rate index 2, ratio index 5

    ASSERT_TRUE(h.Click("SimBusMonitor"));
    auto* text = h.Find<QPlainTextEdit>("BusMonitorText");
    ASSERT_NE(text, nullptr);
    h.Image().SendRegister(0x09);
    EXPECT_TRUE(text->toPlainText().endsWith("W  0x1b [09] 30   status 0"));

    ASSERT_TRUE(h.Click("SimChipPowered"));   // off
    h.Image().SendRegister(0x09);
    EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
    EXPECT_TRUE(text->toPlainText().endsWith("status 1"));
    ASSERT_TRUE(h.Click("SimAdapterPlugged"));   // unplug: the hook sees status 7
    EXPECT_FALSE(h.App().Link().IsUsbConnected());
}
