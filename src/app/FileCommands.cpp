// The File menu's Load and Save As, REINIT and its temporary file: the
// user's side of configuration files in the main window.
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <sstream>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "link/I2cunit.h"
#include "model/ConfigDataUnit.h"
#include "model/Elementsunit.h"

namespace {

const char* const kTempFile = "QXA2740TempFile.cfg";

QFileDialog* MakeDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
    auto* d = new QFileDialog(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setOption(QFileDialog::DontUseNativeDialog);
    // Tessavo's own "Save As" window is the only overwrite question.
    d->setOption(QFileDialog::DontConfirmOverwrite);
    d->setAcceptMode(mode);
    d->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d->setDirectory(QDir::currentPath());
    return d;
}

// The chosen name in the form the file functions take, or "" when cancelled.
std::string RunDialog(QFileDialog& dialog) {
    // A lower-case suffix: "*.cfg" globs and other programs would miss ".CFG".
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.setNameFilter(QStringLiteral("Configuration files (*.cfg)"));
    // Each command starts with an empty name box (selectFile leaves a
    // focused box alone, so it is cleared directly).
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

}  // namespace

QFileDialog& TMainForm::OpenDialog() {
    if (!OpenDialog1) OpenDialog1 = MakeDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
    return *OpenDialog1;
}

QFileDialog& TMainForm::SaveDialog() {
    if (!SaveDialog1) SaveDialog1 = MakeDialog(this, "SaveDialog1", QFileDialog::AcceptSave);
    return *SaveDialog1;
}

void TMainForm::ConfigFileLClick() {
    configData->LoadConfigFile(RunDialog(OpenDialog()));
    RefreshDisplay();
}

void TMainForm::ConfigFileSClick() { configData->SaveConfigFile(RunDialog(SaveDialog())); }

// Restores the state before the reset from the temporary file; the chip is
// not read back, and registers the writers never save keep their reset
// values in the chip.
void TMainForm::REINITsuiButtonClick() {
    RestoreAppDirectory();
    const bool saved = SaveTempConfigFile();
    app.Link().ResetLink();
    if (saved)
        SendTempConfigFile();
    else {
        // The file could not be written: send what the save produced rather
        // than an older temporary file from another time.
        std::istringstream text(tempConfigText);
        configData->SendConfigStream(text);
        RefreshDisplay();
    }
    FillEqFileList();
    UpdateStatusLabel();
}

bool TMainForm::SaveTempConfigFile() {
    std::ostringstream text;
    configData->WriteConfigStream(text);
    tempConfigText = text.str();
    const QString path = appDirectory + QLatin1Char('/') + QLatin1String(kTempFile);
    return configData->SaveConfigFileNoPrompt(QFile::encodeName(path).toStdString());
}

void TMainForm::SendTempConfigFile() {
    const QString path = appDirectory + QLatin1Char('/') + QLatin1String(kTempFile);
    configData->SendConfigFile(QFile::encodeName(path).toStdString());
    RefreshDisplay();
}
