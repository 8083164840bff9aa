// The undo history of the register image: one step per user action on the
// image, Edit > Undo and Redo, the title's asterisk while the image differs
// from the last file saved or loaded, and the Change History window. Thin Qt
// glue over model/ChangeRecorder, which decides what a step holds.
#pragma once
#include <QObject>
#include <cstdint>
#include <functional>

#include "core/forms/HandlerGuard.h"
#include "model/ChangeRecorder.h"

class QAction;
class QMainWindow;
class QUndoCommand;
class QUndoStack;
class TChangeHistoryForm;
class TConfigDataUnit;

class TChangeHistory final : public QObject, public rules::IHandlerObserver {
    Q_OBJECT
public:
    // Puts an Edit menu before the window's Tools menu ("Tool1") and "Change
    // History" into Tools, and listens to every handler. refresh shows the
    // image everywhere (panels, grid, graph, Register Map).
    TChangeHistory(QMainWindow& window, TConfigDataUnit& image, std::function<void()> refresh);
    ~TChangeHistory() override;

    QUndoStack& Stack() const { return *stack; }
    // The step of the stack's command i (0 .. count - 1).
    const TChangeStep& StepAt(int i) const;
    QAction* UndoAction() const { return undoAction; }
    QAction* RedoAction() const { return redoAction; }
    // Forgets every step.
    void Clear();
    // RESET and REINIT, called inside their handler: the running action is
    // one step over the whole image, reads from the chip included, so its
    // undo brings back the image as it was and sends what the chip lacks.
    void RecordWholeImage();
    // File > Load and Save As: the image is the file's, once the running
    // handler's own step (the load) is in.
    void MarkClean();
    // The Change History window's jump: every step between undone or redone
    // as one operation on the chip.
    void GoTo(int index);
    // Tools > Change History, made on first use.
    void ShowWindow();
    TChangeHistoryForm* Window() const { return window; }
    // Milliseconds for the gesture rule; tests set their own clock.
    std::function<std::int64_t()> clock;

    // rules::IHandlerObserver
    void HandlerBegins(const QObject* source) override;
    void HandlerEnds() override;
    void NameAction(const QString& text) override;

private:
    friend class TStepCommand;
    // Undo or redo of one step: the bytes into the image, the display
    // refreshed with its own sends held back, then each register sent once.
    void Apply(const TChangeStep& step, bool undo);
    void ApplyNow(const TChangeStep& step, bool undo);
    void UpdateTitle(bool clean);

    QMainWindow& mainWindow;
    TConfigDataUnit& image;
    std::function<void()> refresh;
    TChangeRecorder recorder;
    QUndoStack* stack;
    QAction* undoAction;
    QAction* redoAction;
    TChangeHistoryForm* window = nullptr;
    const QUndoCommand* mergeTarget = nullptr;   // the step a gesture may still go on with
    int depth = 0;
    bool cleanAtEnd = false;
};
