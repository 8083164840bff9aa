#include "app/InitUnit.h"

#include <QApplication>

#include "app/MainUnit.h"
#include "app/WorkingUnit.h"
#include "core/Lifecycle.h"
#include "core/forms/BusyOperation.h"
#include "link/I2cunit.h"

TInitForm::TInitForm(TMainForm& main, TWorkingForm& working, TI2CLink& link) {
    lifecycle::Note("create InitForm");
    setObjectName(QStringLiteral("InitForm"));
    setWindowTitle(QStringLiteral("InitForm"));

    working.show();
    QApplication::processEvents();   // let the busy window paint before the bus work
    // The busy window stands for the whole read: it and the main window
    // repaint between transfers, and the user's input waits.
    busy::RunBehind([&] {
        link.ConnectUsb();
        main.ReadAllRegisters();
        main.RefreshDisplay();
    });
    working.close();
    main.ResumeFsPolling();
}

TInitForm::~TInitForm() { lifecycle::Note("destroy InitForm"); }
