// The "Bus Capture" window: every call the capture layer records, live,
// with a sub-address filter, Pause and Clear, saved as CSV or as a
// configuration file of the values written. Recording runs only while the
// window is shown and not paused.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/capture/CaptureRing.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class IFileExistsPrompt;
class TCaptureTableModel;
class TRecordingTransport;
struct TChipDescription;

// The register image as this window needs it: one register's lines of a
// configuration file, its name line from the map first.
class IConfigLineWriter {
public:
    virtual ~IConfigLineWriter() = default;
    virtual void WriteRegisterLines(std::ostream& out, std::uint8_t subAddress,
                                    const std::vector<std::uint8_t>& bytes) = 0;
    // What the registers' bits mean, for the Meaning column; null: none.
    virtual const TChipDescription* ChipDescription() const { return nullptr; }
};

class TBusCaptureForm : public QDialog {
    Q_OBJECT
public:
    // prompt may be null (an existing file is then replaced without asking).
    TBusCaptureForm(TRecordingTransport& recorder, IConfigLineWriter& lines, IFileExistsPrompt* prompt,
                    QWidget* parent = nullptr);
    ~TBusCaptureForm() override;

    // The records the table shows (the filter applied), oldest first, saved
    // as CSV or as the last acknowledged value of each register written.
    // The system's reason when the file could not be written (the old one
    // is then kept); empty when it was, or when the user kept the old file.
    std::string SaveCsv(const QString& fileName);
    // Saves as the Save buttons do; a failure shows in the capture's status.
    void Save(bool csv, const QString& fileName);
    std::string SaveWrittenValues(const QString& fileName);

    // Export Sequence... hands the records shown to exporter; the button
    // shows only once one is set.
    void SetSequenceExport(std::function<void(const std::vector<TCaptureRecord>&)> exporter);

    bool IsPaused() const { return paused; }
    int ShownRecords() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CapturePauseButtonClick(bool pause);
    void CaptureClearButtonClick();
    void CaptureFilterEditChange(const QString& text);
    void SaveButtonClick(bool csv);
    void ScheduleRefresh();
    void Refresh();
    void UpdateRecording();

    TRecordingTransport& recorder;
    IConfigLineWriter& lines;
    IFileExistsPrompt* prompt;
    TCaptureTableModel* model;
    QTableView* CaptureTable;
    QLineEdit* CaptureFilterEdit;
    QPushButton* CapturePauseButton;
    QLabel* CaptureStatusLabel;
    QPushButton* CaptureExportButton;
    std::function<void(const std::vector<TCaptureRecord>&)> sequenceExport;
    bool paused = false;
    QString saveFailure;   // the last save's failure, shown until the next save
    bool refreshPending = false;
};
