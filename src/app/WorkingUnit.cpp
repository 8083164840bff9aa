/*
 * Builds a small dialog with one centred WORKING label and notes its creation and destruction
 * through lifecycle::Note. The layout and the label are children of the dialog, so Qt deletes them
 * with it.
 */
#include "app/WorkingUnit.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/Lifecycle.h"

TWorkingForm::TWorkingForm(QWidget* parent) : QDialog(parent) {
    lifecycle::Note("create WorkingForm");
    setObjectName(QStringLiteral("WorkingForm"));
    setWindowTitle(QStringLiteral("WORKING"));
    auto* box = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("WORKING"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #0000ff; font: bold 28pt;"));
    box->addWidget(label);
    resize(320, 120);
}

TWorkingForm::~TWorkingForm() { lifecycle::Note("destroy WorkingForm"); }
