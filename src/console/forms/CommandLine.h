// The register console: reads or writes one register by sub-address with its
// bytes as hex cells, sends a configuration file register by register, and
// saves a freshly read block of registers to a file. Its address field
// supplies the device address of every transfer of the program.
#pragma once
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

#include "console/RegisterConsole.h"
#include "core/forms/DeferredControls.h"

class IConsoleHost;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TCommandLineForm : public QDialog {
    Q_OBJECT
public:
    // Created once at start-up, after the main window has loaded the map.
    // Its controls are made when it first shows (or when one of the
    // operations below needs them), both grids coloured for the initial
    // REG ADDR "00"; until then the address field holds its initial text.
    explicit TCommandLineForm(IConsoleHost& host, QWidget* parent = nullptr);
    ~TCommandLineForm() override;
    void setVisible(bool visible) override;

    // Field readers: two characters as hex digits, high digit first; a
    // missing or non-hex character counts 0, later characters are ignored.
    std::uint8_t GetDeviceAddress() const;   // characters 3 and 4 of "0x36"
    std::uint8_t GetRegisterAddress() const;
    std::uint8_t GetBlockStart() const;
    std::uint8_t GetBlockStop() const;

    // Colouring for a register of n bytes: the first n cells of the grid (in
    // byte order) in the window colour, the others grey.
    void MarkWriteCells(std::uint32_t n);
    void MarkReadCells(std::uint32_t n);
    // Every write cell's text as a byte (grey cells included).
    TRegisterConsole::Cells CollectWriteBytes() const;
    // Read cell i shows byte i for i below n and below 40; later cells keep
    // their text.
    void ShowReadBytes(std::uint32_t n, const std::uint8_t* bytes);
    void ClearWriteCells();
    void ClearReadCells();
    // The block's byte total, also shown in BYTES.
    std::uint32_t UpdateBlockByteCount();

    // The colour of the cells a register uses: the system's edit-box
    // background. Unused cells are kRgbUnusedCell.
    static QColor WindowColour();
    static constexpr unsigned kRgbUnusedCell = 0x808080;

    // Handlers. GO and both block buttons pause the Fs poll for their whole
    // run, file dialogs included.
    void suitempGOBitBtnClick();
    void suitempRegAddrEditChange();
    void suitempZeroWriteDataBitBtnClick();
    void suitempZeroReadDataBitBtnClick();
    void suitempBlockStartAddrEditChange();
    void suitempBlockStopAddrEditChange();
    void suitempBlockWriteBitBtnClick();
    void suitempBlockReadBitBtnClick();
    void suitempCloseButtonClick();

private:
    using CellRow = std::array<QLineEdit*, TRegisterConsole::kCellCount>;
    void MakeControls();
    QWidget* BuildByteGroup();
    QWidget* BuildGrid(const char* cellPrefix, const QString& heading, const char* zeroName, CellRow& cells,
                       void (TCommandLineForm::*zeroHandler)());
    QWidget* BuildBlockGroup();
    static void MarkCells(const CellRow& cells, std::uint32_t n);
    static void ClearCells(const CellRow& cells);
    // The button's file dialog, made on first use and kept, so that it keeps
    // its own history; opened in `directory`, which it updates on closing
    // (with OK or Cancel). Returns the chosen name, empty when cancelled.
    QString ChooseFile(QFileDialog*& dialog, const char* name, bool save, const QString& title, QString& directory);

    IConsoleHost& host;
    mutable TDeferredControls controls;
    QLineEdit* IICAddrEdit = nullptr;
    QLineEdit* RegAddrEdit = nullptr;
    QRadioButton* ReadRadioButton = nullptr;
    QRadioButton* WriteRadioButton = nullptr;
    QPushButton* GOBitBtn = nullptr;
    CellRow writeCells{};
    CellRow readCells{};
    QLineEdit* BlockStartAddrEdit = nullptr;
    QLineEdit* BlockStopAddrEdit = nullptr;
    QLineEdit* BlockBytesEdit = nullptr;
    QRadioButton* RandomRadioButton = nullptr;

    QFileDialog* blockWriteDialog = nullptr;
    QFileDialog* blockReadDialog = nullptr;
    // Where each block button's dialog opens; empty until its first use.
    QString blockWriteDirectory;
    QString blockReadDirectory;
};
