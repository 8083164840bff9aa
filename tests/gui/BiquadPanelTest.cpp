// The channel-6 processing panel through the whole application: coefficient
// grid, biquad selection, EQ files and the gain compensation area.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "AppHarness.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"

namespace {

// The cells in register byte order, as the register table names them.
const char* const kCellNames[20] = {
    "BQb1Edit3", "BQb1Edit2", "BQb1Edit1", "BQb1Edit0", "BQb2Edit3", "BQb2Edit2", "BQb2Edit1",
    "BQb2Edit0", "BQb3Edit3", "BQb3Edit2", "BQb3Edit1", "BQb3Edit0", "BQa1Edit3", "BQa1Edit2",
    "BQa1Edit1", "BQa1Edit0", "BQa2Edit3", "BQa2Edit2", "BQa2Edit1", "BQa2Edit0",
};

// Five four-byte words in the order of kCellNames. 00 80 00 00 stands for 1.0, as the gain rows
// below show, so the first coefficient is one, the other four are zero and the biquad passes its
// signal unchanged. The tests also expect it in a biquad that powerUp did not set.
const std::string kUnit = "00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
// The two kRoom strings are what the Q lines of ROOMCUT.EQ2740 leave in the image, the first at
// 0x23 and the second at 0x24. They differ, so a LOAD that shows the wrong biquad is noticed.
const std::string kRoomQ1 = "00 7f f2 69 ff 00 37 9f 00 7f d7 1b 00 ff c8 61 ff 80 36 7c";
const std::string kRoomQ2 = "00 80 0f bd ff 00 a7 03 00 7f 49 d9 00 ff 59 13 ff 80 a6 80";
// SUB80LP.EQ2740 sends these same bytes to both 0x23 and 0x24.
const std::string kSub80 = "00 00 00 e4 00 00 01 c9 00 00 00 e4 00 fe 1a ba ff 81 e1 b5";
// Twenty different bytes, so that a swapped, shifted or missing cell cannot compare equal.
const std::string kOther = "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14";

// Takes two hex digits and exactly one separator per byte, hence the step of three. "00 80" has
// five characters: the passes at 0 and 3 fit, and the next would start at 6. Text that is not hex
// makes std::stoi throw.
std::vector<std::uint8_t> ParseBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The reverse of ParseBytes: lower-case digits, a space before each byte but the first, and an
// empty string for n = 0.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // Room for the longest piece, a space and two digits, plus the terminating zero.
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        out += b;
    }
    return out;
}

// Fixture that catches the panel's message boxes and starts the application only when a test calls
// Start, so that each test can choose its power-up registers and files first.
class BiquadPanel : public ::testing::Test {
protected:
    // Both reporters are replaced before an application exists, because the list of EQ files is
    // filled during start-up and may already report that there is none.
    void SetUp() override {
        savedReporter = TBiquadPanel::MessageReporter();
        TBiquadPanel::MessageReporter() = [this](const QString& text) { messages << text; };
        // An error escaping a handler fails the test instead of waiting in a box.
        savedErrorReporter = rules::ErrorReporter();
        rules::ErrorReporter() = [](const QString& text) { ADD_FAILURE() << "error box: " << text.toStdString(); };
    }
    void TearDown() override {
        // The application goes first, so that whatever it reports while closing still reaches the
        // test's reporters. They capture or serve this fixture and must not stay installed after
        // it.
        harness.reset();
        TBiquadPanel::MessageReporter() = savedReporter;
        rules::ErrorReporter() = savedErrorReporter;
    }

    // May be called again within one test, as the LOAD rows do; the assignment then ends the
    // previous application. A failed start is recorded with EXPECT, not ASSERT, since a function
    // that returns a reference cannot use ASSERT.
    TAppHarness& Start(THarnessOptions options = {}) {
        harness = std::make_unique<TAppHarness>(std::move(options));
        EXPECT_TRUE(harness->Start()) << harness->StartError();
        return *harness;
    }
    TAppHarness& H() { return *harness; }

    // Joins the cell texts as they stand, in register byte order, so the result compares directly
    // with the hex strings above.
    std::string Grid() const {
        std::string out;
        for (const char* name : kCellNames)
            out += (out.empty() ? "" : " ") + harness->Get<QLineEdit>(name).text().toStdString();
        return out;
    }
    // Puts one text into all twenty cells. The tests use "zz" as a marker that no reload from a
    // register could produce.
    void SetGrid(const QString& text) {
        for (const char* name : kCellNames) harness->Get<QLineEdit>(name).setText(text);
    }
    // Reads the register image, not the chip; what was sent is checked separately through
    // WriteList.
    std::string ImageHex(std::int32_t subAddress) const {
        return Hex(harness->Image().GetBytes(subAddress), harness->Image().GetByteCountOf(subAddress));
    }
    QComboBox& Files() const { return harness->Get<QComboBox>("EQFileLoadComboBox"); }
    QStringList Items() const {
        QStringList out;
        for (int i = 0; i < Files().count(); ++i) out << Files().itemText(i);
        return out;
    }

    std::unique_ptr<TAppHarness> harness;
    // The panel's message boxes in the order they came, filled by the lambda that SetUp installs.
    QStringList messages;
    std::function<void(const QString&)> savedReporter;
    std::function<void(const QString&)> savedErrorReporter;
};

}   // namespace

TEST_F(BiquadPanel, GridStartsWithItsDesignTextsNotTheChip) {
    Start();
    std::string expected;
    // The design text is f0 in the first cell of each four-byte word and 00 in the other three: f0
    // 00 00 00, five times over.
    for (int k = 0; k < 20; ++k) expected += std::string(k ? " " : "") + (k % 4 == 0 ? "f0" : "00");
    EXPECT_EQ(Grid(), expected);
    // The image already holds the unit biquad while the grid shows something else, which proves
    // that starting does not load the grid.
    EXPECT_EQ(ImageHex(0x23), kUnit);
    EXPECT_TRUE(H().Get<QRadioButton>("EQEQRadioGroupItem0").isChecked());
    EXPECT_EQ(H().Get<QRadioButton>("EQEQRadioGroupItem1").text(), "BQ2 (0x24)");
    EXPECT_EQ(H().Get<QLineEdit>("BQ1gainEdit").text(), "1.0");
    EXPECT_TRUE(H().Get<QRadioButton>("DisableGainButton").isChecked());
    EXPECT_FALSE(H().Get<QRadioButton>("EnableGainButton").isChecked());
    EXPECT_EQ(H().Get<QWidget>("EQGraphArea").parentWidget()->objectName(), "PanelBiquad");
    EXPECT_TRUE(messages.isEmpty());
}

// One cell typed, APPLY sends all twenty bytes of the selected biquad.
TEST_F(BiquadPanel, ApplyReadsEachCellFromItsFirstTwoCharacters) {
    Start();
    // A missing second character counts as 0, so "5" gives 50, and so does a character that is no
    // hex digit. The last row is an accented letter and a 5: two characters although three UTF-8
    // bytes, so the result is 05.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "50"}, {"", "00"}, {"1234", "12"}, {"zz", "00"}, {"FF", "ff"}, {"ff", "ff"}, {"\u00e95", "05"},
    };
    for (auto [typed, byte] : cases) {
        SCOPED_TRACE(typed);
        // Resets the other nineteen cells to a known value; BQa2Edit0 is the last cell and so
        // supplies the twentieth byte.
        SetGrid("00");
        H().Get<QLineEdit>("BQa2Edit0").setText(QString::fromUtf8(typed));
        // Cleared after the typing and before the click, so the list below holds what APPLY sent
        // and nothing older.
        H().ClearRecord();
        ASSERT_TRUE(H().Click("EQBQApplysuiButton"));
        const std::string bytes = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " + std::string(byte);
        EXPECT_EQ(H().WriteList(), std::vector<std::string>{"23:" + bytes});
        EXPECT_EQ(ImageHex(0x23), bytes);
        EXPECT_EQ(H().Get<QLineEdit>("BQa2Edit0").text(), QString::fromUtf8(typed));   // the grid keeps its text
    }
}

TEST_F(BiquadPanel, SelectionAndCancelShowTheSelectedBiquadFromTheImage) {
    THarnessOptions o;
    // Only the second biquad differs from the unit one, so the grid tells which of the two it was
    // loaded from.
    o.powerUp = {{0x24, ParseBytes(kOther)}};
    Start(o);
    H().ClearRecord();
    ASSERT_TRUE(H().Click("EQEQRadioGroupItem1"));
    EXPECT_EQ(Grid(), kOther);

    SetGrid("zz");
    ASSERT_TRUE(H().Click("EQEQRadioGroupItem1"));   // already selected: the typed text stays
    EXPECT_EQ(H().Get<QLineEdit>("BQb1Edit3").text(), "zz");
    // CANCEL reads the image again, which is how typed text is dropped without a change of
    // selection.
    ASSERT_TRUE(H().Click("EQBQCancelsuiButton"));
    EXPECT_EQ(Grid(), kOther);

    // A selection the program makes reloads the grid as well.
    SetGrid("zz");
    rules::SetSelection(H().Main().findChild<QRadioButton*>("EQEQRadioGroupItem0")->group(), 0);
    EXPECT_EQ(Grid(), kUnit);
    // The record was cleared before the first click, so neither the selections nor CANCEL caused
    // any bus traffic.
    EXPECT_TRUE(H().Record().empty());
}

TEST_F(BiquadPanel, AllPassWithSecondBiquadSelectedWritesOnlyItsRegister) {
    THarnessOptions o;
    // Both biquads start from the same foreign bytes, so a write to the wrong register would show
    // in 0x23.
    o.powerUp = {{0x23, ParseBytes(kOther)}, {0x24, ParseBytes(kOther)}};
    Start(o);
    ASSERT_TRUE(H().Click("EQEQRadioGroupItem1"));
    H().ClearRecord();
    ASSERT_TRUE(H().Click("suiButton3"));
    EXPECT_EQ(H().WriteList(), std::vector<std::string>{"24:" + kUnit});
    EXPECT_EQ(Grid(), kUnit);
    EXPECT_EQ(ImageHex(0x23), kOther);
    EXPECT_EQ(H().Get<QPushButton>("suiButton3").toolTip(), "Apply Allpass Values to this BiQuad");
}

// One typed gain with the inverse expected at 0x26 and the scale expected at 0x28, each as label
// text and as register bytes.
struct GainRow {
    const char* typed;
    const char* inverse;
    const char* inverseBytes;
    const char* scale;
    const char* scaleBytes;
};

// The gain command: both words to the chip straight away, the gain edit untouched.
TEST_F(BiquadPanel, GainCommandWritesInverseThenScale) {
    Start();
    // The scale is 1 / (1 - inverse): gain 2 gives 0.5 and then 1 / 0.5 = 2. For an inverse of 1
    // the formula has no value and 1.0 is expected; gain 0 is treated like gain 1. Gain 10 is
    // limited to 4, hence 0.25 and 1.333333. Gain 0.1 shows 10.000000, but its bytes stop at 01 ff
    // ff ff, just under 4.0.
    const GainRow rows[] = {
        {"1.0", "1.000000", "00 80 00 00", "1.000000", "00 80 00 00"},
        {"0", "1.000000", "00 80 00 00", "1.000000", "00 80 00 00"},
        {"2", "0.500000", "00 40 00 00", "2.000000", "01 00 00 00"},
        {"10", "0.250000", "00 20 00 00", "1.333333", "00 aa aa a7"},
        {"0.5", "2.000000", "01 00 00 00", "-1.000000", "ff 80 00 00"},
        {"0.1", "10.000000", "01 ff ff ff", "-0.111111", "ff f1 c7 1e"},
        {"-2", "-0.500000", "ff c0 00 00", "0.666667", "00 55 55 58"},
        {"-4", "-0.250000", "ff e0 00 00", "0.800000", "00 66 66 66"},
    };
    QLineEdit& gain = H().Get<QLineEdit>("BQ1gainEdit");
    for (const GainRow& r : rows) {
        SCOPED_TRACE(r.typed);
        gain.setText(QString::fromLatin1(r.typed));
        H().ClearRecord();
        ASSERT_TRUE(H().Click("HiddenButton"));
        EXPECT_EQ(H().WriteList(),
                  (std::vector<std::string>{std::string("26:") + r.inverseBytes, std::string("28:") + r.scaleBytes}));
        // Gain 10 is calculated as 4, yet the box still shows 10: the command does not correct
        // what was typed.
        EXPECT_EQ(gain.text(), r.typed);
        EXPECT_EQ(H().Text("BQ1InvGainValue"), r.inverse);
        EXPECT_EQ(H().Text("BQ1ScaleValue"), r.scale);
        const QStringList inv = QString::fromLatin1(r.inverseBytes).split(' ');
        const QStringList scale = QString::fromLatin1(r.scaleBytes).split(' ');
        // The byte labels are numbered from 1, the split lists from 0.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(H().Text(QStringLiteral("BQ1byte%1Value").arg(k + 1)), inv[k]);
            EXPECT_EQ(H().Text(QStringLiteral("BQ1Scalebyte%1Value").arg(k + 1)), scale[k]);
        }
        EXPECT_EQ(ImageHex(0x26), r.inverseBytes);
        EXPECT_EQ(ImageHex(0x28), r.scaleBytes);
    }
}

// register26 is put into the image and editBefore into the gain box; the remaining fields are what
// the refresh must show.
struct RefreshRow {
    const char* what;
    const char* register26;
    const char* editBefore;
    const char* editAfter;
    const char* inverse;
    const char* inverseBytes;
};

// The refresh shows what the gain edit implies, unless 0x26 holds 0 or the
// inverse of a gain beyond the limits; it never sends.
TEST_F(BiquadPanel, RefreshRebuildsTheGainAreaFromTheEdit) {
    Start();
    // 00 10 00 00 is 0.125, the inverse of 8, which lies beyond the limit, so the box becomes 4
    // and the inverse 0.25. 00 40 00 00 is 0.5, the inverse of 2, which is within the limits, so
    // the box keeps its own 1.0 and does not turn into 2.
    const RefreshRow rows[] = {
        {"zero", "00 00 00 00", "2", "1", "1.000000", "00 80 00 00"},
        {"gain of 8", "00 10 00 00", "1.0", "4", "0.250000", "00 20 00 00"},
        {"gain of -8", "ff f0 00 00", "1.0", "-4", "-0.250000", "ff e0 00 00"},
        {"in range", "00 40 00 00", "1.0", "1.0", "1.000000", "00 80 00 00"},
    };
    QLineEdit& gain = H().Get<QLineEdit>("BQ1gainEdit");
    for (const RefreshRow& r : rows) {
        SCOPED_TRACE(r.what);
        gain.setText(QString::fromLatin1(r.editBefore));
        H().Image().SetBytes(0x26, ParseBytes(r.register26).data(), 4);
        H().ClearRecord();
        H().Main().RefreshDisplay();
        EXPECT_EQ(gain.text(), r.editAfter);
        EXPECT_EQ(H().Text("BQ1InvGainValue"), r.inverse);
        const QStringList inv = QString::fromLatin1(r.inverseBytes).split(' ');
        for (int k = 0; k < 4; ++k) EXPECT_EQ(H().Text(QStringLiteral("BQ1byte%1Value").arg(k + 1)), inv[k]);
        EXPECT_TRUE(H().WriteList().empty());
        // The image keeps the odd value as well: the labels show what the box implies, not what
        // the register holds.
        EXPECT_EQ(ImageHex(0x26), r.register26);
    }
    // The scale words for gain 1, the case the formula cannot supply: 1.0 is 00 80 00 00, so only
    // the second byte label reads 80.
    gain.setText("1");
    H().Main().RefreshDisplay();
    EXPECT_EQ(H().Text("BQ1ScaleValue"), "1.000000");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(H().Text(QStringLiteral("BQ1Scalebyte%1Value").arg(k + 1)), k == 1 ? "80" : "00");
}

TEST_F(BiquadPanel, EnterRunsTheGainCommandOnlyWhileThePanelIsShown) {
    Start();
    TMainForm& main = H().Main();
    main.show();
    main.activateWindow();
    // Key handling depends on the active window and the focus, so the test cannot go on before the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QLineEdit& gain = H().Get<QLineEdit>("BQ1gainEdit");
    gain.setText("2");
    // Gain 2 as in the table above: inverse 0.5 to 0x26, then scale 2.0 to 0x28.
    const std::vector<std::string> gainWrites = {"26:00 40 00 00", "28:01 00 00 00"};

    H().ClearRecord();
    // The panel has not been opened yet, so neither Return nor the keypad's Enter may send
    // anything.
    QTest::keyClick(&main, Qt::Key_Return);
    QTest::keyClick(&main, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(H().WriteList().empty());

    ASSERT_TRUE(H().Click("EQsuiButton"));
    gain.setFocus();
    H().ClearRecord();
    QTest::keyClick(&gain, Qt::Key_Return);
    EXPECT_EQ(H().WriteList(), gainWrites);

    // Typed into the file box, Enter still runs the gain command and the
    // text does not become an item.
    QComboBox& files = Files();
    const int items = files.count();
    files.setFocus();
    files.setEditText("TYPED.EQ2740");
    H().ClearRecord();
    // The key goes to the line edit inside the combo box, where an editable combo box would
    // normally insert its text as a new item.
    QTest::keyClick(files.lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(H().WriteList(), gainWrites);
    EXPECT_EQ(files.count(), items);
    EXPECT_EQ(files.currentText(), "TYPED.EQ2740");

    // Showing another panel hides this one, and Enter must stop sending again.
    ASSERT_TRUE(H().Click("Vol6suiButton"));
    EXPECT_TRUE(H().Get<QWidget>("PanelVolume").isVisible());
    H().ClearRecord();
    QTest::keyClick(&main, Qt::Key_Return);
    EXPECT_TRUE(H().WriteList().empty());
    main.hide();
}

// Bit D6 of 0x0E's first byte, the other bytes kept; the radios show the
// last click, never the image.
TEST_F(BiquadPanel, GainEnableButtonsWriteBitD6) {
    THarnessOptions o;
    // D6 is 0x40: enabling turns 0x10 into 0x50 and disabling turns it back. The set bit 0x10 and
    // the three other bytes show that nothing else is touched.
    o.powerUp = {{0x0E, {0x10, 0x22, 0x33, 0x44}}};
    Start(o);
    H().ClearRecord();
    ASSERT_TRUE(H().Click("EnableGainButton"));
    ASSERT_TRUE(H().Click("EnableGainButton"));
    ASSERT_TRUE(H().Click("DisableGainButton"));
    // The second click on Enable writes again although the bit is already set.
    EXPECT_EQ(H().WriteList(), (std::vector<std::string>{"0e:50 22 33 44", "0e:50 22 33 44", "0e:10 22 33 44"}));

    const std::uint8_t on[] = {0x50, 0x22, 0x33, 0x44};
    // The image now says enabled while Disable was clicked last, so a refresh that followed the
    // image would change the radios.
    H().Image().SetBytes(0x0E, on, 4);
    H().Main().RefreshDisplay();
    EXPECT_TRUE(H().Get<QRadioButton>("DisableGainButton").isChecked());
}

// selected is the biquad chosen before LOAD, writes is what LOAD must send in this order, and grid
// is what the cells show afterwards.
struct LoadRow {
    const char* what;
    const char* name;   // typed into the file box
    int selected;
    std::vector<std::string> writes;
    std::string grid;
};

// LOAD sends the file as a configuration file (Q lines stored only), then
// shows the biquad that was selected.
TEST_F(BiquadPanel, LoadSendsTheFileAndShowsTheSelectedBiquad) {
    // Where nothing could be read, the grid shows kUnit, the power-up content of the selected
    // biquad, and not the marker: LOAD reloads the grid even then.
    const LoadRow rows[] = {
        {"flat", "FLAT.EQ2740", 0, {"23:" + kUnit, "24:" + kUnit}, kUnit},
        {"crossover, BQ2", "SUB80LP.EQ2740", 1, {"23:" + kSub80, "24:" + kSub80}, kSub80},
        {"stored-only lines", "ROOMCUT.EQ2740", 0, {}, kRoomQ1},
        {"stored-only lines, BQ2", "ROOMCUT.EQ2740", 1, {}, kRoomQ2},
        {"lower-case file listed upper-cased", "LOW.EQ2740", 0, {"23:" + kOther}, kOther},
        {"missing", "NOPE.EQ2740", 1, {}, kUnit},
        {"empty", "", 0, {}, kUnit},
        {"a directory", ".", 0, {}, kUnit},
    };
    for (const LoadRow& r : rows) {
        SCOPED_TRACE(r.what);
        THarnessOptions o;
        // Runs before the application starts, so the file is there when the list is first filled.
        // The list shows the name in upper case, and LOAD must still find the lower-case file.
        o.prepareDir = [](const QString& dir) {
            QFile f(dir + "/low.eq2740");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(("X23 " + kOther + "\r\n").c_str());
        };
        Start(o);
        ASSERT_EQ(Items(), (QStringList{"FLAT.EQ2740", "LOW.EQ2740", "ROOMCUT.EQ2740", "SUB80LP.EQ2740"}));
        // Must come before the marker, because a selection made by the program reloads the grid
        // and would overwrite it.
        rules::SetSelection(H().Main().findChild<QRadioButton*>("EQEQRadioGroupItem0")->group(), r.selected);
        SetGrid("zz");
        Files().setEditText(QString::fromLatin1(r.name));
        H().ClearRecord();
        ASSERT_TRUE(H().Click("EQFileLoadsuiButton"));
        EXPECT_EQ(H().WriteList(), r.writes);
        EXPECT_EQ(Grid(), r.grid);
        // The comment line says where the coefficients are, or that nothing was read.
        const bool read = r.grid != kUnit || std::string(r.name) == "FLAT.EQ2740";
        // A grid that is not kUnit proves the file was read. FLAT.EQ2740 needs the exception
        // because its own coefficients are kUnit. An empty name has a text of its own.
        EXPECT_EQ(H().Text("HelpfulCommentsLabel").toStdString(),
                  *r.name == '\0' ? std::string("No EQ file named: nothing loaded")
                                  : "EQ file " + std::string(r.name) +
                                        (read ? " loaded: its coefficients are in the register image; APPLY sends them"
                                              : " could not be read"));
        // No write was expected for this file, yet both registers have changed in the image,
        // whichever biquad was selected.
        if (std::string(r.name) == "ROOMCUT.EQ2740") {
            EXPECT_EQ(ImageHex(0x23), kRoomQ1);
            EXPECT_EQ(ImageHex(0x24), kRoomQ2);
        }
    }
}

TEST_F(BiquadPanel, ListKeepsTheFirstTwoHundredNamesInOrder) {
    THarnessOptions o;
    o.copyEqFiles = false;
    o.prepareDir = [](const QString& dir) {
        // Creates 205 empty files, highest number first and with the upper case alternating
        // between name and extension. The list must ignore case, sort and then cut, which leaves
        // EQ000 to EQ199; the files' contents play no part.
        for (int i = 204; i >= 0; --i) {
            QFile f(dir + QString::asprintf(i % 2 ? "/eq%03d.EQ2740" : "/EQ%03d.eq2740", i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    Start(o);
    ASSERT_EQ(Files().count(), 200);
    EXPECT_EQ(Files().itemText(0), "EQ000.EQ2740");
    EXPECT_EQ(Files().itemText(199), "EQ199.EQ2740");
    EXPECT_EQ(Files().currentText(), "EQ000.EQ2740");
    EXPECT_EQ(Files().maxVisibleItems(), 16);
    EXPECT_TRUE(messages.isEmpty());
}

// The list is filled at the first refresh and by RESET, at no other time;
// with no file a box says so and the old items stay.
TEST_F(BiquadPanel, NoEqFilesShowsTheBoxAtStartAndOnReset) {
    THarnessOptions o;
    o.copyEqFiles = false;
    Start(o);
    const QString none = QStringLiteral("No EQ (*.EQ2740) Files Exist");
    EXPECT_EQ(messages, QStringList{none});
    EXPECT_EQ(Files().count(), 0);

    // The file appears while the application runs, so only a new scan of the folder can find it.
    QFile::copy(QStringLiteral(TESSAVO_DATA_DIR "/FLAT.EQ2740"), H().Dir() + "/flat.EQ2740");
    ASSERT_TRUE(H().Click("EQsuiButton"));   // a refresh does not rescan
    EXPECT_EQ(Files().count(), 0);
    ASSERT_TRUE(H().Click("RESETsuiButton"));
    // Still the one message from the start: a scan that finds a file shows no box.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Items(), QStringList{"FLAT.EQ2740"});

    ASSERT_TRUE(QFile::remove(H().Dir() + "/flat.EQ2740"));
    // After a RESET that finds nothing, the typed text gives way to the first item of the list
    // that was kept.
    Files().setEditText("typed");
    ASSERT_TRUE(H().Click("RESETsuiButton"));
    EXPECT_EQ(messages, (QStringList{none, none}));
    EXPECT_EQ(Items(), QStringList{"FLAT.EQ2740"});
    EXPECT_EQ(Files().currentText(), "FLAT.EQ2740");
}
