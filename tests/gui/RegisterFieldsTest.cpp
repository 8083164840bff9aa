// Register fields in the windows on the simulated board: the Register Map's
// Meaning column and field rows, a field edited by its value name, the
// filter by field and value names, Bus Capture's meanings, and a chip
// description that cannot be read.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include "AppHarness.h"
#include "app/ChangeHistory.h"
#include "link/forms/BusCaptureForm.h"
#include "link/forms/RegisterMapForm.h"

namespace {

using Writes = std::vector<std::string>;
// Positions of the Register Map model's columns, in order from 0, so Meaning is 5. The enum is
// unscoped so the names pass as plain int column numbers.
enum Column { Sub, Name, Len, Image, Chip, Meaning };

// Each test calls Open first; until then form and table are null and the helpers cannot be used.
struct RegisterFields : ::testing::Test {
    // Returns void because the ASSERT macros need it. The record is cleared last, so traffic from
    // starting up and opening the window never counts in a test.
    void Open() {
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(h.Click("SelectRegisterMap"));
        form = h.App().RegisterMapForm();
        ASSERT_NE(form, nullptr);
        table = h.Find<QTableView>("RegisterMapTable");
        ASSERT_NE(table, nullptr);
        h.ClearRecord();
    }
    // Finds a register's row by its two-digit lower-case hex text. Field rows have an empty Sub
    // cell and so never match. Gives -1 when no row shows the register, and must be asked again
    // after rows open, close or are filtered, since the numbers shift.
    int RowOf(std::uint8_t subAddress) const {
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (Cell(r, Sub) == QStringLiteral("%1").arg(subAddress, 2, 16, QLatin1Char('0'))) return r;
        return -1;
    }
    QString Cell(int row, int column) const { return table->model()->index(row, column).data().toString(); }
    void Filter(const QString& text) { form->findChild<QLineEdit*>("RegisterMapFilterEdit")->setText(text); }
    // Field rows give "" in the Sub column, so comparing that whole column checks both which
    // registers are shown and how many field rows are open.
    std::vector<QString> Column(int column) const {
        std::vector<QString> out;
        for (int r = 0; r < table->model()->rowCount(); ++r) out.push_back(Cell(r, column));
        return out;
    }
    // Enter on the register's name, as a double-click does: opens or closes it.
    void ToggleRow(std::uint8_t subAddress) {
        table->setFocus();
        table->setCurrentIndex(table->model()->index(RowOf(subAddress), Name));
        QTest::keyClick(table, Qt::Key_Return);
        TAppHarness::Pump();
    }

    TAppHarness h;
    TRegisterMapForm* form = nullptr;
    QTableView* table = nullptr;
};

}   // namespace

TEST_F(RegisterFields, MeaningColumnDecodesTheImageAndTheChipWhereItDiffers) {
    Open();
    EXPECT_EQ(table->model()->headerData(Meaning, Qt::Horizontal).toString(), "Meaning");
    EXPECT_EQ(Cell(RowOf(0x04), Meaning), "I2S 24 bits");
    EXPECT_EQ(Cell(RowOf(0x23), Meaning), "b0 1.00000000, b1 0.00000000, b2 0.00000000, a1 0.00000000, a2 0.00000000");
    // The volume steps are half a dB: 0x48 is 12 steps above 0x3C, and the two meanings expected
    // below, -12 dB and -6 dB, lie 6 dB apart.
    const std::uint8_t minus12 = 0x48;
    h.Image().SetBytes(0x08, &minus12, 1);
    // Changes the chip alone, leaving the image at 0x48. The table learns the chip's value from
    // the Read button, so the click has to come before the check.
    h.Board().SetRegister(0x08, {0x3C});
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    EXPECT_EQ(Cell(RowOf(0x08), Meaning), "-12 dB (chip -6 dB)");
    // Nothing set 0x09 apart from the chip, so its meaning has no chip part in brackets.
    EXPECT_EQ(Cell(RowOf(0x09), Meaning), "0 dB");
}

TEST_F(RegisterFields, ARowOpensIntoItsFieldsAndAFieldIsEditedByItsValueName) {
    Open();
    // Fills the Chip column, which the field rows are compared with below.
    ASSERT_TRUE(h.Click("RegisterMapReadButton"));
    h.ClearRecord();
    const int rows = form->ShownRows();
    ToggleRow(0x20);
    ASSERT_EQ(form->ShownRows(), rows + 6);
    // Field rows follow their register directly, highest bits first. With 0x20 at 00 01 23 45,
    // ch1_source is 0, ch2_source 1 and ch3_source 2, so first + 2 is channel 3 in bits 15-12.
    const int first = RowOf(0x20) + 1;
    EXPECT_EQ(Cell(first, Name).trimmed(), "ch1_source");
    EXPECT_EQ(Cell(first, Len), "23-20");
    EXPECT_EQ(Cell(first + 2, Image), "2");
    EXPECT_EQ(Cell(first + 2, Chip), "2");
    EXPECT_EQ(Cell(first + 2, Meaning), "SDIN2-L");

    // The editor opens on the value's name; a new name stores the register
    // with only that field changed: one write, one step of the history.
    const int steps = h.App().History().Stack().count();
    // A plain model index is only good while the rows stay put. It serves all three edits because
    // no row opens or closes before the last ToggleRow.
    const QModelIndex cell = table->model()->index(first + 2, Image);
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), "SDIN2-L");
    table->edit(cell);
    // A list of the value names that also takes a typed name or number.
    auto* combo = table->findChild<QComboBox*>("RegisterMapValueCombo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 7);
    EXPECT_EQ(combo->currentText(), "SDIN2-L");
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Lower case on purpose: the typed name is matched to ZERO whatever its case.
    editor->setText("zero");
    QTest::keyClick(editor, Qt::Key_Return);
    TAppHarness::Pump();
    // ZERO is value 6, so the third byte goes from 23 to 63 and channel 4's 3 in its low half
    // stays.
    EXPECT_EQ(h.WriteList(), Writes{"20:00 01 63 45"});
    EXPECT_EQ(h.App().History().Stack().count(), steps + 1);
    EXPECT_EQ(Cell(first + 2, Meaning), "ZERO");
    EXPECT_EQ(Cell(RowOf(0x20), Image), "00 01 63 45");

    // A value the field cannot take is refused with the reason; nothing sent.
    h.ClearRecord();
    table->edit(cell);
    // Looked up afresh, because the first edit's editor was closed with that edit.
    editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("SDIN9");
    QTest::keyClick(editor, Qt::Key_Return);
    TAppHarness::Pump();
    EXPECT_TRUE(h.WriteList().empty());
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").startsWith("Not stored: no value 'SDIN9' for ch3_source"))
        << h.Text("RegisterMapStatusLabel").toStdString();

    // A single undo brings back 0x23, which shows that the refused edit left no step of its own on
    // the stack.
    h.App().History().Stack().undo();
    TAppHarness::Pump();
    EXPECT_EQ(h.Image().GetBytes(0x20)[2], 0x23);

    // A name picked from the list ends the edit at once: one write.
    h.ClearRecord();
    table->edit(cell);
    combo = table->findChild<QComboBox*>("RegisterMapValueCombo");
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(3);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it. Entry 3 turns the third byte from 23 to 33.
    emit combo->activated(3);
    TAppHarness::Pump();
    EXPECT_EQ(h.WriteList(), Writes{"20:00 01 33 45"});
    EXPECT_EQ(table->findChild<QComboBox*>("RegisterMapValueCombo"), nullptr);

    ToggleRow(0x20);   // closes again
    EXPECT_EQ(form->ShownRows(), rows);
}

TEST_F(RegisterFields, FilterMatchesFieldAndValueNamesAndOpensWhatItFoundThatWay) {
    Open();
    Filter("I2S");
    // One register row and its one field row; the match was on a value's name, so the register
    // opened by itself.
    EXPECT_EQ(Column(Sub), (std::vector<QString>{"04", ""}));
    EXPECT_EQ(Cell(1, Name).trimmed(), "serial_format");
    EXPECT_EQ(Cell(1, Meaning), "I2S 24 bits");
    ToggleRow(0x04);   // closed by hand, it stays closed through a refresh
    EXPECT_EQ(Column(Sub), std::vector<QString>{"04"});
    form->Refresh();
    EXPECT_EQ(Column(Sub), std::vector<QString>{"04"});
    Filter("sample_rate");
    EXPECT_EQ(Column(Sub), (std::vector<QString>{"00", "", ""}));
    // A register found by its own name stays closed.
    Filter("master volume");
    EXPECT_EQ(Column(Sub), std::vector<QString>{"07"});
}

TEST(RegisterFieldsCapture, BusCaptureShowsWhatEachWriteMeans) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SelectBusCapture"));
    auto* table = h.Find<QTableView>("CaptureTable");
    ASSERT_NE(table, nullptr);
    const std::uint8_t format = 0x03;
    h.Image().SetBytes(0x04, &format, 1);
    // Setting the image alone adds no row to the capture; this send and the read after it make the
    // two rows.
    h.Image().SendRegister(0x04);
    h.Image().ReadRegisterRange(0x08, 0x08);
    TAppHarness::Pump();
    ASSERT_EQ(table->model()->rowCount(), 2);
    // Bus Capture has its own column order, with Meaning at 8, so the enum above does not apply to
    // this table.
    EXPECT_EQ(table->model()->headerData(8, Qt::Horizontal).toString(), "Meaning");
    EXPECT_EQ(table->model()->index(0, 8).data().toString(), "I2S 16 bits");
    EXPECT_EQ(table->model()->index(1, 8).data().toString(), "") << "a read writes nothing";
}

TEST(RegisterFieldsDescription, ADescriptionThatCannotBeReadIsSaidAndTheProgramRunsOnWithBytes) {
    THarnessOptions o;
    // Writes a description whose two fields share bit 4, before the program starts and loads it.
    o.prepareDir = [](const QString& dir) {
        QFile f(dir + "/QXA2740.yaml");
        if (f.open(QIODevice::WriteOnly))
            f.write(
                "chip: QXA2740\nregisters:\n  - {address: 0x07, name: Master Volume, width: 1,\n"
                "     fields: [{name: a, bits: 7-4, format: unsigned}, {name: b, bits: 4-0, format: unsigned}]}\n");
    };
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"),
              "ERROR: QXA2740.yaml:4: field 'b' (bits 4-0) overlaps field 'a' (bits 7-4)");
    // One bad field drops the whole description, not just its register.
    EXPECT_EQ(h.App().ChipDescription(), nullptr);
    ASSERT_TRUE(h.Click("SelectRegisterMap"));
    auto* table = h.Find<QTableView>("RegisterMapTable");
    ASSERT_NE(table, nullptr);
    // The rows come from the register map, so they are all there without a description.
    EXPECT_EQ(table->model()->rowCount(), 112);
    for (int r = 0; r < table->model()->rowCount(); ++r)
        EXPECT_EQ(table->model()->index(r, Meaning).data().toString(), "") << r;
}

TEST(RegisterFieldsDescription, ARegisterTheMapMakesWiderShowsBytesOnly) {
    THarnessOptions o;
    // Keeps the harness from supplying its own map, so the two-line one written below is used.
    o.copyMap = false;
    o.prepareDir = [](const QString& dir) {
        QFile f(dir + "/QXA2740.addr");
        if (f.open(QIODevice::WriteOnly)) f.write("#7 07 2 !Master Volume\n#8 08 1 !Channel 1 Volume\n");
    };
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SelectRegisterMap"));
    auto* table = h.Find<QTableView>("RegisterMapTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, Meaning).data().toString(), "") << "fields would name other bits";
    // Falling back to bytes goes register by register: 0x08 keeps its width of one byte and is
    // still decoded.
    EXPECT_EQ(table->model()->index(1, Meaning).data().toString(), "0 dB");
}
