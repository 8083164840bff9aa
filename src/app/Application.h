// The application object. An error that escapes an event handler is shown
// in a standard error box and the program goes on with the next event.
#pragma once
#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Applies the program-wide settings: "." and "," as separators, title,
    // and no user settings file for Qt's own dialogs to write.
    static void ApplyProgramSettings();
};
