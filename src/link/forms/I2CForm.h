// The adapter link's window "USB Check": holds the link's status bar.
// Its construction hands the adapter's transport to the link.
#pragma once
#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QStatusBar;
class ITransport;
class TI2CLink;

class TI2CForm : public QDialog {
    Q_OBJECT
public:
    TI2CForm(TI2CLink& link, QWidget* parent = nullptr);
    ~TI2CForm() override;

    void SetStatusPanel(int panel, const QString& text);
    QString StatusPanel(int panel) const;
    void suitempCloseButtonClick();

private:
    QStatusBar* StatusBar1;
    QLabel* panels[2];
};
