// TMainForm's Help menu commands (About box, users guide), the Tools menu's
// opening of the compare window, and the launcher the companion files are
// opened with.
#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>

#include "app/Launcher.h"
#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "model/forms/ConfigCompare.h"

namespace {
const char* const kUsersGuide = "QXA2740GUI_OI.PDF";
}   // namespace

void TMainForm::SelectAboutClick() {
    // Without a parent the box is centred on the screen rather than on us.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ABOUT QXA2740 GUI"),
                    QStringLiteral("Version 4.0 Date:04/21/2006"), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("suiMessageDialogAbout"));
    // Which build this is, for a bug report; the box's own text stays as it always was.
    box.setInformativeText(QStringLiteral("Tessavo %1").arg(QStringLiteral(TESSAVO_VERSION)));
    box.setWindowModality(Qt::ApplicationModal);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

void TMainForm::Au() {
    const QString guide = QDir(GetAppDirectory()).absoluteFilePath(QString::fromLatin1(kUsersGuide));
    // A document, whatever its bits and header say: a script planted under
    // the guide's name is handed to the PDF viewer, never run.
    lastLaunchProblem.clear();
    if (launcher::OpenDocumentAndWait(guide, appDirectory, &lastLaunchProblem) == -1)
        SetComment(QStringLiteral("Error Reading QXA2740GUI_OI.PDF") +
                   (lastLaunchProblem.isEmpty() ? QString() : QStringLiteral(": ") + lastLaunchProblem));
}

void TMainForm::ConfigCompareClick() {
    TConfigCompareForm* form = app.ConfigCompareForm();
    if (!form) return;
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->show();
    form->raise();
    form->activateWindow();
}

int TMainForm::LaunchAndWait(const QString& path) {
    lastLaunchProblem.clear();
    return launcher::LaunchAndWait(path, appDirectory, &lastLaunchProblem);
}
