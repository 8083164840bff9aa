#include "core/forms/FileDialogs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

QFileDialog* MakeConfigFileDialog(QWidget* parent, const QString& objectName, bool save, const QString& title) {
    // Belongs to parent; with a null parent the caller has to delete it.
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(objectName);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    // RunConfigFileDialog depends on this too: the name box and file views it looks up are child
    // widgets of Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while loading takes only an existing
    // file.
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
    // The file list keeps the last use's selection, and puts its name back
    // into the box once the directory has been read again.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        if (view->selectionModel()) view->selectionModel()->clear();
    // Acceptance without a selected file counts as a cancel, which also keeps constFirst() off an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString AskSaveFileName(QWidget* parent, const QString& objectName, const QString& title, const QString& filter,
                        const QString& suffix, const QString& start) {
    QFileDialog dialog(parent);
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    const QFileInfo where(start.isEmpty() ? QDir::currentPath() : start);
    // Only an existing directory passes this test. With "/tmp/eq.csv" the dialog opens in /tmp and
    // suggests "eq.csv"; a directory that does not exist is treated the same way, its last part
    // becoming the suggested name.
    if (where.isDir()) {
        dialog.setDirectory(where.absoluteFilePath());
    } else {
        dialog.setDirectory(where.absolutePath());
        dialog.selectFile(where.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
