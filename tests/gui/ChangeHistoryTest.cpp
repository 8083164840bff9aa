// Undo, redo and the change history on the simulated board: every kind of
// user change is one step that undo takes back, image and chip alike, with
// one write per changed register.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <map>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "app/ChangeHistory.h"
#include "app/ChangeHistoryForm.h"
#include "console/forms/CommandLine.h"
#include "controls/forms/UpDown.h"
#include "link/forms/RegisterMapForm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Snapshot = std::map<int, Bytes>;   // sub-address -> bytes, every register of the map

// Sends three registers, two of one byte and one of four, so a Load has to be undone as a whole.
const char kPatch[] = "!Master Volume\r\nX07 40 \r\n!Channel 1 Volume\r\nX08 22 \r\n!Biquad\r\nX29 01 02 03 04 \r\n";

// Starts the application with two configuration files in its folder and gives the history a clock
// that the test controls.
struct UndoHistory : ::testing::Test {
    UndoHistory() {
        THarnessOptions o;
        // The files are written before the application starts. OTHER.cfg is the one the compare
        // window sends.
        o.prepareDir = [](const QString& dir) {
            QFile f(dir + "/PATCH.cfg");
            if (f.open(QIODevice::WriteOnly)) f.write(kPatch);
            QFile other(dir + "/OTHER.cfg");
            if (other.open(QIODevice::WriteOnly)) other.write("X08 11 \r\nX0E 01 02 03 04 \r\n");
        };
        h = std::make_unique<TAppHarness>(o);
        EXPECT_TRUE(h->Start());
        h->App().Show();
        // Each action far from the last, unless a test makes a gesture.
        Hist().clock = [this] { return now += 10 * kGestureGapMs; };
        // Drops the start-up traffic, so that Written reports the test's own writes only.
        h->ClearRecord();
    }
    TChangeHistory& Hist() { return h->App().History(); }
    QUndoStack& Stack() { return Hist().Stack(); }
    // Walks the 256 positions of the register map and skips those without a sub-address. The bytes
    // are copied, so a snapshot stays as it was when the image changes later.
    Snapshot Image() {
        Snapshot s;
        for (int i = 0; i < 256; ++i) {
            const int sub = h->Image().GetSubAddress(i);
            if (sub < 0) continue;
            const std::uint8_t* b = h->Image().GetBytesAt(i);
            s[sub] = Bytes(b, b + h->Image().GetByteCount(i));
        }
        return s;
    }
    // The chip's registers among those of `like`.
    Snapshot Chip(const Snapshot& like) {
        // Takes the same registers from the simulated board, so image and chip can be compared
        // with Changed.
        Snapshot s;
        for (const auto& [sub, bytes] : like) s[sub] = h->Board().Register(static_cast<std::uint8_t>(sub));
        return s;
    }
    // Sub-addresses whose bytes differ. b must hold each register of a, otherwise at() throws;
    // comparing snapshots of the same map ensures that.
    static std::vector<int> Changed(const Snapshot& a, const Snapshot& b) {
        std::vector<int> out;
        for (const auto& [sub, bytes] : a)
            if (b.at(sub) != bytes) out.push_back(sub);
        return out;
    }
    // Sub-addresses written since the last ClearRecord, in order.
    std::vector<int> Written() {
        // Repeated writes stay in the list, which is how a register written twice is noticed.
        std::vector<int> out;
        for (const TBusTransaction& w : h->Writes()) out.push_back(w.subAddress);
        return out;
    }
    // Clicks and then lets pending events run, so callers see the finished result. A failed ASSERT
    // leaves this helper only, not the test that called it.
    void Trigger(const char* action) {
        ASSERT_TRUE(h->Click(action));
        TAppHarness::Pump();
    }
    void LoadFile(const QString& name) {
        // The answer has to be prepared first, because the modal dialog keeps Trigger from
        // returning until it is closed. accept is protected in QFileDialog, so it is invoked by
        // name.
        TAnswerNextModal<QFileDialog> answer([this, name](QFileDialog& d) {
            d.selectFile(h->Dir() + "/" + name);
            QMetaObject::invokeMethod(&d, "accept");
        });
        Trigger("ConfigFileL");
    }
    std::unique_ptr<TAppHarness> h;
    // Milliseconds of the test's clock. Each reading moves it on, so the step chosen in a test
    // decides whether two changes belong to one gesture.
    std::int64_t now = 0;
};

}   // namespace

TEST_F(UndoHistory, EveryKindOfChangeUndoesAndRedoesAsOneStep) {
    // Each case makes one user change through the real controls. An empty name means that the
    // step's wording is not checked.
    const struct {
        const char* what;
        std::function<void(UndoHistory&)> change;
        const char* name;   // the step's name, as Undo shows it; empty: any
    } cases[] = {
        {"volume track bar", [](UndoHistory& t) { t.h->Get<QSlider>("MasterVTrackBar").setValue(100); },
         "Master Volume -26 dB"},
        {"volume up-down", [](UndoHistory& t) { t.h->Get<TUpDown>("Ch2UpDownVolume").DownButton()->click(); }, ""},
        {"mute", [](UndoHistory& t) { ASSERT_TRUE(t.h->Click("Ch3VMuteCheckBox")); }, "Mute Channel 3"},
        {"master mute", [](UndoHistory& t) { ASSERT_TRUE(t.h->Click("MasterVMuteCheckBox")); }, "Mute All Channels"},
        {"serial format", [](UndoHistory& t) { ASSERT_TRUE(t.h->Click("SerialFormatItem7")); }, ""},
        {"input multiplexer", [](UndoHistory& t) { ASSERT_TRUE(t.h->Click("InputMuxButton0x20Ch3_ZERO")); }, ""},
        {"biquad cell and APPLY",
         [](UndoHistory& t) {
             // Typing into a cell is not a change of the image; the step comes from APPLY.
             t.h->Get<QLineEdit>("BQa2Edit0").setText("5a");
             ASSERT_TRUE(t.h->Click("EQBQApplysuiButton"));
         },
         "Apply Biquad 1"},
        {"File > Load", [](UndoHistory& t) { t.LoadFile("PATCH.cfg"); }, "Load PATCH.cfg"},
        {"console write",
         [](UndoHistory& t) {
             t.h->Get<QLineEdit>("RegAddrEdit", "CommandLineForm").setText("23");
             t.h->Get<QRadioButton>("WriteRadioButton", "CommandLineForm").setChecked(true);
             t.h->Get<QLineEdit>("WriteDataWord0Byte1", "CommandLineForm").setText("5a");
             ASSERT_TRUE(t.h->Click("GOBitBtn"));
         },
         "Console write 0x23"},
        {"compare send",
         [](UndoHistory& t) {
             // Opens the compare window, names the file for side A and sends that side.
             ASSERT_TRUE(t.h->Click("ConfigCompare"));
             t.h->Get<QComboBox>("AsuiComboBox").setEditText(t.h->Dir() + "/OTHER.cfg");
             ASSERT_TRUE(t.h->Click("ASendsuiButton"));
         },
         "Compare send OTHER.cfg"},
        {"register map edit",
         [](UndoHistory& t) {
             ASSERT_TRUE(t.h->Click("SelectRegisterMap"));
             QAbstractItemModel* m = t.h->Get<QTableView>("RegisterMapTable").model();
             // Finds the row by the sub-address it shows, so the test does not depend on the order
             // of the table.
             for (int row = 0; row < m->rowCount(); ++row)
                 if (m->index(row, 0).data().toString() == "0b")
                     m->setData(m->index(row, 3), "5c");   // the Image column
         },
         "Register Map edit 0x0B"},
        {"Take Chip",
         [](UndoHistory& t) {
             // Changes the chip behind the application's back. The image learns of it only through
             // Read followed by Take Chip.
             t.h->Board().SetRegister(0x07, {0x60});
             t.h->Board().SetRegister(0x29, {9, 8, 7, 6});
             ASSERT_TRUE(t.h->Click("SelectRegisterMap"));
             ASSERT_TRUE(t.h->Click("RegisterMapReadButton"));
             ASSERT_TRUE(t.h->Click("RegisterMapTakeChipButton"));
         },
         "Take Chip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run on one application and each ends with its redo, so the state and the step
        // count are taken afresh for each case.
        const Snapshot before = Image();
        const Snapshot chipBefore = Chip(before);
        const int steps = Stack().count();
        c.change(*this);
        TAppHarness::Pump();
        const Snapshot after = Image();
        const std::vector<int> changed = Changed(before, after);
        // Without a real change the undo checks below would pass without proving anything.
        ASSERT_FALSE(changed.empty());
        ASSERT_EQ(Stack().count(), steps + 1);
        if (*c.name) {
            EXPECT_EQ(Hist().UndoAction()->text(), QStringLiteral("Undo ") + c.name);
        }

        // Take Chip adopts what another program put on the chip without
        // writing it: its undo and redo change the image only.
        const bool keepsChip = std::string(c.what) == "Take Chip";
        const Snapshot chipAfter = Chip(before);
        // The registers that undo and redo each have to write: those that changed, or none for
        // Take Chip.
        const std::vector<int> sent = keepsChip ? std::vector<int>{} : changed;

        h->ClearRecord();
        Trigger("EditUndo");
        EXPECT_EQ(Changed(before, Image()), std::vector<int>{});
        // After an undo the chip is back to its earlier state, except for Take Chip, where it
        // keeps the values the other program gave it.
        EXPECT_EQ(Changed(keepsChip ? chipAfter : chipBefore, Chip(before)), std::vector<int>{});
        // Each changed register exactly once.
        std::vector<int> written = Written();
        // The order of the writes is left open. Sorting keeps duplicates, so a register written
        // twice still fails the comparison.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, sent);

        h->ClearRecord();
        Trigger("EditRedo");
        EXPECT_EQ(Changed(after, Image()), std::vector<int>{});
        // After the redo the chip agrees with the image in all registers, for Take Chip too, since
        // there the image took over the chip's values.
        EXPECT_EQ(Changed(after, Chip(after)), std::vector<int>{});
        written = Written();
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, sent);
    }
}

// A Load whose Q line stores 0x23 without sending it: undo and redo never
// write 0x23 either, so Load, Undo, Redo leaves the chip as the Load did.
TEST_F(UndoHistory, UndoAndRedoWriteOnlyWhatTheStepWrote) {
    QFile file(h->Dir() + "/SHORTCUT.cfg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The X line is sent and the Q line only stored, so one step holds both kinds of change.
    file.write("X07 40 \r\nQ1 5a 5b 5c 5d \r\n");
    file.close();
    // Since start-up the image holds what the chip holds.
    const Bytes chip = h->Board().Register(0x23);
    const Bytes image(h->Image().GetBytes(0x23), h->Image().GetBytes(0x23) + h->Image().GetByteCountOf(0x23));
    // Needed for the final comparison: if image and chip already differed, an unchanged chip would
    // say little about the step.
    ASSERT_EQ(image, chip);
    h->ClearRecord();
    LoadFile("SHORTCUT.cfg");
    EXPECT_EQ(h->Image().GetBytes(0x23)[0], 0x5a);
    Trigger("EditUndo");
    EXPECT_EQ(h->Image().GetBytes(0x23)[0], image[0]);
    EXPECT_EQ(h->Board().Register(0x07), Bytes{h->Image().GetBytes(0x07)[0]}) << "a sent register is undone";
    Trigger("EditRedo");
    EXPECT_EQ(h->Image().GetBytes(0x23)[0], 0x5a);
    // The record was cleared before the Load, so this covers Load, Undo and Redo together.
    for (const int sub : Written()) EXPECT_NE(sub, 0x23);
    EXPECT_EQ(h->Board().Register(0x23), chip);
}

TEST_F(UndoHistory, ADragIsOneStepAndUndoBringsTheSliderBack) {
    auto& bar = h->Get<QSlider>("MasterVTrackBar");
    const int start = 100;
    bar.setValue(start);
    // Forgets the move to the starting position, so the drag is the first step and undoing
    // everything ends at 100.
    Hist().Clear();
    Hist().clock = [this] { return now += 50; };   // one gesture
    // Forty moves, 101 to 140, each 50 ms of test time after the last reading, must merge into a
    // single step.
    for (int p = start + 1; p <= start + 40; ++p) bar.setValue(p);
    EXPECT_EQ(Stack().count(), 1);
    // A pause ends the gesture: the next change is a step of its own.
    Hist().clock = [this] { return now += kGestureGapMs + 1; };
    bar.setValue(start + 41);
    EXPECT_EQ(Stack().count(), 2);
    // The first undo goes from 141 to 140, the second over the whole drag back to 100.
    Trigger("EditUndo");
    Trigger("EditUndo");
    EXPECT_EQ(bar.value(), start);
    EXPECT_EQ(h->Board().Register(0x07), Bytes{static_cast<std::uint8_t>(start)});
    EXPECT_FALSE(h->Get<QAction>("EditUndo").isEnabled());
    EXPECT_TRUE(h->Get<QAction>("EditRedo").text().startsWith("Redo Master Volume "));
    // Dragged away and back within one gesture: no step at all.
    Hist().clock = [this] { return now += 50; };
    // Redoes the drag only, so the slider stands at 140 and the step to 141 is still waiting to be
    // redone.
    Trigger("EditRedo");
    // Going to 160 is a new change and discards the waiting redo step. Coming back to 140 within
    // the gesture leaves nothing to undo, so only the first drag remains.
    bar.setValue(start + 60);
    bar.setValue(start + 40);
    EXPECT_EQ(Stack().index(), 1);
    EXPECT_EQ(Stack().count(), 1);   // the undone step dropped, no new one kept
}

TEST_F(UndoHistory, LoadIsOneStepAndMarksTheImageAsTheFiles) {
    const QString title = h->Main().windowTitle();
    h->Get<QSlider>("Ch1VTrackBar").setValue(90);
    // The asterisk marks an image that differs from the file it is compared with; a Load takes it
    // away.
    EXPECT_EQ(h->Main().windowTitle(), "*" + title);
    LoadFile("PATCH.cfg");
    EXPECT_EQ(Stack().count(), 2);
    EXPECT_EQ(h->Main().windowTitle(), title);
    EXPECT_EQ(h->Image().GetBytes(0x29)[3], 0x04);
    Trigger("EditUndo");   // the whole file at once
    EXPECT_EQ(h->Image().GetBytes(0x29)[3], 0x00);
    // The file had set channel 1 to 0x22, which is 34. Undo restores the 90 that was set by hand,
    // not the start-up value.
    EXPECT_EQ(h->Get<QSlider>("Ch1VTrackBar").value(), 90);
    // The mark follows the position in the history: it returns when the Load is undone and goes
    // when the Load is redone.
    EXPECT_EQ(h->Main().windowTitle(), "*" + title);
    Trigger("EditRedo");
    EXPECT_EQ(h->Main().windowTitle(), title);
}

// RESET and REINIT are steps: undo brings back the image as it was and
// sends what the chip then lacks, a change that never reached the chip
// (made while the adapter was out) included; redo goes back to the reset.
TEST_F(UndoHistory, ResetAndReinitAreStepsThatLoseNothing) {
    // A reset that changes nothing, in the image or on the chip, is no step.
    Trigger("RESETsuiButton");
    EXPECT_EQ(Stack().count(), 0);
    // Raised before each use, so the two rounds store 78 and 79 and the second cannot pass on the
    // first one's value.
    std::uint8_t unsent = 77;
    for (const char* button : {"RESETsuiButton", "REINITsuiButton"}) {
        SCOPED_TRACE(button);
        h->Get<QSlider>("MasterVTrackBar").setValue(120);
        // With the adapter out, the slider still changes the image, but the chip keeps its old
        // value.
        h->Board().SetAdapterPlugged(false);
        TAppHarness::Pump();
        h->Get<QSlider>("Ch1VTrackBar").setValue(++unsent);   // stored, never sent
        h->Board().SetAdapterPlugged(true);
        TAppHarness::Pump();
        const Snapshot before = Image();
        // Confirms that chip and image really differ before the button is pressed; otherwise undo
        // would have nothing extra to send.
        ASSERT_NE(h->Board().Register(0x08), Bytes{unsent});
        const int steps = Stack().count();
        Trigger(button);
        EXPECT_EQ(Stack().count(), steps + 1);
        const Snapshot after = Image();
        EXPECT_EQ(Changed(after, Chip(after)), std::vector<int>{});

        Trigger("EditUndo");
        EXPECT_EQ(Changed(before, Image()), std::vector<int>{});
        // Undo has to do more than reverse the reset: it also sends the channel 1 value that the
        // chip never had.
        EXPECT_EQ(Changed(before, Chip(before)), std::vector<int>{}) << "the chip holds the whole image again";
        EXPECT_EQ(h->Board().Register(0x08), Bytes{unsent});
        Trigger("EditRedo");
        EXPECT_EQ(Changed(after, Image()), std::vector<int>{});
        EXPECT_EQ(Changed(after, Chip(after)), std::vector<int>{});
        // Leaves the second round with the state before the reset rather than the one after it.
        Trigger("EditUndo");
    }
    Hist().Clear();
    // Reading the chip (the Fs poll, the console's read) is no step.
    h->Board().SetRegister(0x23, {0x77});
    // Reads 0x23 through the console. The image takes over the 0x77 that was put on the chip, but
    // a read is no change by the user, so the history stays empty.
    h->Get<QLineEdit>("RegAddrEdit", "CommandLineForm").setText("23");
    h->Get<QRadioButton>("ReadRadioButton", "CommandLineForm").setChecked(true);
    ASSERT_TRUE(h->Click("GOBitBtn"));
    EXPECT_EQ(h->Image().GetBytes(0x23)[0], 0x77);
    EXPECT_EQ(Stack().count(), 0);
}

TEST_F(UndoHistory, UndoWhileUnpluggedChangesTheImageAndSendsNothing) {
    h->Get<QSlider>("MasterVTrackBar").setValue(130);
    h->Board().SetAdapterPlugged(false);
    TAppHarness::Pump();
    // Taken after the adapter is out, so it holds the 130 that was sent while it was still plugged
    // in.
    const Bytes chip = h->Board().Register(0x07);
    Trigger("EditUndo");
    EXPECT_NE(h->Image().GetBytes(0x07)[0], 130);
    EXPECT_EQ(h->Board().Register(0x07), chip);
    h->Board().SetAdapterPlugged(true);
    TAppHarness::Pump();
    // The undo reached only the image, so the chip is still behind; REINIT brings the two
    // together.
    Trigger("REINITsuiButton");   // restores the image into the chip
    EXPECT_EQ(h->Board().Register(0x07), Bytes{h->Image().GetBytes(0x07)[0]});
}

TEST_F(UndoHistory, TheWindowFollowsGoesToAClickedStepAndSavesThePatch) {
    EXPECT_EQ(Hist().Window(), nullptr);   // made on first use
    Trigger("SelectChangeHistory");
    TChangeHistoryForm* window = Hist().Window();
    ASSERT_NE(window, nullptr);
    auto& view = h->Get<QListView>("ChangeHistoryView");
    h->Get<QSlider>("MasterVTrackBar").setValue(100);
    h->Get<QSlider>("Ch1VTrackBar").setValue(100);
    ASSERT_TRUE(h->Click("Ch3VMuteCheckBox"));
    // Row 0 is the state before the first step, so a row number equals the stack index after that
    // many steps.
    EXPECT_EQ(view.model()->rowCount(), 4);   // the start and three steps
    EXPECT_EQ(view.currentIndex().row(), 3);

    // Selecting row 1 undoes two steps at once, the mute and the channel 1 volume, and leaves the
    // master volume changed.
    view.setCurrentIndex(view.model()->index(1, 0));   // back to after the first step
    TAppHarness::Pump();
    EXPECT_EQ(Stack().index(), 1);
    EXPECT_EQ(h->Board().Register(0x08), Bytes{h->Image().GetBytes(0x08)[0]});
    EXPECT_NE(h->Get<QSlider>("Ch1VTrackBar").value(), 100);
    EXPECT_FALSE(h->Get<QCheckBox>("Ch3VMuteCheckBox").isChecked());

    // Goes forward again, so all three changes are in place when the patch is saved.
    view.setCurrentIndex(view.model()->index(3, 0));
    window->SaveChanges(h->Dir() + "/changes.cfg");
    QFile saved(h->Dir() + "/changes.cfg");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(saved.readAll());
    // 100 is 0x64. For the mute only the presence of register 0x06 is checked, not its value.
    EXPECT_TRUE(text.contains("X07 64 \r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("X08 64 \r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("X06 ")) << text.toStdString();
    EXPECT_TRUE(window->StatusLabel()->text().startsWith("3 register(s) saved"))
        << window->StatusLabel()->text().toStdString();
    {
        // The same save through the button and its file dialog; the answer must exist before the
        // click because the dialog is modal.
        TAnswerNextModal<QFileDialog> answer([this](QFileDialog& d) {
            d.selectFile(h->Dir() + "/button.cfg");
            QMetaObject::invokeMethod(&d, "accept");
        });
        ASSERT_TRUE(h->Click("ChangeHistorySaveButton"));
    }
    EXPECT_TRUE(QFile::exists(h->Dir() + "/button.cfg"));
    // A save into a folder that does not exist must name the path in the status line.
    window->SaveChanges(h->Dir() + "/no-such-dir/changes.cfg");
    EXPECT_TRUE(window->StatusLabel()->text().contains("no-such-dir")) << window->StatusLabel()->text().toStdString();
}

TEST_F(UndoHistory, TheHistoryKeepsTheLastThousandSteps) {
    auto& bar = h->Get<QSlider>("Ch1VTrackBar");
    // Alternates between 100 and 101, because a slider set to the value it already has reports no
    // change. The fixture's clock keeps the changes from merging, so five more steps are made than
    // the history may hold.
    for (int i = 0; i < kMaxChangeSteps + 5; ++i) bar.setValue(100 + i % 2);
    EXPECT_EQ(Stack().count(), kMaxChangeSteps);
    // The index stands at the end, so the steps given up are the oldest ones and the latest change
    // can still be undone.
    EXPECT_EQ(Stack().index(), kMaxChangeSteps);
}

// Ctrl+Z in a focused edit box undoes its typing; elsewhere it undoes a step.
TEST_F(UndoHistory, AFocusedEditBoxKeepsItsOwnUndoKey) {
    h->Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h->Main()));
    h->Get<QSlider>("MasterVTrackBar").setValue(100);
    // Opens the panel with the coefficient cells, so that the cell can take the focus.
    ASSERT_TRUE(h->Click("EQsuiButton"));
    auto& cell = h->Get<QLineEdit>("BQa2Edit0");
    cell.setFocus();
    const QString before = cell.text();
    QTest::keyClicks(&cell, "7");
    QTest::keyClick(&cell, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cell.text(), before);
    // The volume step is still done: the key took back only the typed character.
    EXPECT_EQ(Stack().index(), 1);
    auto& bar = h->Get<QSlider>("MasterVTrackBar");
    bar.setFocus();
    // With the focus on the slider, which has no undo of its own, the same key reaches the
    // history.
    QTest::keyClick(&bar, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Stack().index(), 0);
    QTest::keyClick(&bar, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Stack().index(), 1);
    EXPECT_EQ(bar.value(), 100);
}
