// Panel navigation, the refresh it runs, and the frame around the panels.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTimer>

#include "AppHarness.h"
#include "controls/forms/ControlRules.h"

TEST(Navigation, EveryButtonShowsItsPanel) {
    struct Row {
        const char* button;
        const char* panel;
    };
    const Row rows[] = {
        {"VolumesuiButton", "PanelVolume"},
        {"MixersuiButton", "PanelMixer"},
        {"DataClockControlsuiButton", "PanelClockControl"},
        {"EQsuiButton", "PanelBiquad"},
        {"BassMansuiButton", "PanelBassManagement"},
        {"Vol1suiButton", "PanelVolume"},
        {"Vol5suiButton", "PanelVolume"},
        {"Vol6suiButton", "PanelVolume"},
        {"FormatsuiButton", "PanelClockControl"},
        {"InputMUXsuiButton", "PanelMixer"},
        {"OutputMUXsuiButton", "PanelMixer"},
        {"ch6ProcsuiButton", "PanelBiquad"},
    };
    const char* panels[] = {"PanelVolume", "PanelMixer",          "PanelClockControl",
                            "PanelBiquad", "PanelBassManagement", "InitialsuiImagePanel"};
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    EXPECT_TRUE(h.Get("InitialsuiImagePanel").isVisibleTo(&h.Main()));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        // Diagram buttons sit on panels that may be hidden; click them as code does.
        h.Get<QPushButton>(r.button).click();
        TAppHarness::Pump();
        for (const char* p : panels) EXPECT_EQ(h.Get(p).isVisibleTo(&h.Main()), QString(p) == r.panel) << p;
    }
    // The channel strips are made visible again on every switch.
    h.Get("VolCh3Panel").hide();
    ASSERT_TRUE(h.Click("VolumesuiButton"));
    EXPECT_TRUE(h.Get("VolCh3Panel").isVisibleTo(&h.Main()));
}

// The panels' controls are polished against the style sheet when their panel
// is first chosen, not when the window shows; once chosen they look as the
// sheet says.
TEST(Navigation, PanelControlsTakeTheStyleSheetWhenFirstChosen) {
    struct Row {
        const char* button;
        const char* panel;
        const char* label;
        const char* family;
        int points;
    };
    const Row rows[] = {
        {"VolumesuiButton", "PanelVolume", "Ch1VdBLabel", "DejaVu Sans Mono", 14},
        {"MixersuiButton", "PanelMixer", nullptr, nullptr, 0},
        {"DataClockControlsuiButton", "PanelClockControl", nullptr, nullptr, 0},
        {"EQsuiButton", "PanelBiquad", nullptr, nullptr, 0},
        {"BassMansuiButton", "PanelBassManagement", "BassManLabel", "DejaVu Sans", 14},
    };
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Main().show();
    TAppHarness::Pump();
    auto polished = [&](const char* panel) {
        int unpolished = 0;
        for (QWidget* w : h.Get(panel).findChildren<QWidget*>())
            unpolished += !w->testAttribute(Qt::WA_WState_Polished);
        return unpolished == 0;
    };
    EXPECT_TRUE(h.Get("MainTVPanel").testAttribute(Qt::WA_WState_Polished));
    for (const Row& r : rows) EXPECT_FALSE(polished(r.panel)) << r.panel;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        ASSERT_TRUE(h.Click(r.button));
        EXPECT_TRUE(polished(r.panel));
        if (!r.label) continue;
        const QFont font = h.Get<QLabel>(r.label).font();
        EXPECT_EQ(font.family(), r.family);
        EXPECT_EQ(font.pointSize(), r.points);
        EXPECT_TRUE(font.bold());
    }
    // Chosen again, nothing changes.
    ASSERT_TRUE(h.Click("VolumesuiButton"));
    EXPECT_EQ(h.Get<QLabel>("Ch1VdBLabel").font().pointSize(), 14);
    // The pictures, parsed when they first show, are all there.
    for (const char* picture :
         {"Image3", "InitialsuiImagePanel", "DVDReceiverImage", "BassManagementImage", "SixChProcImage"})
        EXPECT_TRUE(h.Get<QSvgWidget>(picture).renderer()->isValid()) << picture;
}

TEST(Frame, ShortcutsAreUnambiguous) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    // Ctrl+Alt+L and Ctrl+Alt+S each belong to one window shortcut and to no action.
    for (const char* keys : {"Ctrl+Alt+L", "Ctrl+Alt+S"}) {
        int shortcuts = 0;
        for (QShortcut* s : h.Main().findChildren<QShortcut*>()) shortcuts += s->key() == QKeySequence(keys);
        for (QAction* a : h.Main().findChildren<QAction*>()) EXPECT_NE(a->shortcut(), QKeySequence(keys)) << keys;
        EXPECT_EQ(shortcuts, 1) << keys;
    }
    // Alt+T opens the Tools menu; the button keeps its caption only.
    auto& toggle = h.Get<QPushButton>("ToggleFsHiddenButton");
    EXPECT_EQ(toggle.text(), "&Toggle Fs");
    EXPECT_TRUE(toggle.shortcut().isEmpty());
}

TEST(Frame, WindowFitsALaptopScreen) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Main().show();
    // 1366 x 768 less a desktop panel leaves about 720 for the window and its title bar.
    EXPECT_LE(h.Main().width(), 1366);
    EXPECT_LE(h.Main().height() + 40, 720);
    EXPECT_EQ(QApplication::applicationName(), "Tessavo");
}

// HRCHECK answered Yes abandons RESET: the error reaches the error box at the
// handler's boundary instead of unwinding through Qt.
TEST(Frame, AnErrorInAHandlerIsShownAtItsBoundary) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    QStringList shown;
    const auto saved = rules::ErrorReporter();
    rules::ErrorReporter() = [&](const QString& m) { shown << m; };
    h.Board().SetResetPulseFails(true);
    QTimer::singleShot(10, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->button(QMessageBox::Yes)->click();
    });
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    rules::ErrorReporter() = saved;
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("this->ResetPulse((BSTR*)&pRetVal)"));
    // The program goes on: another click still works.
    h.Board().SetResetPulseFails(false);
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
}

TEST(Frame, PowerLampFollowsTheSimulatedChip) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    QWidget& lamp = h.Get("PowerLamp");
    EXPECT_TRUE(lamp.property("lit").toBool());
    ASSERT_TRUE(h.Click("SimChipPowered"));
    EXPECT_FALSE(h.Board().IsChipPowered());
    EXPECT_FALSE(lamp.property("lit").toBool());
    ASSERT_TRUE(h.Click("SimChipPowered"));
    EXPECT_TRUE(lamp.property("lit").toBool());
}
