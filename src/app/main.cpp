// Tessavo: register configuration tool for the QXA2740 audio processor.
#include <QCommandLineParser>
#include <QMessageBox>
#include <exception>

#include "app/Application.h"
#include "app/Tessavo.h"

int main(int argc, char* argv[]) {
    TApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESSAVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Register configuration tool for the QXA2740 audio processor."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption adapter(QStringLiteral("adapter"),
                               QStringLiteral("The I2C adapter: sim (the simulated board, default), /dev/i2c-N or "
                                              "/dev/i2c-N,reset=gpiochipN:LINE."),
                               QStringLiteral("SPEC"), QStringLiteral("sim"));
    parser.addOption(adapter);
    parser.process(application);

    try {
        TTessavoOptions options;
        options.adapterSpec = parser.value(adapter).toStdString();
        TTessavo tessavo(std::move(options));
        tessavo.Show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tessavo"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
