#include "app/Tessavo.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <iostream>

#include "app/ChangeHistory.h"
#include "app/ChipWatchTimer.h"
#include "app/InitUnit.h"
#include "app/MainUnit.h"
#include "app/SimulationMenu.h"
#include "app/WorkingUnit.h"
#include "console/forms/CommandLine.h"
#include "core/Lifecycle.h"
#include "link/capture/RecordingTransport.h"
#include "link/forms/AckErrorDialog.h"
#include "link/forms/I2CForm.h"
#include "link/forms/RegisterMapForm.h"
#include "link/hotplug/AppMessageFilter.h"
#include "link/hotplug/DeviceChangeEvent.h"
#include "link/hotplug/UdevMonitor.h"
#include "link/sim/SimulatedBoard.h"
#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"
#include "model/forms/ConfigCompare.h"
#include "model/forms/FileExistsUnit.h"

TTessavo::TTessavo(TTessavoOptions options) {
    TI2CLink& link = session.Link();
    link.SetView(this);
    link.SetEchoProblems(true);

    // The fixed creation order: the link and the console must exist before
    // the start-up sequence (InitForm); compare and overwrite windows after it.
    mainForm = std::make_unique<TMainForm>(*this);
    // Every adapter is reached through the capture layer, so the Bus Capture
    // window sees the transfers of whichever one was chosen.
    session.Attach(std::move(options.transport), TRecordingTransport::kDefaultCapacity, false);
    i2cForm = std::make_unique<TI2CForm>(link);
    InstallUsbCheckMenu();
    InstallCaptureMenu();
    InstallExportMenu();
    appMessageFilter = InstallAppMessageFilter(link);
    if (appMessageFilter && options.watchHotplug) {
        hotplugMonitor = new TUdevMonitor(this);
        hotplugMonitor->Start();
    }
    if (TSimulatedBoard* board = Board()) {
        board->onDeviceChange = [] { PostDeviceChange(DBT_DEVNODES_CHANGED); };
        InstallSimulationMenu();
    }
    ackErrorDialogForm = std::make_unique<TACK_ErrorDialogForm>();
    workingForm = std::make_unique<TWorkingForm>();
    commandLineForm = std::make_unique<TCommandLineForm>(static_cast<IConsoleHost&>(*this));
    // Every widget asks to be polished against the style sheet at the next
    // event; the start-up sequence lets events through, so the windows that
    // start hidden would be polished now for nothing. Showing a window
    // polishes it, so each is polished when it first shows instead.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    initForm = std::make_unique<TInitForm>(*mainForm, *workingForm, link);
    configCompareForm = std::make_unique<TConfigCompareForm>(*this);
    fileExistsForm = std::make_unique<TFileExistsForm>();
    history = std::make_unique<TChangeHistory>(*mainForm, mainForm->ConfigData(), [this] {
        mainForm->ForgetPassingComment();
        mainForm->RefreshDisplay();
        mainForm->RefreshBiquadGrid();
        if (registerMapForm) registerMapForm->Refresh();
    });
    chipWatch = new TChipWatchTimer(*this, options.watchChip);
    mainForm->SetChipWatch(chipWatch);
}

TTessavo::~TTessavo() {
    mainForm->SetChipWatch(nullptr);
    delete chipWatch;   // it reads the main window's image
    chipWatch = nullptr;
    history.reset();         // it watches the main window's image
    delete busCaptureForm;   // before the main window, which is its parent
    busCaptureForm = nullptr;
    delete registerMapForm;
    registerMapForm = nullptr;
    // Reverse order of creation; the main window goes last.
    fileExistsForm.reset();
    configCompareForm.reset();
    initForm.reset();
    commandLineForm.reset();
    workingForm.reset();
    ackErrorDialogForm.reset();
    i2cForm.reset();
    mainForm.reset();
    if (TSimulatedBoard* board = Board()) board->onDeviceChange = nullptr;
    session.Link().SetView(nullptr);
}

TSimulatedBoard* TTessavo::Board() const { return session.Board(); }

void TTessavo::Show() { mainForm->show(); }

void TTessavo::ShutdownLink() {
    delete appMessageFilter;   // a deleted filter leaves the application's list
    appMessageFilter = nullptr;
    delete hotplugMonitor;
    hotplugMonitor = nullptr;
}

void TTessavo::InstallSimulationMenu() { new TSimulationMenu(*mainForm, *Board(), mainForm.get()); }

// Tools > USB Check: the users guide and the communication error window send
// the user there. A disconnect leaves the link's own "USB Error" standing.
void TTessavo::InstallUsbCheckMenu() {
    connect(i2cForm.get(), &TI2CForm::ConnectionChanged, this, [this] {
        if (!Link().IsReleased()) mainForm->UpdateStatusLabel();
    });
    auto* tools = mainForm->findChild<QMenu*>(QStringLiteral("Tool1"));
    if (!tools) return;
    QAction* open = tools->addAction(QStringLiteral("&USB Check"));
    open->setObjectName(QStringLiteral("SelectUsbCheck"));
    connect(open, &QAction::triggered, this, [this] {
        i2cForm->show();
        i2cForm->raise();
        i2cForm->activateWindow();
    });
}

void TTessavo::InstallCaptureMenu() {
    auto* tools = mainForm->findChild<QMenu*>(QStringLiteral("Tool1"));
    if (!tools || !Capture()) return;
    QAction* open = tools->addAction(QStringLiteral("Bus &Capture"));
    open->setObjectName(QStringLiteral("SelectBusCapture"));
    connect(open, &QAction::triggered, this, &TTessavo::ShowBusCapture);
}

void TTessavo::ShowBusCapture() {
    if (!Capture()) return;
    if (!busCaptureForm) {
        busCaptureForm = new TBusCaptureForm(*Capture(), *this, this, mainForm.get());
        busCaptureForm->setWindowFlag(Qt::Window);
        busCaptureForm->SetSequenceExport([this](const std::vector<TCaptureRecord>& shown) { ExportCaptured(shown); });
    }
    busCaptureForm->show();
    busCaptureForm->raise();
    busCaptureForm->activateWindow();
}

void TTessavo::ShowRegisterMap() {
    if (!registerMapForm) {
        registerMapForm = new TRegisterMapForm(*this, this, mainForm.get());
        registerMapForm->setWindowFlag(Qt::Window);
    }
    registerMapForm->show();
    registerMapForm->raise();
    registerMapForm->activateWindow();
}

// ---------------------------------------------------------------- ILinkView

void TTessavo::SetStatusLabel(const std::string& text, std::uint32_t rgb) {
    if (mainForm) mainForm->SetStatusLabel(QString::fromStdString(text), rgb);
}

void TTessavo::ShowErrorWindow() {
    if (!ackErrorDialogForm) return;   // failures before the window exists show on the status label only
    ackErrorDialogForm->show();
    ackErrorDialogForm->raise();
}

// Every connection query ends here: the status strip follows at once.
void TTessavo::SetUsbStatusPanel(const std::string& text) {
    if (i2cForm) i2cForm->SetStatusPanel(0, QString::fromStdString(text));
    if (mainForm) mainForm->RefreshStatusStrip();
}

ILinkView::Answer TTessavo::AskQuestion(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("HrCheckBox"));
    box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;
    }
}

std::uint8_t TTessavo::GetDeviceAddress() {
    return commandLineForm ? commandLineForm->GetDeviceAddress() : kDefaultDeviceAddress;
}

// Over the window that asked (the designer, the capture window), not over the
// main window behind it.
bool TTessavo::AskReplace(const std::string& fileName) {
    if (!fileExistsForm) return true;
    QWidget* asking = QApplication::activeWindow();
    if (asking && asking != fileExistsForm.get()) {
        fileExistsForm->winId();   // the window handle, made now if it was not yet
        if (QWindow* handle = fileExistsForm->windowHandle()) handle->setTransientParent(asking->windowHandle());
    }
    return fileExistsForm->AskReplace(fileName);
}

void TTessavo::WriteRegisterLines(std::ostream& out, std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes) {
    mainForm->ConfigData().WriteRegisterLines(out, subAddress, bytes.data(), bytes.size());
}

TConfigDataUnit& TTessavo::ConsoleImage() { return mainForm->ConfigData(); }

// The Register Map's watch pauses with the poll: both read the chip on a timer.
void TTessavo::PauseFsPolling() {
    mainForm->NoteImageBeforeConsole();
    mainForm->PauseFsPolling();
    if (chipWatch) chipWatch->Pause();
    if (registerMapForm) registerMapForm->PauseWatch();
}

void TTessavo::ResumeFsPolling() {
    mainForm->MarkChangedUnderneath();
    mainForm->ResumeFsPolling();
    if (chipWatch) chipWatch->Resume();
    if (registerMapForm) registerMapForm->ResumeWatch();
}

// ---------------------------------------------------------------- IConfigCompareHost

TConfigDataUnit& TTessavo::RegisterImage() { return mainForm->ConfigData(); }

const TChipDescription* TTessavo::ChipDescription() const { return chipDescription.get(); }

QString TTessavo::LoadChipDescription() {
    // The start-up's current directory is the application directory.
    TDescriptionRead read = ::LoadChipDescription({});
    if (read.description) {
        chipDescription = std::make_unique<TChipDescription>(std::move(*read.description));
        return {};
    }
    chipDescription.reset();
    // Said where a person starting the program from a terminal looks too.
    std::cerr << "tessavo: cannot read the chip description " << read.error << "; registers are shown as bytes\n";
    return QStringLiteral("ERROR: %1").arg(QString::fromStdString(read.error));
}

void TTessavo::RefreshDisplay() { mainForm->RefreshDisplay(); }

void TTessavo::SetComment(const QString& text) { mainForm->SetComment(text); }

QString TTessavo::GetAppDirectory() const { return mainForm->GetAppDirectory(); }

int TTessavo::LaunchAndWait(const QString& path) { return mainForm->LaunchAndWait(path); }

QString TTessavo::LastLaunchProblem() const { return mainForm->LastLaunchProblem(); }
