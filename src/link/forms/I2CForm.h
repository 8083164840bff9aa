// The adapter link's window "USB Check": the adapter, its connection state
// and last problem, CONNECT USB and DISCONNECT USB, and the link's status bar.
#pragma once
#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QStatusBar;
class TI2CLink;

class TI2CForm : public QDialog {
    Q_OBJECT
public:
    TI2CForm(TI2CLink& link, QWidget* parent = nullptr);
    ~TI2CForm() override;

    void SetStatusPanel(int panel, const QString& text);
    QString StatusPanel(int panel) const;
    void suitempCloseButtonClick();
    // CONNECT USB: the connection query, which also takes back an adapter
    // DISCONNECT USB released.
    void ConnectUSBsuiButtonClick();
    // DISCONNECT USB: the adapter's device node is closed and stays free for
    // other programs until CONNECT USB.
    void DisconnectUSBsuiButtonClick();
    // The adapter, state and problem lines from the link as it stands.
    void ShowLinkState();

signals:
    // The link's connection state changed through this window's buttons.
    void ConnectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TI2CLink& link;
    QLabel* adapterLabel;
    QLabel* stateLabel;
    QLabel* problemLabel;
    QStatusBar* StatusBar1;
    QLabel* panels[2];
};
