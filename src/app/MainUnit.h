// The main window: menu, work area with the five function panels, the
// bottom display strip, the top-level buttons, and the owner of the model
// objects.
#pragma once
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/PanelHost.h"

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;
class TConfigDataUnit;
class TDataClocks;
class TDataFlowPanel;
class TDataLog;
class TEQ;
class TFormatPanel;
class TMixers;
class TMixerPanel;
class TTessavo;
class TVolume;
class TBiquadPanel;
class TChipWatchTimer;
class TVolumePanel;

class TMainForm : public QMainWindow, public IPanelHost {
    Q_OBJECT
public:
    explicit TMainForm(TTessavo& app);
    ~TMainForm() override;

    // Model objects (single program-wide instances).
    TConfigDataUnit& ConfigData() const { return *configData; }
    TVolume& Volume() const { return *volume; }
    TDataClocks& DataClocks() const { return *dataClocks; }
    TEQ& Eq() const override { return *eq; }
    TMixers& Mixers() const { return *mixers; }
    TDataLog& DataLog() const { return *dataLog; }
    TConfigDataUnit& Image() override { return *configData; }

    // Start-up and status.
    void UpdateStatusLabel();
    // The adapter's name, "OK" never standing over a link in error, and the
    // count of the image's registers not on the chip; also on a timer.
    void RefreshStatusStrip();
    // The background check whose differences the strip shows (null: none).
    void SetChipWatch(TChipWatchTimer* watch) { chipWatch = watch; }
    // SEND: the registers not on the chip, from the image.
    void SendUnsentClick();
    void ReadAllRegisters();
    void ShowInitialDisplay();
    void RefreshCommonDisplay() override;
    void RefreshDisplay() override;
    // The channel-6 grid shows the image's bytes of the selected biquad
    // (after undo and redo; the display refresh leaves the grid's text alone).
    void RefreshBiquadGrid();
    void SendInitConfigFile();
    void ShowPanel(QWidget* panel);
    void PauseFsPolling();
    void ResumeFsPolling();
    bool IsBusOk() const override;
    QString GetAppDirectory() const override { return appDirectory; }
    IFileExistsPrompt* FilePrompt() const override;
    // Opens a document or starts a program (no shell), minimised until it
    // ends; 1, or -1 when it is missing, fails to start or exits non-zero.
    int LaunchAndWait(const QString& path);
    // Why the last LaunchAndWait failed; empty after a success.
    QString LastLaunchProblem() const { return lastLaunchProblem; }
    void RestoreAppDirectory();

    // Status label and comment line, as the link and every panel write them.
    void SetStatusLabel(const QString& text, unsigned rgb);
    void SetComment(const QString& text) override;
    // DisplayTruth.cpp: a line about the state as it is now, taken away when
    // that state goes (the status turning red, RESET, REINIT, undo, redo).
    void SetPassingComment(const QString& text) override;
    void ForgetPassingComment();
    // Around a console command: controls whose register it changed are
    // marked (a property "stale" and a tooltip) until the next display refresh.
    void NoteImageBeforeConsole();
    void MarkChangedUnderneath();
    void ClearStaleMarks();
    QLabel* StatusLabel() const { return LabelStatusUnits; }
    // The board's POWER lamp; lit unless a simulated chip is switched off.
    void SetPowerLamp(bool on);
    QLabel* CommentLabel() const { return HelpfulCommentsLabel; }

    QMenu* AddMenu(const QString& title);
    // The format panel also holds the sample-rate poll and its switch.
    TFormatPanel& FormatPanel() const { return *formatPanel; }

    // File commands (FileCommands.cpp).
    void ConfigFileLClick();
    void ConfigFileSClick();
    void REINITsuiButtonClick();
    bool SaveTempConfigFile();
    // The comment line names the file and the reason when a save failed.
    void ReportSaveFailure(const std::string& fileName, const std::string& reason);
    void FillEqFileList();
    // The two file dialogs, made on first use and kept, so that each reopens
    // where the user last browsed. Both are Qt's own dialogs.
    QFileDialog& OpenDialog();
    QFileDialog& SaveDialog();

    // Handlers of the frame.
    void RESETsuiButtonClick();
    void ExitsuiButtonClick();
    void exitClick();
    void SelectDataLoggerClick();
    void SelectDeBugGUIClick();
    void NavigationClick(QWidget* panel);
    // Help and Tools menu commands (HelpCommands.cpp).
    void SelectAboutClick();
    void Au();   // Help > Users Guide
    void ConfigCompareClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWorkArea(QWidget* central);
    void BuildFunctionPanels();
    void BuildBottomArea(QWidget* central);
    void BuildMenu();
    void ShowStripButtons(bool unsent, bool differ);
    std::vector<QWidget*> ControlsOf(int subAddress) const;
    void ShowRateStaleness();
    void CreateModel();
    void DestroyModel();

    TTessavo& app;
    QString appDirectory;

    TConfigDataUnit* configData = nullptr;   // the session's image, made with the model
    std::unique_ptr<TVolume> volume;
    std::unique_ptr<TDataClocks> dataClocks;
    std::unique_ptr<TEQ> eq;
    std::unique_ptr<TMixers> mixers;
    std::unique_ptr<TDataLog> dataLog;

    QFrame* MainTVPanel = nullptr;
    QWidget* PanelVolume = nullptr;
    QWidget* PanelBiquad = nullptr;
    QWidget* PanelBassManagement = nullptr;
    QWidget* PanelMixer = nullptr;
    QWidget* PanelClockControl = nullptr;
    QWidget* InitialsuiImagePanel = nullptr;
    TVolumePanel* volumePanel = nullptr;
    TMixerPanel* mixerPanel = nullptr;
    TDataFlowPanel* dataFlowPanel = nullptr;
    TFormatPanel* formatPanel = nullptr;
    TBiquadPanel* biquadPanel = nullptr;
    QFrame* volumeDisplay = nullptr;   // PanelVolumeDisplay
    bool refreshing = false;

    QLabel* LabelFormatType = nullptr;
    QLabel* LabelFormatBits = nullptr;
    QLabel* LabelFsUnits = nullptr;
    QLabel* AutoDetectStatusLabel = nullptr;
    QLabel* LabelMclkUnits = nullptr;
    QLabel* LabelStatusUnits = nullptr;
    QLabel* HelpfulCommentsLabel = nullptr;
    QLabel* LabelAdapterUnits = nullptr;
    QLabel* LabelUnsentUnits = nullptr;
    QPushButton* SendUnsentButton = nullptr;
    QTimer* StatusStripTimer = nullptr;
    QLabel* LabelDifferUnits = nullptr;
    QPushButton* RestoreChipButton = nullptr;
    QPushButton* TakeChipButton = nullptr;
    TChipWatchTimer* chipWatch = nullptr;
    QPointer<QWidget> focusBeforeStrip;
    QString passingComment;
    QString lastLaunchProblem;
    int consoleDepth = 0;
    std::vector<std::vector<std::uint8_t>> imageBeforeConsole;   // per sub-address, while a command runs
    std::vector<QPointer<QWidget>> staleControls;
    QHash<QWidget*, QString>
        staleToolTips;   // the tooltips the marks replaced   // where focus goes back when the strip's buttons go
    QLabel* PowerLamp = nullptr;
    QPushButton* ToggleFsHiddenButton = nullptr;

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    // The last text REINIT saved, sent back when its file could not be written.
    std::string tempConfigText;
    // The board state could not be written at a close: the next close ends anyway.
    bool stateWriteRefused = false;
};
