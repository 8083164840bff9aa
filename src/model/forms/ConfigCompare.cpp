#include "model/forms/ConfigCompare.h"

#include "app/Lifecycle.h"

TConfigCompareForm::TConfigCompareForm(QWidget* parent) : QDialog(parent) {
    lifecycle::Note("create ConfigCompareForm");
    setObjectName(QStringLiteral("ConfigCompareForm"));
    setWindowTitle(QStringLiteral("Compare Audio Configurations"));
}

TConfigCompareForm::~TConfigCompareForm() { lifecycle::Note("destroy ConfigCompareForm"); }
