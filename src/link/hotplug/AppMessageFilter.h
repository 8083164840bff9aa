// The link's application-wide message hook: turns device-change events
// into the link's WM_DEVICECHANGE messages.
#pragma once
#include <QObject>

class TI2CLink;

class TAppMessageFilter final : public QObject {
    Q_OBJECT
public:
    explicit TAppMessageFilter(TI2CLink& link, QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TI2CLink& link;
};

// Installs the hook on the application object (and parents it there) when
// the link has one; null otherwise.
TAppMessageFilter* InstallAppMessageFilter(TI2CLink& link);
