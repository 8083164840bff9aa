// The rows of the Change History window: "<start>" and one per step of the
// undo stack, the current step and the clean point marked. An undo or redo
// touches the two rows it moves between, so its cost does not grow with the
// length of the history.
#pragma once
#include <QAbstractListModel>
#include <QIcon>

class QUndoCommand;
class QUndoStack;

class TChangeHistoryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    TChangeHistoryModel(QUndoStack& stack, QIcon cleanIcon, QObject* parent);

    // Row 0 is the start, row i the state after the stack's step i.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row of the stack's current state.
    int CurrentRow() const;

signals:
    // The stack moved to another state (an undo, a redo, a new step).
    void CurrentRowChanged(int row);

private:
    void StackMoved(int index);
    void CleanMoved();

    QUndoStack& stack;
    QIcon cleanIcon;
    int rows = 1;        // the rows as last announced to views
    int lastIndex = 0;   // the stack's index then
    int lastClean = 0;   // its clean index then (-1: none)
    // The step before and after the current state then: a redo reaches the
    // step that was next, a push a new one.
    const QUndoCommand* lastTop = nullptr;
    const QUndoCommand* lastNext = nullptr;
};
