#include "core/forms/BusyOperation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <memory>

#include "core/LongOperation.h"

namespace busy {
namespace {

// Closes only when the operation ends.
class TBusyWindow final : public QDialog {
public:
    TBusyWindow(QWidget* parent, const QString& what) : QDialog(parent) {
        setObjectName(QStringLiteral("BusyWindow"));
        setWindowTitle(QStringLiteral("Working"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* box = new QVBoxLayout(this);
        auto* title = new QLabel(what, this);
        title->setObjectName(QStringLiteral("BusyWhatLabel"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        box->addWidget(title);
        step = new QLabel(this);
        step->setObjectName(QStringLiteral("BusyStepLabel"));
        box->addWidget(step);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("BusyProgressBar"));
        bar->setRange(0, 0);   // how many transfers remain is not known
        bar->setTextVisible(false);
        box->addWidget(bar);
        setMinimumWidth(340);
    }
    void ShowStep(bool write, std::uint8_t subAddress) {
        // Only the number is put in upper case: 0x1b shows as "0x1B", 7 as "0x07".
        step->setText(QStringLiteral("%1 register 0x%2")
                          .arg(write ? QStringLiteral("Writing") : QStringLiteral("Reading"),
                               QString::number(subAddress, 16).rightJustified(2, QLatin1Char('0')).toUpper()));
    }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    // Escape reaches a QDialog as reject(), which would hide the window without this override.
    void reject() override {}

private:
    QLabel* step = nullptr;
};

unsigned long operations = 0;

// Events are let through at most every kPumpEveryMs, so the transfers keep
// most of the time. Before the window stands, only input is held back (it
// is delivered once the operation ends); the window, once up, is modal.
void RunPumping(QWidget* parent, const QString& what, bool ownWindow, const std::function<void()>& operation) {
    if (longop::Running()) {
        operation();
        return;
    }
    QElapsedTimer steady;
    steady.start();
    const std::function<long long()> given = PumpClock();
    const long long origin = given ? given() : 0;
    auto elapsed = [&]() -> long long { return given ? given() - origin : steady.elapsed(); };
    long long lastPump = 0;
    std::unique_ptr<TBusyWindow> window;
    longop::Current() = [&](bool write, std::uint8_t subAddress) {
        const long long now = elapsed();
        if (now - lastPump < kPumpEveryMs) return;
        if (ownWindow && now >= kShowAfterMs) {
            if (!window) {
                window = std::make_unique<TBusyWindow>(parent ? parent->window() : nullptr, what);
                window->show();
            }
            window->ShowStep(write, subAddress);
            // Input for the other windows is dropped while the modal window stands.
            QApplication::processEvents();
        } else {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        lastPump = elapsed();
    };
    const auto end = qScopeGuard([] {
        longop::Current() = nullptr;
        ++operations;
    });
    operation();
}

}   // namespace

void Run(QWidget* parent, const QString& what, const std::function<void()>& operation) {
    RunPumping(parent, what, true, operation);
}

void RunBehind(const std::function<void()>& operation) { RunPumping(nullptr, QString(), false, operation); }

unsigned long Count() { return operations; }

std::function<long long()>& PumpClock() {
    static std::function<long long()> clock;
    return clock;
}

}   // namespace busy
