/*
 * Builds a small dialog that shows how a USB adapter link stands and lets the user take the
 * adapter or let it go. The constructor only lays out labels, buttons and a two-part status bar;
 * the texts about the link are worked out in ShowLinkState, which asks the link afresh and keeps
 * no copy of its state. It runs when the window is shown, when a status panel is set and after a
 * connect or disconnect. Those two handlers change the link first, redraw next and emit
 * ConnectionChanged last, so a receiver finds this window already up to date.
 */
#include "link/forms/I2CForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "core/Lifecycle.h"
#include "link/I2cunit.h"

namespace {

// The parent owns the label. Its text can be selected with the mouse, so a problem message can be
// copied out.
QLabel* StateLine(QWidget* parent, const char* name, const QString& accessibleName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(accessibleName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}   // namespace

// The link is held by reference and must outlive the form. The three state lines stay empty here;
// ShowLinkState fills them at the first show or the first SetStatusPanel.
TI2CForm::TI2CForm(TI2CLink& l, QWidget* parent) : QDialog(parent), link(l) {
    lifecycle::Note("create I2CForm");
    setObjectName(QStringLiteral("I2CForm"));
    setWindowTitle(QStringLiteral("USB Check"));
    auto* box = new QVBoxLayout(this);
    auto* lines = new QFormLayout;
    adapterLabel = StateLine(this, "UsbAdapterLabel", QStringLiteral("Adapter"));
    stateLabel = StateLine(this, "UsbStateLabel", QStringLiteral("Connection state"));
    problemLabel = StateLine(this, "UsbProblemLabel", QStringLiteral("Last problem"));
    lines->addRow(QStringLiteral("Adapter:"), adapterLabel);
    lines->addRow(QStringLiteral("State:"), stateLabel);
    lines->addRow(QStringLiteral("Last problem:"), problemLabel);
    box->addLayout(lines);

    auto* buttons = new QHBoxLayout;
    auto* connectButton = new QPushButton(QStringLiteral("CONNECT USB"), this);
    connectButton->setObjectName(QStringLiteral("ConnectUSBsuiButton"));
    connectButton->setToolTip(QStringLiteral("Ask for the adapter again and open it."));
    auto* disconnectButton = new QPushButton(QStringLiteral("DISCONNECT USB"), this);
    disconnectButton->setObjectName(QStringLiteral("DisconnectUSBsuiButton"));
    disconnectButton->setToolTip(QStringLiteral("Let go of the adapter so that other programs may use it."));
    auto* closeButton = new QPushButton(QStringLiteral("CLOSE"), this);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    connect(connectButton, &QPushButton::clicked, this, &TI2CForm::ConnectUSBsuiButtonClick);
    connect(disconnectButton, &QPushButton::clicked, this, &TI2CForm::DisconnectUSBsuiButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &TI2CForm::suitempCloseButtonClick);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // CONNECT USB or DISCONNECT USB by accident.
    for (QPushButton* b : {connectButton, disconnectButton, closeButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    box->addLayout(buttons);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // These captions stand in until SetStatusPanel replaces them; the equal stretch gives both
    // panels half the bar.
    panels[0] = new QLabel(QStringLiteral("USB Status"), StatusBar1);
    panels[1] = new QLabel(QStringLiteral("USB Serial Number"), StatusBar1);
    panels[0]->setObjectName(QStringLiteral("StatusPanel0"));
    panels[1]->setObjectName(QStringLiteral("StatusPanel1"));
    panels[0]->setAccessibleName(QStringLiteral("USB status"));
    panels[1]->setAccessibleName(QStringLiteral("USB serial number"));
    StatusBar1->addWidget(panels[0], 1);
    StatusBar1->addWidget(panels[1], 1);
    box->addWidget(StatusBar1);
    resize(520, 200);
}

TI2CForm::~TI2CForm() { lifecycle::Note("destroy I2CForm"); }

// A panel number other than 0 or 1 changes no panel, but the state lines are brought up to date
// all the same.
void TI2CForm::SetStatusPanel(int panel, const QString& text) {
    if (panel == 0 || panel == 1) panels[panel]->setText(text);
    ShowLinkState();
}

QString TI2CForm::StatusPanel(int panel) const {
    return (panel == 0 || panel == 1) ? panels[panel]->text() : QString();
}

void TI2CForm::suitempCloseButtonClick() { close(); }

void TI2CForm::ConnectUSBsuiButtonClick() {
    link.ReconnectAdapter();
    ShowLinkState();
    emit ConnectionChanged();
}

void TI2CForm::DisconnectUSBsuiButtonClick() {
    link.ReleaseAdapter();
    ShowLinkState();
    emit ConnectionChanged();
}

// The cases go from the strongest to the weakest: a released adapter is reported as such before
// the connection is looked at, and the bus is judged only once the adapter is connected.
void TI2CForm::ShowLinkState() {
    const ITransport* transport = link.Transport();
    adapterLabel->setText(transport ? QString::fromStdString(transport->Describe()) : QStringLiteral("No adapter"));
    const QString kept = link.IsReleased() && transport ? QString::fromStdString(transport->Problem()) : QString();
    if (link.IsReleased() && !kept.isEmpty())
        stateLabel->setText(QStringLiteral("Disconnected, but %1").arg(kept));
    else if (link.IsReleased())
        stateLabel->setText(QStringLiteral("Disconnected: free for other programs until CONNECT USB"));
    else if (!link.IsUsbConnected())
        stateLabel->setText(QStringLiteral("Not connected"));
    else if (!link.IsBusOk())
        stateLabel->setText(QStringLiteral("Connected, bus in error (press RESET to try again)"));
    else
        stateLabel->setText(QStringLiteral("Connected"));
    QString problem = QString::fromStdString(link.LastProblem());
    // The link's own message wins. These substitutes are for a link that reports none, and are
    // left out after a release, when a missing adapter is what the user asked for.
    if (problem.isEmpty() && !link.IsReleased()) {
        if (!transport)
            problem = QStringLiteral("No adapter could be set up");
        else if (!link.IsUsbConnected())
            problem = QStringLiteral("The adapter is not there (unplugged, or not yet asked for)");
        else if (!link.IsBusOk())
            problem = QStringLiteral("A transfer failed: the chip did not answer (is it powered?)");
    }
    problemLabel->setText(problem.isEmpty() ? QStringLiteral("None") : problem);
}

void TI2CForm::showEvent(QShowEvent* event) {
    // Filled before the base class handles the event, so the window comes up with current texts.
    ShowLinkState();
    QDialog::showEvent(event);
}
