// Tessavo: register configuration tool for the QXA2740 audio processor.
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "app/Application.h"
#include "app/Tessavo.h"
#include "link/transports/TransportFactory.h"

int main(int argc, char* argv[]) {
    // The options are read before the window system is opened, so --help
    // and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Register configuration tool for the QXA2740 audio processor."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption adapter(QStringLiteral("adapter"),
                                     QStringLiteral("The I2C adapter: sim (the simulated board, default), /dev/i2c-N, "
                                                    "or name=NAME for the adapter i2cdetect -l lists as NAME "
                                                    "(or a unique part of it); the last two optionally with "
                                                    ",reset=gpiochipN:LINE."),
                                     QStringLiteral("ADAPTER"), QStringLiteral("sim"));
    parser.addOption(adapter);
    // Qt's own options (-platform, -style, ...) are left to the application object.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    if (!parser.parse(arguments) && parser.errorText().contains(QStringLiteral("adapter"))) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(help)) {
        std::printf("Usage: tessavo [--adapter ADAPTER]\n%s", qPrintable(parser.helpText().section('\n', 1)));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Tessavo %s\n", TESSAVO_VERSION);
        return 0;
    }

    std::string adapterError;
    std::unique_ptr<ITransport> transport = CreateTransport(parser.value(adapter).toStdString(), adapterError);
    if (!transport) {
        std::fprintf(stderr, "tessavo: %s\n", adapterError.c_str());
        return 2;
    }

    TApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESSAVO_VERSION));
    try {
        TTessavoOptions options;
        options.transport = std::move(transport);
        TTessavo tessavo(std::move(options));
        tessavo.Show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tessavo"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
