/*
 * Shows a fixed list of checks for a failed I2C command, in a small window that stays on top. The
 * constructor sets only the frame, size and position; the labels, list and button wait until
 * setVisible(true) asks the deferred controls for them. Closing goes through the button's slot or
 * the title bar.
 */
#include "link/forms/AckErrorDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/Lifecycle.h"

TACK_ErrorDialogForm::TACK_ErrorDialogForm(QWidget* parent) : QDialog(parent), controls([this] { MakeControls(); }) {
    lifecycle::Note("create ACK_ErrorDialogForm");
    setObjectName(QStringLiteral("ACK_ErrorDialogForm"));
    setWindowTitle(QString());
    // CustomizeWindowHint switches off the default title bar buttons, so the title and the close
    // button have to be asked for by name.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(560, 300);
    // Must follow resize(), because rect() is half of the sum: on a 1920x1080 screen at 0,0 the
    // 560x300 window lands at 680,390. Without a primary screen the position is left to the window
    // system.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

TACK_ErrorDialogForm::~TACK_ErrorDialogForm() { lifecycle::Note("destroy ACK_ErrorDialogForm"); }

// show() and exec() both come through here, so this one override covers them. The controls are
// made before the base call so that the layout is in place when the window appears; hiding makes
// nothing.
void TACK_ErrorDialogForm::setVisible(bool visible) {
    if (visible) controls.Make();
    QDialog::setVisible(visible);
}

// Meant to run once per window, since a widget takes only one layout. Everything made here has the
// window as parent and is deleted with it.
void TACK_ErrorDialogForm::MakeControls() {
    auto* box = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("COMMUNICATION ERROR"), this);
    heading->setObjectName(QStringLiteral("ACK_ErrorLabel"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("color: #ff0000; font: bold 16pt;"));
    box->addWidget(heading);
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("ListBox1"));
    list->setAccessibleName(QStringLiteral("What to check"));
    list->addItems({
        QStringLiteral("The I2C Command sent was not acknowledged by the Device."),
        QStringLiteral("Check the \"STATUS\" window for either an I2C Error or USB Error."),
        QString(),
        QStringLiteral("          1) For I2C Error: "),
        QStringLiteral("               Verify the Device is Powered On."),
        QStringLiteral("               Verify proper Connection to USB Board."),
        QStringLiteral("          2) For USB Error"),
        QStringLiteral("               Verify USB status in Status Window."),
        QStringLiteral("  "),
        QStringLiteral("Press the RESET button to see if communication is resumed."),
    });
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setStyleSheet(QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 9pt;"));
    box->addWidget(list);
    auto* ok = new QPushButton(QStringLiteral("CLOSE"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TACK_ErrorDialogForm::suitempOKBtnClick);
    box->addWidget(ok, 0, Qt::AlignHCenter);
}

void TACK_ErrorDialogForm::suitempOKBtnClick() { close(); }
