// Start-up, status label, window and model lifecycle, exit paths.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "AppHarness.h"
#include "console/forms/CommandLine.h"
#include "link/Datalog.h"
#include "link/I2cunit.h"
#include "link/forms/AckErrorDialog.h"
#include "link/forms/I2CForm.h"
#include "model/forms/ConfigCompare.h"

namespace {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The image a clean load of the shipped init file gives, without any bus.
std::unique_ptr<TConfigDataUnit> InitFileImage() {
    auto image = std::make_unique<TConfigDataUnit>();
    EXPECT_TRUE(image->LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
    image->SendConfigFile(TESSAVO_DATA_DIR "/QXA2740Init.cfg");
    return image;
}

void ExpectImageHoldsInitFile(TConfigDataUnit& image) {
    auto expected = InitFileImage();
    int compared = 0;
    for (int i = 0; i < 256; ++i) {
        const int s = expected->GetSubAddress(i);
        if (s < 0 || !TConfigDataUnit::IsSavedRegister(s)) continue;
        const unsigned n = expected->GetByteCountOf(s);
        ASSERT_EQ(image.GetByteCountOf(s), n);
        EXPECT_EQ(0, std::memcmp(image.GetBytes(s), expected->GetBytes(s), n)) << "register " << s;
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// Answers the next modal message box with the given button, waiting for it
// to open; its text goes to *seen when given.
void AnswerNextMessageBox(QMessageBox::StandardButton answer, QString* seen = nullptr) {
    QTimer::singleShot(10, [answer, seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (seen) *seen = box->text();
                box->button(answer)->click();
                return;
            }
        AnswerNextMessageBox(answer, seen);
    });
}

}   // namespace

TEST(Startup, BoardAnsweringFillsImageFromChipAndSkipsInitFile) {
    THarnessOptions o;
    o.copyInitFile = false;
    o.prepareDir = [](const QString& dir) {   // an init file that would show if it were applied
        QFile f(dir + "/QXA2740Init.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("!Master Volume\r\nX07 5a \r\n");
    };
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    EXPECT_EQ(h.Colour("LabelStatusUnits"), "#00ff00");
    EXPECT_TRUE(h.App().Link().IsBusOk());
    for (const TChipRegister& r : Qxa2740Registers()) {
        if (r.subAddress == 0xFF) continue;   // never read: the range stops at 0xFE
        const auto chip = h.Board().Register(r.subAddress);
        ASSERT_EQ(h.Image().GetByteCountOf(r.subAddress), chip.size());
        EXPECT_EQ(0, std::memcmp(h.Image().GetBytes(r.subAddress), chip.data(), chip.size()))
            << "register " << int(r.subAddress);
    }
    EXPECT_NE(h.Image().GetBytes(0x07)[0], 0x5a);
    EXPECT_TRUE(h.Writes().empty());
    // Design texts replaced by the initial display: the design format is I2S 24.
    EXPECT_EQ(h.Text("LabelFormatType"), "I2S");
    EXPECT_EQ(h.Text("LabelFormatBits"), "24");
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "Initialized OK");
    EXPECT_FALSE(h.Find<QWidget>("WorkingForm")->isVisible());
    EXPECT_EQ(h.App().I2CForm()->StatusPanel(0), "Connected to USB");
    EXPECT_FALSE(h.Find<QWidget>("ACK_ErrorDialogForm")->isVisible());
}

TEST(Startup, MissingMapIsReportedAndStartupGoesOn) {
    THarnessOptions o;
    o.copyMap = false;
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "ERROR: Reading File 'QXA2740.addr'");
    EXPECT_EQ(h.Text("LabelFormatBits"), "16");   // initial display skipped
    EXPECT_EQ(h.Image().FindIndex(0x07), -1);
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
}

TEST(Startup, LinkFailuresFallBackToInitFile) {
    struct Case {
        const char* name;
        std::function<void(TSimulatedBoard&)> fault;
        const char* status;
    };
    const Case cases[] = {
        {"adapter unplugged", [](TSimulatedBoard& b) { b.SetAdapterPlugged(false); }, "USB Error"},
        {"chip unpowered", [](TSimulatedBoard& b) { b.SetChipPowered(false); }, "I2C Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THarnessOptions o;
        o.prepareBoard = c.fault;
        TAppHarness h(o);
        ASSERT_TRUE(h.Start());
        EXPECT_EQ(h.Text("LabelStatusUnits"), c.status);
        EXPECT_EQ(h.Colour("LabelStatusUnits"), "#ff0000");
        EXPECT_FALSE(h.App().Link().IsBusOk());
        EXPECT_EQ(h.App().I2CForm()->StatusPanel(0),
                  QString(c.status) == "USB Error" ? "Unable to Connect to USB" : "Connected to USB");
        ExpectImageHoldsInitFile(h.Image());

        // The error window was shown, and is not shown again before RESET.
        auto* ack = h.Find<QWidget>("ACK_ErrorDialogForm");
        ASSERT_TRUE(ack->isVisible());
        ack->hide();
        h.Image().SendRegister(0x07);
        EXPECT_FALSE(ack->isVisible());
        // Nothing reached the chip: the bus was in error from the first read.
        EXPECT_TRUE(h.Writes().empty());
    }
}

TEST(Startup, WindowsAndModelObjectsComeAndGoInOrder) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Stop();
    const std::vector<std::string> expected = {
        "create MainForm", "create TConfigDataUnit", "create TVolume", "create TDataClocks", "create TEQ",
        "create TMixers", "create TDataLog", "create I2CForm", "create ACK_ErrorDialogForm", "create WorkingForm",
        "create CommandLineForm", "create InitForm", "create ConfigCompareForm", "create FileExistsForm",
        // Windows in reverse order, main window last; its model objects in creation order.
        "destroy FileExistsForm", "destroy ConfigCompareForm", "destroy InitForm", "destroy CommandLineForm",
        "destroy WorkingForm", "destroy ACK_ErrorDialogForm", "destroy I2CForm", "destroy TConfigDataUnit",
        "destroy TVolume", "destroy TDataClocks", "destroy TEQ", "destroy TMixers", "destroy TDataLog",
        "destroy MainForm"};
    EXPECT_EQ(h.Journal(), expected);
}

// The windows that start hidden make their controls when they first show:
// none before, once, and kept through hiding and showing again.
TEST(Startup, HiddenWindowsMakeTheirControlsWhenFirstShown) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    struct Row {
        QWidget* window;
        const char* control;
    };
    const Row rows[] = {
        {h.App().CommandLineForm(), "WriteDataWord9Byte4"},
        {h.App().ConfigCompareForm(), "CSendsuiButton"},
        {h.App().AckErrorDialogForm(), "ListBox1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        ASSERT_TRUE(r.window);
        EXPECT_FALSE(r.window->isVisible());
        EXPECT_EQ(r.window->findChild<QWidget*>(QLatin1String(r.control)), nullptr);
    }
    // Every transfer asks the console for the device address.
    EXPECT_EQ(h.App().GetDeviceAddress(), 0x36);

    ASSERT_TRUE(h.Click(QStringLiteral("SelectDeBugGUI")));
    ASSERT_TRUE(h.Click(QStringLiteral("ConfigCompare")));
    h.App().AckErrorDialogForm()->show();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        EXPECT_TRUE(r.window->isVisible());
        EXPECT_EQ(r.window->findChildren<QWidget*>(QLatin1String(r.control)).size(), 1);
    }
    auto& regAddr = h.Get<QLineEdit>(QStringLiteral("RegAddrEdit"), QStringLiteral("CommandLineForm"));
    EXPECT_EQ(h.Get<QLineEdit>(QStringLiteral("IICAddrEdit")).text(), QStringLiteral("0x36"));
    regAddr.setText(QStringLiteral("07"));
    for (const Row& r : rows) r.window->hide();
    for (const Row& r : rows) r.window->show();
    for (const Row& r : rows) EXPECT_EQ(r.window->findChildren<QWidget*>(QLatin1String(r.control)).size(), 1);
    EXPECT_EQ(regAddr.text(), QStringLiteral("07"));
    EXPECT_EQ(h.App().GetDeviceAddress(), 0x36);
}

TEST(Startup, ExitPathsLeaveEveryLogRecordOnDisk) {
    const QByteArray record = "I2C Error for SubAddress = 0x07  \r\n{0x36 0x07 0x";
    for (const char* exitControl : {"ExitsuiButton", "exit"}) {
        SCOPED_TRACE(exitControl);
        TAppHarness h;
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(h.Click("SelectDataLogger"));
        EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "DataLog ON ");
        h.Board().SetChipPowered(false);
        h.Image().SendRegister(0x07);   // fails: I2C Error, bus now in error
        h.Image().SendRegister(0x07);   // suppressed and logged
        EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
        ASSERT_TRUE(h.Click(exitControl));
        EXPECT_FALSE(h.Main().isVisible());
        if (QString(exitControl) == "ExitsuiButton") {
            EXPECT_FALSE(h.Main().DataLog().IsLogging());
        }
        h.Stop();
        EXPECT_TRUE(ReadFile(h.Dir() + "/DataLog.txt").startsWith(record));
    }
}

TEST(Startup, FailedResetPulseAsksAndYesAbandonsStartup) {
    THarnessOptions o;
    o.prepareBoard = [](TSimulatedBoard& b) { b.SetResetPulseFails(true); };
    {
        TAppHarness h(o);
        AnswerNextMessageBox(QMessageBox::Yes);
        EXPECT_FALSE(h.Start());
        EXPECT_NE(h.StartError().find("this->ResetPulse((BSTR*)&pRetVal)"), std::string::npos);
    }
    {
        TAppHarness h(o);
        AnswerNextMessageBox(QMessageBox::No);
        ASSERT_TRUE(h.Start());
        EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    }
}

TEST(Hotplug, UnplugAndPlugThroughTheDeviceChangeEvent) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Board().SetAdapterPlugged(false);
    TAppHarness::Pump();
    EXPECT_FALSE(h.App().Link().IsUsbConnected());
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");   // never "OK" over an adapter that left
    h.Image().SendRegister(0x07);
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    EXPECT_TRUE(h.Find<QWidget>("ACK_ErrorDialogForm")->isVisible());

    h.Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    EXPECT_EQ(h.Colour("LabelStatusUnits"), "#00ff00");
    h.Board().ClearTransactions();
    h.Image().SendRegister(0x07);
    ASSERT_EQ(h.Writes().size(), 1u);
    EXPECT_EQ(h.Writes()[0].subAddress, 0x07);
}

TEST(Hotplug, ResetAfterReplugRearmsTheErrorWindowAndReadsTheChipBack) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    auto* ack = h.Find<QWidget>("ACK_ErrorDialogForm");
    h.Board().SetAdapterPlugged(false);
    TAppHarness::Pump();
    ASSERT_TRUE(h.Click("RESETsuiButton"));   // adapter gone: the read-back fails
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    EXPECT_TRUE(ack->isVisible());
    ack->hide();

    h.Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    h.Board().SetRegister(0x09, {0x42});
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    EXPECT_EQ(h.Image().GetBytes(0x09)[0], 0x30);   // the reset pulse restored the chip, then it was read
    h.Board().SetChipPowered(false);
    h.Image().SendRegister(0x07);
    EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
    EXPECT_TRUE(ack->isVisible());   // re-armed by RESET
}

TEST(MainWindow, FrameTextsMenuAndLaunch) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Main().windowTitle(), "Veltrix Inc." + QString(194, ' ') + "QXA2740");
    EXPECT_EQ(h.Main().minimumSize(), h.Main().maximumSize());   // fixed size
    EXPECT_EQ(QApplication::applicationDisplayName(), "Tessavo");
    struct Item {
        const char* name;
        const char* caption;
        const char* keys;
    };
    for (const Item& i :
         {Item{"exit", "e&Xit", "Ctrl+Alt+X"}, Item{"SelectDeBugGUI", "&Register Read/Write", "Ctrl+Alt+R"},
          Item{"SelectAbout", "A&bout", "Ctrl+Alt+B"}, Item{"SelectUsersGuide", "&Users Guide", "Ctrl+Alt+U"},
          Item{"SelectDataLogger", "Data Log", ""}}) {
        auto* a = h.Find<QAction>(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.caption);
        EXPECT_EQ(a->shortcut(), QKeySequence(QString(i.keys)));
    }
    // The data log toggles with its comment-line texts.
    ASSERT_TRUE(h.Click("SelectDataLogger"));
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "DataLog ON ");
    ASSERT_TRUE(h.Click("SelectDataLogger"));
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "DataLog OFF");
    // A missing document cannot be opened and leaves the window as it was.
    EXPECT_EQ(h.Main().LaunchAndWait(h.Main().GetAppDirectory() + "/QXA2740GUI_OI.PDF"), -1);
    EXPECT_FALSE(h.Main().isMinimized());
    EXPECT_EQ(h.Main().GetAppDirectory(), h.Dir());
}

TEST(MainWindow, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
    struct Thrower : QObject {
        bool event(QEvent*) override { throw std::runtime_error("register 0x07 could not be written"); }
    } thrower;
    QString shown;
    AnswerNextMessageBox(QMessageBox::Ok, &shown);
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    EXPECT_EQ(shown, "register 0x07 could not be written");
}

// The status strip names the adapter, never says "OK" over a link in error,
// and counts the image's registers the chip missed, which SEND then sends.
TEST(StatusStrip, AdapterUnsentCountAndSend) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    auto& send = h.Get<QPushButton>("SendUnsentButton");
    EXPECT_EQ(h.Text("LabelAdapterUnits"), "Simulated board");
    EXPECT_FALSE(send.isVisibleTo(&h.Main()));

    // Powered off: the first write fails, the next two are suppressed.
    h.Board().SetChipPowered(false);
    for (auto [sub, value] : {std::pair{0x08, 0x40}, {0x09, 0x41}, {0x08, 0x42}, {0x0A, 0x43}}) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        h.Image().SetBytes(sub, &byte, 1);
        h.Image().SendRegister(sub);
    }
    h.Main().RefreshStatusStrip();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
    EXPECT_EQ(h.Text("LabelUnsentUnits"), "3 registers not on chip");
    EXPECT_TRUE(send.isVisibleTo(&h.Main()));

    // Still off: SEND tries, and says what is left.
    h.Board().ClearTransactions();
    send.click();
    EXPECT_EQ(h.Text("LabelUnsentUnits"), "3 registers not on chip");

    h.Board().SetChipPowered(true);
    h.Board().ClearTransactions();
    send.click();
    EXPECT_EQ(h.WriteList(), (std::vector<std::string>{"08:42", "09:41", "0a:43"}));
    EXPECT_EQ(h.Board().Register(0x08), std::vector<std::uint8_t>{0x42});
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    EXPECT_FALSE(send.isVisibleTo(&h.Main()));
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "Sent: the registers the chip missed are on it now");

    // A read that succeeds puts the chip's value in the image: nothing left to send.
    h.Board().SetChipPowered(false);
    h.Image().SendRegister(0x0B);
    h.Board().SetChipPowered(true);
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    EXPECT_TRUE(h.Image().UnsentRegisters().empty());
}

// Another window's transfer (the Register Map's read) leaves the link in
// error: the strip does not keep "OK" over it.
TEST(StatusStrip, NeverOkOverALinkInError) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.Board().SetAdapterPlugged(false);
    TAppHarness::Pump();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    h.Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    h.Board().SetChipPowered(false);
    std::uint8_t byte = 0;
    h.App().Link().ReadRegisterBytes(0x36, 0x07, 1, &byte);    // as the Register Map reads
    h.Main().SetStatusLabel(QStringLiteral("OK"), 0x00FF00);   // a stale "OK" from elsewhere
    h.Main().RefreshStatusStrip();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "I2C Error");
}

// Tools > USB Check on the simulated board: the adapter, its state and the
// two buttons.
TEST(UsbCheck, DisconnectAndConnect) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SelectUsbCheck"));
    auto& window = h.Get<TI2CForm>("I2CForm");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "USB Check");
    EXPECT_EQ(h.Text("UsbAdapterLabel"), "Simulated QXA2740 board");
    EXPECT_EQ(h.Text("UsbStateLabel"), "Connected");
    EXPECT_EQ(h.Text("UsbProblemLabel"), "None");

    ASSERT_TRUE(h.Click("DisconnectUSBsuiButton"));
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    EXPECT_EQ(h.Text("UsbStateLabel"), "Disconnected: free for other programs until CONNECT USB");
    h.Board().ClearTransactions();
    h.Main().RefreshStatusStrip();
    h.Board().SetAdapterPlugged(false);   // device changes leave it released
    h.Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    h.Image().SendRegister(0x07);
    EXPECT_TRUE(h.Record().empty());   // nothing reaches the adapter, not even a query

    ASSERT_TRUE(h.Click("ConnectUSBsuiButton"));
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    EXPECT_EQ(h.Text("UsbStateLabel"), "Connected");
    EXPECT_EQ(h.Text("StatusPanel0"), "Connected to USB");
    ASSERT_FALSE(h.Record().empty());
    EXPECT_EQ(h.Record().front().kind, TBusTransaction::Kind::ConnectionQuery);
    h.Board().ClearTransactions();
    h.Image().SendRegister(0x07);
    EXPECT_EQ(h.Writes().size(), 1u);

    // A chip that does not answer: the window says so in words.
    h.Board().SetChipPowered(false);
    h.Image().SendRegister(0x07);
    EXPECT_EQ(h.Text("UsbStateLabel"), "Connected");   // until shown again
    window.ShowLinkState();
    EXPECT_EQ(h.Text("UsbStateLabel"), "Connected, bus in error (press RESET to try again)");
    EXPECT_EQ(h.Text("UsbProblemLabel"), "A transfer failed: the chip did not answer (is it powered?)");
}
