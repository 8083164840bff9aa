#include "app/InitUnit.h"

#include <QApplication>

#include "app/MainUnit.h"
#include "app/WorkingUnit.h"
#include "core/Lifecycle.h"
#include "link/I2cunit.h"

TInitForm::TInitForm(TMainForm& main, TWorkingForm& working, TI2CLink& link) {
    lifecycle::Note("create InitForm");
    setObjectName(QStringLiteral("InitForm"));
    setWindowTitle(QStringLiteral("InitForm"));

    working.show();
    QApplication::processEvents();   // let the busy window paint before the bus work
    link.ConnectUsb();
    main.ReadAllRegisters();
    main.RefreshDisplay();
    working.close();
    main.ResumeFsPolling();
}

TInitForm::~TInitForm() { lifecycle::Note("destroy InitForm"); }
