// The "Register Map" window: every register of the map with the image's
// bytes beside the chip's, the differences highlighted and counted, edits of
// the image in place, the differences written or taken, a watch that reads
// the chip again and again, and the table saved as CSV.
#pragma once
#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class IFileExistsPrompt;
class IRegisterMapHost;
class TRegisterComparison;
struct TChipPassCursor;
struct TChipPass;
struct TFieldDescription;
class TRegisterMapTableModel;

class TRegisterMapForm : public QDialog {
    Q_OBJECT
public:
    // prompt may be null (an existing file is then replaced without asking).
    TRegisterMapForm(IRegisterMapHost& host, IFileExistsPrompt* prompt, QWidget* parent = nullptr);
    ~TRegisterMapForm() override;

    const TRegisterComparison& Comparison() const { return *comparison; }
    int ShownRows() const;
    bool IsWatching() const;

    // The rows shown (filter applied) as CSV. False when the file could not
    // be written (the old one is then kept, and the status line names the
    // file and the reason) or the user declined to replace it.
    bool SaveCsv(const QString& fileName);

    // Around the console's commands, as the Fs poll: no watch pass falls
    // inside one. Nested pauses need as many resumes.
    void PauseWatch();
    void ResumeWatch();
    // The table, the count and the buttons after any change of image or chip.
    void Refresh();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TRegisterMapTableModel;
    void ReadChipButtonClick();
    void WriteDifferencesButtonClick();
    void TakeChipButtonClick();
    void WatchButtonClick(bool on);
    void WatchTimerTimer();
    // A watch pass reads a slice at a time between the window's events; a
    // pass due while one runs starts when it ends.
    void StartWatchPass(bool firstSliceNow);
    void WatchSliceTimerTimer();
    void CancelWatchPass();
    void ShowPass(const TChipPass& pass);
    void ExportButtonClick();
    void FilterChange();
    // An edit of a row's image bytes, from the table; false when refused.
    bool StoreImageBytes(std::size_t row, const QString& text);
    // An edit of one field of a row's register, by a value's name or a
    // number: the register stored and sent once; false when refused.
    bool StoreFieldValue(std::size_t row, const TFieldDescription& field, const QString& text);
    bool StoreBytes(std::size_t row, const QString& text, const QString& action);
    void ReadChip();
    void StopWatch(const QString& why);
    void UpdateWatchTimer();

    IRegisterMapHost& host;
    IFileExistsPrompt* prompt;
    std::unique_ptr<TRegisterComparison> comparison;
    TRegisterMapTableModel* model;
    QTableView* RegisterMapTable;
    QLineEdit* RegisterMapFilterEdit;
    QCheckBox* RegisterMapOnlyDiffCheckBox;
    QPushButton* RegisterMapWatchButton;
    QSpinBox* RegisterMapIntervalSpin;
    QLabel* RegisterMapCountLabel;
    QLabel* RegisterMapStatusLabel;
    QPushButton* RegisterMapWriteDiffButton;
    QPushButton* RegisterMapTakeChipButton;
    QTimer* RegisterMapWatchTimer;
    QTimer* RegisterMapSliceTimer;
    std::unique_ptr<TChipPassCursor> watchPass;   // null between passes
    bool watchPassDue = false;
    int pauseDepth = 0;
};
