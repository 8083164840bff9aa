// Tools > Register Map on the simulated board: the image against the chip,
// differences found and settled either way, edits in place, the filter, the
// watch and the CSV export.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "AppHarness.h"
#include "link/forms/RegisterMapForm.h"
#include "model/RegisterComparison.h"

namespace {

using Writes = std::vector<std::string>;
enum Column { Sub, Name, Len, Image, Chip };

// Starts the whole program on the simulated board for each test, opens the map and keeps pointers
// to the window and its table. A failed ASSERT here makes googletest skip the test body, so the
// bodies use both pointers unchecked. The bus record is cleared last, so it holds none of the
// start-up transfers.
struct RegisterMap : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(h.Click("SelectRegisterMap"));
        form = h.App().RegisterMapForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isModal());
        table = h.Find<QTableView>("RegisterMapTable");
        ASSERT_NE(table, nullptr);
        h.ClearRecord();
    }
    // The shown row of a sub-address, -1 when it is not shown.
    int RowOf(std::uint8_t subAddress) const {
        // Matches the text the Sub column shows, two zero-padded lower-case hex digits: 0x07 is
        // sought as 07 and 0x0D as 0d. Row numbers shift when a filter changes what is shown, so
        // look a row up again afterwards.
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (Cell(r, Sub) == QStringLiteral("%1").arg(subAddress, 2, 16, QLatin1Char('0'))) return r;
        return -1;
    }
    QString Cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    bool Highlighted(int row) const {
        return table->model()->index(row, Chip).data(Qt::BackgroundRole).isValid() &&
               table->model()->index(row, Image).data(Qt::BackgroundRole).isValid();
    }
    std::vector<int> ShownSubAddresses() const {
        std::vector<int> out;
        // Keeps the display order, so comparing the result checks which rows are shown and their
        // order together.
        for (int r = 0; r < table->model()->rowCount(); ++r) out.push_back(Cell(r, Sub).toInt(nullptr, 16));
        return out;
    }
    TAppHarness h;
    TRegisterMapForm* form = nullptr;
    QTableView* table = nullptr;
};

TEST_F(RegisterMap, ListsTheWholeMapInMapOrderWithTheImagesBytes) {
    EXPECT_EQ(form->windowTitle(), "Register Map");
    EXPECT_EQ(form->ShownRows(), 112);   // every entry of the shipped map
    const int biquad = RowOf(0x23);
    ASSERT_GE(biquad, 0);
    EXPECT_EQ(Cell(biquad, Len), "20");
    // Twenty bytes of two hex digits with one separator between neighbours: 20 * 3 - 1 = 59
    // characters.
    EXPECT_EQ(Cell(biquad, Image).size(), 20 * 3 - 1);
    EXPECT_EQ(Cell(RowOf(0x07), Name), "Master Volume");
    EXPECT_EQ(Cell(RowOf(0x07), Chip), "");   // not read yet
    EXPECT_EQ(h.Text("RegisterMapCountLabel"), "chip not read");
    EXPECT_TRUE(h.Record().empty());   // opening reads nothing
}

TEST_F(RegisterMap, AWriteSuppressedWhileUnpluggedShowsAfterReplugAndOneWriteClearsIt) {
    h.Board().SetAdapterPlugged(false);
    TAppHarness::Pump();
    ASSERT_TRUE(h.Click("Ch5VMuteCheckBox"));   // stored in the image, never reaches the chip
    EXPECT_EQ(h.Text("LabelStatusUnits"), "USB Error");
    h.ClearRecord();
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));   // skipped: the bus is in error
    EXPECT_TRUE(h.ReadList().empty());
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").contains("bus is in error"));

    h.Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    h.ClearRecord();
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    EXPECT_EQ(h.ReadList().size(), 112u);
    EXPECT_TRUE(h.Writes().empty());
    EXPECT_EQ(h.Text("RegisterMapCountLabel"), "1 difference");
    const int mute = RowOf(0x06);
    EXPECT_TRUE(Highlighted(mute));
    EXPECT_FALSE(Highlighted(RowOf(0x07)));
    // Hex without a prefix: 0x10 is bit 4, the mute bit of channel 5, set in the image while the
    // chip still holds 00.
    EXPECT_EQ(Cell(mute, Image), "10");
    EXPECT_EQ(Cell(mute, Chip), "00");

    // The box stays checked to the end, so the row disappears once its register agrees and
    // ShownRows() falls to 0 below.
    form->findChild<QCheckBox*>("RegisterMapOnlyDiffCheckBox")->setChecked(true);
    EXPECT_EQ(ShownSubAddresses(), std::vector<int>{0x06});

    h.ClearRecord();
    ASSERT_TRUE(h.Click("RegisterMapWriteDiffButton"));
    EXPECT_EQ(h.WriteList(), Writes{"06:10"});
    EXPECT_EQ(h.Board().Register(0x06), std::vector<std::uint8_t>{0x10});
    EXPECT_EQ(h.Text("RegisterMapCountLabel"), "no differences");
    EXPECT_EQ(form->ShownRows(), 0);
}

TEST_F(RegisterMap, AnEditSendsExactlyItsRegisterAndThePanelsFollow) {
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    const QModelIndex cell = table->model()->index(RowOf(0x06), Image);
    table->setCurrentIndex(cell);

    // Malformed text: refused, nothing stored or sent.
    table->edit(cell);
    // The view has a line edit only while a cell is being edited. The pointer is fetched again for
    // the second edit, because the first editor may be gone after Return.
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    h.ClearRecord();
    editor->setText("2");
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegates commit on Return through a queued call, so the outcome can be checked
    // only after events have run.
    TAppHarness::Pump();
    EXPECT_TRUE(h.Writes().empty());
    EXPECT_EQ(h.Image().GetBytes(0x06)[0], 0x00);
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").contains("takes 1 byte"));

    table->edit(cell);
    editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("21");
    QTest::keyClick(editor, Qt::Key_Return);
    TAppHarness::Pump();
    EXPECT_EQ(h.WriteList(), Writes{"06:21"});
    EXPECT_EQ(h.Image().GetBytes(0x06)[0], 0x21);
    // 0x21 is 0010 0001: bit 0 mutes channel 1 and bit 5 channel 6, so those two boxes are checked
    // and the master's is not.
    EXPECT_TRUE(h.Get<QCheckBox>("Ch1VMuteCheckBox").isChecked());
    EXPECT_TRUE(h.Get<QCheckBox>("Ch6VMuteCheckBox").isChecked());
    EXPECT_FALSE(h.Get<QCheckBox>("MasterVMuteCheckBox").isChecked());
    EXPECT_EQ(Cell(RowOf(0x06), Chip), "21");   // read back
}

// A script or another host writing the chip behind the image's back: the
// console's own writes keep the image, so the board is written directly.
TEST_F(RegisterMap, TakeChipBringsForeignWritesIntoTheImageAndThePanels) {
    // Writing the board directly bypasses the link, so the image keeps its old bytes and the read
    // below counts two differences.
    h.Board().SetRegister(0x06, {0x21});
    h.Board().SetRegister(0x07, {0x60});
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    EXPECT_EQ(h.Text("RegisterMapCountLabel"), "2 differences");
    h.ClearRecord();

    ASSERT_TRUE(h.Click("RegisterMapTakeChipButton"));
    EXPECT_EQ(h.Image().GetBytes(0x06)[0], 0x21);
    EXPECT_EQ(h.Image().GetBytes(0x07)[0], 0x60);
    EXPECT_TRUE(h.Get<QCheckBox>("Ch1VMuteCheckBox").isChecked());
    EXPECT_EQ(h.Get<QSlider>("MasterVTrackBar").value(), 0x60);
    // The refresh may send a moved control's register back, never another value.
    for (const TBusTransaction& w : h.Writes()) EXPECT_EQ(w.bytes, h.Board().Register(w.subAddress));
    EXPECT_EQ(h.Board().Register(0x07), std::vector<std::uint8_t>{0x60});
    EXPECT_EQ(h.Text("RegisterMapCountLabel"), "no differences");
}

// The selection colour would hide the amber: a selected row's differing
// cells take a darker amber, its other cells the usual selection colour.
TEST_F(RegisterMap, ASelectedDifferenceStaysAmber) {
    h.Board().SetRegister(0x07, {0x60});
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    table->selectRow(RowOf(0x07));
    // Looks at painted pixels, since the selection colour is applied while painting and the
    // model's background role would not reveal it.
    const QImage shown = table->viewport()->grab().toImage();
    auto colourAt = [&](int column) {
        // visualRect gives viewport coordinates, which match the grabbed image's pixels at a
        // device pixel ratio of 1. The sample lies 3 pixels inside the right edge at half height,
        // to meet the background and not the text.
        const QRect cell = table->visualRect(table->model()->index(RowOf(0x07), column));
        return QColor(shown.pixel(cell.right() - 3, cell.center().y()));
    };
    const QColor amber = colourAt(Chip);
    EXPECT_NE(amber, table->palette().color(QPalette::Highlight));
    // Tests the hue and not one exact shade: red must lead blue by more than 60 and green by more
    // than 30, which leaves room for a darker amber.
    EXPECT_GT(amber.red(), amber.blue() + 60) << amber.name().toStdString();
    EXPECT_GT(amber.green(), amber.blue() + 30) << amber.name().toStdString();
    EXPECT_EQ(colourAt(Image), amber);
    EXPECT_NE(colourAt(Name), amber);
}

TEST_F(RegisterMap, FiltersBySubAddressListOrName) {
    auto* filter = form->findChild<QLineEdit*>("RegisterMapFilterEdit");
    // Numbers are read as hex without a prefix, a space separates entries and a dash makes an
    // inclusive range, so 20-21 gives 0x20 and 0x21.
    filter->setText("07 20-21");
    EXPECT_EQ(ShownSubAddresses(), (std::vector<int>{0x07, 0x20, 0x21}));
    // Other text is matched against the names, ignoring case, and may stop inside a word. Channel
    // 1 Volume is 0x08 and channel 2 is 0x09, so channel 6 is 0x08 + 5 = 0x0D.
    filter->setText("channel 6 vol");
    EXPECT_EQ(ShownSubAddresses(), std::vector<int>{0x0D});
    filter->setText("MASTER vol");
    EXPECT_EQ(ShownSubAddresses(), std::vector<int>{0x07});
    filter->setText("");
    EXPECT_EQ(form->ShownRows(), 112);
}

// The power cut has to come last: it leaves the bus in error, and from then on the watch can
// neither go on nor be started again.
TEST_F(RegisterMap, WatchPausesForConsoleCommandsAndStopsOnABusError) {
    auto& timer = h.Get<QTimer>("RegisterMapWatchTimer");
    EXPECT_EQ(h.Get<QSpinBox>("RegisterMapIntervalSpin").value(), 500);
    ASSERT_TRUE(h.Click("RegisterMapWatchButton"));   // a first pass at once, in slices
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.ReadList().size() >= 112u; }, 5000));
    // Exactly one pass: the next is due only after the 500 ms interval, so a larger count would
    // mean registers read twice.
    EXPECT_EQ(h.ReadList().size(), 112u);
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").contains(QRegularExpression("112 registers in [0-9.]+ ms")));
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 500);

    h.App().PauseFsPolling();   // what every console command does around itself
    EXPECT_FALSE(timer.isActive());
    h.App().ResumeFsPolling();
    EXPECT_TRUE(timer.isActive());

    h.Get<QSpinBox>("RegisterMapIntervalSpin").setValue(50);
    EXPECT_EQ(timer.interval(), 50);
    h.Board().SetRegister(0x09, {0x11});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Text("RegisterMapCountLabel") == "1 difference"; }, 5000));

    h.Board().SetChipPowered(false);   // the next pass fails
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsWatching(); }, 5000));
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").contains("Watch stopped"));
    // The failed register's cell shows the failure in place of the bytes from earlier passes.
    EXPECT_EQ(Cell(RowOf(0x00), Chip), "read failed");

    ASSERT_TRUE(h.Click("RegisterMapWatchButton"));   // refused while the bus is in error
    EXPECT_FALSE(form->IsWatching());
    form->close();
}

// Closed (its Close button, or the window's own close), the map stops
// watching: no pass reads the chip for a window nobody sees.
TEST_F(RegisterMap, AClosedMapStopsWatching) {
    auto& timer = h.Get<QTimer>("RegisterMapWatchTimer");
    h.Get<QSpinBox>("RegisterMapIntervalSpin").setValue(20);
    for (const bool button : {true, false}) {
        SCOPED_TRACE(button ? "Close button" : "window closed");
        // The first round left the window closed, so the second reopens it. Both rounds use the
        // same form and timer, which relies on a close hiding the window without deleting it.
        if (!form->isVisible()) {
            ASSERT_TRUE(h.Click("SelectRegisterMap"));
        }
        ASSERT_TRUE(h.Click("RegisterMapWatchButton"));
        ASSERT_TRUE(form->IsWatching());
        if (button) {
            ASSERT_TRUE(h.Click("RegisterMapCloseButton"));
        } else {
            form->close();
        }
        EXPECT_FALSE(form->IsWatching());
        EXPECT_FALSE(timer.isActive());
        // A read already under way at the close may still be recorded during this wait. The record
        // is cleared after it, so only reads in the second 100 ms fail the test.
        QTest::qWait(100);   // five intervals
        h.ClearRecord();
        QTest::qWait(100);
        EXPECT_TRUE(h.ReadList().empty()) << h.ReadList().size() << " reads after the close";
    }
}

TEST_F(RegisterMap, ExportsTheShownRowsAsCsvAndSaysWhyASaveFailed) {
    // Makes channel 2 differ: the image has 0x30, 0 dB, and the chip 0x11. The 48 - 17 = 31 steps
    // between them at 0.5 dB are the 15.5 dB expected below. A register's own row gives its bytes
    // in hex, 30 and 11; its field's row gives them in decimal, 48 and 17.
    h.Board().SetRegister(0x09, {0x11});
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    form->findChild<QLineEdit*>("RegisterMapFilterEdit")->setText("08-09");
    const QString path = h.Dir() + "/map.csv";
    ASSERT_TRUE(form->SaveCsv(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The meaning per register and per field, the chip's where it differs.
    EXPECT_EQ(f.readAll(), QByteArray("sub_address,name,image_bytes,chip_bytes,field,bits,meaning\r\n"
                                      "0x08,Channel 1 Volume,30,30,,,0 dB\r\n"
                                      "0x08,Channel 1 Volume,48,48,volume,7-0,0 dB\r\n"
                                      "0x09,Channel 2 Volume,30,11,,,0 dB (chip 15.5 dB)\r\n"
                                      "0x09,Channel 2 Volume,48,17,volume,7-0,0 dB (chip 15.5 dB)\r\n"));

    // SaveCsv does not create folders: it returns false and puts the path and the system's error
    // text in the status label.
    const QString bad = h.Dir() + "/no/such/folder/map.csv";
    EXPECT_FALSE(form->SaveCsv(bad));
    EXPECT_EQ(h.Text("RegisterMapStatusLabel"), "ERROR: Writing File '" + bad + "': No such file or directory");
}

}   // namespace
