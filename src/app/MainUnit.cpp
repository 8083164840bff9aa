#include "app/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QSvgWidget>
#include <QTimer>
#include <algorithm>
#include <array>

#include "app/ChangeHistory.h"
#include "app/ChipWatchTimer.h"
#include "app/Tessavo.h"
#include "console/forms/CommandLine.h"
#include "controls/DataClocksUnit.h"
#include "controls/EQUnit.h"
#include "controls/MixersUnit.h"
#include "controls/VolumeUnit.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/DataFlowPanel.h"
#include "controls/forms/FormatPanel.h"
#include "controls/forms/MixerPanel.h"
#include "controls/forms/PanelKit.h"
#include "controls/forms/VolumePanel.h"
#include "core/Lifecycle.h"
#include "core/forms/BusyOperation.h"
#include "link/Datalog.h"
#include "link/I2cunit.h"
#include "link/sim/StatefulBoard.h"
#include "model/ConfigDataUnit.h"

namespace {

// With its title bar the window fits a 1366 x 768 laptop screen with a panel.
constexpr int kWidth = 1024;
constexpr int kHeight = 632;
const QRect kPanelArea(12, 24, 984, 384);   // inside MainTVPanel
const char* const kInitFile = "QXA2740Init.cfg";

QString Rgb(unsigned rgb) { return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')); }
// How soon the status strip notices a change no handler reports (a suppressed
// write, a device change).
constexpr int kStatusStripMs = 250;

using kit::MakeButton;
using kit::MakeLabel;
using kit::MakePicture;
using kit::Named;

}   // namespace

TMainForm::TMainForm(TTessavo& application) : QMainWindow(nullptr), app(application) {
    lifecycle::Note("create MainForm");
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Veltrix Inc.") + QString(194, QLatin1Char(' ')) + QStringLiteral("QXA2740"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setStyleSheet(kit::StyleSheet());

    // 1. The window and its controls.
    auto* central = Named(new QWidget(this), "MainClientArea");
    setCentralWidget(central);
    BuildBottomArea(central);
    BuildWorkArea(central);
    BuildMenu();
    // Most controls sit on the hidden function panels: each is polished
    // against the style sheet when it is first chosen, not when the window shows.
    for (QWidget* panel : {PanelVolume, PanelBiquad, PanelBassManagement, PanelMixer, PanelClockControl})
        kit::PolishWhenFirstShown(panel);

    // The file dialogs are made on first use (FileCommands.cpp): they cost
    // about as much start-up time as the whole rest of the window.

    // 3. The application directory: where the data files are looked for.
    appDirectory = QDir::currentPath();
    RestoreAppDirectory();

    // 4, 5.
    // Automatic Fs detection starts off in the format panel; the function
    // panels were made navy as they were built.

    // 6. The model objects, then the log handed to the link.
    CreateModel();
    app.Link().SetDataLog(dataLog.get());
    configData->SetBus(&app.Link());
    configData->SetDeviceAddressSource(&app);
    configData->SetFileExistsPrompt(&app);

    // 7, 8. The register map, from the application directory.
    const bool mapRead = !app.Session().LoadMap(TChipSession::FindMap(std::nullopt, {}), false);
    if (mapRead)
        ShowInitialDisplay();
    else
        SetComment(QStringLiteral("ERROR: Reading File 'QXA2740.addr'"));
    // What the bits mean, beside the map; a fault in it is said unless the
    // map's own is, and the program runs on with bytes only.
    if (const QString fault = app.LoadChipDescription(); !fault.isEmpty() && mapRead) SetComment(fault);

    setFixedSize(kWidth, kHeight + menuBar()->sizeHint().height());
}

TMainForm::~TMainForm() {
    // The link's transport goes before the model objects, as the adapter
    // layer is shut down before they are.
    app.ShutdownLink();
    DestroyModel();
    lifecycle::Note("destroy MainForm");
}

namespace {
template <typename T>
void Create(std::unique_ptr<T>& object, const char* name) {
    object = std::make_unique<T>();
    lifecycle::Note(std::string("create ") + name);
}
template <typename T>
void Destroy(std::unique_ptr<T>& object, const char* name) {
    object.reset();
    lifecycle::Note(std::string("destroy ") + name);
}
}   // namespace

void TMainForm::CreateModel() {
    app.Session().NewImage();
    configData = &app.Session().Image();
    lifecycle::Note("create TConfigDataUnit");
    Create(volume, "TVolume");
    Create(dataClocks, "TDataClocks");
    Create(eq, "TEQ");
    Create(mixers, "TMixers");
    Create(dataLog, "TDataLog");
}

void TMainForm::DestroyModel() {
    // Creation order, not reverse: the log goes last and closes its file.
    app.Link().SetDataLog(nullptr);
    configData = nullptr;
    app.Session().DropImage();
    lifecycle::Note("destroy TConfigDataUnit");
    Destroy(volume, "TVolume");
    Destroy(dataClocks, "TDataClocks");
    Destroy(eq, "TEQ");
    Destroy(mixers, "TMixers");
    Destroy(dataLog, "TDataLog");
}

// ---------------------------------------------------------------- layout

void TMainForm::BuildWorkArea(QWidget* central) {
    MainTVPanel = Named(new QFrame(central), "MainTVPanel");
    MainTVPanel->setGeometry(8, 6, kWidth - 16, 450);
    MakePicture(MainTVPanel, "Image3", ":/pictures/workarea.svg", QRect(2, 2, kWidth - 20, 446));
    MakeLabel(MainTVPanel, "Label13", QStringLiteral("USB Control"), QRect(14, 3, 200, 20), "caption");

    BuildFunctionPanels();

    InitialsuiImagePanel = MakePicture(MainTVPanel, "InitialsuiImagePanel", ":/pictures/startup.svg", kPanelArea);

    // Navigation row, left to right.
    struct Nav {
        const char* name;
        const char* caption;
        QWidget* panel;
    };
    const std::array<Nav, 5> row = {{
        {"MixersuiButton", "MUXES", PanelMixer},
        {"DataClockControlsuiButton", "FORMAT", PanelClockControl},
        {"VolumesuiButton", "VOLUME", PanelVolume},
        {"EQsuiButton", "CH 6 PROCESSING", PanelBiquad},
        {"BassMansuiButton", "DATA FLOW", PanelBassManagement},
    }};
    const int w = 172, gap = 18, x0 = (kWidth - 16 - (5 * w + 4 * gap)) / 2;
    for (std::size_t i = 0; i < row.size(); ++i) {
        QPushButton* b = MakeButton(MainTVPanel, row[i].name, QString::fromLatin1(row[i].caption),
                                    QRect(x0 + int(i) * (w + gap), 412, w, 32));
        QWidget* panel = row[i].panel;
        rules::OnClick(b, this, [this, panel] { NavigationClick(panel); });
    }
}

void TMainForm::BuildFunctionPanels() {
    // Each function panel is built and handled in controls/forms; this
    // window only places them and runs their refresh steps.
    volumePanel = new TVolumePanel(*this, MainTVPanel, kPanelArea, volumeDisplay);
    PanelVolume = volumePanel->Panel();
    biquadPanel = new TBiquadPanel(*this, MainTVPanel, kPanelArea, [this] { NavigationClick(PanelVolume); });
    PanelBiquad = biquadPanel->Panel();
    mixerPanel = new TMixerPanel(*this, MainTVPanel, kPanelArea);
    PanelMixer = mixerPanel->Panel();
    formatPanel = new TFormatPanel(
        *this, MainTVPanel, kPanelArea,
        {LabelFormatType, LabelFormatBits, LabelFsUnits, LabelMclkUnits, AutoDetectStatusLabel, ToggleFsHiddenButton});
    PanelClockControl = formatPanel->Panel();

    // The diagram buttons lead to panels this window owns; looked up when clicked.
    dataFlowPanel = new TDataFlowPanel(*this, MainTVPanel, kPanelArea, PanelBiquad, [this](TDiagramTarget t) {
        switch (t) {
            case TDiagramTarget::Format: NavigationClick(PanelClockControl); break;
            case TDiagramTarget::Multiplexers: NavigationClick(PanelMixer); break;
            case TDiagramTarget::Volume: NavigationClick(PanelVolume); break;
            case TDiagramTarget::Channel6: NavigationClick(PanelBiquad); break;
        }
    });
    PanelBassManagement = dataFlowPanel->Panel();
}

void TMainForm::BuildBottomArea(QWidget* central) {
    MakePicture(central, "DVDReceiverImage", ":/pictures/receiver.svg", QRect(0, 462, kWidth, kHeight - 462));

    auto* strip = Named(new QFrame(central), "PanelDVDDisplay");
    strip->setGeometry(24, 472, 640, 118);
    struct Column {
        const char* heading;
        const char* headingText;
        int x;
    };
    const std::array<Column, 5> columns = {{
        {"LabelFormat", "FORMAT", 14},
        {"LabelFs", "Fs (KHz)", 150},
        {"AutoDetectLabel", "Fs DETECT", 266},
        {"LabelMCLK", "Mclk (MHz)", 380},
        {"LabelStatus", "STATUS", 520},
    }};
    for (const Column& c : columns)
        MakeLabel(strip, c.heading, QString::fromLatin1(c.headingText), QRect(c.x, 10, 120, 18), "heading");
    LabelFormatType = MakeLabel(strip, "LabelFormatType", QStringLiteral("I2S"), QRect(14, 34, 56, 26), "value");
    LabelFormatBits = MakeLabel(strip, "LabelFormatBits", QStringLiteral("16"), QRect(72, 34, 60, 26), "value");
    LabelFsUnits = MakeLabel(strip, "LabelFsUnits", QStringLiteral("48"), QRect(150, 34, 110, 26), "value");
    AutoDetectStatusLabel = MakeLabel(strip, "AutoDetectStatusLabel", QStringLiteral("OFF"), QRect(266, 34, 100, 26),
                                      "value");
    LabelMclkUnits = MakeLabel(strip, "LabelMclkUnits", QStringLiteral("256 * fs"), QRect(380, 34, 130, 26), "value");
    LabelStatusUnits = MakeLabel(strip, "LabelStatusUnits", QStringLiteral("OK"), QRect(520, 34, 112, 26), "value");
    HelpfulCommentsLabel = MakeLabel(strip, "HelpfulCommentsLabel", QStringLiteral("Initialized OK"),
                                     QRect(14, 80, 612, 24), "comment");
    // The adapter in use, and the image's registers that did not reach the
    // chip with the one action that sends them.
    LabelAdapterUnits = MakeLabel(strip, "LabelAdapterUnits", QString(), QRect(14, 62, 360, 18), "adapter");
    LabelUnsentUnits = MakeLabel(strip, "LabelUnsentUnits", QString(), QRect(380, 62, 170, 18), "unsent");
    SendUnsentButton = MakeButton(strip, "SendUnsentButton", QStringLiteral("SEND"), QRect(556, 60, 70, 22), "small");
    SendUnsentButton->setToolTip(
        QStringLiteral("Send the registers the chip missed, as the register image holds them."));
    rules::OnClick(SendUnsentButton, this,
                   [this] { busy::Run(this, QStringLiteral("SEND"), [this] { SendUnsentClick(); }); });
    LabelUnsentUnits->hide();
    SendUnsentButton->hide();
    // The background check's finding, in the same place: registers the chip
    // holds otherwise than the image (it forgot them, or something else wrote
    // them), with the two ways of settling it.
    LabelDifferUnits = MakeLabel(strip, "LabelDifferUnits", QString(), QRect(250, 62, 226, 18), "unsent");
    LabelDifferUnits->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RestoreChipButton = MakeButton(strip, "RestoreChipButton", QStringLiteral("RESTORE"), QRect(480, 60, 70, 22),
                                   "small");
    RestoreChipButton->setToolTip(
        QStringLiteral("Write the register image back into the chip, as REINIT restores it."));
    rules::OnClick(RestoreChipButton, this, [this] {
        if (chipWatch) chipWatch->WriteImageBackClick();
    });
    TakeChipButton = MakeButton(strip, "TakeChipButton", QStringLiteral("TAKE CHIP"), QRect(556, 60, 70, 22), "small");
    TakeChipButton->setToolTip(
        QStringLiteral("Take the chip's values into the register image (Edit > Undo puts them back)."));
    rules::OnClick(TakeChipButton, this, [this] {
        if (chipWatch) chipWatch->TakeChipClick();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{LabelDifferUnits, RestoreChipButton, TakeChipButton}) w->hide();
    StatusStripTimer = new QTimer(this);
    StatusStripTimer->setObjectName(QStringLiteral("StatusStripTimer"));
    StatusStripTimer->setInterval(kStatusStripMs);
    connect(StatusStripTimer, &QTimer::timeout, this, [this] { rules::Guarded([this] { RefreshStatusStrip(); }); });
    StatusStripTimer->start();

    volumeDisplay = Named(new QFrame(central), "PanelVolumeDisplay");
    volumeDisplay->setGeometry(684, 472, 316, 72);
    MakeLabel(volumeDisplay, "MasterVolumeLabel", QStringLiteral("MASTER"), QRect(14, 10, 80, 18), "heading");
    MakeLabel(volumeDisplay, "VolumeLabel", QStringLiteral("VOLUME"), QRect(14, 32, 80, 18), "heading");

    QPushButton* reset = MakeButton(central, "RESETsuiButton", QStringLiteral("RESET"), QRect(684, 556, 96, 32), "top");
    reset->setToolTip(QStringLiteral("RESET without loading parameters."));
    rules::OnClick(reset, this,
                   [this] { busy::Run(this, QStringLiteral("RESET"), [this] { RESETsuiButtonClick(); }); });
    QPushButton* reinit = MakeButton(central, "REINITsuiButton", QStringLiteral("REINIT"), QRect(794, 556, 96, 32),
                                     "top");
    reinit->setToolTip(QStringLiteral("RESET and RESTORE Current Condition."));
    rules::OnClick(reinit, this,
                   [this] { busy::Run(this, QStringLiteral("REINIT"), [this] { REINITsuiButtonClick(); }); });
    QPushButton* exitButton = MakeButton(central, "ExitsuiButton", QStringLiteral("EXIT"), QRect(904, 556, 96, 32),
                                         "top");
    rules::OnClick(exitButton, this, [this] { ExitsuiButtonClick(); });
    PowerLamp = MakeLabel(central, "PowerLamp", QString(), QRect(676, 606, 9, 9), "lamp");
    SetPowerLamp(true);
    // Alt+T belongs to the Tools menu: the button keeps its caption, not the mnemonic.
    ToggleFsHiddenButton = MakeButton(central, "ToggleFsHiddenButton", QStringLiteral("&Toggle Fs"),
                                      QRect(24, 602, 72, 20), "small");
    ToggleFsHiddenButton->setShortcut(QKeySequence());
}

void TMainForm::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("suiMainMenu1"));
    auto action = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {}) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) a->setShortcut(keys);
        addAction(a);   // shortcuts work while the menu is closed
        return a;
    };
    QMenu* file = Named(bar->addMenu(QStringLiteral("&File")), "File1");
    QMenu* load = Named(file->addMenu(QStringLiteral("&Load")), "Load");
    rules::OnTriggered(action(load, "ConfigFileL", QStringLiteral("&Config File")), this,
                       [this] { ConfigFileLClick(); });
    QMenu* save = Named(file->addMenu(QStringLiteral("&Save As")), "Save");
    rules::OnTriggered(action(save, "ConfigFileS", QStringLiteral("Config File")), this,
                       [this] { ConfigFileSClick(); });
    // Ctrl+Alt+L and Ctrl+Alt+S belong to the submenu headings: they open them.
    // Registered once, as a window shortcut: a second registration on the
    // heading's action would make the key ambiguous and do nothing.
    for (auto [menu, keys] : {std::pair{load, QKeySequence(QStringLiteral("Ctrl+Alt+L"))},
                              std::pair{save, QKeySequence(QStringLiteral("Ctrl+Alt+S"))}}) {
        auto* sc = new QShortcut(keys, this);
        sc->setObjectName(menu->objectName() + QStringLiteral("Shortcut"));
        QMenu* m = menu;
        connect(sc, &QShortcut::activated, this, [this, m] {
            m->popup(mapToGlobal(QPoint(8, 8)));
            m->setActiveAction(m->actions().value(0));   // Return takes the first item
        });
    }
    QAction* exitAction = action(file, "exit", QStringLiteral("e&Xit"), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
    rules::OnTriggered(exitAction, this, [this] { exitClick(); });

    QMenu* tools = Named(bar->addMenu(QStringLiteral("&Tools")), "Tool1");
    QAction* log = action(tools, "SelectDataLogger", QStringLiteral("Data Log"));
    rules::OnTriggered(log, this, [this] { SelectDataLoggerClick(); });
    QAction* console = action(tools, "SelectDeBugGUI", QStringLiteral("&Register Read/Write"),
                              QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    rules::OnTriggered(console, this, [this] { SelectDeBugGUIClick(); });
    QAction* autoFs = action(tools, "AutomaticFsDetection", QStringLiteral("Automatic Fs Detection (On/Off)"));
    rules::OnTriggered(autoFs, this, [this] { formatPanel->AutomaticFsDetectionClick(); });
    QAction* compare = action(tools, "ConfigCompare", QStringLiteral("Configuration Compare"));
    rules::OnTriggered(compare, this, [this] { ConfigCompareClick(); });
    rules::OnTriggered(action(tools, "SelectRegisterMap", QStringLiteral("Register &Map")), this,
                       [this] { app.ShowRegisterMap(); });
    QAction* designer = action(tools, "SelectBiquadDesigner", QStringLiteral("BiQuad &Designer..."));
    rules::OnTriggered(designer, this, [this] { biquadPanel->EQDesignsuiButtonClick(); });

    QMenu* help = Named(bar->addMenu(QStringLiteral("&Help")), "Help1");
    QAction* about = action(help, "SelectAbout", QStringLiteral("A&bout"), QKeySequence(QStringLiteral("Ctrl+Alt+B")));
    rules::OnTriggered(about, this, [this] { SelectAboutClick(); });
    QAction* guide = action(help, "SelectUsersGuide", QStringLiteral("&Users Guide"),
                            QKeySequence(QStringLiteral("Ctrl+Alt+U")));
    rules::OnTriggered(guide, this, [this] { Au(); });
}

QMenu* TMainForm::AddMenu(const QString& title) { return menuBar()->addMenu(title); }

// ---------------------------------------------------------------- status

void TMainForm::SetStatusLabel(const QString& text, unsigned rgb) {
    // A line about how things stood does not outlive a new error.
    if (rgb == 0xFF0000 && LabelStatusUnits->text() == QLatin1String("OK")) ForgetPassingComment();
    LabelStatusUnits->setText(text);
    LabelStatusUnits->setStyleSheet(QStringLiteral("color: %1;").arg(Rgb(rgb)));
}

void TMainForm::SetComment(const QString& text) { HelpfulCommentsLabel->setText(text); }

void TMainForm::SetPowerLamp(bool on) {
    PowerLamp->setProperty("lit", on);
    PowerLamp->setToolTip(on ? QStringLiteral("Chip powered") : QStringLiteral("Chip switched off"));
    PowerLamp->style()->unpolish(PowerLamp);   // re-read the style sheet's [lit] rules
    PowerLamp->style()->polish(PowerLamp);
}

void TMainForm::UpdateStatusLabel() {
    const TI2CLink& link = app.Link();
    if (!link.IsUsbConnected())
        SetStatusLabel(QStringLiteral("USB Error"), 0xFF0000);
    else if (!link.IsBusOk())
        SetStatusLabel(QStringLiteral("I2C Error"), 0xFF0000);
    else
        SetStatusLabel(QStringLiteral("OK"), 0x00FF00);
    RefreshStatusStrip();
}

void TMainForm::RefreshStatusStrip() {
    if (!configData || !LabelAdapterUnits) return;   // not yet built, or torn down
    const TI2CLink& link = app.Link();
    // A device change that took the adapter away, or a transfer another
    // window made, may have left "OK" standing over a link in error.
    if (LabelStatusUnits->text() == QLatin1String("OK") && !(link.IsUsbConnected() && link.IsBusOk()))
        UpdateStatusLabel();
    const ITransport* transport = link.Transport();
    LabelAdapterUnits->setText(transport ? QString::fromStdString(transport->Name()) : QStringLiteral("No adapter"));
    const std::size_t unsent = configData->UnsentRegisters().size();
    LabelUnsentUnits->setText(unsent == 1 ? QStringLiteral("1 register not on chip")
                                          : QStringLiteral("%1 registers not on chip").arg(unsent));
    // Registers not on the chip are said first: SEND settles them.
    const int differ = unsent == 0 && chipWatch ? chipWatch->DifferenceCount() : 0;
    LabelDifferUnits->setText(differ == 1 ? QStringLiteral("1 register differs from the chip")
                                          : QStringLiteral("%1 registers differ from the chip").arg(differ));
    ShowStripButtons(unsent > 0, differ > 0);
    // The adapter's name gives way to the finding's longer line.
    LabelAdapterUnits->setVisible(differ == 0);
    ShowRateStaleness();
}

// A button that goes away with focus hands it back to where it was before
// the strip's buttons came, never to the next in the tab order: that is
// RESET, and the next Enter would reset the chip.
void TMainForm::ShowStripButtons(bool unsent, bool differ) {
    const std::array<std::pair<QWidget*, bool>, 5> shown = {{{LabelUnsentUnits, unsent},
                                                             {SendUnsentButton, unsent},
                                                             {LabelDifferUnits, differ},
                                                             {RestoreChipButton, differ},
                                                             {TakeChipButton, differ}}};
    QWidget* focus = QApplication::focusWidget();
    const bool focusInStrip = std::any_of(shown.begin(), shown.end(),
                                          [focus](const auto& w) { return focus && w.first == focus; });
    const bool anyShown = std::any_of(shown.begin(), shown.end(), [](const auto& w) { return !w.first->isHidden(); });
    if (!anyShown && (unsent || differ) && !focusInStrip) focusBeforeStrip = focus;
    for (const auto& [widget, show] : shown) {
        if (!show && widget == focus) {
            if (focusBeforeStrip && focusBeforeStrip->isVisible() && focusBeforeStrip->isEnabled())
                focusBeforeStrip->setFocus(Qt::OtherFocusReason);
            else
                centralWidget()->setFocus(Qt::OtherFocusReason);
        }
        widget->setVisible(show);
    }
}

// The Register Map's Write Differences for the registers the chip missed. A
// link left in error by the failure is asked about the adapter again first,
// so a chip that is back takes the writes.
void TMainForm::SendUnsentClick() {
    TI2CLink& link = app.Link();
    if (!link.IsBusOk()) link.CheckConnection();
    configData->SendUnsentRegisters();
    const std::size_t left = configData->UnsentRegisters().size();
    SetPassingComment(
        left == 0 ? QStringLiteral("Sent: the registers the chip missed are on it now")
                  : QStringLiteral("%1 registers still not on chip: check the board and press SEND again").arg(left));
    UpdateStatusLabel();
}

void TMainForm::ShowInitialDisplay() {
    formatPanel->ShowInitialFormat();
    SetStatusLabel(QStringLiteral("OK"), 0x00FF00);
    volumePanel->ShowInitialVolume();
}

void TMainForm::ReadAllRegisters() {
    configData->ReadRegisterRange(0x00, 0xFF);
    SetStatusLabel(QStringLiteral("OK"), 0x00FF00);
    if (!app.Link().IsBusOk()) SendInitConfigFile();
    UpdateStatusLabel();
}

void TMainForm::SendInitConfigFile() {
    configData->SendConfigFile(kInitFile);
    RefreshDisplay();
}

void TMainForm::RefreshCommonDisplay() {
    formatPanel->RefreshSampleRate();
    for (int channel = 1; channel <= 6; ++channel) volumePanel->ChannelStrip(channel)->setVisible(true);
}

// Every control of the function panels from the register image, in a fixed
// order: a control that moves may run its handler and send its register, so
// the order decides the order of the writes.
void TMainForm::RefreshDisplay() {
    // The change handlers the refresh runs never refresh; a handler that
    // does (a mute button, the display up-down) runs it on its own.
    if (refreshing) return;
    refreshing = true;
    const auto done = qScopeGuard([this] { refreshing = false; });
    ClearStaleMarks();

    volumePanel->RefreshTrackBars();
    volumePanel->RefreshMuteChecks();
    // Sample rate, master clock and serial format.
    formatPanel->RefreshSampleRate();
    formatPanel->RefreshMclkRatio();
    formatPanel->RefreshSerialFormat();
    // Routing bits of 0x21 and 0x03, then the input and output multiplexers.
    dataFlowPanel->RefreshRoutingBits();
    mixerPanel->RefreshMultiplexers();
    // Gain compensation area (and the EQ file list on the first refresh).
    biquadPanel->RefreshGainArea();
    UpdateStatusLabel();
}

void TMainForm::RefreshBiquadGrid() { biquadPanel->FollowImage(); }

void TMainForm::ShowPanel(QWidget* panel) {
    for (QWidget* p :
         {PanelVolume, PanelBiquad, PanelBassManagement, PanelMixer, PanelClockControl, InitialsuiImagePanel})
        p->hide();
    panel->show();
    panel->raise();
    RefreshCommonDisplay();
    RefreshDisplay();
}

void TMainForm::NavigationClick(QWidget* panel) { ShowPanel(panel); }

void TMainForm::RestoreAppDirectory() { QDir::setCurrent(appDirectory); }

void TMainForm::PauseFsPolling() { formatPanel->PauseFsPolling(); }

void TMainForm::ResumeFsPolling() {
    RestoreAppDirectory();
    formatPanel->ResumeFsPolling();
}

bool TMainForm::IsBusOk() const { return app.Link().IsBusOk(); }

// ---------------------------------------------------------------- handlers

void TMainForm::RESETsuiButtonClick() {
    // One step of the history: its undo brings back the image of before
    // the reset, and what it held that the chip did not.
    app.History().RecordWholeImage();
    RestoreAppDirectory();
    app.Link().ResetLink();
    ForgetPassingComment();
    configData->ForgetChipBytes();
    ReadAllRegisters();
    RefreshDisplay();
    RefreshBiquadGrid();
    FillEqFileList();
    UpdateStatusLabel();
}

// The EQ file list belongs to the channel-6 panel.
void TMainForm::FillEqFileList() { biquadPanel->FillEqFileList(); }

void TMainForm::ExitsuiButtonClick() {
    dataLog->CloseLog();
    close();
}

void TMainForm::exitClick() { close(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    // A board state that cannot be written back is said here, and the window
    // stays open once so the user reads why (and can make room); closing
    // again ends the program without it.
    if (auto* board = dynamic_cast<TStatefulBoard*>(app.Board()); board && !stateWriteRefused) {
        std::string why;
        if (!board->SaveState(why)) {
            ReportSaveFailure(board->StateFile(), why);
            stateWriteRefused = true;
            event->ignore();
            return;
        }
    }
    // Closing the main window ends the program even while another window
    // (the communication error window, say) is still open.
    QMainWindow::closeEvent(event);
    QCoreApplication::quit();
}

// The console keeps its fields while hidden; showing it changes none of them.
void TMainForm::SelectDeBugGUIClick() {
    TCommandLineForm* console = app.CommandLineForm();
    console->show();
    console->raise();
    console->activateWindow();
}

void TMainForm::SelectDataLoggerClick() {
    dataLog->ToggleLogging([this](const std::string& text) { SetComment(QString::fromStdString(text)); });
}
