/*
 * Records what each handler does to the register image as undo commands and plays them back.
 * HandlerBegins opens a recording; HandlerEnds closes it and, if the recorder yields a step,
 * pushes it on the QUndoStack. Undo, redo and history jumps return through TStepCommand to Apply,
 * which stores the bytes, refreshes the display and then sends to the chip. The two halves share
 * mergeTarget, which decides whether a new step may join the last one. Begin and end calls must
 * pair up, since depth tells when the outermost handler is over.
 */
#include "app/ChangeHistory.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QDateTime>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QUndoStack>

#include "app/ChangeHistoryForm.h"
#include "core/forms/BusyOperation.h"
#include "model/ConfigDataUnit.h"

namespace {

const QString kModifiedMark = QStringLiteral("*");

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// The name a control gives a step nobody named: its accessible name, else
// its caption.
QString SourceName(const QObject* source) {
    if (auto* action = qobject_cast<const QAction*>(source)) return WithoutMnemonic(action->text());
    auto* widget = qobject_cast<const QWidget*>(source);
    if (!widget) return {};
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return WithoutMnemonic(button->text());
    return {};
}

// Controls that change in gestures (drags, arrows held, the wheel); their
// steps merge.
bool IsGestureControl(const QObject* source) {
    // qobject_cast accepts a null source, but inherits is a member call and needs the check.
    // TUpDown is matched by its class name, so its header is not needed here.
    return qobject_cast<const QAbstractSlider*>(source) || qobject_cast<const QAbstractSpinBox*>(source) ||
           (source && source->inherits("TUpDown"));
}

}   // namespace

class TStepCommand final : public QUndoCommand {
public:
    TStepCommand(TChangeHistory& h, TChangeStep s) : history(h), step(std::move(s)) {
        setText(QString::fromStdString(step.name));
    }
    const TChangeStep& Step() const { return step; }

    // QUndoStack never merges commands with id -1. It calls mergeWith only for equal ids, which
    // makes the cast there valid.
    int id() const override { return step.mergeKey.empty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto& later = static_cast<const TStepCommand*>(other)->step;
        // After an undo, redo or Clear no command matches mergeTarget, so the next gesture starts
        // a step of its own.
        if (history.mergeTarget != this || !step.Continues(later)) return false;
        step.Absorb(later);
        setText(QString::fromStdString(step.name));
        setObsolete(step.IsNoChange());   // a drag back to where it began
        return true;
    }
    void undo() override { history.Apply(step, true); }
    void redo() override {
        // Pushed after the change was made: the first redo has nothing to do.
        if (made) history.Apply(step, false);
        made = true;
    }

private:
    TChangeHistory& history;
    TChangeStep step;
    bool made = false;
};

TChangeHistory::TChangeHistory(QMainWindow& w, TConfigDataUnit& i, std::function<void()> r)
    : mainWindow(w), image(i), refresh(std::move(r)), recorder(i), stack(new QUndoStack(this)) {
    clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    stack->setObjectName(QStringLiteral("ChangeHistoryStack"));
    // QUndoStack accepts a limit only while it is empty; once full, it drops the oldest steps.
    stack->setUndoLimit(kMaxChangeSteps);

    undoAction = stack->createUndoAction(&mainWindow);
    undoAction->setObjectName(QStringLiteral("EditUndo"));
    undoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    redoAction = stack->createRedoAction(&mainWindow);
    redoAction->setObjectName(QStringLiteral("EditRedo"));
    redoAction->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))});
    auto* edit = new QMenu(QStringLiteral("&Edit"), mainWindow.menuBar());
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->addAction(undoAction);
    edit->addAction(redoAction);
    mainWindow.addActions({undoAction, redoAction});   // the keys work while the menu is closed
    auto* tools = mainWindow.findChild<QMenu*>(QStringLiteral("Tool1"));
    // Without a Tools menu the null action makes insertMenu append Edit at the end.
    mainWindow.menuBar()->insertMenu(tools ? tools->menuAction() : nullptr, edit);
    if (tools) {
        QAction* show = tools->addAction(QStringLiteral("Change &History"));
        show->setObjectName(QStringLiteral("SelectChangeHistory"));
        connect(show, &QAction::triggered, this, [this] { rules::Guarded([this] { ShowWindow(); }); });
    }
    connect(stack, &QUndoStack::cleanChanged, this, &TChangeHistory::UpdateTitle);
    rules::SetHandlerObserver(this);
}

TChangeHistory::~TChangeHistory() {
    // Comes first, so no handler reports to an object that is being torn down.
    rules::SetHandlerObserver(nullptr);
    delete window;
    delete undoAction;   // the main window's, as its shortcuts are
    delete redoAction;
}

const TChangeStep& TChangeHistory::StepAt(int i) const {
    return static_cast<const TStepCommand*>(stack->command(i))->Step();
}

void TChangeHistory::Clear() {
    recorder.Discard();
    cleanAtEnd = false;
    // Reset before the stack deletes the command it points to.
    mergeTarget = nullptr;
    stack->clear();
}

void TChangeHistory::RecordWholeImage() { recorder.RecordChipReads(); }

void TChangeHistory::MarkClean() {
    // Inside a handler the step is not pushed yet. With the stack at index 3, marking now would
    // make 3 clean and the push to 4 would show the asterisk again; waiting makes 4 the clean
    // index.
    if (depth > 0)
        cleanAtEnd = true;
    else
        stack->setClean();
}

void TChangeHistory::ShowWindow() {
    if (!window) window = new TChangeHistoryForm(*this, image, &mainWindow);
    window->show();
    window->raise();
    window->activateWindow();
}

void TChangeHistory::HandlerBegins(const QObject* source) {
    ++depth;
    // A nested handler adds no name or merge key; the outermost one supplies both.
    if (depth > 1) {
        recorder.Begin();
        return;
    }
    const QString key = IsGestureControl(source) ? source->objectName() : QString();
    recorder.Begin(SourceName(source).toStdString(), key.toStdString());
}

void TChangeHistory::HandlerEnds() {
    if (depth == 0) return;   // began before this history listened
    --depth;
    if (auto step = recorder.End(clock())) {
        stack->push(new TStepCommand(*this, std::move(*step)));
        // The top is read back because a push may merge the new command away, or remove the merged
        // one as obsolete. If that was the only command, the index is 0 and there is no target.
        mergeTarget = stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr;
    }
    if (depth == 0 && cleanAtEnd) {
        cleanAtEnd = false;
        stack->setClean();
    }
}

void TChangeHistory::NameAction(const QString& text) { recorder.Name(text.toStdString()); }

void TChangeHistory::Apply(const TChangeStep& step, bool undo) {
    mergeTarget = nullptr;   // a gesture never goes on across an undo
    // A step of a whole file sends every register it changed: the windows
    // keep repainting meanwhile, and a jump over many steps is one operation.
    rules::Guarded([&] {
        busy::Run(&mainWindow, undo ? QStringLiteral("Undo") : QStringLiteral("Redo"), [&] { ApplyNow(step, undo); });
    });
}

void TChangeHistory::ApplyNow(const TChangeStep& step, bool undo) {
    TChangeRecorder::TPause pause(recorder);
    image.HoldSends(true);
    // Lifts the hold if Store or refresh throws. On the normal path it is dismissed and the hold
    // lifted by hand, because Send must run after that and not before the scope ends.
    auto release = qScopeGuard([this] { image.HoldSends(false); });
    step.Store(image, undo);
    if (refresh) refresh();
    release.dismiss();
    image.HoldSends(false);
    step.Send(image, undo);
}

void TChangeHistory::GoTo(int index) {
    if (index == stack->index()) return;
    // Going from index 5 to 2 runs three undos, each through Apply.
    rules::Guarded([&] { busy::Run(&mainWindow, QStringLiteral("Change History"), [&] { stack->setIndex(index); }); });
}

void TChangeHistory::UpdateTitle(bool clean) {
    QString title = mainWindow.windowTitle();
    // Strips an earlier mark first, so asterisks never pile up.
    if (title.startsWith(kModifiedMark)) title.remove(0, kModifiedMark.size());
    mainWindow.setWindowTitle(clean ? title : kModifiedMark + title);
}
