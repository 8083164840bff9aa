// What the designer asks opens over the designer, not over the main window
// behind it: the overwrite question of its saves.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QWindow>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "model/forms/FileExistsUnit.h"

TEST(DesignerDialogs, TheOverwriteQuestionStandsOverTheDesigner) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.App().Show();
    ASSERT_TRUE(h.Click("SelectBiquadDesigner"));
    auto& designer = h.Get<QWidget>("BiquadDesignerForm");
    designer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));

    QWindow* over = nullptr;
    TAnswerNextModal<TFileExistsForm> answer([&](TFileExistsForm& form) {
        over = form.windowHandle() ? form.windowHandle()->transientParent() : nullptr;
        form.reject();
    });
    static_cast<IFileExistsPrompt&>(h.App()).AskReplace("ROOMCUT.EQ2740");
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(over, designer.windowHandle());
}
