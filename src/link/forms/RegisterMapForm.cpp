/*
 * Shows a chip's registers as a table of image bytes against chip bytes, to filter, edit, compare,
 * watch and export. TRegisterComparison holds the rows and does the transfers; the table model
 * picks the rows to show and the delegate edits their Image cells. An edit runs from the delegate
 * through the model's setData to the form's StoreBytes, which stores and sends the whole register
 * and queues a Refresh. Watching takes two timers: one starts a pass at each interval, the other
 * reads it in short slices, and pauseDepth holds both back. Refresh brings rows, difference count
 * and buttons back in step.
 */
#include "link/forms/RegisterMapForm.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "core/Conversions.h"
#include "core/LongOperation.h"
#include "core/forms/BusyOperation.h"
#include "core/forms/FileDialogs.h"
#include "core/forms/HandlerGuard.h"
#include "link/forms/RegisterMapHost.h"
#include "model/ChipDescription.h"
#include "model/RegisterBus.h"
#include "model/RegisterComparison.h"
#include "model/RegisterMeaning.h"
#include "model/SafeFileWriter.h"

namespace {

// The panels' amber (tessavo.qss: checked boxes, diagram buttons), so a
// difference reads as "look here" in the same colour everywhere.
constexpr QRgb kRgbDifference = 0xFFD75E;
constexpr int kDefaultWatchMs = 500;
// A watch slice reads for this long at most (one register at least), so a
// slow adapter never holds the window's events for more than a frame or two.
constexpr std::chrono::milliseconds kWatchSliceBudget{4};
// How soon a slice held back by a console command or a long operation tries again.
constexpr int kWatchSliceRetryMs = 20;

QString Hex2(std::uint8_t value) { return QString::fromStdString(TwoHexDigits(value)); }

// The names an enumerated field's Image cell offers its editor.
constexpr int kValueNamesRole = Qt::UserRole + 1;

// The selection colour would hide a selected row's amber: there the
// selection takes a darker amber instead, so the difference stays in sight.
// An enumerated field is edited in a list of its value names that also
// takes a typed name or number.
class TDifferenceDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Name of a dynamic property set on the combo box once its text has gone to the model;
    // setModelData sets it, and the delayed end of a list pick reads it.
    static constexpr const char* kCommitted = "tessavoCommitted";

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QStringList names = index.data(kValueNamesRole).toStringList();
        // A register's own row answers this role with nothing, and a field without named values
        // with an empty list; both get the standard line editor.
        if (names.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("RegisterMapValueCombo"));
        combo->setEditable(true);
        // Without this an editable combo box adds the typed text to its list on Enter, so a number
        // or a mistyped name would appear among the value names.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(names);
        // A name picked from the list is the edit's end, as Enter is. After
        // the event that picked it: Enter in the list's text also picks, and
        // ending the edit inside that key press would let the key go on to
        // the table, which opens or closes the current row.
        auto* self = const_cast<TDifferenceDelegate*>(this);
        // createEditor is const but the signals are not, hence the cast above. The delegate is the
        // context of both the connection and the timer, so neither runs once the delegate is gone.
        connect(combo, &QComboBox::activated, self, [self, combo] {
            QTimer::singleShot(0, self, [self, editor = QPointer<QComboBox>(combo)] {
                // By the time the timer fires, the view may have deleted the editor, which empties
                // the QPointer, or Enter may already have stored the text. The commit comes before
                // the close because the view reads the text from the living editor.
                if (!editor || editor->property(kCommitted).toBool()) return;
                emit self->commitData(editor);
                emit self->closeEditor(editor);
            });
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            // The edit text is the value's name where it has one, and is then selected in the
            // list; other text goes into the edit line as it is. Setting the index from code does
            // not emit activated, so filling the editor does not end the edit.
            if (const int at = combo->findText(text); at >= 0)
                combo->setCurrentIndex(at);
            else
                combo->setEditText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // Enter and a pick from the list may both end one edit: it is stored once.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->property(kCommitted).toBool()) return;
            // Marked before the model is called, so a second commit that arrives while the store
            // is still under way is dropped too. The text is passed rather than the list index,
            // which lets a typed number and a picked name take the same path.
            combo->setProperty(kCommitted, true);
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    // The base call comes first because it fills the background brush from the model's
    // BackgroundRole; a brush that is set therefore means a cell marked as different. darker(135)
    // divides the brightness by 1.35, so the amber's red of 255 drops to about 189. The text is
    // set to black, as the model does for unselected cells.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected) || option->backgroundBrush.style() == Qt::NoBrush) return;
        option->palette.setColor(QPalette::Highlight, option->backgroundBrush.color().darker(135));
        option->palette.setColor(QPalette::HighlightedText, Qt::black);
    }
};

// A small triangle beside a register's name, pointing right while its
// fields are hidden and down while they show: quieter than the style's
// arrows on every one of a hundred rows.
QIcon DisclosureIcon(bool open, const QColor& colour) {
    QPixmap pixmap(10, 10);
    // A new pixmap holds undefined pixels; without the fill, the area around the triangle could
    // show rubbish.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPolygonF right({QPointF(2, 1), QPointF(8, 5), QPointF(2, 9)});
    const QPolygonF down({QPointF(1, 2), QPointF(9, 2), QPointF(5, 8)});
    painter.drawPolygon(open ? down : right);
    return QIcon(pixmap);
}

}   // namespace

// The table's rows are positions in the comparison's rows that pass the
// filter, each followed by its field rows when it is open; the bytes are
// read from the comparison (and so the image) when a cell is painted, so a
// refresh costs one repaint. The field rows and the meanings come from the
// chip description; without one the table shows bytes only.
class TRegisterMapTableModel final : public QAbstractTableModel {
public:
    // The order is the order of the table's columns. ColumnCount stays last, as it sizes the title
    // array in headerData, whose titles must follow the same order.
    enum Column { SubAddress, Name, Count, Image, Chip, Meaning, ColumnCount };

    // The description may be null: Described then finds nothing for any row, so no row opens and
    // the Meaning column stays empty. The two icons are drawn once from the palette of this moment
    // and are not redrawn if it changes later.
    TRegisterMapTableModel(TRegisterMapForm& owner, const TRegisterComparison& rows,
                           const TChipDescription* chipDescription, QObject* parent)
        : QAbstractTableModel(parent), form(owner), comparison(rows), description(chipDescription),
          closedIcon(DisclosureIcon(false, owner.palette().color(QPalette::Mid))),
          openIcon(DisclosureIcon(true, owner.palette().color(QPalette::Mid))) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(shown.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const kTitles[ColumnCount] = {"Sub", "Name", "Len", "Image", "Chip", "Meaning"};
        return QString::fromLatin1(kTitles[section]);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // A field row yields the row of its register, so both kinds of row can be edited in the
        // Image column, as long as the register has at least one byte.
        const std::size_t row = Row(index);
        if (index.column() == Image && row < comparison.Rows().size() && comparison.Rows()[row].byteCount > 0)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const std::size_t row = Row(index);
        // Row answers an invalid index with the largest size_t, so this one test also turns that
        // case away before the rows are indexed.
        if (row >= comparison.Rows().size()) return {};
        // Field rows are answered separately; from here on the index is known to be a register's
        // own row.
        if (const TFieldDescription* field = FieldOf(index)) return FieldData(row, *field, index.column(), role);
        const TRegisterRow& r = comparison.Rows()[row];
        const bool bytesColumn = index.column() == Image || index.column() == Chip;
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole: return Text(r, row, index.column());
            case Qt::BackgroundRole:
                if (bytesColumn && comparison.Differs(row)) return QColor(kRgbDifference);
                return {};
            case Qt::ForegroundRole:
                if (bytesColumn && comparison.Differs(row)) return QColor(Qt::black);
                if (index.column() == Chip && r.state == TRegisterRow::Chip::Failed) return QColor(Qt::red);
                return {};
            case Qt::TextAlignmentRole:
                if (index.column() == Count) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            case Qt::DecorationRole:
                // An arrow says the row opens into its fields.
                if (index.column() == Name && Described(row)) return IsOpen(row) ? openIcon : closedIcon;
                return {};
            case Qt::ToolTipRole:
                if (index.column() == Image && r.byteCount > 0)
                    return QStringLiteral("%1 byte(s), two hex digits each; Enter stores them and sends the register")
                        .arg(r.byteCount);
                if (index.column() == Name && Described(row))
                    return QStringLiteral("Double-click (or Enter) shows or hides the register's fields");
                if (index.column() == Meaning) return Text(r, row, Meaning);   // a long one is cut in the cell
                return {};
            default: return {};
        }
    }

    // No dataChanged is emitted here. A successful store queues the form's Refresh, which repaints
    // through Update once the view is done with the edit. The result starts as false, so an edit
    // that does not get as far as a stored value counts as refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || index.column() != Image) return false;
        // An edit is a handler of its own: a step of the undo history.
        bool stored = false;
        const TFieldDescription* field = FieldOf(index);
        rules::Guarded([&] {
            stored = field ? form.StoreFieldValue(Row(index), *field, value.toString())
                           : form.StoreImageBytes(Row(index), value.toString());
        });
        return stored;
    }

    // The rows that pass the filter now, each open one followed by its
    // fields; a table whose rows stay the same is only repainted, so an
    // edit in progress survives a watch pass. A register the filter finds
    // by a field or value name, not by its own name, opens by itself.
    void Update(const TRegisterFilter& newFilter) {
        // What the user closed of what the filter opened stays closed until
        // the filter's text changes.
        if (newFilter.nameLower != filter.nameLower) closedByUser.clear();
        filter = newFilter;
        std::vector<TShownRow> now;
        openedByFilter.clear();
        for (std::size_t i = 0; i < comparison.Rows().size(); ++i) {
            bool passes = comparison.Shows(filter, i);
            // A row that Shows refuses gets a second chance through its field and value names.
            // That search is skipped for a list of sub-addresses, which is no name, and for an
            // equal row while only differences are wanted.
            if (!passes && !filter.subAddresses && (!filter.onlyDifferences || comparison.Differs(i)))
                if (const TRegisterDescription* reg = Described(i); reg && FieldsMatch(*reg, filter.nameLower)) {
                    passes = true;
                    openedByFilter.insert(i);
                }
            if (!passes) continue;
            // The register's own row has field -1 and its fields follow in order: an open register
            // at row 5 with three fields gives {5,-1}, {5,0}, {5,1}, {5,2}.
            now.push_back({i, -1});
            // Described can be followed without a test because both sets that IsOpen looks at only
            // take in rows for which Described found something.
            if (IsOpen(i))
                for (std::size_t k = 0; k < Described(i)->fields.size(); ++k) now.push_back({i, static_cast<int>(k)});
        }
        if (now == shown) {
            // With an empty table the last row would be -1 and the range invalid, so nothing is
            // signalled.
            if (!shown.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
            return;
        }
        // A reset makes the view drop its selection and any open editor, which is why it is kept
        // for a real change in the rows.
        beginResetModel();
        shown = std::move(now);
        endResetModel();
    }

    // Opens a closed register row or closes an open one (any of its rows).
    void Toggle(const QModelIndex& index) {
        // Works from a field row as well, since Row gives the register the field belongs to.
        const std::size_t row = Row(index);
        if (row >= comparison.Rows().size() || !Described(row)) return;
        // Both sets change together. A row opened by the filter is not in opened, so erasing it
        // there would not close it; the entry in closedByUser does. Say the filter opened row 7:
        // the first toggle puts 7 into closedByUser and it closes, the second takes it out again
        // and puts it into opened.
        if (IsOpen(row)) {
            opened.erase(row);
            closedByUser.insert(row);
        } else {
            opened.insert(row);
            closedByUser.erase(row);
        }
        // The stored filter is passed back unchanged, so Update sees the same text and keeps
        // closedByUser, which may just have gained this row.
        Update(filter);
    }

    // The register rows shown, for the CSV: a register's fields go with it.
    std::vector<std::size_t> Shown() const {
        // These are positions in the comparison's rows, not in the table, which is what WriteCsv
        // is given.
        std::vector<std::size_t> rows;
        for (const TShownRow& s : shown)
            if (s.field < 0) rows.push_back(s.row);
        return rows;
    }

private:
    struct TShownRow {
        std::size_t row;
        int field;   // -1: the register's own row
        bool operator==(const TShownRow&) const = default;
    };

    // Turns a table position into a position in the comparison's rows. With {5,-1}, {5,0}, {9,-1}
    // shown, table rows 0 and 1 give 5 and table row 2 gives 9. An invalid or outdated index gives
    // the largest size_t, which callers catch with their check against the row count.
    std::size_t Row(const QModelIndex& index) const {
        return index.isValid() && index.row() < static_cast<int>(shown.size())
                   ? shown[static_cast<std::size_t>(index.row())].row
                   : static_cast<std::size_t>(-1);
    }
    // Null means a register's own row or an index outside the table. The field number needs no
    // range check: Update took it from the same description's field list.
    const TFieldDescription* FieldOf(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= static_cast<int>(shown.size())) return nullptr;
        const TShownRow& s = shown[static_cast<std::size_t>(index.row())];
        const TRegisterDescription* reg = s.field < 0 ? nullptr : Described(s.row);
        return reg ? &reg->fields[static_cast<std::size_t>(s.field)] : nullptr;
    }
    // Null stands for everything that cannot be opened: no description at all, a row out of range,
    // a register it does not know, one without fields, or one whose width differs. A register
    // described with four bytes but mapped with two is thus shown as bytes only.
    const TRegisterDescription* Described(std::size_t row) const {
        if (!description || row >= comparison.Rows().size()) return nullptr;
        const TRegisterRow& r = comparison.Rows()[row];
        const TRegisterDescription* reg = description->Find(r.subAddress);
        // Fields count from the last byte: a map that gives the register
        // another width would have them name other bits.
        return reg && !reg->fields.empty() && reg->width == r.byteCount ? reg : nullptr;
    }
    bool IsOpen(std::size_t row) const {
        // A row the user opened stays open whatever the filter says; one the filter opened stays
        // so until the user closes it.
        return opened.contains(row) || (openedByFilter.contains(row) && !closedByUser.contains(row));
    }
    // Null both before the first read and after a failed one, so the text functions can tell
    // missing chip bytes from real ones. The pointer leads into the comparison's row and is meant
    // for use at once; the row must be in range.
    const std::vector<std::uint8_t>* ChipBytes(std::size_t row) const {
        const TRegisterRow& r = comparison.Rows()[row];
        return r.state == TRegisterRow::Chip::Read ? &r.chip : nullptr;
    }

    // Serves display and edit alike, so the editor of a register's Image cell opens with the same
    // hex text that StoreImageBytes reads back.
    QString Text(const TRegisterRow& r, std::size_t row, int column) const {
        switch (column) {
            case SubAddress: return Hex2(r.subAddress);
            case Name: return QString::fromStdString(r.name);
            case Count: return QString::number(r.byteCount);
            case Image: return QString::fromStdString(TRegisterComparison::BytesText(comparison.ImageBytes(row)));
            case Chip:
                if (r.state == TRegisterRow::Chip::Read)
                    return QString::fromStdString(TRegisterComparison::BytesText(r.chip));
                return r.state == TRegisterRow::Chip::Failed ? QStringLiteral("read failed") : QString();
            case Meaning:
                if (const TRegisterDescription* reg = Described(row))
                    return QString::fromStdString(
                        RegisterMeaningText(*reg, comparison.ImageBytes(row), ChipBytes(row)));
                return {};
            default: return {};
        }
    }

    QVariant FieldData(std::size_t row, const TFieldDescription& field, int column, int role) const {
        // Worked out anew for each cell and role from the current bytes, so there is no stored
        // text that could fall behind the image or the chip.
        const TFieldRowText text = FieldRowText(field, comparison.ImageBytes(row), ChipBytes(row));
        const bool valueColumn = column == Image || column == Chip;
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                switch (column) {
                    case Name: return QStringLiteral("    ") + QString::fromStdString(text.name);
                    case Count: return QString::fromStdString(text.bits);
                    case Image:
                        // The editor starts with the value's meaning rather than the cell's
                        // display text, because setEditorData looks that text up among the value
                        // names.
                        return QString::fromStdString(
                            role == Qt::EditRole ? FieldMeaning(field, FieldValue(field, comparison.ImageBytes(row)))
                                                 : text.image);
                    case Chip: return QString::fromStdString(text.chip);
                    case Meaning: return QString::fromStdString(text.meaning);
                    default: return {};
                }
            case kValueNamesRole: {
                QStringList names;
                // Other columns return an empty list, and so does a field without named values;
                // createEditor then falls back to the plain line editor.
                if (column == Image)
                    for (const TFieldValueName& v : field.values) names << QString::fromStdString(v.name);
                return names;
            }
            case Qt::BackgroundRole:
                if (valueColumn && text.differs) return QColor(kRgbDifference);
                return {};
            case Qt::ForegroundRole:
                if (valueColumn && text.differs) return QColor(Qt::black);
                if (column == Name || column == Count) return form.palette().color(QPalette::PlaceholderText);
                return {};
            case Qt::TextAlignmentRole:
                if (column == Count) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            case Qt::ToolTipRole:
                if (column == Image)
                    return QStringLiteral(
                               "%1 (bits %2, %3): a number or a value's name; Enter stores the register "
                               "with only this field changed and sends it")
                        .arg(QString::fromStdString(field.name), QString::fromStdString(text.bits),
                             QString::fromLatin1(FieldFormatName(field.format)));
                return {};
            default: return {};
        }
    }

    TRegisterMapForm& form;
    const TRegisterComparison& comparison;
    const TChipDescription* description;
    QIcon closedIcon, openIcon;
    TRegisterFilter filter;
    std::vector<TShownRow> shown;
    // These sets hold positions in the comparison's rows rather than in the table, so they keep
    // their meaning when the filter changes what is shown.
    std::set<std::size_t> opened;           // by the user
    std::set<std::size_t> openedByFilter;   // found by a field or value name
    std::set<std::size_t> closedByUser;     // of those, closed again
};

// The comparison is made first, over the host's own register image, because the model keeps a
// reference to it. Handlers are mostly connected through rules::GuardedSlot, and the closing
// Refresh needs all widgets, the model and the buttons in place.
TRegisterMapForm::TRegisterMapForm(IRegisterMapHost& mapHost, IFileExistsPrompt* filePrompt, QWidget* parent)
    : QDialog(parent), host(mapHost), prompt(filePrompt),
      comparison(std::make_unique<TRegisterComparison>(mapHost.RegisterImage())) {
    setObjectName(QStringLiteral("RegisterMapForm"));
    setWindowTitle(QStringLiteral("Register Map"));
    auto* box = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    RegisterMapFilterEdit = new QLineEdit(this);
    RegisterMapFilterEdit->setObjectName(QStringLiteral("RegisterMapFilterEdit"));
    RegisterMapFilterEdit->setPlaceholderText(
        QStringLiteral("all (or sub-addresses 08 0e 20-28, or part of a register, field or value name)"));
    RegisterMapFilterEdit->setClearButtonEnabled(true);
    filterLabel->setBuddy(RegisterMapFilterEdit);
    connect(RegisterMapFilterEdit, &QLineEdit::textChanged, this,
            rules::GuardedSlot(this, &TRegisterMapForm::FilterChange));
    RegisterMapOnlyDiffCheckBox = new QCheckBox(QStringLiteral("Only &Differences"), this);
    RegisterMapOnlyDiffCheckBox->setObjectName(QStringLiteral("RegisterMapOnlyDiffCheckBox"));
    connect(RegisterMapOnlyDiffCheckBox, &QCheckBox::toggled, this,
            rules::GuardedSlot(this, &TRegisterMapForm::FilterChange));
    top->addWidget(filterLabel);
    top->addWidget(RegisterMapFilterEdit, 1);
    top->addWidget(RegisterMapOnlyDiffCheckBox);
    box->addLayout(top);

    model = new TRegisterMapTableModel(*this, *comparison, mapHost.ChipDescription(), this);
    RegisterMapTable = new QTableView(this);
    RegisterMapTable->setObjectName(QStringLiteral("RegisterMapTable"));
    RegisterMapTable->setAccessibleName(QStringLiteral("Registers: image against chip"));
    RegisterMapTable->setModel(model);
    RegisterMapTable->setItemDelegate(new TDifferenceDelegate(RegisterMapTable));
    RegisterMapTable->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RegisterMapTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    RegisterMapTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing on an Image cell starts an edit too. In the other columns these triggers do nothing,
    // as flags does not mark them editable, which leaves a double-click there free to open or
    // close the row.
    RegisterMapTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    RegisterMapTable->setWordWrap(false);
    RegisterMapTable->verticalHeader()->hide();
    RegisterMapTable->verticalHeader()->setDefaultSectionSize(RegisterMapTable->fontMetrics().height() + 4);
    // The meaning takes what the bytes leave: a four-byte register's bytes
    // fit their columns, a biquad's twenty show in full while edited.
    RegisterMapTable->horizontalHeader()->setSectionResizeMode(TRegisterMapTableModel::Meaning, QHeaderView::Stretch);
    // A register's row opens into its fields: a double-click or Enter
    // outside the Image cell, which edits.
    connect(RegisterMapTable, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.column() != TRegisterMapTableModel::Image) rules::Guarded([&] { model->Toggle(index); });
    });
    // Widths are counted in digits of the fixed font so that they follow its size: at 8 pixels a
    // digit, the Name column gets 32 * 8 = 256 pixels.
    const int digit = RegisterMapTable->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (auto [column, digits] :
         {std::pair{TRegisterMapTableModel::SubAddress, 5}, std::pair{TRegisterMapTableModel::Name, 32},
          std::pair{TRegisterMapTableModel::Count, 7}, std::pair{TRegisterMapTableModel::Image, 30},
          std::pair{TRegisterMapTableModel::Chip, 30}})
        RegisterMapTable->setColumnWidth(column, digit * digits);
    box->addWidget(RegisterMapTable, 1);

    auto* actions = new QHBoxLayout;
    auto* read = new QPushButton(QStringLiteral("&Read Chip"), this);
    read->setObjectName(QStringLiteral("RegisterMapReadButton"));
    read->setToolTip(QStringLiteral("Reads every register from the chip into the Chip column; the image is kept."));
    connect(read, &QPushButton::clicked, this, rules::GuardedSlot(this, &TRegisterMapForm::ReadChipButtonClick));
    RegisterMapWriteDiffButton = new QPushButton(QStringLiteral("&Write Differences"), this);
    RegisterMapWriteDiffButton->setObjectName(QStringLiteral("RegisterMapWriteDiffButton"));
    RegisterMapWriteDiffButton->setToolTip(QStringLiteral("Sends the image's bytes of every register that differs."));
    connect(RegisterMapWriteDiffButton, &QPushButton::clicked, this,
            rules::GuardedSlot(this, &TRegisterMapForm::WriteDifferencesButtonClick));
    RegisterMapTakeChipButton = new QPushButton(QStringLiteral("&Take Chip"), this);
    RegisterMapTakeChipButton->setObjectName(QStringLiteral("RegisterMapTakeChipButton"));
    RegisterMapTakeChipButton->setToolTip(
        QStringLiteral("Copies the chip's bytes of every register that differs into the image."));
    connect(RegisterMapTakeChipButton, &QPushButton::clicked, this,
            rules::GuardedSlot(this, &TRegisterMapForm::TakeChipButtonClick));
    RegisterMapWatchButton = new QPushButton(QStringLiteral("W&atch"), this);
    RegisterMapWatchButton->setObjectName(QStringLiteral("RegisterMapWatchButton"));
    RegisterMapWatchButton->setCheckable(true);
    RegisterMapWatchButton->setToolTip(QStringLiteral("Reads the chip again at every interval."));
    connect(RegisterMapWatchButton, &QPushButton::toggled, this,
            rules::GuardedSlot(this, &TRegisterMapForm::WatchButtonClick));
    RegisterMapIntervalSpin = new QSpinBox(this);
    RegisterMapIntervalSpin->setObjectName(QStringLiteral("RegisterMapIntervalSpin"));
    RegisterMapIntervalSpin->setAccessibleName(QStringLiteral("Watch interval"));
    // The range must come before the value: a new spin box ends at 99 and would cut the default of
    // 500 down to that. The signal is connected only after the value is set, because
    // UpdateWatchTimer uses timers that are created further down.
    RegisterMapIntervalSpin->setRange(50, 60000);
    RegisterMapIntervalSpin->setSingleStep(100);
    RegisterMapIntervalSpin->setValue(kDefaultWatchMs);
    RegisterMapIntervalSpin->setSuffix(QStringLiteral(" ms"));
    RegisterMapIntervalSpin->setToolTip(QStringLiteral("Time between two watch passes."));
    connect(RegisterMapIntervalSpin, &QSpinBox::valueChanged, this,
            rules::GuardedSlot(this, &TRegisterMapForm::UpdateWatchTimer));
    RegisterMapCountLabel = new QLabel(this);
    RegisterMapCountLabel->setObjectName(QStringLiteral("RegisterMapCountLabel"));
    for (QWidget* w : std::initializer_list<QWidget*>{read, RegisterMapWriteDiffButton, RegisterMapTakeChipButton,
                                                      RegisterMapWatchButton, RegisterMapIntervalSpin})
        actions->addWidget(w);
    actions->addStretch(1);
    actions->addWidget(RegisterMapCountLabel);
    box->addLayout(actions);

    auto* bottom = new QHBoxLayout;
    RegisterMapStatusLabel = new QLabel(this);
    RegisterMapStatusLabel->setObjectName(QStringLiteral("RegisterMapStatusLabel"));
    bottom->addWidget(RegisterMapStatusLabel, 1);
    auto* exportCsv = new QPushButton(QStringLiteral("Export &CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("RegisterMapExportButton"));
    connect(exportCsv, &QPushButton::clicked, this, rules::GuardedSlot(this, &TRegisterMapForm::ExportButtonClick));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("RegisterMapCloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(exportCsv);
    bottom->addWidget(close);
    box->addLayout(bottom);

    // Enter belongs to the table's editor and the filter: it never presses a
    // button that reads or writes the chip.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    RegisterMapWatchTimer = new QTimer(this);
    RegisterMapWatchTimer->setObjectName(QStringLiteral("RegisterMapWatchTimer"));
    connect(RegisterMapWatchTimer, &QTimer::timeout, this,
            rules::GuardedSlot(this, &TRegisterMapForm::WatchTimerTimer));
    // Single shot, unlike the watch timer: each slice decides for itself whether and when another
    // follows, so slices do not pile up behind a slow adapter.
    RegisterMapSliceTimer = new QTimer(this);
    RegisterMapSliceTimer->setObjectName(QStringLiteral("RegisterMapSliceTimer"));
    RegisterMapSliceTimer->setSingleShot(true);
    connect(RegisterMapSliceTimer, &QTimer::timeout, this,
            rules::GuardedSlot(this, &TRegisterMapForm::WatchSliceTimerTimer));

    resize(1180, 600);
    RegisterMapStatusLabel->setText(
        QStringLiteral("%1 registers; Read Chip compares them with the chip.").arg(comparison->Rows().size()));
    Refresh();
}

TRegisterMapForm::~TRegisterMapForm() = default;

int TRegisterMapForm::ShownRows() const { return model->rowCount(); }

// The button's checked state is the only record of watching. Code that ends the watch unchecks it,
// and the toggled signal does the rest.
bool TRegisterMapForm::IsWatching() const { return RegisterMapWatchButton->isChecked(); }

// ---------------------------------------------------------------- handlers

void TRegisterMapForm::ReadChipButtonClick() {
    busy::Run(this, QStringLiteral("Read Chip"), [this] { ReadChip(); });
    Refresh();
}

void TRegisterMapForm::ReadChip() {
    // This pass reads everything the watch's pass would.
    CancelWatchPass();
    // Only the pass under way was dropped; the interval timer still runs, so a watch goes on with
    // a fresh pass at its next tick.
    ShowPass(comparison->ReadChip(host.RegisterBus(), host.GetDeviceAddress()));
}

// Shared by Read Chip and the watch. A skipped pass carries no figures worth showing, so it gets
// its own message. Otherwise the time is given in milliseconds with two decimals, 12.3456 ms as
// 12.35, and each row left in the Failed state is named by its sub-address.
void TRegisterMapForm::ShowPass(const TChipPass& pass) {
    if (pass.skipped) {
        RegisterMapStatusLabel->setText(QStringLiteral("Chip not read: the bus is in error (RESET first)."));
        return;
    }
    QString text = QStringLiteral("Chip read: %1 registers in %2 ms")
                       .arg(pass.read)
                       .arg(std::chrono::duration<double, std::milli>(pass.took).count(), 0, 'f', 2);
    if (pass.failed > 0) {
        const auto& rows = comparison->Rows();
        for (const TRegisterRow& r : rows)
            if (r.state == TRegisterRow::Chip::Failed)
                text += QStringLiteral("; the read of %1 failed, the rest was not read").arg(Hex2(r.subAddress));
    }
    RegisterMapStatusLabel->setText(text);
}

void TRegisterMapForm::WriteDifferencesButtonClick() {
    rules::NameAction(QStringLiteral("Write Differences"));
    int sent = 0;
    busy::Run(this, QStringLiteral("Write Differences"),
              [&] { sent = comparison->WriteDifferences(host.RegisterBus(), host.GetDeviceAddress()); });
    // The bus is judged after the transfers, so the message tells whether the registers counted in
    // sent also went through without an error.
    RegisterMapStatusLabel->setText(host.RegisterBus().IsBusOk()
                                        ? QStringLiteral("%1 register(s) written and read back.").arg(sent)
                                        : QStringLiteral("%1 register(s) sent, but the bus is in error.").arg(sent));
    Refresh();
}

void TRegisterMapForm::TakeChipButtonClick() {
    rules::NameAction(QStringLiteral("Take Chip"));
    // TakeChip is given no bus: it works from the chip bytes the comparison already holds. The
    // host's display is refreshed because the image has changed under the other panels.
    const int taken = comparison->TakeChip();
    host.RefreshDisplay();
    RegisterMapStatusLabel->setText(QStringLiteral("%1 register(s) taken from the chip into the image.").arg(taken));
    Refresh();
}

// Returns false with the parser's reason in the status line if the text is neither a value nor a
// name the field takes; the image is then left as it was.
bool TRegisterMapForm::StoreFieldValue(std::size_t row, const TFieldDescription& field, const QString& text) {
    if (row >= comparison->Rows().size()) return false;
    const TRegisterRow& r = comparison->Rows()[row];
    std::string why;
    const auto value = ParseFieldValue(field, text.toStdString(), why);
    if (!value) {
        RegisterMapStatusLabel->setText(QStringLiteral("Not stored: %1.").arg(QString::fromStdString(why)));
        return false;
    }
    // The register's image bytes with only this field changed: one store
    // and one send of the whole register, one step of the undo history.
    std::vector<std::uint8_t> bytes = comparison->ImageBytes(row);
    // Changes a copy, which StoreBytes then stores as text. With bytes 12 34 and a field in the
    // low four bits of the last byte, the value 5 gives 12 35.
    SetFieldValue(field, bytes, *value);
    return StoreBytes(row, QString::fromStdString(TRegisterComparison::BytesText(bytes)),
                      QStringLiteral("Register Map edit 0x%1 %2")
                          .arg(Hex2(r.subAddress).toUpper(), QString::fromStdString(field.name)));
}

bool TRegisterMapForm::StoreImageBytes(std::size_t row, const QString& text) {
    // Checked here because StoreBytes indexes the rows without a test of its own.
    if (row >= comparison->Rows().size()) return false;
    return StoreBytes(row, text,
                      QStringLiteral("Register Map edit 0x%1").arg(Hex2(comparison->Rows()[row].subAddress).toUpper()));
}

// The common end of both kinds of edit; the row must be in range. The action is named before the
// store so that the change is recorded under that name. False means the text was not accepted. A
// bus error still returns true, since the image then holds the new bytes and only the sending
// failed.
bool TRegisterMapForm::StoreBytes(std::size_t row, const QString& text, const QString& action) {
    const TRegisterRow& r = comparison->Rows()[row];
    rules::NameAction(action);
    if (!comparison->StoreImageBytes(row, text.toStdString(), host.RegisterBus(), host.GetDeviceAddress())) {
        RegisterMapStatusLabel->setText(QStringLiteral("Not stored: %1 takes %2 byte(s), two hex digits each.")
                                            .arg(Hex2(r.subAddress))
                                            .arg(r.byteCount));
        return false;
    }
    host.RefreshDisplay();
    RegisterMapStatusLabel->setText(
        host.RegisterBus().IsBusOk()
            ? QStringLiteral("%1 stored and sent.").arg(Hex2(r.subAddress))
            : QStringLiteral("%1 stored; not sent, the bus is in error.").arg(Hex2(r.subAddress)));
    // After the edit's own update of the row, not inside it.
    QTimer::singleShot(0, this, rules::GuardedSlot(this, &TRegisterMapForm::Refresh));
    return true;
}

void TRegisterMapForm::WatchButtonClick(bool on) {
    if (on) {
        RegisterMapStatusLabel->setText(QStringLiteral("Watching every %1 ms.").arg(RegisterMapIntervalSpin->value()));
        // The status text is set before this call because the pass may replace it. If the bus is
        // in error, StartWatchPass unchecks the button, which runs this handler again with false;
        // the UpdateWatchTimer below then finds the watch off and leaves the timer stopped.
        StartWatchPass(true);   // the first pass at once
    } else {
        CancelWatchPass();
    }
    UpdateWatchTimer();
}

void TRegisterMapForm::WatchTimerTimer() {
    if (!IsWatching() || pauseDepth > 0) return;
    // A pass that outlasts the interval is not cut short: the next one starts late.
    if (watchPass)
        watchPassDue = true;
    else
        StartWatchPass(false);
}

void TRegisterMapForm::StartWatchPass(bool firstSliceNow) {
    watchPassDue = false;
    if (!host.RegisterBus().IsBusOk()) {
        StopWatch(QStringLiteral("Watch stopped: the bus is in error (RESET, then Watch again)."));
        return;
    }
    // Only the cursor is set up here; the reading is done slice by slice. The first slice runs at
    // once when the user presses Watch, and otherwise from the event loop.
    watchPass = std::make_unique<TChipPassCursor>(comparison->BeginPass(host.RegisterBus()));
    if (firstSliceNow)
        WatchSliceTimerTimer();
    else
        RegisterMapSliceTimer->start(0);
}

void TRegisterMapForm::WatchSliceTimerTimer() {
    // The pass may have been cancelled, by Read Chip for instance.
    if (!watchPass) return;
    // A console command or a long operation owns the link until it ends; a
    // slice never falls between its transfers.
    if (pauseDepth > 0 || longop::Running()) {
        RegisterMapSliceTimer->start(kWatchSliceRetryMs);
        return;
    }
    // False means the pass has registers left. A timer of 0 ms comes back as soon as pending
    // events are handled, so the window stays responsive between slices.
    if (!comparison->ReadChipSlice(host.RegisterBus(), host.GetDeviceAddress(), *watchPass, kWatchSliceBudget)) {
        RegisterMapSliceTimer->start(0);
        return;
    }
    // The result is copied out because the reset destroys the cursor that holds it. The pass has
    // to be gone before the steps below, as StartWatchPass may put a new one in its place.
    const TChipPass pass = watchPass->pass;
    watchPass.reset();
    ShowPass(pass);
    Refresh();
    // A bus error ends the watch even if another pass is due. The reason is added to the text
    // ShowPass has just set, so the failed register stays named.
    if (!host.RegisterBus().IsBusOk())
        StopWatch(RegisterMapStatusLabel->text() + QStringLiteral(". Watch stopped: the bus is in error."));
    else if (watchPassDue && IsWatching())
        StartWatchPass(false);
}

void TRegisterMapForm::CancelWatchPass() {
    watchPass.reset();
    watchPassDue = false;
    RegisterMapSliceTimer->stop();
}

// Unchecking emits toggled only if the button was down; WatchButtonClick then cancels the pass and
// stops the interval timer. The reason is written last, so it is what remains in the status line.
void TRegisterMapForm::StopWatch(const QString& why) {
    RegisterMapWatchButton->setChecked(false);   // stops the timer
    RegisterMapStatusLabel->setText(why);
}

void TRegisterMapForm::UpdateWatchTimer() {
    if (IsWatching() && pauseDepth == 0 && isVisible()) {
        // Starting a running timer begins its interval anew. As this method is called for several
        // reasons, a restart each time could put off the tick again and again, so it is done only
        // when the timer is stopped or the interval has changed.
        if (!RegisterMapWatchTimer->isActive() || RegisterMapWatchTimer->interval() != RegisterMapIntervalSpin->value())
            RegisterMapWatchTimer->start(RegisterMapIntervalSpin->value());
        // Picks up a pass that is still open but has no slice scheduled.
        if (watchPass && !RegisterMapSliceTimer->isActive()) RegisterMapSliceTimer->start(0);
    } else {
        RegisterMapWatchTimer->stop();
    }
}

// Pauses nest: after two calls, two calls of ResumeWatch are needed before the timer runs again. A
// pass under way is kept, and its slices check back every kWatchSliceRetryMs until the pause ends.
void TRegisterMapForm::PauseWatch() {
    ++pauseDepth;
    UpdateWatchTimer();
}

void TRegisterMapForm::ResumeWatch() {
    // A resume without a pause is ignored; a depth below zero would swallow the next pause.
    if (pauseDepth > 0) --pauseDepth;
    UpdateWatchTimer();
}

// Unchecking goes through WatchButtonClick, which also drops a pass half read. Showing the window
// again does not resume the watch; the user has to press Watch.
void TRegisterMapForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Nobody looks at a hidden window: no transfers for it.
    RegisterMapWatchButton->setChecked(false);
}

void TRegisterMapForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The panels change the image while this window is in the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Refresh();
}

void TRegisterMapForm::FilterChange() {
    const QString text = RegisterMapFilterEdit->text();
    RegisterMapFilterEdit->setToolTip(ParseSubAddressList(text.toStdString())
                                          ? QStringLiteral("Filtering by sub-address")
                                          : QStringLiteral("Filtering by name"));
    Refresh();
}

// Brings the window in step with the comparison without reading the chip, so it can be called
// after any change. The rows are rebuilt first, then the count, its colour and the buttons. The
// count is taken without the filter, so it can exceed the number of differing rows in sight.
void TRegisterMapForm::Refresh() {
    model->Update(
        TRegisterFilter::Parse(RegisterMapFilterEdit->text().toStdString(), RegisterMapOnlyDiffCheckBox->isChecked()));
    const int differences = comparison->DifferenceCount();
    bool anyRead = false;
    // A failed read counts as an attempt: the label says "chip not read" only while every row is
    // still in the NotRead state.
    for (const TRegisterRow& r : comparison->Rows()) anyRead = anyRead || r.state != TRegisterRow::Chip::NotRead;
    if (!anyRead)
        RegisterMapCountLabel->setText(QStringLiteral("chip not read"));
    else if (differences == 0)
        RegisterMapCountLabel->setText(QStringLiteral("no differences"));
    else
        RegisterMapCountLabel->setText(differences == 1 ? QStringLiteral("1 difference")
                                                        : QStringLiteral("%1 differences").arg(differences));
    RegisterMapCountLabel->setStyleSheet(
        differences > 0
            ? QStringLiteral("background: %1; color: black; padding: 2px 6px;").arg(QColor(kRgbDifference).name())
            : QString());
    // Both buttons act on differing registers only, so they are disabled while there are none,
    // which includes the time before the first read.
    RegisterMapWriteDiffButton->setEnabled(differences > 0);
    RegisterMapTakeChipButton->setEnabled(differences > 0);
}

void TRegisterMapForm::ExportButtonClick() {
    const QString fileName = AskSaveFileName(this, QStringLiteral("ExportRegisterMapDialog"),
                                             QStringLiteral("Export Register Map"), QStringLiteral("CSV files (*.csv)"),
                                             QStringLiteral("csv"), QDir::currentPath());
    // An empty name means no file was chosen; nothing is saved and the status line stays as it is.
    if (!fileName.isEmpty() && SaveCsv(fileName))
        RegisterMapStatusLabel->setText(QStringLiteral("Saved %1 rows to %2").arg(ShownRows()).arg(fileName));
}

// Writes the registers that pass the filter, in table order. The name is encoded the way the file
// system expects. Declining the prompt returns false without a message, since the user made that
// choice; a failure to write returns false with its reason in the status line, decoded from the
// local encoding because it is built from the encoded name.
bool TRegisterMapForm::SaveCsv(const QString& fileName) {
    const std::string name = QFile::encodeName(fileName).toStdString();
    bool declined = false;
    const std::string failure = SaveWithPrompt(
        prompt, name, [this](std::ostream& out) { comparison->WriteCsv(out, model->Shown(), host.ChipDescription()); },
        &declined);
    if (declined) return false;
    if (failure.empty()) return true;
    RegisterMapStatusLabel->setText(QString::fromLocal8Bit(WriteFailureText(name, failure)));
    return false;
}
