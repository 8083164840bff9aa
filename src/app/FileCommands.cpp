// The File menu's Load and Save As, REINIT and its temporary file: the
// user's side of configuration files in the main window.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <sstream>

#include "app/ChangeHistory.h"
#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "core/forms/BusyOperation.h"
#include "core/forms/FileDialogs.h"
#include "link/I2cunit.h"
#include "model/ConfigDataUnit.h"
#include "model/Elementsunit.h"
#include "model/SafeFileWriter.h"

namespace {

const char* const kTempFile = "QXA2740TempFile.cfg";

// The chosen name in the form the file functions take, or "" when cancelled.
std::string RunDialog(QFileDialog& dialog) { return QFile::encodeName(RunConfigFileDialog(dialog)).toStdString(); }

}   // namespace

IFileExistsPrompt* TMainForm::FilePrompt() const { return &app; }

QFileDialog& TMainForm::OpenDialog() {
    if (!OpenDialog1) OpenDialog1 = MakeConfigFileDialog(this, QStringLiteral("OpenDialog1"), false);
    return *OpenDialog1;
}

QFileDialog& TMainForm::SaveDialog() {
    if (!SaveDialog1) SaveDialog1 = MakeConfigFileDialog(this, QStringLiteral("SaveDialog1"), true);
    return *SaveDialog1;
}

void TMainForm::ConfigFileLClick() {
    const std::string name = RunDialog(OpenDialog());
    if (!name.empty())
        rules::NameAction(QStringLiteral("Load ") + QFileInfo(QFile::decodeName(name.c_str())).fileName());
    busy::Run(this, QStringLiteral("Loading %1").arg(QFile::decodeName(name.c_str())), [&] {
        configData->LoadConfigFile(name);
        RefreshDisplay();
        if (!name.empty()) RefreshBiquadGrid();
    });
    if (!name.empty()) app.History().MarkClean();
}

void TMainForm::ConfigFileSClick() {
    const std::string name = RunDialog(SaveDialog());
    const std::string failure = configData->SaveConfigFile(name);
    ReportSaveFailure(name, failure);
    if (!name.empty() && failure.empty()) app.History().MarkClean();
}

void TMainForm::ReportSaveFailure(const std::string& fileName, const std::string& reason) {
    if (!reason.empty()) SetComment(QString::fromLocal8Bit(WriteFailureText(fileName, reason)));
}

// Restores the state before the reset from the temporary file. Registers the
// writers never save keep their reset values in the chip, so they are read
// back: image and chip agree afterwards.
void TMainForm::REINITsuiButtonClick() {
    app.History().RecordWholeImage();
    RestoreAppDirectory();
    ForgetPassingComment();
    SaveTempConfigFile();
    app.Link().ResetLink();
    configData->ForgetChipBytes();
    // What the save produced, whether or not the file could be written: the
    // file is never read back, so neither an older temporary file from
    // another time nor one swapped in since reaches the chip.
    std::istringstream text(tempConfigText);
    configData->SendConfigStream(text);
    configData->ReadUnsavedRegisters();
    RefreshDisplay();
    RefreshBiquadGrid();
    FillEqFileList();
    UpdateStatusLabel();
}

bool TMainForm::SaveTempConfigFile() {
    std::ostringstream text;
    configData->WriteConfigStream(text);
    tempConfigText = text.str();
    const QString path = appDirectory + QLatin1Char('/') + QLatin1String(kTempFile);
    const std::string name = QFile::encodeName(path).toStdString();
    const std::string failure = configData->SaveOwnConfigFile(name);
    ReportSaveFailure(name, failure);
    return failure.empty();
}
