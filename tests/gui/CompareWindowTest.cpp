// The compare window: its controls, the three lists, sending, and File Diff.
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <optional>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "LaunchWatch.h"
#include "QtPrinters.h"
#include "model/forms/ConfigCompare.h"
#include "model/forms/UrlLabel.h"

namespace {

// Each letter starts the object names of one group's controls, as in ABrowsesuiButton, and its
// captions, as in "A browse". A test that loops over the array puts all three groups through the
// same checks.
const char* const kLetters[] = {"A", "B", "C"};
// Names such as CloseButton and Label2 recur in other windows: look in this one.
const QString kWindow = QStringLiteral("ConfigCompareForm");

// Chooses path in the file dialog, as a user types it, or cancels without one.
void AnswerFileDialog(QFileDialog& d, const std::optional<QString>& path) {
    // No path stands for the user cancelling. That differs from an empty string, which would be
    // typed and accepted.
    if (!path) {
        d.reject();
        return;
    }
    // Typing without focus (offscreen) leaves the last browse's file
    // selected, so drop it first.
    auto* typed = d.findChild<QLineEdit*>("fileNameEdit");
    auto* list = d.findChild<QAbstractItemView*>("listView");
    // ASSERT_ leaves only this helper, not the test that armed it; Browse then goes on to its own
    // check.
    ASSERT_TRUE(typed && list);
    list->selectionModel()->clear();
    typed->setText(*path);
    // QFileDialog declares accept as protected, so a direct call would not compile. Through the
    // base class the virtual call still ends in QFileDialog's version, which takes up the typed
    // name.
    static_cast<QDialog&>(d).accept();   // public there, and virtual
}

// Opened without the Text flag, so the "\r\n" in the test data reaches the disk unchanged on every
// platform. WriteOnly replaces an existing file, and the destructor flushes and closes it before
// the caller reads the path.
void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Starts the application and opens the compare window from the main window's button, afresh for
// each test, so the lists begin empty. Tests act through the real buttons with Press and Browse,
// then read the result back from the combo boxes, the board behind the harness, or the main
// window's labels.
class CompareWindow : public ::testing::Test {
protected:
    // A fatal failure here stops gtest from running the test body, so the tests use form without
    // checking it again. The application must be started before its windows can be asked for.
    void SetUp() override {
        ASSERT_TRUE(h.Start());
        h.App().Show();
        form = h.App().ConfigCompareForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(h.Click("ConfigCompare"));
    }
    // Searches below form only, so a CloseButton in another window cannot be hit. Events are
    // pumped after the click, so that work it queued is done before the caller checks anything.
    void Press(const QString& name) {
        auto* b = form->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
        TAppHarness::Pump();
    }
    QComboBox* Combo(const char* letter) { return h.Find<QComboBox>(QString(letter) + "suiComboBox", kWindow); }
    // The answer is armed before the press because the dialog opens and closes while Press is
    // still running. Answered then proves that a file dialog really came up, even when path is
    // empty and it was cancelled.
    void Browse(const char* letter, std::optional<QString> path) {
        TAnswerNextModal<QFileDialog> answer([path](QFileDialog& d) { AnswerFileDialog(d, path); });
        Press(QString(letter) + "BrowsesuiButton");
        EXPECT_TRUE(answer.Answered());
    }
    // Reads the list entries in order, empty ones included. Text typed in the edit box is not
    // among them; that needs currentText.
    QStringList Items(const char* letter) {
        QStringList items;
        for (int i = 0; i < Combo(letter)->count(); ++i) items << Combo(letter)->itemText(i);
        return items;
    }

    TAppHarness h;
    // Taken from the application in SetUp and kept across closing. ClosingHidesAndKeepsTheLists
    // checks that closing does not delete the window.
    TConfigCompareForm* form = nullptr;
};

}   // namespace

TEST_F(CompareWindow, ControlsAndTexts) {
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->windowTitle(), "Compare Audio Configurations");
    for (const char* l : kLetters) {
        SCOPED_TRACE(l);
        const QString x(l);
        auto* box = h.Find<QGroupBox>(x + "FileGroupBox", kWindow);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), x + " configuration");
        for (auto [role, caption] :
             {std::pair{"Browse", "browse"}, std::pair{"Send", "send"}, std::pair{"Clear", "clear"}}) {
            auto* b = box->findChild<QPushButton*>(x + role + "suiButton");
            ASSERT_NE(b, nullptr) << role;
            EXPECT_EQ(b->text(), x + " " + caption);
        }
        // Searched inside the group box, not the whole window, so this also proves that the combo
        // sits in its own group.
        QComboBox* combo = box->findChild<QComboBox*>(x + "suiComboBox");
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        // With NoInsert, pressing Enter does not add the typed text to the list; only Browse
        // appends. EnterInAListBoxPressesNothing relies on this.
        EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
        EXPECT_EQ(combo->count(), 0);
    }
    EXPECT_EQ(h.Find<QPushButton>("EditsuiButton", kWindow)->text(), "File Diff");
    EXPECT_EQ(h.Find<QPushButton>("CloseButton", kWindow)->text(), "CLOSE");
    EXPECT_EQ(h.Get<QLabel>("Label2", kWindow).text(),
              "The \"File Diff\" button runs \"ExamDiff.exe\". (freeware from  PrestoSoft    )");
    EXPECT_EQ(h.Get<QLabel>("suiURLLabel1", kWindow).text(), " PrestoSoft ");

    // The link opens its address through the desktop's URL handler.
    auto* link = h.Find<TUrlLabel>("suiURLLabel1", kWindow);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Url(), QUrl(TESSAVO_DIFF_TOOL_URL));
    TUrlRecorder recorder;
    // Routes openUrl for this scheme to the recorder's Open slot, so the click is noted and no
    // browser starts.
    QDesktopServices::setUrlHandler(link->Url().scheme(), &recorder, "Open");
    const QPointF inside(link->width() / 2.0, link->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, link->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // For a release, the buttons argument is the state after the event, hence NoButton here and
    // LeftButton in the press.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, link->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    QApplication::sendEvent(link, &release);
    // The handler is registered for the whole application, so it is removed once the click has
    // been delivered.
    QDesktopServices::unsetUrlHandler(link->Url().scheme());
    EXPECT_EQ(recorder.opened, QList<QUrl>{link->Url()});

    // Readable in a light and in a dark palette, whatever link colour it brings.
    for (const auto& [window, linkColour] : {std::pair{QColor(Qt::white), QColor(0, 0, 0xEE)},
                                             {QColor(0x20, 0x20, 0x20), QColor(0, 0, 0xEE)},
                                             {QColor(0x20, 0x20, 0x20), QColor(0x3D, 0xAE, 0xE9)}}) {
        QPalette palette = link->palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Link, linkColour);
        link->setPalette(palette);
        // Read back after setPalette, so this is the colour the label settled on for the new
        // background. Plain 0000EE on 202020 would give only about 1.7 to 1, while 3DAEE9 there
        // gives about 6.5.
        const QColor shown = link->palette().color(QPalette::WindowText);
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted
        // by how bright it looks. White gives 1 and black 0.
        const auto lum = [](const QColor& c) {
            const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double a = lum(shown) + 0.05, b = lum(window) + 0.05;
        // Dividing the larger by the smaller makes the ratio the same for dark on light and light
        // on dark. 4.5 is the WCAG AA minimum for normal text.
        EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5)
            << window.name().toStdString() << " " << shown.name().toStdString();
    }
}

TEST_F(CompareWindow, ClosingHidesAndKeepsTheLists) {
    // A QPointer turns null when its object is deleted, which the raw form pointer cannot show.
    QPointer<TConfigCompareForm> alive(form);
    // B gets a list entry and C only typed text, because the two are stored separately and both
    // must survive closing.
    Combo("B")->addItem("kept.cfg");
    Combo("C")->setEditText("typed.cfg");
    Press("CloseButton");
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(h.Click("ConfigCompare"));
    EXPECT_TRUE(form->isVisible());
    form->close();   // the title bar's button
    TAppHarness::Pump();
    // Fatal, and ahead of the next use of form: had closing deleted the window, form would point
    // at freed memory.
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(h.Click("ConfigCompare"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Items("B"), QStringList{"kept.cfg"});
    EXPECT_EQ(Combo("C")->currentText(), "typed.cfg");
}

// After each browse the selected index is the old one plus one, wherever the new name landed. From
// an empty list that is -1 + 1 = 0. With two entries and index 0 selected, the third name goes to
// index 2 but the selection moves to 1.
TEST_F(CompareWindow, BrowseAppendsAndMovesTheSelectionOneOn) {
    const QString dir = h.Dir();
    for (const char* l : kLetters) {
        SCOPED_TRACE(l);
        const QString first = dir + "/first " + l + ".cfg", second = dir + "/second.cfg", third = dir + "/third.cfg";
        for (const QString& f : {first, second, third}) WriteText(f, "!\r\n");

        Browse(l, first);
        EXPECT_NE(form->findChild<QFileDialog*>("OpenDialog1"), nullptr);   // the window's own
        EXPECT_EQ(Items(l), QStringList{first});
        EXPECT_EQ(Combo(l)->currentIndex(), 0);
        Browse(l, second);
        EXPECT_EQ(Items(l), (QStringList{first, second}));
        EXPECT_EQ(Combo(l)->currentIndex(), 1);
        // From the first entry, a third name selects the second, not the new one.
        Combo(l)->setCurrentIndex(0);
        Browse(l, third);
        EXPECT_EQ(Combo(l)->currentIndex(), 1);
        EXPECT_EQ(Combo(l)->currentText(), second);
        // A cancelled dialog appends an empty entry all the same.
        Combo(l)->setCurrentIndex(3 - 1);
        Browse(l, std::nullopt);
        EXPECT_EQ(Items(l), (QStringList{first, second, third, ""}));
        // The selection was on index 2, so one further on is 3, which here is also the new empty
        // entry.
        EXPECT_EQ(Combo(l)->currentIndex(), 3);

        // Clear empties list and typed text; the next browse selects its name.
        Combo(l)->setEditText("typed.cfg");
        Press(QString(l) + "ClearsuiButton");
        EXPECT_EQ(Combo(l)->count(), 0);
        EXPECT_EQ(Combo(l)->currentText(), "");
        Browse(l, second);
        EXPECT_EQ(Items(l), QStringList{second});
        // Clearing put the index back to -1, so the count starts again from 0.
        EXPECT_EQ(Combo(l)->currentIndex(), 0);
    }
    // Each group kept to its own list.
    EXPECT_EQ(Items("A"), QStringList{dir + "/second.cfg"});
}

// Enter belongs to the channel-6 panel and the console: typed in a list's box
// here it presses no button (no browse, no empty entry).
TEST_F(CompareWindow, EnterInAListBoxPressesNothing) {
    for (const char* l : kLetters) {
        SCOPED_TRACE(l);
        Combo(l)->setEditText("typed.cfg");
        // Rejects a dialog if one opens after all, so that a regression shows up as a failed check
        // instead of a test that hangs.
        TAnswerNextModal<QFileDialog> dialog([](QFileDialog& d) { d.reject(); });
        // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them as
        // different keys.
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Sent to the inner line edit, where real typing arrives. A key it does not accept
            // passes on to its parents, where a dialog would press its default button.
            QApplication::sendEvent(Combo(l)->lineEdit(), &press);
        }
        TAppHarness::Pump();
        EXPECT_FALSE(dialog.Answered());
        EXPECT_EQ(Combo(l)->count(), 0);
        EXPECT_EQ(Combo(l)->currentText(), "typed.cfg");
    }
    // In a dialog the default button answers Enter from other fields, so none may be marked as
    // such.
    for (QPushButton* b : form->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
}

// The same dialog as Load's: configuration files only, an empty name box at
// each use, the lower-case suffix.
TEST_F(CompareWindow, BrowseDialogIsTheCommonOne) {
    const QString first = h.Dir() + "/first.cfg";
    WriteText(first, "!\r\n");
    // Leaves a file name behind in the dialog, so that the empty name box found through B's button
    // means something.
    Browse("A", first);
    QStringList filters;
    // Starts as a value the dialog would not hold, so the empty string below can only come from
    // the lambda.
    QString typed = "?";
    TAnswerNextModal<QFileDialog> answer([&](QFileDialog& d) {
        filters = d.nameFilters();
        typed = d.findChild<QLineEdit*>("fileNameEdit")->text();
        EXPECT_EQ(d.defaultSuffix(), "cfg");
        // The tests reach for fileNameEdit and listView, widgets that exist only in Qt's own
        // dialog and not in the platform's.
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        d.reject();
    });
    Press("BBrowsesuiButton");
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(filters, QStringList{"Configuration files (*.cfg)"});
    EXPECT_EQ(typed, "");
}

TEST_F(CompareWindow, SendWritesTheNamedFileThenRefreshes) {
    const QString a = h.Dir() + "/setting a.cfg", b = h.Dir() + "/setting b.cfg";
    // Register and value are both hexadecimal: "X07 11" is expected on the bus as 0x11 written to
    // sub-address 0x07. Both files set 0x07 but to different values, so the writes tell which file
    // was sent.
    WriteText(a, "!Master Volume\r\nX07 11 \r\n!Channel 1 Volume\r\nX08 12 \r\n");
    WriteText(b, "!Master Volume\r\nX07 21 \r\n!Modulation Limit Register\r\nX10 23 \r\n");
    Browse("A", a);
    Browse("B", b);

    // The file's registers reach the chip first, in file order.
    auto sendAndExpect = [&](const char* letter, std::vector<std::pair<int, int>> expected) {
        SCOPED_TRACE(letter);
        h.Board().ClearTransactions();
        // A marker text, so that "OK" afterwards must have been set by this send and not left from
        // an earlier one.
        h.Main().SetStatusLabel("stale", 0x808080);
        Press(QString(letter) + "SendsuiButton");
        const auto writes = h.Writes();
        // At least, not exactly: the refresh may add writes of its own after the file's, so only
        // the leading ones are compared.
        ASSERT_GE(writes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(writes[i].subAddress, expected[i].first);
            EXPECT_EQ(writes[i].bytes, std::vector<std::uint8_t>{std::uint8_t(expected[i].second)});
        }
        EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");   // the refresh ran
    };
    sendAndExpect("A", {{0x07, 0x11}, {0x08, 0x12}});
    sendAndExpect("B", {{0x07, 0x21}, {0x10, 0x23}});
    // A goes out a second time, after B changed 0x07 to 0x21, to show that sending again restores
    // A's values.
    sendAndExpect("A", {{0x07, 0x11}, {0x08, 0x12}});
    EXPECT_EQ(h.Board().Register(0x07), std::vector<std::uint8_t>{0x11});
    EXPECT_EQ(h.Board().Register(0x08), std::vector<std::uint8_t>{0x12});
    EXPECT_EQ(h.Board().Register(0x10), std::vector<std::uint8_t>{0x23});   // only B sets it
    // The program's own register image must agree with the board, not just the bus traffic.
    EXPECT_EQ(h.Image().GetBytes(0x10)[0], 0x23);

    // Typed text is sent as it stands; nothing typed sends nothing but refreshes.
    Combo("C")->setEditText(b);
    // C's list is still empty here, so the name comes from the edit text and not from a list
    // entry.
    sendAndExpect("C", {{0x07, 0x21}, {0x10, 0x23}});
    Combo("C")->setEditText("");
    h.Board().ClearTransactions();
    h.Main().SetStatusLabel("stale", 0x808080);
    Press("CSendsuiButton");
    EXPECT_EQ(h.Text("LabelStatusUnits"), "OK");
    // Only b sets 0x10, so a write there would mean the previously sent file went out again. Other
    // writes may come from the refresh.
    for (const TBusTransaction& w : h.Writes()) EXPECT_NE(w.subAddress, 0x10);
}

TEST_F(CompareWindow, FileDiffRunsTheProgramOfTheApplicationDirectoryAndWaits) {
    const QString program = h.Dir() + "/ExamDiff.exe";
    enum class Program { None, StandIn, Shipped };
    struct Case {
        const char* name;
        Program program;
        int exitCode;         // of the stand-in
        const char* onPath;   // a stand-in of this name alone on PATH, for the shipped launcher
        bool standInRuns;
        bool fails;
    };
    const Case cases[] = {
        {"no program", Program::None, 0, nullptr, false, true},
        {"stand-in", Program::StandIn, 0, nullptr, true, false},
        {"stand-in exiting 127", Program::StandIn, 127, nullptr, true, true},
        {"shipped launcher, no comparison program", Program::Shipped, 0, "", false, true},
        {"shipped launcher finding diffuse", Program::Shipped, 0, "diffuse", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin, rec, elsewhere;
        // QFile::copy refuses to overwrite, so the previous case's program has to go first.
        QFile::remove(program);
        if (c.program == Program::StandIn) WriteStandIn(program, rec.path(), c.exitCode);
        if (c.program == Program::Shipped) {
            ASSERT_TRUE(QFile::copy(TESSAVO_DATA_DIR "/ExamDiff.exe", program));
        }
        if (c.onPath && *c.onPath) WriteStandIn(bin.path() + "/" + c.onPath, rec.path(), c.exitCode);
        // Optional, so PATH is replaced only in the cases that ask for it, and the object lives
        // until the end of the iteration.
        std::optional<TScopedPath> path;
        if (c.onPath) path.emplace(bin.path(), TScopedPath::Mode::Only);
        QDir::setCurrent(elsewhere.path());   // the program still starts in the application directory
        // A known text to start from: a run without error must leave it as it is.
        h.Main().SetComment("Initialized OK");

        // Must exist before the press, because the windows go down and come back while Press is
        // still running.
        TWindowWatch watch(rec.path());
        Press("EditsuiButton");

        const QString said = h.Text("HelpfulCommentsLabel");
        if (c.fails)
            EXPECT_TRUE(said.startsWith("Error Reading ExamDiff.exe: ")) << said.toStdString();
        else
            EXPECT_EQ(said, "Initialized OK");
        // The launcher's own account of the cause, not only on standard error.
        if (c.program == Program::Shipped && c.fails) {
            EXPECT_EQ(said,
                      "Error Reading ExamDiff.exe: no graphical file comparison program found (install meld, "
                      "kdiff3, kompare or diffuse)");
        }
        // A missing file is reported before any window is minimised, which is why the count
        // expected below is 0 for this case.
        if (c.program == Program::None) {
            EXPECT_EQ(said, "Error Reading ExamDiff.exe: the file is missing");
        }
        const TStandInRun run = ReadStandIn(rec.path());
        EXPECT_EQ(run.started, c.standInRuns);
        if (c.standInRuns) {
            // The program gets no arguments: the names in the three lists are not passed to it.
            EXPECT_EQ(run.argumentCount, 0);
            EXPECT_EQ(run.workingDirectory, h.Dir());
            EXPECT_TRUE(run.done);
            EXPECT_FALSE(watch.restoredBeforeDone) << "Tessavo came back before the program ended";
        }
        // Main window and compare window went down while it ran, and came back.
        EXPECT_EQ(watch.minimised, c.program == Program::None ? 0 : 2);
        EXPECT_EQ(watch.restored, watch.minimised);
        EXPECT_FALSE(h.Main().isMinimized());
        EXPECT_FALSE(form->isMinimized());
        EXPECT_TRUE(form->isVisible());
    }
}
