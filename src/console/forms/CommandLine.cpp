#include "console/forms/CommandLine.h"

#include <QFormLayout>
#include <QLineEdit>

#include "app/Lifecycle.h"
#include "console/Conversions.h"

TCommandLineForm::TCommandLineForm(QWidget* parent) : QDialog(parent) {
    lifecycle::Note("create CommandLineForm");
    setObjectName(QStringLiteral("CommandLineForm"));
    setWindowTitle(QString());
    auto* form = new QFormLayout(this);
    IICAddrEdit = new QLineEdit(QStringLiteral("0x36"), this);
    IICAddrEdit->setObjectName(QStringLiteral("IICAddrEdit"));
    IICAddrEdit->setEnabled(false);
    form->addRow(QStringLiteral("IIC ADDR"), IICAddrEdit);
}

TCommandLineForm::~TCommandLineForm() { lifecycle::Note("destroy CommandLineForm"); }

std::uint8_t TCommandLineForm::GetDeviceAddress() const {
    // The third and fourth characters of "0x36", high digit first.
    const QByteArray text = IICAddrEdit->text().toLatin1();
    const char high = text.size() > 2 ? text[2] : '\0';
    const char low = text.size() > 3 ? text[3] : '\0';
    return static_cast<std::uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}
