// The register console on the simulated board: its fields and grids, exactly
// what GO and the block buttons put on the bus and into files, the file
// dialogs and the Fs poll around every command.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <functional>
#include <numeric>

#include "AppHarness.h"
#include "console/forms/CommandLine.h"

namespace {

using Writes = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
// Passed as the second argument of Get to look a widget up in the console; lookups in the main
// window leave that argument out.
const QString kForm = QStringLiteral("CommandLineForm");

// Acts on a window once it is visible, from inside the modal loop that shows
// it. The action must close the window.
class AnswerWhenShown {
public:
    // Polls every 5 ms for a visible top-level window with this object name. Construct it before
    // the click that opens the window: that click returns only after the modal loop ends, so the
    // timer has to be running by then. The slot captures this, and the timer is a member, so
    // destroying the object also ends the polling. If the window never shows, answered stays
    // false.
    AnswerWhenShown(const QString& window, std::function<void(QWidget&)> act) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, window, act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == window && w->isVisible()) {
                    // Stopped before acting, because act may run an event loop of its own, in
                    // which a running timer would find the same window still visible and act on it
                    // twice.
                    timer.stop();
                    answered = true;
                    act(*w);
                    // Leaves the loop at once: act may have destroyed windows that the list still
                    // points to.
                    return;
                }
        });
        timer.start();
    }
    // Set just before act runs, so it tells that the window appeared, not that the action
    // succeeded.
    bool answered = false;

private:
    QTimer timer;
};

// A started harness with short ways to the console's fields. Its record is cleared after the
// start, so what a test finds there comes from its own steps.
struct Console {
    explicit Console(THarnessOptions o = {}) {
        h = std::make_unique<TAppHarness>(std::move(o));
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(h->Start());
        h->ClearRecord();
    }
    TCommandLineForm& Form() { return *h->App().CommandLineForm(); }
    QLineEdit& Edit(const QString& name) { return h->Get<QLineEdit>(name, kForm); }
    // Maps a byte index 0 to 39 to its cell, four to a row. Rows are numbered from 0 but bytes
    // from 1: index 5 is word 5 / 4 = 1, byte 5 % 4 + 1 = 2, hence "WriteDataWord1Byte2".
    QLineEdit& Cell(const char* grid, int i) {
        return Edit(QStringLiteral("%1DataWord%2Byte%3").arg(QLatin1String(grid)).arg(i / 4).arg(i % 4 + 1));
    }
    // "w" for a cell in the window colour, "g" for grey, "?" otherwise.
    std::string Colours(const char* grid) {
        std::string out;
        for (int i = 0; i < 40; ++i) {
            const QColor c = Cell(grid, i).palette().color(QPalette::Base);
            out += c == TCommandLineForm::WindowColour() ? 'w' : c == QColor(128, 128, 128) ? 'g' : '?';
        }
        return out;
    }
    // The Colours string of a grid whose first n cells are in use: Used(20) is twenty 'w' and then
    // twenty 'g'. n must lie in 0 to 40, or one of the two counts turns negative and wraps to a
    // huge length.
    static std::string Used(int n) { return std::string(n, 'w') + std::string(40 - n, 'g'); }
    // The cells from index from up to, but not including, index to.
    QStringList Texts(const char* grid, int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i) out << Cell(grid, i).text();
        return out;
    }
    // Fills in the address and the direction before pressing GO, as a user would. The ASSERT
    // leaves only this helper, so after a failed click the calling test still runs on.
    void Go(const char* reg, bool read) {
        Edit(QStringLiteral("RegAddrEdit")).setText(QLatin1String(reg));
        h->Get<QRadioButton>(read ? "ReadRadioButton" : "WriteRadioButton", kForm).setChecked(true);
        ASSERT_TRUE(h->Click(QStringLiteral("GOBitBtn")));
    }
    QTimer& PollTimer() { return h->Get<QTimer>(QStringLiteral("FsPollTimer")); }
    // Automatic Fs detection on, so that resuming the poll starts the timer.
    void PollOn() {
        ASSERT_TRUE(h->Click(QStringLiteral("AutomaticFsDetection")));
        // Checked before the interval changes: setInterval() restarts a running timer, dropping
        // the tick already pending, but does not start an idle one.
        ASSERT_TRUE(PollTimer().isActive());
        // Whether the poll runs is what counts here, not its reads: keep its
        // first tick beyond the test, however slow the machine.
        PollTimer().setInterval(3600 * 1000);
        h->ClearRecord();
    }
    // A copy of the image's bytes for sub-address s, as many as the register map gives it, so a
    // comparison also catches a wrong length.
    Bytes ImageBytes(std::uint8_t s) {
        const std::uint8_t* p = h->Image().GetBytes(s);
        return Bytes(p, p + h->Image().GetByteCountOf(s));
    }
    std::unique_ptr<TAppHarness> h;
};

// QFileDialog's accept (protected there) checks the name as the OK button does.
void Accept(QFileDialog& d) { static_cast<QDialog&>(d).accept(); }

// Types a name into an open dialog. selectFile() leaves the name box alone
// while it has the focus, which it gets whenever the dialog's window has been
// activated by then: take the focus away first.
void Choose(QFileDialog& d, const QString& path) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    d.selectFile(path);
    Accept(d);
}

// The file's bytes one for one: opened without text mode, so "\r\n" survives, and Latin-1 turns
// each byte into one character. A file that cannot be opened gives "<missing>", which a comparison
// cannot mistake for an empty file.
QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
}

TEST(CommandLine, StartsHiddenWithItsInitialFields) {
    Console c;
    TCommandLineForm& form = c.Form();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.windowTitle(), QString());
    EXPECT_EQ(form.GetDeviceAddress(), 0x36);
    EXPECT_EQ(c.Edit("IICAddrEdit").text(), "0x36");
    EXPECT_FALSE(c.Edit("IICAddrEdit").isEnabled());
    EXPECT_EQ(c.Edit("RegAddrEdit").text(), "00");
    EXPECT_TRUE(c.h->Get<QRadioButton>("ReadRadioButton", kForm).isChecked());
    EXPECT_FALSE(c.h->Get<QRadioButton>("WriteRadioButton", kForm).isChecked());
    // The default button is the one a dialog presses on Return; the test of GO writes sends that
    // key and relies on it.
    EXPECT_TRUE(c.h->Get<QPushButton>("GOBitBtn", kForm).isDefault());
    EXPECT_EQ(c.Edit("BlockBytesEdit").text(), "00");
    EXPECT_FALSE(c.Edit("BlockBytesEdit").isEnabled());
    for (const char* name : {"BlockStartAddrEdit", "BlockStopAddrEdit"}) EXPECT_EQ(c.Edit(name).text(), "00");
    auto& random = c.h->Get<QRadioButton>("RandomRadioButton", kForm);
    EXPECT_TRUE(random.isChecked());
    EXPECT_EQ(random.parentWidget()->objectName(), "BlockRandomPanel");

    const std::pair<const char*, const char*> captions[] = {{"GOBitBtn", "GO"},
                                                            {"ZeroWriteDataBitBtn", "ZERO"},
                                                            {"ZeroReadDataBitBtn", "ZERO"},
                                                            {"BlockWriteBitBtn", "WRITE DATA TO CHIP"},
                                                            {"BlockReadBitBtn", "READ DATA FROM CHIP"},
                                                            {"CloseButton", "CLOSE"}};
    for (auto [name, caption] : captions) EXPECT_EQ(c.h->Get<QPushButton>(name, kForm).text(), caption) << name;
    // The most significant byte stands on the left, so cells read left to right follow the order
    // of the bytes on the bus.
    const QStringList headings = {"(32:24)", "(23:16)", "(15:8)", "(7:0)"};
    for (const char* grid : {"Write", "Read"}) {
        SCOPED_TRACE(grid);
        EXPECT_EQ(c.Texts(grid, 0, 40), QStringList(40, QStringLiteral("00")));
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(c.h->Get<QLabel>(QStringLiteral("%1DataColumn%2Label").arg(grid).arg(b + 1), kForm).text(),
                      headings[b]);
        for (int w = 0; w < 10; ++w)
            EXPECT_EQ(c.h->Get<QLabel>(QStringLiteral("%1DataWord%2Label").arg(grid).arg(w), kForm).text(),
                      QStringLiteral(" %1 ").arg(w));
        // Register 0x00 has one byte.
        EXPECT_EQ(c.Colours(grid), Console::Used(1));
    }
    EXPECT_EQ(c.h->Get<QLabel>("WriteDataLabel", kForm).text(), "WRITE DATA");
    EXPECT_EQ(c.h->Get<QLabel>("ReadDataLabel", kForm).text(), "READ DATA");
}

TEST(CommandLine, ToolsMenuShowsAndRaisesWithoutChangingFields) {
    Console c;
    ASSERT_TRUE(c.h->Click("SelectDeBugGUI"));
    EXPECT_TRUE(c.Form().isVisible());

    c.Edit("RegAddrEdit").setText("23");
    c.Cell("Write", 3).setText("ab");
    c.Edit("BlockStartAddrEdit").setText("10");
    c.h->Get<QRadioButton>("WriteRadioButton", kForm).setChecked(true);
    c.h->Get<QPushButton>("CloseButton", kForm).click();
    EXPECT_FALSE(c.Form().isVisible());
    ASSERT_TRUE(c.h->Click("SelectDeBugGUI"));
    EXPECT_TRUE(c.Form().isVisible());
    EXPECT_EQ(c.Edit("RegAddrEdit").text(), "23");
    EXPECT_EQ(c.Cell("Write", 3).text(), "ab");
    EXPECT_EQ(c.Edit("BlockStartAddrEdit").text(), "10");
    // STOP is still 00, which lies before START 10, so the range is register 0x10 alone, with its
    // one byte.
    EXPECT_EQ(c.Edit("BlockBytesEdit").text(), "1");
    EXPECT_TRUE(c.h->Get<QRadioButton>("WriteRadioButton", kForm).isChecked());
    // Register 0x23 has twenty bytes, so five full rows stay in the window colour after closing
    // and showing again.
    EXPECT_EQ(c.Colours("Write"), Console::Used(20));
    EXPECT_TRUE(c.h->WriteList().empty());
}

TEST(CommandLine, GoReadOfABiquadFillsTheCellsRowByRow) {
    Bytes biquad(20);
    std::iota(biquad.begin(), biquad.end(), std::uint8_t{1});
    THarnessOptions o;
    o.powerUp = {{0x23, biquad}};
    Console c(o);
    c.PollOn();
    // A value that neither the biquad (01 to 14 hex) nor clearing leaves behind, so a cell that GO
    // did not touch would show up.
    for (int i = 0; i < 40; ++i) c.Cell("Read", i).setText("ee");
    // Starts as true, so the check below also fails if the hook is never called.
    bool pollRanDuringRead = true;
    c.h->Board().onTransaction = [&](const TBusTransaction&) { pollRanDuringRead = c.PollTimer().isActive(); };

    c.Go("23", true);
    // The hook refers to a local variable that is destroyed before the console is, so it must not
    // stay installed for transfers during teardown.
    c.h->Board().onTransaction = nullptr;
    const auto record = c.h->Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, TBusTransaction::Kind::Read);
    // The form's 0x36 has the read/write bit at its low end, while the bus records the seven
    // address bits above it: 0x36 >> 1 = 0x1B.
    EXPECT_EQ(record[0].address7, 0x1B);
    EXPECT_EQ(record[0].subAddress, 0x23);
    EXPECT_EQ(record[0].bytes, biquad);
    EXPECT_FALSE(pollRanDuringRead);
    EXPECT_TRUE(c.PollTimer().isActive());

    QStringList expected;
    for (std::uint8_t b : biquad) expected << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    EXPECT_EQ(c.Texts("Read", 0, 20), expected);
    EXPECT_EQ(c.Texts("Read", 20, 40), QStringList(20, QStringLiteral("00")));   // cleared before the read
    EXPECT_EQ(c.Edit("ReadDataWord1Byte2").text(), "06");                        // byte 5
    EXPECT_EQ(c.Edit("ReadDataWord0Byte1").text(), "01");
    EXPECT_EQ(c.Colours("Read"), Console::Used(20));
    EXPECT_EQ(c.Colours("Write"), Console::Used(20));
    EXPECT_EQ(c.ImageBytes(0x23), biquad);
    // Typing the address recolours both grids, but a read puts text into the read grid alone.
    EXPECT_EQ(c.Texts("Write", 0, 40), QStringList(40, QStringLiteral("00")));
}

TEST(CommandLine, UnmappedAddressIsAllGreyAndTransfersNothing) {
    Console c;
    c.Edit("RegAddrEdit").setText("7");   // one character: sub-address 0x70, not in the map
    EXPECT_EQ(c.Form().GetRegisterAddress(), 0x70);
    EXPECT_EQ(c.Colours("Write"), Console::Used(0));
    EXPECT_EQ(c.Colours("Read"), Console::Used(0));
    c.Go("7", true);
    c.Go("7", false);
    const auto record = c.h->Record();
    // Both directions still reach the bus, each as one transaction without data; the write is
    // recorded as its sub-address with nothing after the colon.
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].kind, TBusTransaction::Kind::Read);
    EXPECT_EQ(record[0].subAddress, 0x70);
    EXPECT_TRUE(record[0].bytes.empty());
    EXPECT_EQ(c.h->WriteList(), Writes{"70:"});
    EXPECT_EQ(c.Colours("Read"), Console::Used(0));
}

TEST(CommandLine, GoWriteSendsOnlyTheRegistersBytes) {
    Console c;
    c.Form().show();
    const int volumeBefore = c.h->Get<QSlider>("Ch1VTrackBar").value();
    // Each row fills cells and gives the one write expected. Register 0x0e has four bytes, so the
    // cells 55 and 66 are not sent; 0x08 has one, so 77 is not. For 0x0f, "1" becomes 10, the x in
    // "x2" counts as 0, the third character of "abc" is dropped and an empty cell is 00.
    const struct {
        const char* reg;
        std::vector<const char*> cells;
        std::string sent;
        Bytes stored;
    } cases[] = {
        {"0e", {"11", "22", "33", "44", "55", "66"}, "0e:11 22 33 44", {0x11, 0x22, 0x33, 0x44}},
        {"08", {"5", "77"}, "08:50", {0x50}},   // a missing character counts 0
        {"0f", {"1", "x2", "abc", ""}, "0f:10 02 ab 00", {0x10, 0x02, 0xAB, 0x00}},
    };
    c.h->Get<QRadioButton>("WriteRadioButton", kForm).setChecked(true);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.reg);
        c.h->ClearRecord();
        c.Edit("RegAddrEdit").setText(QLatin1String(row.reg));
        for (std::size_t i = 0; i < row.cells.size(); ++i) c.Cell("Write", int(i)).setText(row.cells[i]);
        // Enter in the window is GO.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent straight to the field, so it does not matter whether the window is active; the line
        // edit passes Return on to its parent, where it reaches the default button.
        QApplication::sendEvent(&c.Edit("RegAddrEdit"), &enter);
        TAppHarness::Pump();
        EXPECT_EQ(c.h->WriteList(), Writes{row.sent});
        EXPECT_EQ(c.ImageBytes(static_cast<std::uint8_t>(std::stoi(row.reg, nullptr, 16))), row.stored);
        EXPECT_EQ(c.Colours("Write"), Console::Used(int(row.stored.size())));
    }
    EXPECT_EQ(c.h->Board().Register(0x0E), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // Not refreshed: the volume control shows the change at the next refresh.
    EXPECT_EQ(c.h->Get<QSlider>("Ch1VTrackBar").value(), volumeBefore);

    c.h->ClearRecord();
    // The loop left text in the write cells, so the first ZERO has something to clear; neither
    // button may touch the bus.
    for (const char* zero : {"ZeroWriteDataBitBtn", "ZeroReadDataBitBtn"}) ASSERT_TRUE(c.h->Click(zero));
    EXPECT_EQ(c.Texts("Write", 0, 40), QStringList(40, QStringLiteral("00")));
    EXPECT_TRUE(c.h->Record().empty());
}

TEST(CommandLine, BlockBytesFollowTheRangeRule) {
    Console c;
    // Addresses are typed in hex, but the byte count is shown in decimal: 00 to 0f gives 14 * 1 +
    // 2 * 4 = 22, and 23 to 24 gives two biquads of 20.
    const struct {
        const char *start, *stop, *bytes;
    } cases[] = {
        // clang-format off
        {"10", "05", "1"},    // start after stop: the start alone
        {"fe", "ff", "1"},    // never past 0xFE
        {"ff", "ff", "1"},
        {"00", "0f", "22"},   // fourteen one-byte registers, 0x0E and 0x0F of four
        {"23", "24", "40"},
        {"70", "7f", "0"},    // none in the map
        {"0", "", "1"},       // empty STOP is 0x00: 0x00 alone
        // clang-format on
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.start) + "-" + row.stop);
        c.Edit("BlockStartAddrEdit").setText(QLatin1String(row.start));
        c.Edit("BlockStopAddrEdit").setText(QLatin1String(row.stop));
        EXPECT_EQ(c.Edit("BlockBytesEdit").text(), QLatin1String(row.bytes));
    }
    // The count comes from the register map, so editing the range causes no transfer.
    EXPECT_TRUE(c.h->Record().empty());
}

TEST(CommandLine, BlockReadSavesTheRangeByteForByte) {
    Console c;
    c.PollOn();
    // Changes the chip behind the image's back, so 5c in the file can only have come from a read
    // made by the button.
    c.h->Board().SetRegister(0x02, {0x5c});
    c.Edit("BlockStartAddrEdit").setText("00");
    c.Edit("BlockStopAddrEdit").setText("02");
    const QString file = c.h->Dir() + "/range.cfg";

    bool pollStopped = false;
    // Captured inside the dialog's handler, to show that the whole range has been read, and the
    // poll stopped, before a name is asked for.
    std::vector<int> readsBeforeDialog;
    AnswerWhenShown save("BlockReadSaveDialog", [&](QWidget& w) {
        auto& d = static_cast<QFileDialog&>(w);
        EXPECT_EQ(d.windowTitle(), "Pick A File Name to Save Read Data");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d.defaultSuffix(), "cfg");
        pollStopped = !c.PollTimer().isActive();
        readsBeforeDialog = c.h->ReadList();
        Choose(d, c.h->Dir() + "/range");   // the default suffix completes the name
    });
    ASSERT_TRUE(c.h->Click("BlockReadBitBtn"));
    EXPECT_TRUE(save.answered);
    EXPECT_TRUE(pollStopped);
    EXPECT_EQ(readsBeforeDialog, (std::vector<int>{0x00, 0x01, 0x02}));
    EXPECT_TRUE(c.PollTimer().isActive());
    EXPECT_EQ(QDir::currentPath(), c.h->Dir());

    // None of these three is ever saved by File > Save As; the range saves all.
    auto line = [&](std::uint8_t s) {
        return QStringLiteral("X%1 %2 \r\n")
            .arg(s, 2, 16, QLatin1Char('0'))
            .arg(c.h->Board().Register(s)[0], 2, 16, QLatin1Char('0'));
    };
    const QString expected = "!Clock Control Register\r\n" + line(0x00) + "!Device Status Register\r\n" + line(0x01) +
                             "!Error Status Register\r\n" + line(0x02);
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_TRUE(ReadFile(file).contains("X02 5c \r\n"));

    // Saving over it asks through the overwrite window; NO keeps the file.
    c.h->Board().SetRegister(0x02, {0x11});
    // NO has to come first: the file still holds 5c while the chip now holds 11, so finding no 11
    // proves that the file was kept. After YES it would hold 11 either way.
    for (const char* button : {"NoButton", "YesButton"}) {
        SCOPED_TRACE(button);
        // Both answers are armed before the click, because this one click leads to two windows,
        // the file dialog and then the overwrite question.
        AnswerWhenShown again("BlockReadSaveDialog", [&](QWidget& w) {
            auto& d = static_cast<QFileDialog&>(w);
            Choose(d, file);
        });
        QString asked;
        AnswerWhenShown replace("FileExistsForm", [&](QWidget& w) {
            asked = c.h->Get<QLabel>("FileNameLabel", "FileExistsForm").text();
            c.h->Get<QPushButton>(button, "FileExistsForm").click();
            // The modal loop must end whatever the button did, or the click on the block button
            // would not return.
            w.close();
        });
        ASSERT_TRUE(c.h->Click("BlockReadBitBtn"));
        EXPECT_TRUE(replace.answered);
        EXPECT_TRUE(asked.endsWith("range.cfg Already Exists,")) << asked.toStdString();
        EXPECT_EQ(ReadFile(file).contains("X02 11 \r\n"), std::string(button) == "YesButton");
    }
}

TEST(CommandLine, BlockWriteStoresQLinesWithoutSendingOrRefreshing) {
    THarnessOptions o;
    // Zeros on the chip and a0 to b3 in the file tell a biquad that was only stored in the image
    // from one that was also sent.
    o.powerUp = {{0x23, Bytes(20, 0x00)}};
    Console c(o);
    c.PollOn();
    const int volumeBefore = c.h->Get<QSlider>("Ch1VTrackBar").value();
    QString q1 = "Q1 ";
    for (int i = 0; i < 20; ++i) q1 += QStringLiteral("%1 ").arg(0xA0 + i, 2, 16);
    QFile f(c.h->Dir() + "/SEND.CFG");   // the filter matches either case
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The Q1 line stands between two X lines, so the write of 0e shows that loading goes on after
    // a biquad.
    f.write(("!Channel 1 Volume\r\nX08 10 \r\n" + q1 + "\r\n!Load\r\nX0e 01 02 03 04 \r\n").toLatin1());
    // Closing flushes the buffered text; the console opens the file by name and would otherwise
    // find it incomplete.
    f.close();

    bool pollStopped = false;
    AnswerWhenShown open("BlockWriteOpenDialog", [&](QWidget& w) {
        auto& d = static_cast<QFileDialog&>(w);
        EXPECT_EQ(d.windowTitle(), "Choose Configuration Data to Send");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        pollStopped = !c.PollTimer().isActive();
        Choose(d, c.h->Dir() + "/SEND.CFG");
    });
    ASSERT_TRUE(c.h->Click("BlockWriteBitBtn"));
    EXPECT_TRUE(open.answered);
    EXPECT_TRUE(pollStopped);
    EXPECT_TRUE(c.PollTimer().isActive());
    EXPECT_EQ(c.h->WriteList(), (Writes{"08:10", "0e:01 02 03 04"}));
    Bytes q1Bytes(20);
    std::iota(q1Bytes.begin(), q1Bytes.end(), std::uint8_t{0xA0});
    // Q1 is register 0x23: the image has taken its twenty bytes, while the chip below still holds
    // zeros.
    EXPECT_EQ(c.ImageBytes(0x23), q1Bytes);
    EXPECT_EQ(c.h->Board().Register(0x23), Bytes(20, 0x00));
    EXPECT_EQ(c.h->Get<QSlider>("Ch1VTrackBar").value(), volumeBefore);

    // Cancelled: nothing is sent, and the poll still comes back.
    c.h->ClearRecord();
    AnswerWhenShown cancel("BlockWriteOpenDialog", [](QWidget& w) { static_cast<QFileDialog&>(w).reject(); });
    ASSERT_TRUE(c.h->Click("BlockWriteBitBtn"));
    EXPECT_TRUE(cancel.answered);
    EXPECT_TRUE(c.h->Record().empty());
    EXPECT_TRUE(c.PollTimer().isActive());
}

TEST(CommandLine, EachBlockButtonReopensWhereItsOwnDialogWasLeft) {
    Console c;
    const QString a = c.h->Dir() + "/a", b = c.h->Dir() + "/b";
    ASSERT_TRUE(QDir().mkpath(a));
    ASSERT_TRUE(QDir().mkpath(b));
    c.h->Board().ClearTransactions();
    std::vector<QString> opened;
    // Presses a block button, notes the directory its dialog opens in and then lets act leave the
    // dialog. The directory is noted before act, which may change it. A failed click ends only
    // this lambda, but then an entry is missing from opened and the final comparison fails too.
    auto run = [&](const char* button, const char* dialog, std::function<void(QFileDialog&)> act) {
        AnswerWhenShown answer(dialog, [&](QWidget& w) {
            auto& d = static_cast<QFileDialog&>(w);
            opened.push_back(d.directory().absolutePath());
            act(d);
        });
        ASSERT_TRUE(c.h->Click(button));
        EXPECT_TRUE(answer.answered);
    };
    const auto browseTo = [](const QString& dir) {
        // Captures dir by value, since the returned lambda runs after browseTo has returned.
        return [dir](QFileDialog& d) {
            d.setDirectory(dir);
            d.reject();
        };
    };
    run("BlockWriteBitBtn", "BlockWriteOpenDialog", browseTo(a));   // Cancel after browsing
    run("BlockReadBitBtn", "BlockReadSaveDialog", [&](QFileDialog& d) { Choose(d, b + "/saved"); });
    run("BlockWriteBitBtn", "BlockWriteOpenDialog", browseTo(b));
    run("BlockReadBitBtn", "BlockReadSaveDialog", [](QFileDialog& d) { d.reject(); });
    run("BlockWriteBitBtn", "BlockWriteOpenDialog", [](QFileDialog& d) { d.reject(); });
    // The write dialog opens in the test directory and is left in a; the read dialog still opens
    // in the test directory and saves in b; write reopens in a, so the save did not move it, and
    // is left in b; the last two both open in b.
    EXPECT_EQ(opened, (std::vector<QString>{c.h->Dir(), c.h->Dir(), a, b, b}));
    EXPECT_TRUE(QFile::exists(b + "/saved.cfg"));
    EXPECT_EQ(QDir::currentPath(), c.h->Dir());
}

TEST(CommandLine, GoWriteOfARegisterLongerThanTheCellsSendsTheImageBeyondThem) {
    THarnessOptions o;
    // Adds a register of 52 bytes at 0xF8 to the map, twelve more than the grid has cells. It has
    // to happen before the harness starts and the map is loaded; appending keeps the registers
    // already there.
    o.prepareDir = [](const QString& dir) {
        QFile map(dir + "/QXA2740.addr");
        ASSERT_TRUE(map.open(QIODevice::Append));
        map.write("#120 F8 52 !Long Test Register\r\n");
    };
    Console c(o);
    Bytes stored(52);
    std::iota(stored.begin(), stored.end(), std::uint8_t{0x40});
    c.h->Image().SetBytes(0xF8, stored.data());
    for (int i = 0; i < 40; ++i) c.Cell("Write", i).setText("ee");
    c.Go("f8", false);
    ASSERT_EQ(c.h->Writes().size(), 1u);
    Bytes expected(40, 0xEE);
    // The image holds 40 to 73 hex, and the cells cover its first forty bytes. What follows comes
    // from the image: bytes 40 to 51, which are 0x68 to 0x73.
    expected.insert(expected.end(), stored.begin() + 40, stored.end());
    EXPECT_EQ(c.h->Writes()[0].bytes, expected);
    EXPECT_EQ(c.ImageBytes(0xF8), expected);
    EXPECT_EQ(c.Colours("Write"), Console::Used(40));
}

TEST(CommandLine, GoReadWhileTheBusIsInErrorKeepsTheRegister) {
    THarnessOptions o;
    o.powerUp = {{0x08, {0x30}}};
    Console c(o);
    // A read that fails but delivers bytes (the chip does not acknowledge):
    // the cells and the image take what the link delivered.
    c.h->Board().SetChipPowered(false);
    c.Go("08", true);
    // The failing read still reaches the bus and is recorded, unlike the skipped one further down.
    ASSERT_EQ(c.h->ReadList(), std::vector<int>{0x08});
    EXPECT_EQ(c.ImageBytes(0x08), Bytes{0x00});
    EXPECT_EQ(c.Cell("Read", 0).text(), "00");

    // Now the bus is in error and the link skips reads: the register keeps
    // its bytes (code 0 would be +24 dB, which REINIT would send).
    c.h->Board().SetChipPowered(true);
    // The failed read left 00 in the image, so 0x30 is put back; otherwise a register that was
    // kept would look the same as one that was zeroed.
    c.h->Image().SetBytes(0x08, Bytes{0x30}.data());
    c.h->ClearRecord();
    c.Go("08", true);
    // Power alone does not clear the error: the chip would answer again, yet the link makes no
    // transfer.
    EXPECT_TRUE(c.h->Record().empty());
    EXPECT_EQ(c.ImageBytes(0x08), Bytes{0x30});
    EXPECT_EQ(c.Cell("Read", 0).text(), "30");
}

// With the adapter unplugged the link skips the reads: the range keeps the
// image's bytes (0 in a volume register would be the loudest code), and the
// file holds them. A file nobody may write (below a regular file, root
// included) is named with the reason in the main window's comment line.
TEST(CommandLine, BlockReadWithTheAdapterUnpluggedKeepsTheImage) {
    THarnessOptions o;
    o.powerUp = {{0x07, {0x30}}, {0x08, {0x60}}};
    Console c(o);
    c.h->Board().SetAdapterPlugged(false);
    c.Go("00", true);   // the first failing transfer puts the bus in error
    ASSERT_FALSE(c.h->App().Link().IsBusOk());
    // Set after the failing read, so the values expected below do not depend on what earlier
    // transfers left in the image.
    c.h->Image().SetBytes(0x07, Bytes{0x30}.data());
    c.h->Image().SetBytes(0x08, Bytes{0x60}.data());
    c.Edit("BlockStartAddrEdit").setText("07");
    c.Edit("BlockStopAddrEdit").setText("08");
    // Creates an empty regular file; the blocked path then uses it as if it were a directory, so
    // opening a file below it fails.
    QFile(c.h->Dir() + "/plain").open(QIODevice::WriteOnly);
    const QString saved = c.h->Dir() + "/range.cfg", blocked = c.h->Dir() + "/plain/range.cfg";
    // The blocked path comes last, because the comment line checked at the end shows the message
    // of the latest save.
    for (const QString& file : {saved, blocked}) {
        SCOPED_TRACE(file.toStdString());
        AnswerWhenShown save("BlockReadSaveDialog", [&](QWidget& w) {
            auto& d = static_cast<QFileDialog&>(w);
            d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);   // as typed
            Accept(d);
        });
        ASSERT_TRUE(c.h->Click("BlockReadBitBtn"));
        EXPECT_TRUE(save.answered);
        EXPECT_EQ(c.ImageBytes(0x07), Bytes{0x30});
        EXPECT_EQ(c.ImageBytes(0x08), Bytes{0x60});
    }
    EXPECT_TRUE(ReadFile(saved).contains("X07 30 \r\n"));
    EXPECT_TRUE(ReadFile(saved).contains("X08 60 \r\n"));
    EXPECT_EQ(c.h->Text("HelpfulCommentsLabel"), "ERROR: Writing File '" + blocked + "': Not a directory");
}

}   // namespace
