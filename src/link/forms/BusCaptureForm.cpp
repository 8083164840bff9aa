/*
 * Shows the capture ring as a live, filtered table and saves or exports what the table shows. Each
 * stored record makes the recorder call ScheduleRefresh(), which queues one Refresh(); that lets
 * the model catch up with the ring and rewrites the status line. The model holds sequence numbers
 * only and looks each record up when a cell is drawn, so a row can briefly outlive its record.
 * Showing, hiding and pausing the window all meet in UpdateRecording(), which switches the
 * recorder. The recorder and the line writer are held by reference and must outlive the window.
 */
#include "link/forms/BusCaptureForm.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <deque>

#include "core/Conversions.h"
#include "core/forms/FileDialogs.h"
#include "core/forms/HandlerGuard.h"
#include "link/capture/CaptureExport.h"
#include "link/capture/RecordingTransport.h"
#include "model/ChipDescription.h"
#include "model/SafeFileWriter.h"

// The table's rows are the sequence numbers of the records that pass the
// filter; the records themselves stay in the capture's ring, so the view
// costs eight bytes a row and forgets a row when the ring drops its record.
class TCaptureTableModel final : public QAbstractTableModel {
public:
    // The order is the column order on screen, and the titles in headerData() follow it by
    // position. ColumnCount has to stay last, as it serves as the number of columns.
    enum Column { Time, Operation, Address, SubAddress, Count, Bytes, Outcome, Duration, Meaning, ColumnCount };

    // description may be null: the Meaning column then stays empty.
    TCaptureTableModel(const TCaptureRing& records, const TChipDescription* chipDescription, QObject* parent)
        : QAbstractTableModel(parent), ring(records), description(chipDescription), seen(records.FirstSequence()) {}

    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // One title per Column value, in the same order; a column added to the enum without a
        // title here would leave a null pointer at the end.
        static const char* const kTitles[ColumnCount] = {"Time (s)", "Op",     "Addr",           "Sub",    "Len",
                                                         "Bytes",    "Status", "Took (\u00b5s)", "Meaning"};
        return QString::fromUtf8(kTitles[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Null when the ring has dropped the record but CatchUp() has not yet removed its row; the
        // row then draws blank.
        const TCaptureRecord* r = Record(index.row());
        if (!r) return {};
        if (role == Qt::ForegroundRole && !r->Succeeded()) return QColor(Qt::red);
        if (role == Qt::TextAlignmentRole &&
            (index.column() == Time || index.column() == Count || index.column() == Duration))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        // A long meaning is cut in its cell.
        if (role == Qt::ToolTipRole && index.column() == Meaning) return QString::fromStdString(MeaningText(*r));
        // The roles handled above return before this point; the rest get no value, so the view
        // uses its defaults.
        if (role != Qt::DisplayRole) return {};
        auto hex = [](std::uint8_t v) { return QString::fromStdString(HexText(v)); };
        switch (index.column()) {
            case Time: return QString::fromStdString(SecondsText(r->timeNs));
            case Operation: return QString::fromStdString(OperationText(*r));
            // Reset pulses and connection queries carry no address, sub-address or count, so these
            // cells stay blank instead of showing the record's default zeros.
            case Address: return r->IsTransfer() ? QStringLiteral("0x") + hex(r->address7) : QString();
            case SubAddress: return r->IsTransfer() ? hex(r->subAddress) : QString();
            case Count: return r->IsTransfer() ? QString::number(r->count) : QString();
            case Bytes: return QString::fromStdString(BytesText(*r));
            case Outcome: return QString::fromStdString(OutcomeText(*r));
            case Duration: return QString::fromStdString(MicrosecondsText(r->durationNs));
            case Meaning: return QString::fromStdString(MeaningText(*r));
            default: return {};
        }
    }

    // Goes from row to sequence number to record. The pointer leads into the ring, so use it at
    // once and do not hold it across a Push() or Clear().
    const TCaptureRecord* Record(int row) const {
        return row >= 0 && row < static_cast<int>(rows.size()) ? ring.Find(rows[static_cast<std::size_t>(row)])
                                                               : nullptr;
    }

    // Drops the rows whose records the ring no longer holds, then appends
    // the records that arrived since the last call.
    void CatchUp() {
        // Rows are in ascending order, so the lost ones are all at the front. With rows 3, 5, 8
        // and first 6, gone becomes 2 and only 8 stays.
        const std::uint64_t first = ring.FirstSequence();
        std::size_t gone = 0;
        while (gone < rows.size() && rows[gone] < first) ++gone;
        if (gone > 0) {
            // Qt wants the last row inclusive, hence the minus one, and wants to be told before
            // the rows change. With gone at 0 the range would be invalid, which the test above
            // prevents.
            beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
            rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(gone));
            endRemoveRows();
        }
        std::vector<std::uint64_t> fresh;
        // Starts at the later of the two, because records may have come and gone between calls:
        // with seen 9 and first 20, numbers 9 to 19 are no longer held. From first up to
        // NextSequence() every number is in the ring, so Find() can be dereferenced.
        for (std::uint64_t s = std::max(seen, first); s < ring.NextSequence(); ++s)
            if (filter.Accepts(*ring.Find(s))) fresh.push_back(s);
        // Moves past rejected records as well, so none is tested twice; only Rebuild() looks at
        // them again.
        seen = ring.NextSequence();
        if (fresh.empty()) return;
        const int at = static_cast<int>(rows.size());
        // Also an inclusive range: 3 fresh records after 10 rows are announced as rows 10 to 12.
        // An empty batch has already returned, since it has no valid range.
        beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
        rows.insert(rows.end(), fresh.begin(), fresh.end());
        endInsertRows();
    }

    // Every record the ring holds, through a new filter.
    void Rebuild(const TSubAddressFilter& newFilter) {
        // A reset, not single inserts and removals, because a new filter can change any row. The
        // view loses its selection with it.
        beginResetModel();
        filter = newFilter;
        rows.clear();
        for (std::uint64_t s = ring.FirstSequence(); s < ring.NextSequence(); ++s)
            if (filter.Accepts(*ring.Find(s))) rows.push_back(s);
        // Without this the next CatchUp() would append records that were just listed.
        seen = ring.NextSequence();
        endResetModel();
    }

    // Returns copies, oldest first, so the result stays valid while the ring moves on. A row whose
    // record has been dropped since the last CatchUp() is left out.
    std::vector<TCaptureRecord> Shown() const {
        std::vector<TCaptureRecord> out;
        out.reserve(rows.size());
        for (std::uint64_t s : rows)
            if (const TCaptureRecord* r = ring.Find(s)) out.push_back(*r);
        return out;
    }

private:
    // What a write puts into the register, in the description's words.
    std::string MeaningText(const TCaptureRecord& r) const {
        // Reads and other calls have no meaning text, nor does a sub-address the description does
        // not know.
        if (!description || r.operation != TCaptureRecord::Operation::Write) return {};
        const TRegisterDescription* reg = description->Find(r.subAddress);
        // A write of another length than the register's would put the
        // fields on other bits.
        return reg && !reg->fields.empty() && r.count == static_cast<std::int32_t>(reg->width)
                   ? RegisterMeaning(*reg, r.Bytes())
                   : std::string();
    }

    // A reference to the recorder's own ring, so records appear here without any copying; the ring
    // must outlive the model.
    const TCaptureRing& ring;
    const TChipDescription* description;
    TSubAddressFilter filter;
    // Sequence numbers in ascending order. A deque, as rows leave at the front and arrive at the
    // back.
    std::deque<std::uint64_t> rows;
    // The first sequence number CatchUp() has not looked at yet. It starts at the ring's oldest
    // record, so records captured before the window was made are listed too.
    std::uint64_t seen;
};

TBusCaptureForm::TBusCaptureForm(TRecordingTransport& capture, IConfigLineWriter& lineWriter,
                                 IFileExistsPrompt* filePrompt, QWidget* parent)
    : QDialog(parent), recorder(capture), lines(lineWriter), prompt(filePrompt) {
    setObjectName(QStringLiteral("BusCaptureForm"));
    setWindowTitle(QStringLiteral("Bus Capture - %1").arg(QString::fromStdString(recorder.Describe())));
    auto* box = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Sub-addresses:"), this);
    CaptureFilterEdit = new QLineEdit(this);
    CaptureFilterEdit->setObjectName(QStringLiteral("CaptureFilterEdit"));
    CaptureFilterEdit->setPlaceholderText(QStringLiteral("all (or e.g. 08 0e 20-28)"));
    CaptureFilterEdit->setClearButtonEnabled(true);
    filterLabel->setBuddy(CaptureFilterEdit);
    connect(CaptureFilterEdit, &QLineEdit::textChanged, this,
            rules::GuardedSlot(this, &TBusCaptureForm::CaptureFilterEditChange));
    top->addWidget(filterLabel);
    top->addWidget(CaptureFilterEdit, 1);
    CapturePauseButton = new QPushButton(QStringLiteral("&Pause"), this);
    CapturePauseButton->setObjectName(QStringLiteral("CapturePauseButton"));
    CapturePauseButton->setCheckable(true);
    connect(CapturePauseButton, &QPushButton::toggled, this,
            rules::GuardedSlot(this, &TBusCaptureForm::CapturePauseButtonClick));
    top->addWidget(CapturePauseButton);
    auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
    clear->setObjectName(QStringLiteral("CaptureClearButton"));
    connect(clear, &QPushButton::clicked, this, rules::GuardedSlot(this, &TBusCaptureForm::CaptureClearButtonClick));
    top->addWidget(clear);
    box->addLayout(top);

    // The description is fetched once, here, and the model keeps the pointer, so it must stay
    // valid as long as the window does.
    model = new TCaptureTableModel(recorder.Records(), lines.ChipDescription(), this);
    CaptureTable = new QTableView(this);
    CaptureTable->setObjectName(QStringLiteral("CaptureTable"));
    CaptureTable->setAccessibleName(QStringLiteral("Captured bus calls"));
    CaptureTable->setModel(model);
    CaptureTable->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    CaptureTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    CaptureTable->setWordWrap(false);
    CaptureTable->verticalHeader()->hide();
    // Measured from the table's font, as are the column widths below, so setFont() has to come
    // first.
    CaptureTable->verticalHeader()->setDefaultSectionSize(CaptureTable->fontMetrics().height() + 4);
    CaptureTable->horizontalHeader()->setStretchLastSection(false);
    CaptureTable->horizontalHeader()->setSectionResizeMode(TCaptureTableModel::Bytes, QHeaderView::Stretch);
    CaptureTable->horizontalHeader()->setSectionResizeMode(TCaptureTableModel::Meaning, QHeaderView::Stretch);
    // Widths are counted in digits to follow the font: at 8 pixels a digit, the Time column gets
    // 96. Bytes and Meaning are not in the list because they stretch over the space that is left.
    const int digit = CaptureTable->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (auto [column, digits] :
         {std::pair{TCaptureTableModel::Time, 12}, std::pair{TCaptureTableModel::Operation, 6},
          std::pair{TCaptureTableModel::Address, 6}, std::pair{TCaptureTableModel::SubAddress, 5},
          std::pair{TCaptureTableModel::Count, 5}, std::pair{TCaptureTableModel::Outcome, 16},
          std::pair{TCaptureTableModel::Duration, 10}})
        CaptureTable->setColumnWidth(column, digit * digits);
    box->addWidget(CaptureTable, 1);

    auto* bottom = new QHBoxLayout;
    CaptureStatusLabel = new QLabel(this);
    CaptureStatusLabel->setObjectName(QStringLiteral("CaptureStatusLabel"));
    bottom->addWidget(CaptureStatusLabel, 1);
    auto* saveCsv = new QPushButton(QStringLiteral("Save &CSV..."), this);
    saveCsv->setObjectName(QStringLiteral("CaptureSaveCsvButton"));
    // One handler serves both save buttons, so a lambda supplies the flag: true for CSV, false for
    // written values.
    connect(saveCsv, &QPushButton::clicked, this, [this] { rules::Guarded([this] { SaveButtonClick(true); }); });
    auto* saveConfig = new QPushButton(QStringLiteral("Save &Written Values..."), this);
    saveConfig->setObjectName(QStringLiteral("CaptureSaveConfigButton"));
    saveConfig->setToolTip(QStringLiteral("A configuration file of the last value each register was written with."));
    connect(saveConfig, &QPushButton::clicked, this, [this] { rules::Guarded([this] { SaveButtonClick(false); }); });
    CaptureExportButton = new QPushButton(QStringLiteral("Export Se&quence..."), this);
    CaptureExportButton->setObjectName(QStringLiteral("CaptureExportButton"));
    // Stays hidden until SetSequenceExport() supplies something to call.
    CaptureExportButton->setVisible(false);
    connect(CaptureExportButton, &QPushButton::clicked, this, [this] {
        rules::Guarded([this] {
            if (sequenceExport) sequenceExport(model->Shown());
        });
    });
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CaptureCloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(saveCsv);
    bottom->addWidget(saveConfig);
    bottom->addWidget(CaptureExportButton);
    bottom->addWidget(close);
    box->addLayout(bottom);
    resize(1040, 520);

    // Set only once the table, model and label exist, since a refresh uses all three. The call
    // after it fills the table with what the ring already holds.
    recorder.onRecord = [this] { ScheduleRefresh(); };
    Refresh();
}

// The recorder lives on after the window, and its callback captures this window, so the callback
// must be removed here. Recording goes off too, as nothing is left to show it.
TBusCaptureForm::~TBusCaptureForm() {
    recorder.SetEnabled(false);
    recorder.onRecord = nullptr;
}

int TBusCaptureForm::ShownRecords() const { return model->rowCount(); }

// Qt has already updated isVisible() when it sends the show or hide event, so UpdateRecording()
// can rely on it in both handlers.
void TBusCaptureForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateRecording();
}

void TBusCaptureForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    UpdateRecording();
}

// The one place that switches recording, so the two conditions cannot drift apart: resuming while
// hidden records nothing, and showing a paused window leaves it paused. A minimized window still
// counts as visible to Qt and goes on recording.
void TBusCaptureForm::UpdateRecording() {
    recorder.SetEnabled(isVisible() && !paused);
    Refresh();
}

void TBusCaptureForm::CapturePauseButtonClick(bool pause) {
    // Set before UpdateRecording(), which reads it; the button then names the action the next
    // click will take.
    paused = pause;
    CapturePauseButton->setText(pause ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    UpdateRecording();
}

// Clearing the ring calls no onRecord, so the table has to be rebuilt here. Sequence numbers go on
// after a clear, so new records cannot be mistaken for old rows. Text that does not parse is
// replaced by a default filter.
void TBusCaptureForm::CaptureClearButtonClick() {
    recorder.Clear();
    const auto filter = ParseSubAddressFilter(CaptureFilterEdit->text().toStdString());
    model->Rebuild(filter.value_or(TSubAddressFilter{}));
    Refresh();
}

void TBusCaptureForm::CaptureFilterEditChange(const QString& text) {
    const auto filter = ParseSubAddressFilter(text.toStdString());
    // Text that is no list keeps the table as it was until it becomes one.
    CaptureFilterEdit->setStyleSheet(filter ? QString() : QStringLiteral("color: #ff0000;"));
    if (!filter) return;
    // Goes through the whole ring again, so records the old filter hid can come back, provided
    // they have not been dropped.
    model->Rebuild(*filter);
    CaptureTable->scrollToBottom();
    Refresh();
}

void TBusCaptureForm::ScheduleRefresh() {
    // A burst of transfers (a whole-chip read) becomes one table update once
    // the handler that made it returns.
    if (refreshPending) return;
    // Until Refresh() lowers the flag, further records queue nothing: 200 transfers in one handler
    // lead to one refresh. The queued call runs from the event loop, and Qt discards it if the
    // window is destroyed first.
    refreshPending = true;
    QMetaObject::invokeMethod(this, &TBusCaptureForm::Refresh, Qt::QueuedConnection);
}

void TBusCaptureForm::Refresh() {
    // Lowered first, so that a record stored from here on can queue the next refresh.
    refreshPending = false;
    QScrollBar* bar = CaptureTable->verticalScrollBar();
    // Must be read before CatchUp(), since new rows can raise the maximum. At 100 of 100 the table
    // follows the newest record; at 80 of 100 the user has scrolled back and the view is left
    // there. An empty table stands at 0 of 0 and follows.
    const bool following = bar->value() == bar->maximum();
    model->CatchUp();
    if (following) CaptureTable->scrollToBottom();
    const TCaptureRing& ring = recorder.Records();
    // Counted after CatchUp(), so shown is never more than held. With the default capacity of
    // 65536 and 65540 records since the last clear, it reads 65536 held, 4 dropped.
    QString status =
        QStringLiteral("%1 shown, %2 held, %3 dropped").arg(model->rowCount()).arg(ring.Size()).arg(ring.Dropped());
    if (paused) status += QStringLiteral(" - paused");
    // A failed save stays in sight until the next save, whatever is recorded.
    if (!saveFailure.isEmpty()) status = saveFailure + QStringLiteral(" - ") + status;
    CaptureStatusLabel->setText(status);
}

// Passing an empty function takes the exporter away and hides the button again.
void TBusCaptureForm::SetSequenceExport(std::function<void(const std::vector<TCaptureRecord>&)> exporter) {
    sequenceExport = std::move(exporter);
    CaptureExportButton->setVisible(static_cast<bool>(sequenceExport));
}

void TBusCaptureForm::SaveButtonClick(bool csv) {
    const QString fileName =
        csv ? AskSaveFileName(this, QStringLiteral("SaveCaptureDialog"), QStringLiteral("Save Bus Capture"),
                              QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"), QDir::currentPath())
            : AskSaveFileName(this, QStringLiteral("SaveWrittenValuesDialog"), QStringLiteral("Save Written Values"),
                              QStringLiteral("Configuration files (*.cfg)"), QStringLiteral("cfg"),
                              QDir::currentPath());
    // An empty name means no file was chosen: nothing is saved, and an earlier failure stays in
    // the status line.
    if (!fileName.isEmpty()) Save(csv, fileName);
}

void TBusCaptureForm::Save(bool csv, const QString& fileName) {
    const std::string failure = csv ? SaveCsv(fileName) : SaveWrittenValues(fileName);
    // An empty result also comes back when the user kept the old file, so that clears an earlier
    // failure too. The message holds the file name in its encoded form, hence the conversion from
    // local 8-bit text.
    saveFailure = failure.empty()
                      ? QString()
                      : QString::fromLocal8Bit(WriteFailureText(QFile::encodeName(fileName).toStdString(), failure));
    Refresh();
}

// Writes the rows as of the last refresh; a record whose refresh is still queued is not in the
// file.
std::string TBusCaptureForm::SaveCsv(const QString& fileName) {
    return SaveWithPrompt(prompt, QFile::encodeName(fileName).toStdString(),
                          [this](std::ostream& out) { WriteCaptureCsv(out, model->Shown()); });
}

// Only records in the table count: a register that the filter hides, or whose writes the ring has
// dropped, is missing from the file. WrittenValues() reduces the rows to one value per register,
// and the line writer formats each of them.
std::string TBusCaptureForm::SaveWrittenValues(const QString& fileName) {
    return SaveWithPrompt(prompt, QFile::encodeName(fileName).toStdString(), [this](std::ostream& out) {
        for (const TWrittenRegister& r : WrittenValues(model->Shown()))
            lines.WriteRegisterLines(out, r.subAddress, r.bytes);
    });
}
