#include "link/forms/I2CForm.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "core/Lifecycle.h"
#include "link/I2cunit.h"

TI2CForm::TI2CForm(TI2CLink& link, QWidget* parent) : QDialog(parent) {
    lifecycle::Note("create I2CForm");
    setObjectName(QStringLiteral("I2CForm"));
    setWindowTitle(QStringLiteral("USB Check"));
    auto* box = new QVBoxLayout(this);
    auto* connectButton = new QPushButton(QStringLiteral("CONNECT USB"), this);
    connectButton->setObjectName(QStringLiteral("ConnectUSBsuiButton"));
    auto* disconnectButton = new QPushButton(QStringLiteral("DISCONNECT USB"), this);
    disconnectButton->setObjectName(QStringLiteral("DisconnectUSBsuiButton"));
    auto* closeButton = new QPushButton(QStringLiteral("CLOSE"), this);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    connect(closeButton, &QPushButton::clicked, this, &TI2CForm::suitempCloseButtonClick);
    box->addWidget(connectButton);
    box->addWidget(disconnectButton);
    box->addWidget(closeButton);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    panels[0] = new QLabel(QStringLiteral("USB Status"), StatusBar1);
    panels[1] = new QLabel(QStringLiteral("USB Serial Number"), StatusBar1);
    panels[0]->setObjectName(QStringLiteral("StatusPanel0"));
    panels[1]->setObjectName(QStringLiteral("StatusPanel1"));
    StatusBar1->addWidget(panels[0], 1);
    StatusBar1->addWidget(panels[1], 1);
    box->addWidget(StatusBar1);
    resize(360, 180);
}

TI2CForm::~TI2CForm() { lifecycle::Note("destroy I2CForm"); }

void TI2CForm::SetStatusPanel(int panel, const QString& text) {
    if (panel == 0 || panel == 1) panels[panel]->setText(text);
}

QString TI2CForm::StatusPanel(int panel) const {
    return (panel == 0 || panel == 1) ? panels[panel]->text() : QString();
}

void TI2CForm::suitempCloseButtonClick() { close(); }
