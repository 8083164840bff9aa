// The busy window shown while the start-up sequence talks to the chip.
#pragma once
#include <QDialog>

class TWorkingForm : public QDialog {
    Q_OBJECT
public:
    explicit TWorkingForm(QWidget* parent = nullptr);
    ~TWorkingForm() override;
};
