// Never shown: constructing it runs the start-up sequence.
#pragma once
#include <QWidget>

class TMainForm;
class TWorkingForm;
class TI2CLink;

class TInitForm : public QWidget {
    Q_OBJECT
public:
    TInitForm(TMainForm& main, TWorkingForm& working, TI2CLink& link);
    ~TInitForm() override;
};
