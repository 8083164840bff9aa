#include "app/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSvgWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

#include "app/Lifecycle.h"
#include "app/Tessavo.h"
#include "controls/DataClocksUnit.h"
#include "controls/EQUnit.h"
#include "controls/MixersUnit.h"
#include "controls/VolumeUnit.h"
#include "controls/forms/UpDown.h"
#include "link/Datalog.h"
#include "link/I2cunit.h"
#include "model/ConfigDataUnit.h"

// The pictures live in the static UI library, whose resources must be
// registered by hand.
static void InitPictures() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 740;
const char* const kMapFile = "QXA2740.addr";
const char* const kInitFile = "QXA2740Init.cfg";

QString Rgb(unsigned rgb) { return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')); }

template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  const char* cssClass) {
    auto* l = Named(new QLabel(text, parent), name);
    l->setGeometry(geometry);
    l->setProperty("class", cssClass);
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        const char* cssClass = "nav") {
    auto* b = Named(new QPushButton(caption, parent), name);
    b->setGeometry(geometry);
    b->setProperty("class", cssClass);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QSvgWidget* MakePicture(QWidget* parent, const char* name, const char* resource, QRect geometry) {
    auto* p = Named(new QSvgWidget(QString::fromLatin1(resource), parent), name);
    p->setGeometry(geometry);
    return p;
}

const char* const kStyle = R"(
QMainWindow { background: #1b1e24; }
QFrame#MainTVPanel { background: #000080; border: 2px solid #3a4a8a; }
QLabel[class="heading"] { color: #ffb347; font: bold 9pt "DejaVu Sans"; }
QLabel[class="value"] { color: #6fe3ff; font: bold 13pt "DejaVu Sans Mono"; }
QLabel[class="comment"] { color: #d8d8d8; font: 9pt "DejaVu Sans Mono"; }
QLabel[class="panelTitle"] { color: #ffffff; font: bold 14pt "DejaVu Sans"; }
QLabel[class="caption"] { color: #c8d4ff; font: bold 9pt "DejaVu Sans"; }
QLabel[class="volume"] { color: #7dff7d; font: bold 22pt "DejaVu Sans Mono"; }
QFrame#PanelDVDDisplay { background: #000000; border: 2px solid #444; border-radius: 4px; }
QFrame#PanelVolumeDisplay { background: #000000; border: 2px solid #444; border-radius: 4px; }
QPushButton[class="nav"] {
  color: #ffffff; font: bold 9pt "DejaVu Sans";
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a5a9a, stop:1 #1c2660);
  border: 1px solid #9aa8e0; border-radius: 4px; padding: 2px 6px; }
QPushButton[class="nav"]:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6a7aca, stop:1 #2c3680); }
QPushButton[class="nav"]:pressed { background: #10184a; }
QPushButton[class="diagram"] {
  color: #000000; font: bold 8pt "DejaVu Sans"; background: #ffd75e;
  border: 1px solid #7a5a00; border-radius: 3px; }
QPushButton[class="diagram"]:hover { background: #ffe58f; }
QPushButton[class="top"] {
  color: #ffffff; font: bold 10pt "DejaVu Sans";
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6b6f78, stop:1 #2d3036);
  border: 1px solid #aab0bb; border-radius: 5px; }
QPushButton[class="top"]:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8b8f98, stop:1 #3d4046); }
QPushButton[class="small"] { color: #bbbbbb; font: 7pt "DejaVu Sans"; background: #2a2d33; border: 1px solid #555; }
QGroupBox#SerialFormatRadioGroup { color: #ffffff; font: bold 10pt "DejaVu Sans"; border: 1px solid #8090d0;
  border-radius: 4px; margin-top: 14px; padding: 10px; }
QGroupBox#SerialFormatRadioGroup::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QGroupBox#SerialFormatRadioGroup QRadioButton { color: #ffffff; font: 10pt "DejaVu Sans"; }
QRadioButton::indicator, QCheckBox::indicator { width: 12px; height: 12px; border: 2px solid #c8d4ff; background: #000040; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
  stop:0 #ffd75e, stop:0.5 #ffd75e, stop:0.62 #000040); }
QCheckBox::indicator:checked { background: #ffd75e; }
QFrame[class="strip"] { background: rgba(0, 0, 40, 160); border: 1px solid #5060a0; border-radius: 4px; }
)";

}  // namespace

TMainForm::TMainForm(TTessavo& application) : QMainWindow(nullptr), app(application) {
    lifecycle::Note("create MainForm");
    InitPictures();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Veltrix Inc.") + QString(194, QLatin1Char(' ')) + QStringLiteral("QXA2740"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setStyleSheet(QString::fromLatin1(kStyle));

    // 1. The window and its controls.
    auto* central = Named(new QWidget(this), "MainClientArea");
    setCentralWidget(central);
    BuildWorkArea(central);
    BuildBottomArea(central);
    BuildMenu();

    // 2. File dialogs without a directory of their own open in the current one.
    OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
    SaveDialog1 = Named(new QFileDialog(this), "SaveDialog1");
    OpenDialog1->setDirectory(QDir::currentPath());
    SaveDialog1->setDirectory(QDir::currentPath());
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    FsPollTimer = Named(new QTimer(this), "FsPollTimer");
    FsPollTimer->setInterval(5000);

    // 3. The application directory: where the data files are looked for.
    appDirectory = QDir::currentPath();
    RestoreAppDirectory();

    // 4, 5.
    automaticFsDetection = false;
    for (QWidget* panel : {PanelVolume, PanelBiquad, PanelBassManagement, PanelMixer, PanelClockControl}) {
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
        panel->setPalette(pal);
    }

    // 6. The model objects, then the log handed to the link.
    CreateModel();
    app.Link().SetDataLog(dataLog.get());
    configData->SetBus(&app.Link());
    configData->SetDeviceAddressSource(&app);
    configData->SetFileExistsPrompt(&app);

    // 7, 8. The register map.
    if (configData->LoadAddressMap(kMapFile))
        ShowInitialDisplay();
    else
        SetComment(QStringLiteral("ERROR: Reading File 'QXA2740.addr'"));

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
}  // namespace

void TMainForm::CreateModel() {
    Create(configData, "TConfigDataUnit");
    Create(volume, "TVolume");
    Create(dataClocks, "TDataClocks");
    Create(eq, "TEQ");
    Create(mixers, "TMixers");
    Create(dataLog, "TDataLog");
}

void TMainForm::DestroyModel() {
    // Creation order, not reverse: the log goes last and closes its file.
    app.Link().SetDataLog(nullptr);
    Destroy(configData, "TConfigDataUnit");
    Destroy(volume, "TVolume");
    Destroy(dataClocks, "TDataClocks");
    Destroy(eq, "TEQ");
    Destroy(mixers, "TMixers");
    Destroy(dataLog, "TDataLog");
}

// ---------------------------------------------------------------- layout

void TMainForm::BuildWorkArea(QWidget* central) {
    MainTVPanel = Named(new QFrame(central), "MainTVPanel");
    MainTVPanel->setGeometry(8, 8, kWidth - 16, 524);
    MakePicture(MainTVPanel, "Image3", ":/pictures/workarea.svg", QRect(2, 2, kWidth - 20, 520));
    MakeLabel(MainTVPanel, "Label13", QStringLiteral("USB Control"), QRect(14, 6, 200, 20), "caption");

    BuildFunctionPanels();

    InitialsuiImagePanel = MakePicture(MainTVPanel, "InitialsuiImagePanel", ":/pictures/startup.svg",
                                       QRect(12, 30, 984, 430));

    // Navigation row, left to right.
    struct Nav { const char* name; const char* caption; QWidget* panel; };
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
                                    QRect(x0 + int(i) * (w + gap), 472, w, 38));
        QWidget* panel = row[i].panel;
        connect(b, &QPushButton::clicked, this, [this, panel] { NavigationClick(panel); });
    }
}

void TMainForm::BuildFunctionPanels() {
    const QRect area(12, 30, 984, 430);
    auto makePanel = [&](const char* name, const char* title) {
        auto* p = Named(new QWidget(MainTVPanel), name);
        p->setGeometry(area);
        p->hide();
        if (title) MakeLabel(p, nullptr, QString::fromLatin1(title), QRect(16, 8, 600, 26), "panelTitle");
        return p;
    };
    PanelVolume = makePanel("PanelVolume", nullptr);
    PanelBiquad = makePanel("PanelBiquad", nullptr);
    PanelBassManagement = makePanel("PanelBassManagement", nullptr);
    PanelMixer = makePanel("PanelMixer", "INPUT AND OUTPUT MULTIPLEXERS");
    PanelClockControl = makePanel("PanelClockControl", "SERIAL DATA FORMAT");

    // Volume: the heading and the seven strips, master first.
    MakeLabel(PanelVolume, "LabelVolumeControl", QStringLiteral("VOLUME CONTROL"), QRect(16, 8, 400, 26),
              "panelTitle");
    const char* strips[7] = {"VolMasterPanel", "VolCh1Panel", "VolCh2Panel", "VolCh3Panel",
                             "VolCh4Panel", "VolCh5Panel", "VolCh6Panel"};
    const char* stripTitles[7] = {"MASTER", "CH 1", "CH 2", "CH 3", "CH 4", "CH 5", "CH 6"};
    for (int i = 0; i < 7; ++i) {
        auto* s = Named(new QFrame(PanelVolume), strips[i]);
        s->setProperty("class", "strip");
        s->setGeometry(16 + i * 136, 44, 124, 372);
        MakeLabel(s, nullptr, QString::fromLatin1(stripTitles[i]), QRect(8, 6, 108, 20), "caption")
            ->setAlignment(Qt::AlignCenter);
        if (i > 0) channelStrips[static_cast<std::size_t>(i - 1)] = s;
    }

    // Channel 6 processing: its picture and the diagram button back to the volumes.
    MakeLabel(PanelBiquad, nullptr, QStringLiteral("CHANNEL 6 PROCESSING"), QRect(16, 8, 600, 26), "panelTitle");
    MakePicture(PanelBiquad, "SixChProcImage", ":/pictures/ch6proc.svg", QRect(16, 40, 952, 150));
    QPushButton* vol6 = MakeButton(PanelBiquad, "Vol6suiButton", QStringLiteral("VOL"), QRect(820, 96, 52, 28),
                                   "diagram");
    connect(vol6, &QPushButton::clicked, this, [this] { NavigationClick(PanelVolume); });

    // Serial format.
    SerialFormatRadioGroup = Named(new QGroupBox(QStringLiteral("Serial Data Format (register 0x04)"),
                                                 PanelClockControl), "SerialFormatRadioGroup");
    SerialFormatRadioGroup->setGeometry(24, 48, 460, 360);
    auto* box = new QVBoxLayout(SerialFormatRadioGroup);
    serialFormatButtons = new QButtonGroup(this);
    for (int i = 0; i < TDataClocks::kFormatCount; ++i) {
        auto* rb = new QRadioButton(QString::fromStdString(TDataClocks::FormatItemText(i)), SerialFormatRadioGroup);
        rb->setObjectName(QStringLiteral("SerialFormatItem%1").arg(i));
        serialFormatButtons->addButton(rb, i);
        box->addWidget(rb);
    }
    serialFormatButtons->button(TDataClocks::kDesignFormatIndex)->setChecked(true);

    BuildDataFlowPanel();
}

void TMainForm::BuildDataFlowPanel() {
    QWidget* p = PanelBassManagement;
    MakeLabel(p, "BassManLabel", QStringLiteral("DATA FLOW CONTROL"), QRect(16, 8, 600, 26), "panelTitle");
    MakePicture(p, "BassManagementImage", ":/pictures/dataflow.svg", QRect(16, 40, 952, 380));

    // Diagram buttons sit on the boxes of the picture (picture coordinates + 16, 40).
    struct Diagram { const char* name; const char* caption; QRect at; QWidget* target; };
    const std::array<Diagram, 9> buttons = {{
        {"FormatsuiButton", "FOR", QRect(16 + 150, 40 + 176, 48, 26), PanelClockControl},
        {"InputMUXsuiButton", "MUX", QRect(16 + 300, 40 + 176, 48, 26), PanelMixer},
        {"Vol1suiButton", "VOL", QRect(16 + 470, 40 + 46, 48, 24), PanelVolume},
        {"Vol2suiButton", "VOL", QRect(16 + 470, 40 + 100, 48, 24), PanelVolume},
        {"Vol3suiButton", "VOL", QRect(16 + 470, 40 + 154, 48, 24), PanelVolume},
        {"Vol4suiButton", "VOL", QRect(16 + 470, 40 + 208, 48, 24), PanelVolume},
        {"Vol5suiButton", "VOL", QRect(16 + 470, 40 + 262, 48, 24), PanelVolume},
        {"ch6ProcsuiButton", "CH 6 PROCESSING", QRect(16 + 438, 40 + 312, 130, 26), PanelBiquad},
        {"OutputMUXsuiButton", "MUX", QRect(16 + 690, 40 + 176, 48, 26), PanelMixer},
    }};
    for (const Diagram& d : buttons) {
        QPushButton* b = MakeButton(p, d.name, QString::fromLatin1(d.caption), d.at, "diagram");
        QWidget* target = d.target;
        connect(b, &QPushButton::clicked, this, [this, target] { NavigationClick(target); });
    }
}

void TMainForm::BuildBottomArea(QWidget* central) {
    MakePicture(central, "DVDReceiverImage", ":/pictures/receiver.svg", QRect(0, 540, kWidth, kHeight - 540));

    auto* strip = Named(new QFrame(central), "PanelDVDDisplay");
    strip->setGeometry(24, 558, 640, 124);
    struct Column { const char* heading; const char* headingText; int x; };
    const std::array<Column, 5> columns = {{
        {"LabelFormat", "FORMAT", 14},
        {"LabelFs", "Fs (KHz)", 150},
        {"AutoDetectLabel", "Fs DETECT", 266},
        {"LabelMCLK", "Mclk (MHz)", 380},
        {"LabelStatus", "STATUS", 520},
    }};
    for (const Column& c : columns)
        MakeLabel(strip, c.heading, QString::fromLatin1(c.headingText), QRect(c.x, 10, 120, 18), "heading");
    LabelFormatType = MakeLabel(strip, "LabelFormatType", QStringLiteral("I2S"), QRect(14, 36, 56, 26), "value");
    LabelFormatBits = MakeLabel(strip, "LabelFormatBits", QStringLiteral("16"), QRect(72, 36, 60, 26), "value");
    LabelFsUnits = MakeLabel(strip, "LabelFsUnits", QStringLiteral("48"), QRect(150, 36, 110, 26), "value");
    AutoDetectStatusLabel = MakeLabel(strip, "AutoDetectStatusLabel", QStringLiteral("OFF"), QRect(266, 36, 100, 26),
                                      "value");
    LabelMclkUnits = MakeLabel(strip, "LabelMclkUnits", QStringLiteral("256 * fs"), QRect(380, 36, 130, 26), "value");
    LabelStatusUnits = MakeLabel(strip, "LabelStatusUnits", QStringLiteral("OK"), QRect(520, 36, 112, 26), "value");
    HelpfulCommentsLabel = MakeLabel(strip, "HelpfulCommentsLabel", QStringLiteral("Initialized OK"),
                                     QRect(14, 86, 612, 24), "comment");

    auto* vol = Named(new QFrame(central), "PanelVolumeDisplay");
    vol->setGeometry(684, 558, 316, 84);
    MakeLabel(vol, "MasterVolumeLabel", QStringLiteral("MASTER"), QRect(14, 12, 80, 18), "heading");
    MakeLabel(vol, "VolumeLabel", QStringLiteral("VOLUME"), QRect(14, 34, 80, 18), "heading");
    LabelVolumeUnits = MakeLabel(vol, "LabelVolumeUnits", QStringLiteral("00.0 dB"), QRect(96, 18, 170, 40), "volume");
    LabelVolumeUnits->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MainMasterUpDown = Named(new TUpDown(vol), "MainMasterUpDown");
    MainMasterUpDown->setGeometry(276, 12, 28, 60);

    QPushButton* reset = MakeButton(central, "RESETsuiButton", QStringLiteral("RESET"), QRect(684, 652, 96, 34), "top");
    reset->setToolTip(QStringLiteral("RESET without loading parameters."));
    connect(reset, &QPushButton::clicked, this, &TMainForm::RESETsuiButtonClick);
    QPushButton* reinit = MakeButton(central, "REINITsuiButton", QStringLiteral("REINIT"), QRect(794, 652, 96, 34), "top");
    reinit->setToolTip(QStringLiteral("RESET and RESTORE Current Condition."));
    QPushButton* exitButton = MakeButton(central, "ExitsuiButton", QStringLiteral("EXIT"), QRect(904, 652, 96, 34), "top");
    connect(exitButton, &QPushButton::clicked, this, &TMainForm::ExitsuiButtonClick);
    MakeButton(central, "ToggleFsHiddenButton", QStringLiteral("&Toggle Fs"), QRect(24, 700, 72, 20), "small");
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
    action(load, "ConfigFileL", QStringLiteral("&Config File"));
    QMenu* save = Named(file->addMenu(QStringLiteral("&Save As")), "Save");
    action(save, "ConfigFileS", QStringLiteral("Config File"));
    // Ctrl+Alt+L and Ctrl+Alt+S belong to the submenu headings: they open them.
    for (auto [menu, keys] : {std::pair{load, QKeySequence(QStringLiteral("Ctrl+Alt+L"))},
                              std::pair{save, QKeySequence(QStringLiteral("Ctrl+Alt+S"))}}) {
        menu->menuAction()->setShortcut(keys);
        auto* sc = new QShortcut(keys, this);
        QMenu* m = menu;
        connect(sc, &QShortcut::activated, this, [this, m] { m->popup(mapToGlobal(QPoint(8, 8))); });
    }
    QAction* exitAction = action(file, "exit", QStringLiteral("e&Xit"), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
    connect(exitAction, &QAction::triggered, this, &TMainForm::exitClick);

    QMenu* tools = Named(bar->addMenu(QStringLiteral("&Tools")), "Tool1");
    QAction* log = action(tools, "SelectDataLogger", QStringLiteral("Data Log"));
    connect(log, &QAction::triggered, this, &TMainForm::SelectDataLoggerClick);
    action(tools, "SelectDeBugGUI", QStringLiteral("&Register Read/Write"), QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    action(tools, "AutomaticFsDetection", QStringLiteral("Automatic Fs Detection (On/Off)"));
    QAction* compare = action(tools, "ConfigCompare", QStringLiteral("Configuration Compare"));
    connect(compare, &QAction::triggered, this, &TMainForm::ConfigCompareClick);

    QMenu* help = Named(bar->addMenu(QStringLiteral("&Help")), "Help1");
    QAction* about = action(help, "SelectAbout", QStringLiteral("A&bout"), QKeySequence(QStringLiteral("Ctrl+Alt+B")));
    connect(about, &QAction::triggered, this, &TMainForm::SelectAboutClick);
    QAction* guide = action(help, "SelectUsersGuide", QStringLiteral("&Users Guide"),
                            QKeySequence(QStringLiteral("Ctrl+Alt+U")));
    connect(guide, &QAction::triggered, this, &TMainForm::Au);
}

QMenu* TMainForm::AddMenu(const QString& title) { return menuBar()->addMenu(title); }

// ---------------------------------------------------------------- status

void TMainForm::SetStatusLabel(const QString& text, unsigned rgb) {
    LabelStatusUnits->setText(text);
    LabelStatusUnits->setStyleSheet(QStringLiteral("color: %1;").arg(Rgb(rgb)));
}

void TMainForm::SetComment(const QString& text) { HelpfulCommentsLabel->setText(text); }

void TMainForm::UpdateStatusLabel() {
    const TI2CLink& link = app.Link();
    if (!link.IsUsbConnected())
        SetStatusLabel(QStringLiteral("USB Error"), 0xFF0000);
    else if (!link.IsBusOk())
        SetStatusLabel(QStringLiteral("I2C Error"), 0xFF0000);
    else
        SetStatusLabel(QStringLiteral("OK"), 0x00FF00);
}

void TMainForm::ShowInitialDisplay() {
    const int index = serialFormatButtons->checkedId();
    LabelFormatType->setText(QString::fromStdString(TDataClocks::FormatTypeText(index)));
    LabelFormatBits->setText(QString::fromStdString(TDataClocks::WordLengthText(index)));
    SetStatusLabel(QStringLiteral("OK"), 0x00FF00);
    LabelVolumeUnits->setText(QStringLiteral("00.0 dB"));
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
    for (QWidget* strip : channelStrips) strip->setVisible(true);
}

void TMainForm::RefreshDisplay() { UpdateStatusLabel(); }

void TMainForm::ShowPanel(QWidget* panel) {
    for (QWidget* p : {PanelVolume, PanelBiquad, PanelBassManagement, PanelMixer, PanelClockControl,
                       InitialsuiImagePanel})
        p->hide();
    panel->show();
    panel->raise();
    RefreshCommonDisplay();
    RefreshDisplay();
}

void TMainForm::NavigationClick(QWidget* panel) { ShowPanel(panel); }

void TMainForm::RestoreAppDirectory() { QDir::setCurrent(appDirectory); }

void TMainForm::PauseFsPolling() { FsPollTimer->stop(); }

void TMainForm::ResumeFsPolling() {
    RestoreAppDirectory();
    if (automaticFsDetection)
        FsPollTimer->start();
    else
        FsPollTimer->stop();
}

// ---------------------------------------------------------------- handlers

void TMainForm::RESETsuiButtonClick() {
    RestoreAppDirectory();
    app.Link().ResetLink();
    ReadAllRegisters();
    RefreshDisplay();
    UpdateStatusLabel();
}

void TMainForm::ExitsuiButtonClick() {
    dataLog->CloseLog();
    close();
}

void TMainForm::exitClick() { close(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program even while another window
    // (the communication error window, say) is still open.
    QMainWindow::closeEvent(event);
    QCoreApplication::quit();
}

void TMainForm::SelectDataLoggerClick() {
    dataLog->ToggleLogging([this](const std::string& text) { SetComment(QString::fromStdString(text)); });
}
