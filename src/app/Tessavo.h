// The application object: creates the eight single-instance windows in
// their fixed order, owns the adapter link, routes what the link shows to
// the windows, and destroys everything in reverse order at the end.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "console/forms/ConsoleHost.h"
#include "core/DeviceAddress.h"
#include "link/I2cunit.h"
#include "link/LinkView.h"
#include "link/forms/BusCaptureForm.h"
#include "link/forms/RegisterMapHost.h"
#include "model/FileExists.h"
#include "model/WriteSequence.h"
#include "model/forms/ConfigCompareHost.h"
#include "session/ChipSession.h"

class ITransport;
class TACK_ErrorDialogForm;
class TBusCaptureForm;
class TChangeHistory;
struct TChipDescription;
class TChipWatchTimer;
class TAppMessageFilter;
class TCommandLineForm;
class TExportForm;
class TConfigCompareForm;
class TFileExistsForm;
class TI2CForm;
class TInitForm;
class TMainForm;
class TRecordingTransport;
class TRegisterMapForm;
class TSimulatedBoard;
class TUdevMonitor;
class TWorkingForm;

struct TTessavoOptions {
    // The adapter chosen by --adapter (tests hand in a prepared board); null
    // leaves the link without one, as when no adapter could be set up.
    std::unique_ptr<ITransport> transport;
    // Whether to listen for udev device changes (off in tests).
    bool watchHotplug = true;
    // Whether Tools > Watch the Chip starts on (tests that compare exact bus
    // traces start it off).
    bool watchChip = true;
};

class TTessavo final : public QObject,
                       public ILinkView,
                       public IDeviceAddressSource,
                       public IFileExistsPrompt,
                       public IConfigLineWriter,
                       public IConsoleHost,
                       public IConfigCompareHost,
                       public IRegisterMapHost {
    Q_OBJECT
public:
    // Creates the windows; the sixth runs the start-up sequence. Errors of
    // the start-up (a TOleError from the reset pulse) propagate.
    explicit TTessavo(TTessavoOptions options);
    ~TTessavo() override;

    TI2CLink& Link() { return session.Link(); }
    // The adapter, link, register image and map.
    TChipSession& Session() { return session; }
    TMainForm* MainForm() const { return mainForm.get(); }
    TI2CForm* I2CForm() const { return i2cForm.get(); }
    TACK_ErrorDialogForm* AckErrorDialogForm() const { return ackErrorDialogForm.get(); }
    TWorkingForm* WorkingForm() const { return workingForm.get(); }
    TCommandLineForm* CommandLineForm() const { return commandLineForm.get(); }
    TInitForm* InitForm() const { return initForm.get(); }
    TConfigCompareForm* ConfigCompareForm() const { return configCompareForm.get(); }
    TFileExistsForm* FileExistsForm() const { return fileExistsForm.get(); }
    // The simulated board when it is the adapter, else null.
    TSimulatedBoard* Board() const;
    // The capture layer in front of the adapter (null without an adapter),
    // and its window once Tools > Bus Capture has opened it.
    TRecordingTransport* Capture() const { return session.Capture(); }
    TBusCaptureForm* BusCaptureForm() const { return busCaptureForm; }
    void ShowBusCapture();
    // File > Export...: the export window over the register image, or, with
    // captured, over the writes Bus Capture shows. A window already open is
    // replaced.
    void ShowExport(std::optional<std::vector<TRecordedWrite>> captured = std::nullopt);
    TExportForm* ExportForm() const;
    // Tools > Register Map, made on first use.
    TRegisterMapForm* RegisterMapForm() const { return registerMapForm; }
    void ShowRegisterMap();
    // The undo history of the register image (Edit menu, Change History).
    TChangeHistory& History() const { return *history; }
    // Tools > Watch the Chip.
    TChipWatchTimer& ChipWatch() const { return *chipWatch; }

    void Show();
    // Stops talking to the adapter layer (hot-plug watch) at main window teardown.
    void ShutdownLink();

    // ILinkView
    void SetStatusLabel(const std::string& text, std::uint32_t rgb) override;
    void ShowErrorWindow() override;
    void SetUsbStatusPanel(const std::string& text) override;
    Answer AskQuestion(const std::string& caption, const std::string& text) override;
    // IDeviceAddressSource: the console's address field, once it exists.
    std::uint8_t GetDeviceAddress() override;
    // IFileExistsPrompt: the overwrite window, once it exists.
    bool AskReplace(const std::string& fileName) override;
    // IConfigLineWriter: names from the register image's map.
    void WriteRegisterLines(std::ostream& out, std::uint8_t subAddress,
                            const std::vector<std::uint8_t>& bytes) override;
    // IConsoleHost: the main window's image and poll, the link.
    TConfigDataUnit& ConsoleImage() override;
    IRegisterBus& ConsoleBus() override { return session.Link(); }
    void PauseFsPolling() override;
    void ResumeFsPolling() override;
    // IConfigCompareHost: the main window's.
    TConfigDataUnit& RegisterImage() override;
    void RefreshDisplay() override;
    void SetComment(const QString& text) override;
    QString GetAppDirectory() const override;
    int LaunchAndWait(const QString& path) override;
    QString LastLaunchProblem() const override;
    // IRegisterMapHost: the image, address and refresh above, and the link.
    IRegisterBus& RegisterBus() override { return session.Link(); }
    // The chip description the windows decode with (the Register Map and
    // Bus Capture); null when the one found could not be read.
    const TChipDescription* ChipDescription() const override;
    // Reads QXA2740.yaml of the application directory, else takes the one
    // built in; a fault comes back as the comment line's text (file, line
    // and reason), empty when none.
    QString LoadChipDescription();

private:
    void InstallSimulationMenu();
    void InstallCaptureMenu();
    void InstallUsbCheckMenu();
    void InstallExportMenu();
    void ExportCaptured(const std::vector<TCaptureRecord>& shown);

    TChipSession session;
    // Before the windows, so it outlives every window that shows it.
    std::unique_ptr<TChipDescription> chipDescription;   // null: none could be read
    TAppMessageFilter* appMessageFilter = nullptr;
    TUdevMonitor* hotplugMonitor = nullptr;
    TBusCaptureForm* busCaptureForm = nullptr;     // a child of the main window, made on first use
    TRegisterMapForm* registerMapForm = nullptr;   // likewise
    QPointer<TExportForm> exportForm;              // a child of the main window while open

    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TI2CForm> i2cForm;
    std::unique_ptr<TACK_ErrorDialogForm> ackErrorDialogForm;
    std::unique_ptr<TWorkingForm> workingForm;
    std::unique_ptr<TCommandLineForm> commandLineForm;
    std::unique_ptr<TInitForm> initForm;
    std::unique_ptr<TConfigCompareForm> configCompareForm;
    std::unique_ptr<TFileExistsForm> fileExistsForm;
    std::unique_ptr<TChangeHistory> history;   // after start-up: reading the chip is no step
    TChipWatchTimer* chipWatch = nullptr;      // a child of the main window
};
