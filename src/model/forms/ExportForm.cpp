#include "model/forms/ExportForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "core/forms/FileDialogs.h"
#include "core/forms/HandlerGuard.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace {

struct TFormatChoice {
    TExportFormat format;
    const char* caption;
    const char* filter;
};
constexpr std::array<TFormatChoice, 4> kFormatChoices{{
    {TExportFormat::C, "C header for firmware (c)", "C headers (*.h)"},
    {TExportFormat::I2cTransfer, "Shell script of i2ctransfer lines (i2ctransfer)", "Shell scripts (*.sh)"},
    {TExportFormat::Json, "JSON for test benches and tools (json)", "JSON files (*.json)"},
    {TExportFormat::Cfg, "Configuration file (cfg)", "Configuration files (*.cfg)"},
}};

}   // namespace

TExportForm::TExportForm(const TConfigDataUnit& exported, std::uint8_t address, IFileExistsPrompt* filePrompt,
                         std::optional<std::vector<TRecordedWrite>> recorded, QWidget* parent)
    : QDialog(parent), image(exported), deviceAddress(address), prompt(filePrompt), captured(std::move(recorded)) {
    setObjectName(QStringLiteral("ExportForm"));
    setWindowTitle(QStringLiteral("Export"));
    auto* box = new QVBoxLayout(this);

    auto* formatRow = new QHBoxLayout;
    auto* formatLabel = new QLabel(QStringLiteral("&Format:"), this);
    ExportFormatCombo = new QComboBox(this);
    ExportFormatCombo->setObjectName(QStringLiteral("ExportFormatCombo"));
    for (const TFormatChoice& choice : kFormatChoices) ExportFormatCombo->addItem(QString::fromLatin1(choice.caption));
    formatLabel->setBuddy(ExportFormatCombo);
    formatRow->addWidget(formatLabel);
    formatRow->addWidget(ExportFormatCombo, 1);
    box->addLayout(formatRow);

    auto* sourceBox = new QGroupBox(QStringLiteral("Source"), this);
    auto* sources = new QGridLayout(sourceBox);
    ExportImageRadio = new QRadioButton(QStringLiteral("Register &image (what the window shows)"), sourceBox);
    ExportImageRadio->setObjectName(QStringLiteral("ExportImageRadio"));
    ExportFileRadio = new QRadioButton(QStringLiteral("Configuration fi&le:"), sourceBox);
    ExportFileRadio->setObjectName(QStringLiteral("ExportFileRadio"));
    ExportFileEdit = new QLineEdit(sourceBox);
    ExportFileEdit->setObjectName(QStringLiteral("ExportFileEdit"));
    ExportFileEdit->setAccessibleName(QStringLiteral("Configuration file to export"));
    ExportBrowseButton = new QPushButton(QStringLiteral("&Browse..."), sourceBox);
    ExportBrowseButton->setObjectName(QStringLiteral("ExportBrowseButton"));
    const QString captureCaption = captured
                                       ? QStringLiteral("Bus &Capture: the %1 writes shown").arg(captured->size())
                                       : QStringLiteral("Bus &Capture (Export Sequence... in Tools > Bus Capture)");
    ExportCaptureRadio = new QRadioButton(captureCaption, sourceBox);
    ExportCaptureRadio->setObjectName(QStringLiteral("ExportCaptureRadio"));
    ExportCaptureRadio->setEnabled(captured.has_value());
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {ExportImageRadio, ExportFileRadio, ExportCaptureRadio}) group->addButton(b);
    sources->addWidget(ExportImageRadio, 0, 0, 1, 3);
    sources->addWidget(ExportFileRadio, 1, 0);
    sources->addWidget(ExportFileEdit, 1, 1);
    sources->addWidget(ExportBrowseButton, 1, 2);
    sources->addWidget(ExportCaptureRadio, 2, 0, 1, 3);
    sources->setColumnStretch(1, 1);
    box->addWidget(sourceBox);

    auto* optionBox = new QGroupBox(QStringLiteral("Options"), this);
    auto* optionRows = new QGridLayout(optionBox);
    ExportResetCheck = new QCheckBox(QStringLiteral("&Reset pulse first"), optionBox);
    ExportResetCheck->setObjectName(QStringLiteral("ExportResetCheck"));
    auto* delayLabel = new QLabel(QStringLiteral("&Wait before the first write:"), optionBox);
    ExportDelaySpin = new QSpinBox(optionBox);
    ExportDelaySpin->setObjectName(QStringLiteral("ExportDelaySpin"));
    ExportDelaySpin->setRange(0, static_cast<int>(kMaxExportDelayMs));
    ExportDelaySpin->setSuffix(QStringLiteral(" ms"));
    delayLabel->setBuddy(ExportDelaySpin);
    ExportGapsCheck = new QCheckBox(QStringLiteral("&Gaps between recorded writes as waits"), optionBox);
    ExportGapsCheck->setObjectName(QStringLiteral("ExportGapsCheck"));
    optionRows->addWidget(ExportResetCheck, 0, 0);
    optionRows->addWidget(delayLabel, 0, 1);
    optionRows->addWidget(ExportDelaySpin, 0, 2);
    optionRows->addWidget(ExportGapsCheck, 1, 0, 1, 3);
    optionRows->setColumnStretch(0, 1);
    box->addWidget(optionBox);

    auto* previewLabel = new QLabel(QStringLiteral("&Preview (the first %1 lines):").arg(kPreviewLines), this);
    ExportPreviewEdit = new QPlainTextEdit(this);
    ExportPreviewEdit->setObjectName(QStringLiteral("ExportPreviewEdit"));
    ExportPreviewEdit->setReadOnly(true);
    ExportPreviewEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Always there: scroll bars that come and go with the laid-out size would
    // make the window's controls depend on when the layout ran.
    ExportPreviewEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ExportPreviewEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ExportPreviewEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ExportPreviewEdit->setMinimumSize(640, 320);
    previewLabel->setBuddy(ExportPreviewEdit);
    box->addWidget(previewLabel);
    box->addWidget(ExportPreviewEdit, 1);

    auto* bottom = new QHBoxLayout;
    ExportStatusLabel = new QLabel(this);
    ExportStatusLabel->setObjectName(QStringLiteral("ExportStatusLabel"));
    // One line whose text never resizes the window: a window's minimum size
    // that follows the text would change after every option.
    ExportStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ExportStatusLabel->setMinimumWidth(0);
    ExportSaveButton = new QPushButton(QStringLiteral("&Export..."), this);
    ExportSaveButton->setObjectName(QStringLiteral("ExportSaveButton"));
    ExportSaveButton->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ExportCloseButton"));
    bottom->addWidget(ExportStatusLabel, 1);
    bottom->addWidget(ExportSaveButton);
    bottom->addWidget(close);
    box->addLayout(bottom);

    (captured ? ExportCaptureRadio : ExportImageRadio)->setChecked(true);
    ExportGapsCheck->setChecked(captured.has_value());
    ExportGapsCheck->setVisible(captured.has_value());
    const auto changed = [this] { rules::Guarded([this] { ExportOptionChange(); }); };
    connect(ExportFormatCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(group, &QButtonGroup::buttonToggled, this, [changed](QAbstractButton*, bool on) {
        if (on) changed();
    });
    connect(ExportFileEdit, &QLineEdit::editingFinished, this, changed);
    connect(ExportResetCheck, &QCheckBox::toggled, this, changed);
    connect(ExportDelaySpin, &QSpinBox::valueChanged, this, changed);
    connect(ExportGapsCheck, &QCheckBox::toggled, this, changed);
    connect(ExportBrowseButton, &QPushButton::clicked, this,
            [this] { rules::Guarded([this] { ExportBrowseButtonClick(); }); });
    connect(ExportSaveButton, &QPushButton::clicked, this,
            [this] { rules::Guarded([this] { ExportSaveButtonClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    ExportOptionChange();
}

TExportFormat TExportForm::Format() const {
    const int i = std::max(ExportFormatCombo->currentIndex(), 0);
    return kFormatChoices[static_cast<std::size_t>(i)].format;
}

void TExportForm::SetFormat(TExportFormat format) {
    for (std::size_t i = 0; i < kFormatChoices.size(); ++i)
        if (kFormatChoices[i].format == format) ExportFormatCombo->setCurrentIndex(static_cast<int>(i));
}

void TExportForm::SetSource(Source source, const QString& fileName) {
    if (source == Source::File) ExportFileEdit->setText(fileName);
    QRadioButton* radio = source == Source::Image  ? ExportImageRadio
                          : source == Source::File ? ExportFileRadio
                                                   : ExportCaptureRadio;
    if (radio->isEnabled()) radio->setChecked(true);
    ExportOptionChange();
}

std::optional<TWriteSequence> TExportForm::Sequence(QString& why) const {
    const TSequenceOptions options{ExportResetCheck->isChecked(), static_cast<std::uint32_t>(ExportDelaySpin->value())};
    if (ExportCaptureRadio->isChecked() && captured) {
        if (captured->empty()) {
            why = QStringLiteral("Bus Capture shows no write that reached the chip: nothing to export");
            return std::nullopt;
        }
        return SequenceFromWrites(*captured, deviceAddress, ExportGapsCheck->isChecked(), options,
                                  "the writes Bus Capture showed");
    }
    if (ExportFileRadio->isChecked()) {
        const std::string path = QFile::encodeName(ExportFileEdit->text()).toStdString();
        if (path.empty()) {
            why = QStringLiteral("Choose the configuration file to export");
            return std::nullopt;
        }
        std::string text, reason;
        if (!ReadRegularFile(path, text, reason)) {
            why = QStringLiteral("Cannot read the configuration file %1: %2")
                      .arg(ExportFileEdit->text(), QString::fromLocal8Bit(reason));
            return std::nullopt;
        }
        TWriteSequence s;
        if (const std::string refused = SequenceFromConfigText(image, path, text, deviceAddress, options, s);
            !refused.empty()) {
            why = QString::fromLocal8Bit(refused);
            return std::nullopt;
        }
        return s;
    }
    return SequenceFromImage(image, deviceAddress, options, "the register image");
}

std::string TExportForm::Text() const {
    QString why;
    const auto s = Sequence(why);
    return s ? SequenceText(Format(), *s, image, ChipExportOptions()) : std::string();
}

void TExportForm::ExportOptionChange() {
    ExportGapsCheck->setEnabled(ExportCaptureRadio->isChecked());
    QString problem;
    const auto s = Sequence(problem);
    ExportSaveButton->setEnabled(s.has_value());
    if (!s) {
        ExportPreviewEdit->clear();
        ExportStatusLabel->setText(problem);
        return;
    }
    // Only the first lines become widget text: a capture's export may run to
    // tens of thousands of lines.
    const std::string text = SequenceText(Format(), *s, image, ChipExportOptions());
    const auto total = std::count(text.begin(), text.end(), '\n') + (!text.empty() && text.back() != '\n');
    std::size_t end = 0;
    for (int line = 0; line < kPreviewLines && end < text.size(); ++line) {
        const std::size_t next = text.find('\n', end);
        end = next == std::string::npos ? text.size() : next + 1;
    }
    QString preview = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(end));
    preview.remove(QLatin1Char('\r'));
    if (preview.endsWith(QLatin1Char('\n'))) preview.chop(1);
    if (total > kPreviewLines) preview += QStringLiteral("\n... (%1 more lines)").arg(total - kPreviewLines);
    ExportPreviewEdit->setPlainText(preview);
    ExportStatusLabel->setText(QStringLiteral("%1 register writes for the chip at 0x%2, %3 lines")
                                   .arg(s->WriteCount())
                                   .arg(s->address7, 2, 16, QLatin1Char('0'))
                                   .arg(total));
}

void TExportForm::ExportBrowseButtonClick() {
    QFileDialog* dialog = MakeConfigFileDialog(this, QStringLiteral("ExportOpenDialog"), false);
    const QString name = RunConfigFileDialog(*dialog);
    dialog->deleteLater();
    if (!name.isEmpty()) SetSource(Source::File, name);
}

void TExportForm::ExportSaveButtonClick() {
    const TFormatChoice& choice =
        kFormatChoices[static_cast<std::size_t>(std::max(ExportFormatCombo->currentIndex(), 0))];
    const QString suffix = QString::fromLatin1(ExportFormatExtension(choice.format)).mid(1);
    const QString fileName = AskSaveFileName(this, QStringLiteral("ExportSaveDialog"), QStringLiteral("Export"),
                                             QString::fromLatin1(choice.filter), suffix,
                                             QDir::current().filePath("qxa2740_config." + suffix));
    if (!fileName.isEmpty()) Save(fileName);
}

std::string TExportForm::Save(const QString& fileName) {
    QString why;
    const auto s = Sequence(why);
    if (!s) {
        ExportStatusLabel->setText(why);
        return why.toStdString();
    }
    const std::string text = SequenceText(Format(), *s, image, ChipExportOptions());
    const std::string name = QFile::encodeName(fileName).toStdString();
    bool declined = false;
    std::string failure = SaveWithPrompt(
        prompt, name, [&](std::ostream& out) { out << text; }, &declined);
    if (!declined) ExportStatusLabel->setText(QString::fromLocal8Bit(SaveOutcomeText(name, failure)));
    return failure;
}
