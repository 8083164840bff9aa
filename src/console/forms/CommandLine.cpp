#include "console/forms/CommandLine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "console/forms/ConsoleHost.h"
#include "controls/forms/ControlRules.h"
#include "controls/forms/PanelKit.h"
#include "core/Conversions.h"
#include "core/Lifecycle.h"
#include "core/forms/BusyOperation.h"
#include "core/forms/FileDialogs.h"
#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"

namespace {

using kit::Named;

constexpr int kWords = 10;
constexpr int kBytesPerWord = 4;
// The address field's fixed text, which it holds before it is made too.
constexpr const char* kDeviceAddressText = "0x36";
// Byte 1 of a word is its most significant byte.
const char* const kColumnHeadings[kBytesPerWord] = {"(32:24)", "(23:16)", "(15:8)", "(7:0)"};

// Skips `from` characters, then takes the high digit first. "1f" gives 0x1F, but a lone "7" gives
// 0x70, because the missing low digit counts 0.
std::uint8_t HexByteOf(const QLineEdit* edit, std::size_t from = 0) {
    return HexCellByte(edit->text().toStdString(), from);
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text, int width, const char* styleClass) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignCenter);
    // Style-sheet rules can select on this property. Set it before the widget is first shown,
    // since Qt does not restyle a widget when a property changes later.
    e->setProperty("class", styleClass);
    return e;
}

// A caption above its edit box.
QVBoxLayout* Captioned(QWidget* parent, const char* labelName, const QString& caption, QWidget* field) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel* label = kit::MakeLabel(parent, labelName, caption, QRect(), "consoleCaption");
    label->setBuddy(field);   // a screen reader names the field after its caption
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addWidget(field, 0, Qt::AlignHCenter);
    return column;
}

// Saving to the model goes through the file system's encoding of the name.
std::string ModelFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

}   // namespace

TCommandLineForm::TCommandLineForm(IConsoleHost& consoleHost, QWidget* parent)
    : QDialog(parent), host(consoleHost), controls([this] { MakeControls(); }) {
    lifecycle::Note("create CommandLineForm");
    setObjectName(QStringLiteral("CommandLineForm"));
    setWindowTitle(QString());
    setModal(false);
    setStyleSheet(kit::StyleSheet());
}

TCommandLineForm::~TCommandLineForm() { lifecycle::Note("destroy CommandLineForm"); }

void TCommandLineForm::setVisible(bool visible) {
    if (visible) controls.Make();
    QDialog::setVisible(visible);
}

void TCommandLineForm::MakeControls() {
    auto* box = new QVBoxLayout(this);
    box->addWidget(BuildByteGroup());
    box->addWidget(BuildBlockGroup());
    box->setSizeConstraint(QLayout::SetFixedSize);

    // The grids follow REG ADDR from the start, as its change handler does.
    suitempRegAddrEditChange();
}

QWidget* TCommandLineForm::BuildByteGroup() {
    auto* group = Named(new QGroupBox(QStringLiteral("Byte Write/Read"), this), "ByteWriteReadGroupBox");
    auto* column = new QVBoxLayout(group);

    auto* top = new QHBoxLayout;
    IICAddrEdit = MakeEdit(group, QStringLiteral("IICAddrEdit"), QString::fromLatin1(kDeviceAddressText), 56,
                           "consoleField");
    // The device address is fixed: the field is shown, not edited, and its
    // change handler has nothing to do.
    IICAddrEdit->setEnabled(false);
    top->addLayout(Captioned(group, "IICAddrLabel", QStringLiteral("IIC ADDR"), IICAddrEdit));
    RegAddrEdit = MakeEdit(group, QStringLiteral("RegAddrEdit"), QStringLiteral("00"), 56, "consoleField");
    rules::OnTextChange(RegAddrEdit, this, [this] { suitempRegAddrEditChange(); });
    top->addLayout(Captioned(group, "RegAddrLabel", QStringLiteral("REG ADDR"), RegAddrEdit));

    // READ and WRITE are exclusive among themselves only.
    auto* direction = Named(new QWidget(group), "DirectionPanel");
    auto* radios = new QVBoxLayout(direction);
    radios->setContentsMargins(8, 0, 8, 0);
    ReadRadioButton = kit::MakeRadio(direction, "ReadRadioButton", QStringLiteral("READ"), QRect());
    WriteRadioButton = kit::MakeRadio(direction, "WriteRadioButton", QStringLiteral("WRITE"), QRect());
    ReadRadioButton->setChecked(true);
    radios->addWidget(ReadRadioButton);
    radios->addWidget(WriteRadioButton);
    top->addWidget(direction, 0, Qt::AlignBottom);
    top->addStretch();

    GOBitBtn = kit::MakeButton(group, "GOBitBtn", QStringLiteral("GO"), QRect(), "consoleGo");
    GOBitBtn->setFixedSize(88, 36);
    GOBitBtn->setDefault(true);   // Enter anywhere in the window
    rules::OnClick(GOBitBtn, this, [this] { suitempGOBitBtnClick(); });
    top->addWidget(GOBitBtn, 0, Qt::AlignBottom);
    column->addLayout(top);

    auto* grids = new QHBoxLayout;
    grids->setSpacing(24);
    const struct {
        const char* cellPrefix;
        QString heading;
        const char* zeroName;
        CellRow* cells;
        void (TCommandLineForm::*zeroHandler)();
    } kGrids[] = {
        {"WriteData", QStringLiteral("WRITE DATA"), "ZeroWriteDataBitBtn", &writeCells,
         &TCommandLineForm::suitempZeroWriteDataBitBtnClick},
        {"ReadData", QStringLiteral("READ DATA"), "ZeroReadDataBitBtn", &readCells,
         &TCommandLineForm::suitempZeroReadDataBitBtnClick},
    };
    for (const auto& g : kGrids)
        grids->addWidget(BuildGrid(g.cellPrefix, g.heading, g.zeroName, *g.cells, g.zeroHandler));
    column->addLayout(grids);
    return group;
}

QWidget* TCommandLineForm::BuildGrid(const char* cellPrefix, const QString& heading, const char* zeroName,
                                     CellRow& cells, void (TCommandLineForm::*zeroHandler)()) {
    const QString prefix = QString::fromLatin1(cellPrefix);
    // "Write data", as a screen reader says it, for "WRITE DATA".
    const QString spoken = heading.left(1) + heading.mid(1).toLower();
    auto* grid = new QWidget(this);
    grid->setObjectName(prefix + QStringLiteral("Grid"));
    auto* layout = new QGridLayout(grid);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(3);

    QLabel* title = kit::MakeLabel(grid, nullptr, heading, QRect(), "consoleHeading");
    title->setObjectName(prefix + QStringLiteral("Label"));
    layout->addWidget(title, 0, 1, 1, kBytesPerWord, Qt::AlignHCenter);
    for (int b = 0; b < kBytesPerWord; ++b) {
        QLabel* l = kit::MakeLabel(grid, nullptr, QString::fromLatin1(kColumnHeadings[b]), QRect(), "consoleCaption");
        l->setObjectName(prefix + QStringLiteral("Column%1Label").arg(b + 1));
        layout->addWidget(l, 1, 1 + b, Qt::AlignHCenter);
    }
    for (int w = 0; w < kWords; ++w) {
        QLabel* row = kit::MakeLabel(grid, nullptr, QStringLiteral(" %1 ").arg(w), QRect(), "consoleCaption");
        row->setObjectName(prefix + QStringLiteral("Word%1Label").arg(w));
        layout->addWidget(row, 2 + w, 0, Qt::AlignRight);
        for (int b = 0; b < kBytesPerWord; ++b) {
            const QString name = prefix + QStringLiteral("Word%1Byte%2").arg(w).arg(b + 1);
            QLineEdit* cell = MakeEdit(grid, name, QStringLiteral("00"), 44, "consoleCell");
            cell->setAccessibleName(QStringLiteral("%1 word %2 byte %3").arg(spoken).arg(w).arg(b + 1));
            cells[static_cast<std::size_t>(w) * kBytesPerWord + static_cast<std::size_t>(b)] = cell;
            layout->addWidget(cell, 2 + w, 1 + b);
        }
    }
    QPushButton* zero = kit::MakeButton(grid, zeroName, QStringLiteral("ZERO"), QRect(), "consoleButton");
    zero->setFixedHeight(26);
    zero->setAccessibleName(QStringLiteral("Zero ") + spoken.toLower());
    rules::OnClick(zero, this, [this, zeroHandler] { (this->*zeroHandler)(); });
    layout->addWidget(zero, 2 + kWords, 1, 1, kBytesPerWord);
    return grid;
}

QWidget* TCommandLineForm::BuildBlockGroup() {
    auto* group = Named(new QGroupBox(QStringLiteral("Block Write/Read"), this), "BlockWriteReadGroupBox");
    auto* column = new QVBoxLayout(group);

    auto* fields = new QHBoxLayout;
    BlockStartAddrEdit = MakeEdit(group, QStringLiteral("BlockStartAddrEdit"), QStringLiteral("00"), 56,
                                  "consoleField");
    BlockStopAddrEdit = MakeEdit(group, QStringLiteral("BlockStopAddrEdit"), QStringLiteral("00"), 56, "consoleField");
    BlockBytesEdit = MakeEdit(group, QStringLiteral("BlockBytesEdit"), QStringLiteral("00"), 64, "consoleField");
    BlockBytesEdit->setEnabled(false);
    rules::OnTextChange(BlockStartAddrEdit, this, [this] { suitempBlockStartAddrEditChange(); });
    rules::OnTextChange(BlockStopAddrEdit, this, [this] { suitempBlockStopAddrEditChange(); });
    fields->addLayout(Captioned(group, "BlockStartLabel", QStringLiteral("START"), BlockStartAddrEdit));
    fields->addLayout(Captioned(group, "BlockStopLabel", QStringLiteral("STOP"), BlockStopAddrEdit));
    fields->addLayout(Captioned(group, "BlockBytesLabel", QStringLiteral("BYTES"), BlockBytesEdit));

    // The only transfer mode there is: register by register.
    auto* randomPanel = Named(new QWidget(group), "BlockRandomPanel");
    auto* randomBox = new QVBoxLayout(randomPanel);
    randomBox->setContentsMargins(12, 0, 0, 0);
    RandomRadioButton = kit::MakeRadio(randomPanel, "RandomRadioButton", QStringLiteral("RANDOM"), QRect());
    RandomRadioButton->setChecked(true);
    randomBox->addWidget(RandomRadioButton);
    fields->addWidget(randomPanel, 0, Qt::AlignBottom);
    fields->addStretch();
    column->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* name;
        QString caption;
        void (TCommandLineForm::*handler)();
    } kButtons[] = {
        {"BlockWriteBitBtn", QStringLiteral("WRITE DATA TO CHIP"), &TCommandLineForm::suitempBlockWriteBitBtnClick},
        {"BlockReadBitBtn", QStringLiteral("READ DATA FROM CHIP"), &TCommandLineForm::suitempBlockReadBitBtnClick},
        {"CloseButton", QStringLiteral("CLOSE"), &TCommandLineForm::suitempCloseButtonClick},
    };
    for (const auto& b : kButtons) {
        QPushButton* button = kit::MakeButton(group, b.name, b.caption, QRect(), "consoleButton");
        button->setFixedHeight(30);
        const auto handler = b.handler;
        rules::OnClick(button, this, [this, handler] { (this->*handler)(); });
        if (b.handler == &TCommandLineForm::suitempCloseButtonClick) buttons->addStretch();
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    return group;
}

// ---------------------------------------------------------------- fields

// Every transfer asks for the address, so asking makes no controls.
std::uint8_t TCommandLineForm::GetDeviceAddress() const {
    return IICAddrEdit ? HexByteOf(IICAddrEdit, 2) : HexCellByte(kDeviceAddressText, 2);
}

std::uint8_t TCommandLineForm::GetRegisterAddress() const {
    controls.Make();
    return HexByteOf(RegAddrEdit);
}

std::uint8_t TCommandLineForm::GetBlockStart() const {
    controls.Make();
    return HexByteOf(BlockStartAddrEdit);
}

std::uint8_t TCommandLineForm::GetBlockStop() const {
    controls.Make();
    return HexByteOf(BlockStopAddrEdit);
}

// Asks for the application's palette for edit boxes, not a cell's own, because MarkCells may
// already have turned that cell grey.
QColor TCommandLineForm::WindowColour() { return QApplication::palette("QLineEdit").color(QPalette::Base); }

// Sets every cell both ways, so cells greyed for a short register get their colour back for a
// longer one. With n = 4, cells 0 to 3 are plain and 4 to 39 grey; with n = 0 all are grey, and
// from 40 up none is. Only the colour changes: a grey cell keeps its text and can still be edited.
void TCommandLineForm::MarkCells(const CellRow& cells, std::uint32_t n) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QPalette p = cells[i]->palette();
        p.setColor(QPalette::Base, i < n ? WindowColour() : QColor::fromRgb(kRgbUnusedCell));
        cells[i]->setPalette(p);
    }
}

void TCommandLineForm::ClearCells(const CellRow& cells) {
    for (QLineEdit* cell : cells) cell->setText(QStringLiteral("00"));
}

void TCommandLineForm::MarkWriteCells(std::uint32_t n) {
    controls.Make();
    MarkCells(writeCells, n);
}

void TCommandLineForm::MarkReadCells(std::uint32_t n) {
    controls.Make();
    MarkCells(readCells, n);
}

void TCommandLineForm::ClearWriteCells() {
    controls.Make();
    ClearCells(writeCells);
}

void TCommandLineForm::ClearReadCells() {
    controls.Make();
    ClearCells(readCells);
}

TRegisterConsole::Cells TCommandLineForm::CollectWriteBytes() const {
    controls.Make();
    TRegisterConsole::CellTexts texts;
    for (std::size_t i = 0; i < writeCells.size(); ++i) texts[i] = writeCells[i]->text().toStdString();
    return TRegisterConsole::CollectBytes(texts);
}

void TCommandLineForm::ShowReadBytes(std::uint32_t n, const std::uint8_t* bytes) {
    controls.Make();
    const auto texts = TRegisterConsole::ByteTexts(bytes, n);
    for (std::size_t i = 0; i < readCells.size() && i < n; ++i) readCells[i]->setText(QString::fromStdString(texts[i]));
}

std::uint32_t TCommandLineForm::UpdateBlockByteCount() {
    controls.Make();
    const std::uint32_t total = TRegisterConsole::BlockByteCount(host.ConsoleImage(), GetBlockStart(), GetBlockStop());
    BlockBytesEdit->setText(QString::number(total));
    return total;
}

// ---------------------------------------------------------------- handlers

void TCommandLineForm::suitempGOBitBtnClick() {
    host.PauseFsPolling();
    const auto resume = qScopeGuard([this] { host.ResumeFsPolling(); });
    TConfigDataUnit& image = host.ConsoleImage();
    const std::uint8_t sub = GetRegisterAddress();
    const std::uint8_t device = GetDeviceAddress();
    const std::uint32_t n = image.GetByteCountOf(sub);
    // The main window's controls are not refreshed: they show the change at
    // the next display refresh.
    if (ReadRadioButton->isChecked()) {
        ClearReadCells();
        MarkReadCells(n);
        const TRegisterConsole::Buffer bytes = TRegisterConsole::ReadRegister(image, host.ConsoleBus(), device, sub);
        ShowReadBytes(n, bytes.data());
    } else {
        MarkWriteCells(n);
        rules::NameAction(QStringLiteral("Console write 0x%1")
                              .arg(QString::number(sub, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
        TRegisterConsole::WriteRegister(image, host.ConsoleBus(), device, sub, CollectWriteBytes());
    }
}

// Only looks up the length and recolours; nothing is sent to the chip. It also runs on half-typed
// text: "5" on the way to "52" colours the grids for register 0x50. A sub-address the map lacks
// has length 0 and turns both grids grey.
void TCommandLineForm::suitempRegAddrEditChange() {
    const std::uint32_t n = host.ConsoleImage().GetByteCountOf(GetRegisterAddress());
    MarkWriteCells(n);
    MarkReadCells(n);
}

void TCommandLineForm::suitempZeroWriteDataBitBtnClick() { ClearWriteCells(); }
void TCommandLineForm::suitempZeroReadDataBitBtnClick() { ClearReadCells(); }
void TCommandLineForm::suitempBlockStartAddrEditChange() { UpdateBlockByteCount(); }
void TCommandLineForm::suitempBlockStopAddrEditChange() { UpdateBlockByteCount(); }

void TCommandLineForm::suitempBlockWriteBitBtnClick() {
    // The current directory is taken at the first click, not at start-up; from then on ChooseFile
    // keeps the path up to date.
    if (blockWriteDirectory.isEmpty()) blockWriteDirectory = QDir::currentPath();
    host.PauseFsPolling();
    const auto resume = qScopeGuard([this] { host.ResumeFsPolling(); });
    const QString name = ChooseFile(blockWriteDialog, "BlockWriteOpenDialog", false,
                                    QStringLiteral("Choose Configuration Data to Send"), blockWriteDirectory);
    // Register lines are stored and sent one by one; Q lines are stored only.
    if (name.isEmpty()) return;
    rules::NameAction(QStringLiteral("Console send ") + QFileInfo(name).fileName());
    // The lambda refers to the local `name`, so busy::Run has to finish the call before it
    // returns.
    busy::Run(this, QStringLiteral("Block Write of %1").arg(name),
              [&] { host.ConsoleImage().SendConfigFile(ModelFileName(name)); });
}

void TCommandLineForm::suitempBlockReadBitBtnClick() {
    if (blockReadDirectory.isEmpty()) blockReadDirectory = QDir::currentPath();
    host.PauseFsPolling();
    const auto resume = qScopeGuard([this] { host.ResumeFsPolling(); });
    TConfigDataUnit& image = host.ConsoleImage();
    // The range is taken from the fields once, so the registers saved are the ones that were read,
    // even if the fields change in between.
    const std::uint8_t start = GetBlockStart();
    const std::uint8_t stop = GetBlockStop();
    // Read before the dialog: a cancelled dialog still leaves the registers
    // read into the image.
    busy::Run(this, QStringLiteral("Block Read"), [&] { image.ReadRegisterRange(start, stop); });
    const QString name = ChooseFile(blockReadDialog, "BlockReadSaveDialog", true,
                                    QStringLiteral("Pick A File Name to Save Read Data"), blockReadDirectory);
    // Every register of the range the map holds, with the bytes the image
    // holds (also those a failing bus left unread); asks before replacing.
    if (name.isEmpty()) return;
    // An empty string means the file was written. The failure text is built from the encoded file
    // name, so it is decoded as local 8-bit text for display.
    const std::string failure = image.SaveRegisterRange(ModelFileName(name), start, stop);
    if (!failure.empty()) host.SetComment(QString::fromLocal8Bit(WriteFailureText(ModelFileName(name), failure)));
}

// Hides rather than destroys: the fields, the cells, the kept file dialogs and their directories
// are still there when the window is shown again.
void TCommandLineForm::suitempCloseButtonClick() { hide(); }

QString TCommandLineForm::ChooseFile(QFileDialog*& dialog, const char* name, bool save, const QString& title,
                                     QString& directory) {
    if (!dialog) dialog = MakeConfigFileDialog(this, QLatin1String(name), save, title);
    dialog->setDirectory(directory);
    QString chosen = RunConfigFileDialog(*dialog);
    directory = chosen.isEmpty() ? dialog->directory().absolutePath() : QFileInfo(chosen).absolutePath();
    return chosen;
}
