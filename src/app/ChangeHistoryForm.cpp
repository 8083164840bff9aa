/*
 * Shows an undo stack as a list and keeps the list's current row and the stack's index in step, in
 * both directions. A row picked in the view goes to the history, and a move of the stack comes
 * back through the model's signals to select and show the matching row. Saving runs apart from
 * this: it gathers the registers named by the steps and has the image write them to a file, with
 * the outcome put in the status label.
 */
#include "app/ChangeHistoryForm.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ChangeHistory.h"
#include "app/ChangeHistoryModel.h"
#include "core/forms/FileDialogs.h"
#include "core/forms/HandlerGuard.h"
#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"

// Both references are kept as members, so the history and the image must outlive the form.
TChangeHistoryForm::TChangeHistoryForm(TChangeHistory& h, TConfigDataUnit& i, QWidget* parent)
    : QDialog(parent), history(h), image(i) {
    setObjectName(QStringLiteral("ChangeHistoryForm"));
    setWindowTitle(QStringLiteral("Change History"));
    setWindowFlag(Qt::Window);
    auto* box = new QVBoxLayout(this);

    // The disk marks the step the image was last saved or loaded at.
    auto* model = new TChangeHistoryModel(history.Stack(), style()->standardIcon(QStyle::SP_DialogSaveButton), this);
    ChangeHistoryView = new QListView(this);
    ChangeHistoryView->setObjectName(QStringLiteral("ChangeHistoryView"));
    ChangeHistoryView->setAccessibleName(QStringLiteral("Change history"));
    ChangeHistoryView->setUniformItemSizes(true);   // a long history lays out in constant time
    ChangeHistoryView->setSelectionMode(QAbstractItemView::SingleSelection);
    // This also creates the view's selection model, so the connection to selectionModel() has to
    // come later; another setModel call would leave that connection on the old one.
    ChangeHistoryView->setModel(model);
    // The comparison ends the circle: after a click the row is already current when the stack
    // reports its move, so only the scrolling is left to do.
    auto follow = [this, model](int row) {
        const QModelIndex index = model->index(row);
        if (ChangeHistoryView->currentIndex() != index)
            ChangeHistoryView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        ChangeHistoryView->scrollTo(index);
    };
    // Runs before currentChanged is connected, so selecting the first row does not call GoTo.
    follow(model->CurrentRow());
    connect(model, &TChangeHistoryModel::CurrentRowChanged, this, follow);
    // A reset drops the view's current index, so the row is selected anew from the stack's index.
    connect(model, &QAbstractItemModel::modelReset, this, [follow, model] { follow(model->CurrentRow()); });
    // A click (or the arrow keys) goes to that step.
    connect(ChangeHistoryView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Rows and stack indexes agree without an offset: row 0 is the state before the
                // first step, row 3 the state after three.
                if (current.isValid()) history.GoTo(current.row());
            });
    ChangeHistoryView->setToolTip(
        QStringLiteral("Click a step to go back or forward to it; the disk marks the state "
                       "last saved or loaded."));
    box->addWidget(ChangeHistoryView);

    ChangeHistoryStatusLabel = new QLabel(this);
    ChangeHistoryStatusLabel->setObjectName(QStringLiteral("ChangeHistoryStatusLabel"));
    ChangeHistoryStatusLabel->setAccessibleName(QStringLiteral("Change history status"));
    ChangeHistoryStatusLabel->setWordWrap(true);
    box->addWidget(ChangeHistoryStatusLabel);

    auto* row = new QHBoxLayout;
    ChangeHistorySaveButton = new QPushButton(QStringLiteral("&Save as Configuration File..."), this);
    ChangeHistorySaveButton->setObjectName(QStringLiteral("ChangeHistorySaveButton"));
    ChangeHistorySaveButton->setAccessibleName(QStringLiteral("Save changes as configuration file"));
    ChangeHistorySaveButton->setToolTip(
        QStringLiteral("Writes the registers these steps changed, with their "
                       "current bytes: a file File > Load replays."));
    connect(ChangeHistorySaveButton, &QPushButton::clicked, this,
            rules::GuardedSlot(this, &TChangeHistoryForm::SaveButtonClick));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("ChangeHistoryCloseButton"));
    close->setAccessibleName(QStringLiteral("Close change history"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(ChangeHistorySaveButton);
    row->addStretch();
    row->addWidget(close);
    box->addLayout(row);
    resize(420, 480);
}

void TChangeHistoryForm::SaveButtonClick() {
    if (!SaveDialog)
        SaveDialog = MakeConfigFileDialog(this, QStringLiteral("ChangeHistorySaveDialog"), true,
                                          QStringLiteral("Save Changes As"));
    const QString name = RunConfigFileDialog(*SaveDialog);
    // An empty name means the dialog was cancelled, and the status line stays as it was.
    if (!name.isEmpty()) SaveChanges(name);
}

void TChangeHistoryForm::SaveChanges(const QString& fileName) {
    std::vector<std::int32_t> changed;
    const QUndoStack& stack = history.Stack();
    // Goes through the whole stack, so undone steps count too. The linear search keeps first-seen
    // order: steps touching 7, 8 and then 7, 4 give 7, 8, 4.
    for (int i = 0; i < stack.count(); ++i)
        for (std::int32_t s : history.StepAt(i).SubAddresses())
            if (std::find(changed.begin(), changed.end(), s) == changed.end()) changed.push_back(s);
    if (changed.empty()) {
        ChangeHistoryStatusLabel->setText(QStringLiteral("Nothing to save: no step changed a register."));
        return;
    }
    const std::string name = QFile::encodeName(fileName).toStdString();
    bool written = false;
    // An empty failure alone does not mean a file was written; the flag tells a finished save from
    // one that left the file alone.
    const std::string failure = image.SaveRegisters(name, changed, &written);
    if (!failure.empty())
        ChangeHistoryStatusLabel->setText(QString::fromLocal8Bit(WriteFailureText(name, failure)));
    else if (written)
        ChangeHistoryStatusLabel->setText(
            QStringLiteral("%1 register(s) saved to %2.").arg(changed.size()).arg(fileName));
    else
        ChangeHistoryStatusLabel->setText(QStringLiteral("Not saved: %1 was kept as it was.").arg(fileName));
}
