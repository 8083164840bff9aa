// The main window: menu, work area with the five function panels, the
// bottom display strip, the top-level buttons, and the owner of the model
// objects.
#pragma once
#include <QMainWindow>
#include <array>
#include <memory>
#include <string>

class QAction;
class QButtonGroup;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;
class QWidget;
class TConfigDataUnit;
class TDataClocks;
class TDataLog;
class TEQ;
class TMixers;
class TTessavo;
class TUpDown;
class TVolume;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(TTessavo& app);
    ~TMainForm() override;

    // Model objects (single program-wide instances).
    TConfigDataUnit& ConfigData() const { return *configData; }
    TVolume& Volume() const { return *volume; }
    TDataClocks& DataClocks() const { return *dataClocks; }
    TEQ& Eq() const { return *eq; }
    TMixers& Mixers() const { return *mixers; }
    TDataLog& DataLog() const { return *dataLog; }

    // Start-up and status.
    void UpdateStatusLabel();
    void ReadAllRegisters();
    void ShowInitialDisplay();
    void RefreshCommonDisplay();
    void RefreshDisplay();
    void SendInitConfigFile();
    void ShowPanel(QWidget* panel);
    void PauseFsPolling();
    void ResumeFsPolling();
    QString GetAppDirectory() const { return appDirectory; }
    // Opens a document or starts a program (no shell), minimised until it
    // ends; 1, or -1 when it is missing, fails to start or exits non-zero.
    int LaunchAndWait(const QString& path);
    void RestoreAppDirectory();

    // Status label and comment line, as the link and every panel write them.
    void SetStatusLabel(const QString& text, unsigned rgb);
    void SetComment(const QString& text);
    QLabel* StatusLabel() const { return LabelStatusUnits; }
    QLabel* CommentLabel() const { return HelpfulCommentsLabel; }

    QMenu* AddMenu(const QString& title);

    // Handlers of the frame.
    void RESETsuiButtonClick();
    void ExitsuiButtonClick();
    void exitClick();
    void SelectDataLoggerClick();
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
    void BuildDataFlowPanel();
    void BuildBottomArea(QWidget* central);
    void BuildMenu();
    void CreateModel();
    void DestroyModel();

    TTessavo& app;
    QString appDirectory;
    bool automaticFsDetection = false;

    std::unique_ptr<TConfigDataUnit> configData;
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
    std::array<QWidget*, 6> channelStrips{};   // VolCh1Panel .. VolCh6Panel
    QGroupBox* SerialFormatRadioGroup = nullptr;
    QButtonGroup* serialFormatButtons = nullptr;

    QLabel* LabelFormatType = nullptr;
    QLabel* LabelFormatBits = nullptr;
    QLabel* LabelFsUnits = nullptr;
    QLabel* AutoDetectStatusLabel = nullptr;
    QLabel* LabelMclkUnits = nullptr;
    QLabel* LabelStatusUnits = nullptr;
    QLabel* HelpfulCommentsLabel = nullptr;
    QLabel* LabelVolumeUnits = nullptr;
    TUpDown* MainMasterUpDown = nullptr;

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QTimer* FsPollTimer = nullptr;
};
