/*
 * Drives the replace question that guards saving over an existing file, first as a window on its
 * own and then as the prompt of a real save. Asking blocks in a modal event loop, so an answer is
 * queued with AnswerWith beforehand; without one the call would wait for a user. The save test
 * works on real files in a temporary directory and compares their bytes after a refusal, an
 * acceptance and a discarded write.
 */
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"
#include "model/forms/FileExistsUnit.h"

namespace {

namespace fs = std::filesystem;

// Answers the next modal exec() of form once its event loop runs.
void AnswerWith(TFileExistsForm& form, QPushButton* button, QString* shownText = nullptr) {
    // The zero delay puts the answer in the event queue, where it waits until the modal loop takes
    // it. The form is also the timer's context object, so a form destroyed first cancels the call.
    // Whatever shownText points to must still exist when the call runs.
    QTimer::singleShot(0, &form, [&form, button, shownText] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        if (shownText != nullptr) *shownText = form.FileNameLabel->text();
        if (button != nullptr)
            button->click();
        else
            form.close();
    });
}

// Binary mode keeps CR LF as two characters for the comparisons; a file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}   // namespace

TEST(FileExistsForm, Design) {
    TFileExistsForm form;
    EXPECT_EQ(form.objectName(), "FileExistsForm");
    EXPECT_EQ(form.windowTitle(), "Save As");
    EXPECT_TRUE(form.isModal());
    auto* label = form.findChild<QLabel*>("FileNameLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "File Exists");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->font().bold());
    bool hasQuestion = false;
    for (QLabel* l : form.findChildren<QLabel*>()) hasQuestion |= l->text() == "Do You Want to Replace It?";
    EXPECT_TRUE(hasQuestion);
    auto* yes = form.findChild<QPushButton*>("YesButton");
    auto* no = form.findChild<QPushButton*>("NoButton");
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(yes->text(), "YES");
    EXPECT_EQ(no->text(), "NO");
}

TEST(FileExistsForm, AskReplaceReturnsTheButtonsAnswer) {
    TFileExistsForm form;
    QString shown;
    AnswerWith(form, form.NoButton, &shown);
    EXPECT_FALSE(form.AskReplace("/tmp/some file.cfg"));
    EXPECT_EQ(shown, "/tmp/some file.cfg Already Exists,");
    EXPECT_FALSE(form.isVisible());

    // Each question starts from yes: closing the window otherwise keeps it.
    AnswerWith(form, nullptr);
    EXPECT_TRUE(form.AskReplace("a.cfg"));

    AnswerWith(form, form.NoButton);
    EXPECT_FALSE(form.AskReplace("a.cfg"));
    AnswerWith(form, form.YesButton);
    EXPECT_TRUE(form.AskReplace("a.cfg"));
    EXPECT_TRUE(form.Answer());
}

TEST(FileExistsForm, SavingThroughTheWindow) {
    const fs::path dir = fs::temp_directory_path() / ("tessavo-gui-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "saved.cfg").string();
    { std::ofstream(file, std::ios::binary) << "old\r\n"; }

    TConfigDataUnit image;
    image.SetSubAddressAt(3, 0x03);
    image.SetByteCountAt(3, 1);
    image.SetNameAt(3, "!r3");
    TFileExistsForm form;
    image.SetFileExistsPrompt(&form);

    QString shown;
    AnswerWith(form, form.NoButton, &shown);
    image.SaveConfigFile(file);
    EXPECT_EQ(shown, QString::fromStdString(file) + " Already Exists,");
    EXPECT_EQ(ReadAll(file), "old\r\n");

    AnswerWith(form, form.YesButton);
    image.SaveConfigFile(file);
    // The first line is the name and the second the register with its one data byte, which the
    // test never set and which is written as 00.
    EXPECT_EQ(ReadAll(file), "!r3\r\nX03 00 \r\n");

    // The window's own forwards: a new file needs no question.
    TSafeFileWriter writer;
    EXPECT_TRUE(form.OpenForWriteConfirmed((dir / "new.cfg").string(), writer));
    writer.Stream() << "new";
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(ReadAll(dir / "new.cfg"), "new");
    // OpenForWrite takes the existing file without a question; Discard must then leave the earlier
    // content in place.
    EXPECT_TRUE(form.OpenForWrite((dir / "new.cfg").string(), writer));
    writer.Discard();
    EXPECT_EQ(ReadAll(dir / "new.cfg"), "new");

    fs::remove_all(dir);
}
