#include "model/forms/ConfigCompare.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Lifecycle.h"
#include "core/forms/BusyOperation.h"
#include "core/forms/FileDialogs.h"
#include "core/forms/HandlerGuard.h"
#include "model/ConfigDataUnit.h"
#include "model/forms/ConfigCompareHost.h"
#include "model/forms/UrlLabel.h"

namespace {
const char* const kDiffProgram = "ExamDiff.exe";
const QString kLinkText = QStringLiteral(" PrestoSoft ");
}   // namespace

TConfigCompareForm::TConfigCompareForm(IConfigCompareHost& compareHost, QWidget* parent)
    : QDialog(parent), host(compareHost), controls([this] { MakeControls(); }) {
    lifecycle::Note("create ConfigCompareForm");
    setObjectName(QStringLiteral("ConfigCompareForm"));
    setWindowTitle(QStringLiteral("Compare Audio Configurations"));
}

void TConfigCompareForm::setVisible(bool visible) {
    if (visible) controls.Make();
    QDialog::setVisible(visible);
}

void TConfigCompareForm::MakeControls() {
    auto* layout = new QVBoxLayout(this);
    for (int g = 0; g < kGroupCount; ++g) {
        BuildGroup(g, QChar(u'A' + g));
        layout->addWidget(groups[static_cast<std::size_t>(g)].box);
    }

    auto* buttons = new QHBoxLayout;
    EditsuiButton = new QPushButton(QStringLiteral("File Diff"), this);
    EditsuiButton->setObjectName(QStringLiteral("EditsuiButton"));
    CloseButton = new QPushButton(QStringLiteral("CLOSE"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(EditsuiButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);
    Handle(EditsuiButton, [this] { EditsuiButtonClick(); });
    Handle(CloseButton, [this] { CloseButtonClick(); });

    // The link lies over the maker's name in the sentence, blanks included,
    // so the sentence reads on with the name as its link.
    const QString sentence =
        QStringLiteral("The \"File Diff\" button runs \"ExamDiff.exe\". (freeware from  PrestoSoft    )");
    Label2 = new QLabel(sentence, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setFixedHeight(Label2->sizeHint().height());
    layout->addWidget(Label2);
    suiURLLabel1 = new TUrlLabel(kLinkText, QUrl(QStringLiteral(TESSAVO_DIFF_TOOL_URL)), Label2);
    suiURLLabel1->setObjectName(QStringLiteral("suiURLLabel1"));
    suiURLLabel1->setAutoFillBackground(true);
    const int linkAt = static_cast<int>(sentence.indexOf(kLinkText));
    suiURLLabel1->setGeometry(
        Label2->contentsRect().left() + Label2->fontMetrics().horizontalAdvance(sentence.left(linkAt)), 0,
        suiURLLabel1->sizeHint().width(), Label2->height());
}

TConfigCompareForm::~TConfigCompareForm() { lifecycle::Note("destroy ConfigCompareForm"); }

void TConfigCompareForm::Handle(QPushButton* button, std::function<void()> handler) {
    // Enter belongs to the channel-6 panel and the console: typed in a list's
    // box it must not press the first button of the window.
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, [h = std::move(handler)] { rules::Guarded(h); });
}

void TConfigCompareForm::BuildGroup(int g, QChar letter) {
    Group& group = groups[static_cast<std::size_t>(g)];
    const QString l(letter);
    group.box = new QGroupBox(QStringLiteral("%1 configuration").arg(l), this);
    group.box->setObjectName(QStringLiteral("%1FileGroupBox").arg(l));
    auto makeButton = [&](const char* role, const char* caption) {
        auto* b = new QPushButton(QStringLiteral("%1 %2").arg(l, QLatin1String(caption)), group.box);
        b->setObjectName(QStringLiteral("%1%2suiButton").arg(l, QLatin1String(role)));
        return b;
    };
    group.browse = makeButton("Browse", "browse");
    group.combo = new QComboBox(group.box);
    group.combo->setObjectName(QStringLiteral("%1suiComboBox").arg(l));
    group.combo->setEditable(true);
    // The list holds only names chosen by browsing; typed text stays text.
    group.combo->setInsertPolicy(QComboBox::NoInsert);
    group.combo->setMinimumWidth(380);
    group.combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    group.send = makeButton("Send", "send");
    group.clear = makeButton("Clear", "clear");

    auto* row = new QHBoxLayout(group.box);
    row->addWidget(group.browse);
    row->addWidget(group.combo, 1);
    row->addWidget(group.send);
    row->addWidget(group.clear);
    Handle(group.browse, [this, g] { BrowsesuiButtonClick(g); });
    Handle(group.send, [this, g] { SendsuiButtonClick(g); });
    Handle(group.clear, [this, g] { ClearsuiButtonClick(g); });
}

QString TConfigCompareForm::BrowseConfigFile() {
    // Made on first use, as a file dialog costs about as much start-up time
    // as a whole window; kept, so it reopens where the user last browsed.
    if (!OpenDialog1) OpenDialog1 = MakeConfigFileDialog(this, QStringLiteral("OpenDialog1"), false);
    return RunConfigFileDialog(*OpenDialog1);
}

void TConfigCompareForm::BrowsesuiButtonClick(int g) {
    controls.Make();
    QComboBox* combo = groups[static_cast<std::size_t>(g)].combo;
    const QString name = BrowseConfigFile();
    // Read before adding: Qt selects the first item added to an empty list.
    const int selected = combo->currentIndex();
    combo->addItem(name);
    combo->setCurrentIndex(selected + 1);
}

void TConfigCompareForm::SendsuiButtonClick(int g) {
    controls.Make();
    const QString name = groups[static_cast<std::size_t>(g)].combo->currentText();
    rules::NameAction(QStringLiteral("Compare send ") + QFileInfo(name).fileName());
    busy::Run(this, QStringLiteral("Sending %1").arg(name), [&] {
        host.RegisterImage().SendConfigFile(QFile::encodeName(name).toStdString());
        host.RefreshDisplay();
    });
}

void TConfigCompareForm::ClearsuiButtonClick(int g) {
    controls.Make();
    QComboBox* combo = groups[static_cast<std::size_t>(g)].combo;
    combo->clear();
    combo->clearEditText();   // clear() leaves an editable box's typed text
}

void TConfigCompareForm::EditsuiButtonClick() {
    // The user picks the files to compare inside the program: no arguments.
    const QString program = QDir(host.GetAppDirectory()).absoluteFilePath(QString::fromLatin1(kDiffProgram));
    if (host.LaunchAndWait(program) == -1) {
        const QString why = host.LastLaunchProblem();
        host.SetComment(QStringLiteral("Error Reading ExamDiff.exe") +
                        (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
}

void TConfigCompareForm::CloseButtonClick() { hide(); }
