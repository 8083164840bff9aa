#include "app/ChangeHistoryModel.h"

#include <QUndoStack>

TChangeHistoryModel::TChangeHistoryModel(QUndoStack& s, QIcon icon, QObject* parent)
    : QAbstractListModel(parent), stack(s), cleanIcon(std::move(icon)) {
    rows = stack.count() + 1;
    lastIndex = stack.index();
    lastClean = stack.cleanIndex();
    lastTop = lastIndex > 0 ? stack.command(lastIndex - 1) : nullptr;
    lastNext = lastIndex < stack.count() ? stack.command(lastIndex) : nullptr;
    connect(&stack, &QUndoStack::indexChanged, this, &TChangeHistoryModel::StackMoved);
    connect(&stack, &QUndoStack::cleanChanged, this, &TChangeHistoryModel::CleanMoved);
}

int TChangeHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows; }

QVariant TChangeHistoryModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rows || row > stack.count()) return {};
    if (role == Qt::DisplayRole) return row == 0 ? QStringLiteral("<start>") : stack.command(row - 1)->text();
    if (role == Qt::DecorationRole && row == stack.cleanIndex()) return cleanIcon;
    return {};
}

int TChangeHistoryModel::CurrentRow() const { return stack.index(); }

// An undo or redo leaves the steps as they are: only the rows it moves
// between change. A new step (which drops the steps it replaces), the
// oldest step dropped at the limit or a cleared stack changes the list
// itself, and the views hear it as a reset. The commands beside the current
// state tell the two apart in constant time.
void TChangeHistoryModel::StackMoved(int index) {
    const int count = stack.count();
    const QUndoCommand* top = index > 0 ? stack.command(index - 1) : nullptr;
    bool listChanged = count + 1 != rows || index > count;
    if (!listChanged && index == lastIndex + 1) listChanged = top != lastNext;   // a push, not a redo
    if (!listChanged && index == lastIndex) listChanged = top != lastTop;        // the oldest step went
    if (listChanged) {
        beginResetModel();
        rows = count + 1;
        endResetModel();
    } else {
        // A merge renames the current step in place.
        for (int row : {lastIndex, index})
            if (row >= 0 && row < rows) emit dataChanged(this->index(row), this->index(row));
    }
    lastIndex = index;
    lastTop = top;
    lastNext = index < count ? stack.command(index) : nullptr;
    CleanMoved();
    emit CurrentRowChanged(index);
}

void TChangeHistoryModel::CleanMoved() {
    const int clean = stack.cleanIndex();
    if (clean == lastClean) return;
    for (int row : {lastClean, clean})
        if (row >= 0 && row < rows) emit dataChanged(index(row), index(row), {Qt::DecorationRole});
    lastClean = clean;
}
