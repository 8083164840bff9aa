// The configuration compare window: three lists of configuration files.
#pragma once
#include <QDialog>

class TConfigCompareForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigCompareForm(QWidget* parent = nullptr);
    ~TConfigCompareForm() override;
};
