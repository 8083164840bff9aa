/*
 * Builds a modal yes/no dialog and turns its buttons into a bool. AskReplace puts the file's name
 * in the label, runs the dialog's event loop and returns the answer member, which the button
 * handlers set before closing. The two open methods hand over to the free functions of the same
 * names and leave in that member what Answer() reports next.
 */
#include "model/forms/FileExistsUnit.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Lifecycle.h"
#include "model/SafeFileWriter.h"

TFileExistsForm::TFileExistsForm(QWidget* parent) : QDialog(parent) {
    lifecycle::Note("create FileExistsForm");
    setObjectName(QStringLiteral("FileExistsForm"));
    setWindowTitle(QStringLiteral("Save As"));
    setModal(true);

    auto* box = new QVBoxLayout(this);
    FileNameLabel = new QLabel(QStringLiteral("File Exists"), this);
    FileNameLabel->setObjectName(QStringLiteral("FileNameLabel"));
    FileNameLabel->setWordWrap(true);
    QFont bold = FileNameLabel->font();
    bold.setBold(true);
    FileNameLabel->setFont(bold);
    box->addWidget(FileNameLabel);

    auto* question = new QLabel(QStringLiteral("Do You Want to Replace It?"), this);
    question->setObjectName(QStringLiteral("ReplaceLabel"));
    box->addWidget(question);

    auto* buttons = new QHBoxLayout;
    YesButton = new QPushButton(QStringLiteral("YES"), this);
    YesButton->setObjectName(QStringLiteral("YesButton"));
    NoButton = new QPushButton(QStringLiteral("NO"), this);
    NoButton->setObjectName(QStringLiteral("NoButton"));
    buttons->addStretch();
    buttons->addWidget(YesButton);
    buttons->addWidget(NoButton);
    buttons->addStretch();
    box->addLayout(buttons);
    connect(YesButton, &QPushButton::clicked, this, &TFileExistsForm::YesButtonClick);
    connect(NoButton, &QPushButton::clicked, this, &TFileExistsForm::NoButtonClick);
    setMinimumWidth(320);
}

TFileExistsForm::~TFileExistsForm() { lifecycle::Note("destroy FileExistsForm"); }

bool TFileExistsForm::AskReplace(const std::string& fileName) {
    // Set anew for each question, so a NO from the last one does not carry over.
    answer = true;
    QApplication::beep();
    FileNameLabel->setText(QFile::decodeName(QByteArray::fromStdString(fileName)) + QStringLiteral(" Already Exists,"));
    exec();
    return answer;
}

bool TFileExistsForm::OpenForWriteConfirmed(const std::string& fileName, TSafeFileWriter& out) {
    // The window itself goes along as the prompt, so AskReplace may set answer during the call;
    // the call's result then takes its place.
    answer = ::OpenForWriteConfirmed(this, fileName, out);
    return answer;
}

bool TFileExistsForm::OpenForWrite(const std::string& fileName, TSafeFileWriter& out) {
    answer = true;
    // Without the :: this would call itself for ever, as the member takes the same two arguments.
    return ::OpenForWrite(fileName, out);
}

void TFileExistsForm::YesButtonClick() {
    // close() ends the exec() in AskReplace, whose own result is not used: the answer travels in
    // the member.
    answer = true;
    close();
}

void TFileExistsForm::NoButtonClick() {
    answer = false;
    close();
}
