// The communication error window, shown once per arming of the link.
#pragma once
#include <QDialog>

#include "core/forms/DeferredControls.h"

class TACK_ErrorDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TACK_ErrorDialogForm(QWidget* parent = nullptr);
    ~TACK_ErrorDialogForm() override;
    // Its controls are made when it first shows.
    void setVisible(bool visible) override;
    void suitempOKBtnClick();

private:
    void MakeControls();
    TDeferredControls controls;
};
