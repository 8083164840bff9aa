// Help menu: the About box and the users guide, opened through the launcher.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <optional>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "LaunchWatch.h"
#include "QtPrinters.h"

TEST(HelpMenu, AboutBoxIsModalCentredWithOneOkButton) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.App().Show();
    // Filled while the box is open and checked after it has closed, so the checks do not depend on
    // the box still existing.
    struct Seen {
        bool found = false, modal = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Information;
        QStringList buttons;
        QPoint centre, screenCentre;
        QString version;
    } seen;
    // Must exist before the click below: the box is modal, and this handler is what closes it so
    // that the click returns.
    TAnswerNextModal<QMessageBox> answer([&seen](QMessageBox& box) {
        // The values follow the order of Seen's members; the two empty pairs of braces stand for
        // buttons and version, filled in next.
        seen = {true,
                box.isModal(),
                box.windowTitle(),
                box.text(),
                box.icon(),
                {},
                box.frameGeometry().center(),
                box.screen()->availableGeometry().center(),
                {}};
        seen.version = box.informativeText();
        for (QAbstractButton* b : box.buttons()) seen.buttons << b->text();
        box.buttons().first()->click();
    });
    ASSERT_TRUE(h.Click("SelectAbout"));
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, "ABOUT QXA2740 GUI");
    EXPECT_EQ(seen.text, "Version 4.0 Date:04/21/2006");
    EXPECT_EQ(seen.version, "Tessavo " TESSAVO_VERSION);   // the build beside the box's own text
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    // Sum of the horizontal and vertical offsets: 2 and 2 pixels pass, 3 and 2 do not.
    EXPECT_LE((seen.centre - seen.screenCentre).manhattanLength(), 4);
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "Initialized OK");
    EXPECT_TRUE(h.Main().isVisible());
}

TEST(HelpMenu, UsersGuideIsOpenedWithTheDesktopOpenerAndWaitedFor) {
    // One desktop set-up and whether opening the guide must fail on it. An empty handler differs
    // from none: xdg-mime is then present but names no program.
    struct Case {
        const char* name;
        bool guidePresent;
        bool guideExecutable;        // a document all the same: still opened, not run
        std::optional<int> opener;   // exit status of the xdg-open stand-in; none: no xdg-open on PATH
        bool fails;
        // What the xdg-mime stand-in names for the guide's type; none: no xdg-mime on PATH.
        std::optional<const char*> handler = std::nullopt;
    };
    const Case cases[] = {
        {"guide missing", false, false, 0, true},
        {"recording xdg-open", true, false, 0, false},
        {"guide with the executable bit", true, true, 0, false},
        {"xdg-open exiting 3", true, false, 3, true},
        {"no xdg-open", true, false, std::nullopt, true},
        {"a viewer for PDF", true, false, 0, false, "viewer.desktop"},
        {"no program for PDF", true, false, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAppHarness h;
        ASSERT_TRUE(h.Start());
        h.App().Show();
        const QString guide = h.Dir() + "/QXA2740GUI_OI.PDF";
        if (c.guidePresent) {
            QFile f(guide);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
            if (c.guideExecutable) f.setPermissions(f.permissions() | QFile::ExeOwner);
        }
        QTemporaryDir bin, rec, elsewhere;
        if (c.opener) WriteStandIn(bin.path() + "/xdg-open", rec.path(), *c.opener);
        if (c.handler) {
            QFile mime(bin.path() + "/xdg-mime");
            ASSERT_TRUE(mime.open(QIODevice::WriteOnly));
            // The script answers just the one query for PDF. With the empty handler it prints a
            // blank line and still exits 0, so the missing program shows in the output, not in the
            // exit status.
            mime.write(QByteArray("#!/bin/sh\n[ \"$*\" = \"query default application/pdf\" ] && echo '") + *c.handler +
                       "'\nexit 0\n");
            mime.setPermissions(mime.permissions() | QFile::ExeOwner);
        }
        const TScopedPath path(bin.path(), TScopedPath::Mode::Only);
        QDir::setCurrent(elsewhere.path());

        // Created before the click, so that it sees the window minimise and come back.
        TWindowWatch watch(rec.path());
        ASSERT_TRUE(h.Click("SelectUsersGuide"));

        // The fixed text, then the cause.
        const QString said = h.Text("HelpfulCommentsLabel");
        if (c.fails)
            EXPECT_TRUE(said.startsWith("Error Reading QXA2740GUI_OI.PDF: ")) << said.toStdString();
        else
            EXPECT_EQ(said, "Initialized OK");
        // The cause is checked by the case's name, so renaming a case in the table drops its check
        // without a failure.
        if (std::string(c.name) == "no program for PDF") {
            EXPECT_EQ(said, "Error Reading QXA2740GUI_OI.PDF: no program is installed to open PDF document files");
        }
        if (std::string(c.name) == "no xdg-open") {
            EXPECT_EQ(said, "Error Reading QXA2740GUI_OI.PDF: xdg-open is not installed");
        }
        const TStandInRun run = ReadStandIn(rec.path());
        // With no program for the type, xdg-open is never started and nothing minimised.
        const bool opened = c.guidePresent && c.opener && !(c.handler && **c.handler == '\0');
        // An opener that exits 3 was started all the same, so that case has both opened and fails
        // true.
        EXPECT_EQ(run.started, opened);
        if (opened) {
            EXPECT_EQ(run.argumentCount, 1);
            EXPECT_EQ(run.arguments, QStringList{guide});
            EXPECT_TRUE(run.done);
            EXPECT_FALSE(watch.restoredBeforeDone) << "Tessavo came back before the viewer ended";
        }
        // One round trip per started viewer: minimised once, restored once, and neither when
        // nothing was started.
        EXPECT_EQ(watch.minimised, opened ? 1 : 0);
        EXPECT_EQ(watch.restored, watch.minimised);
        EXPECT_FALSE(h.Main().isMinimized());
    }
}

// A script planted under the guide's name, executable: handed to the
// desktop's opener like any guide, never run.
TEST(HelpMenu, APlantedProgramAsTheGuideIsOpenedNotRun) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.App().Show();
    QTemporaryDir bin, rec, planted;
    const QString guide = h.Dir() + "/QXA2740GUI_OI.PDF";
    const QString witness = planted.path() + "/ran";
    {
        // The block closes the file, so its content is written out before the click.
        QFile f(guide);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\ntouch '" + witness + "'\n").toUtf8());
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    WriteStandIn(bin.path() + "/xdg-open", rec.path(), 0);
    const TScopedPath path(bin.path(), TScopedPath::Mode::Only);
    TWindowWatch watch(rec.path());   // lets the stand-in end
    ASSERT_TRUE(h.Click("SelectUsersGuide"));
    const TStandInRun run = ReadStandIn(rec.path());
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.arguments, QStringList{guide});
    EXPECT_FALSE(QFileInfo::exists(witness)) << "the planted script ran";
}
