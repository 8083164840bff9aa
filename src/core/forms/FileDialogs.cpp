#include "core/forms/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

QFileDialog* MakeConfigFileDialog(QWidget* parent, const QString& objectName, bool save, const QString& title) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(objectName);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Configuration files (*.cfg)"));
    dialog->setDefaultSuffix(QStringLiteral("cfg"));
    dialog->setDirectory(QDir::currentPath());
    return dialog;
}

QString RunConfigFileDialog(QFileDialog& dialog) {
    // selectFile() ignores an empty name and leaves a focused box alone, so
    // the name box is cleared directly.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
