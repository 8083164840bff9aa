// The "Export" window: the configuration as a product takes it (a C header,
// an i2ctransfer script, JSON or a configuration file), from the register
// image, a configuration file or the writes Bus Capture shows, with a
// preview of the first lines before it is saved.
#pragma once
#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/SequenceFormats.h"
#include "model/WriteSequence.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class IFileExistsPrompt;
class TConfigDataUnit;

class TExportForm : public QDialog {
    Q_OBJECT
public:
    enum class Source : std::uint8_t { Image, File, Capture };

    // deviceAddress in 8-bit form. With captured set, the Bus Capture source
    // is offered and chosen (its writes, as the capture window shows them);
    // without, it is not offered. prompt may be null (replace without asking).
    TExportForm(const TConfigDataUnit& image, std::uint8_t deviceAddress, IFileExistsPrompt* prompt,
                std::optional<std::vector<TRecordedWrite>> captured, QWidget* parent = nullptr);

    // The text the chosen format, source and options give; empty when the
    // source cannot be read (the status line says why).
    std::string Text() const;
    // Saves Text() as the Export button does (asking before replacing), the
    // outcome shown in the status line. The system's reason when it failed.
    std::string Save(const QString& fileName);

    void SetFormat(TExportFormat format);
    void SetSource(Source source, const QString& fileName = {});

    // Lines the preview shows at most.
    static constexpr int kPreviewLines = 40;

private:
    void ExportOptionChange();
    void ExportBrowseButtonClick();
    void ExportSaveButtonClick();
    std::optional<TWriteSequence> Sequence(QString& why) const;
    TExportFormat Format() const;

    const TConfigDataUnit& image;
    std::uint8_t deviceAddress;
    IFileExistsPrompt* prompt;
    std::optional<std::vector<TRecordedWrite>> captured;

    QComboBox* ExportFormatCombo;
    QRadioButton* ExportImageRadio;
    QRadioButton* ExportFileRadio;
    QRadioButton* ExportCaptureRadio;
    QLineEdit* ExportFileEdit;
    QPushButton* ExportBrowseButton;
    QCheckBox* ExportResetCheck;
    QSpinBox* ExportDelaySpin;
    QCheckBox* ExportGapsCheck;
    QPlainTextEdit* ExportPreviewEdit;
    QLabel* ExportStatusLabel;
    QPushButton* ExportSaveButton;
};
