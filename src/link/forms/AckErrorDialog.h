// The communication error window, shown once per arming of the link.
#pragma once
#include <QDialog>

class TACK_ErrorDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TACK_ErrorDialogForm(QWidget* parent = nullptr);
    ~TACK_ErrorDialogForm() override;
    void suitempOKBtnClick();
};
