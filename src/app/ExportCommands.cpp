// File > Export... and Bus Capture's Export Sequence...: the export window
// over the register image or the writes the capture shows.
#include <QAction>
#include <QMenu>

#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "link/capture/CaptureSequence.h"
#include "model/forms/ExportForm.h"

void TTessavo::InstallExportMenu() {
    auto* file = mainForm->findChild<QMenu*>(QStringLiteral("File1"));
    if (!file) return;
    auto* exit = mainForm->findChild<QAction*>(QStringLiteral("exit"));
    auto* open = new QAction(QStringLiteral("&Export..."), file);
    open->setObjectName(QStringLiteral("SelectExport"));
    // Beside Load and Save As, above e&Xit.
    file->insertAction(exit && file->actions().contains(exit) ? exit : nullptr, open);
    connect(open, &QAction::triggered, this, [this] { ShowExport(); });
}

void TTessavo::ExportCaptured(const std::vector<TCaptureRecord>& shown) {
    ShowExport(RecordedWrites(shown, static_cast<std::uint8_t>(GetDeviceAddress() >> 1)));
}

void TTessavo::ShowExport(std::optional<std::vector<TRecordedWrite>> captured) {
    // One window: a new source replaces the open one rather than stacking.
    if (exportForm) {
        exportForm->close();
        exportForm->deleteLater();
    }
    exportForm = new TExportForm(RegisterImage(), GetDeviceAddress(), this, std::move(captured), mainForm.get());
    exportForm->setWindowFlag(Qt::Window);
    exportForm->setAttribute(Qt::WA_DeleteOnClose);
    exportForm->show();
    exportForm->raise();
    exportForm->activateWindow();
}

TExportForm* TTessavo::ExportForm() const { return exportForm; }
